/*
 * Formats a failed check into one line on stderr, with the input name last set if there is one,
 * and aborts; text beyond 1023 characters is cut off.
 */
#include "FuzzFailure.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace quilt::fuzz {

namespace {
const char* inputName = nullptr;
}

void setFuzzInputName(const char* name) { inputName = name; }

void fuzzFailure(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  fprintf(stderr, "fuzz check failed%s%s: %s\n", inputName ? " on " : "",
          inputName ? inputName : "", text);
  fflush(stderr);
  abort();
}

}  // namespace quilt::fuzz
