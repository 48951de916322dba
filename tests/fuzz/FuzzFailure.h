// How a fuzz body reports an input that breaks a rule: it prints what broke,
// naming the input when a replay has said which one it is, and aborts.
#pragma once

namespace quilt::fuzz {

// Named in the failure text; the replay test sets it before each input.
void setFuzzInputName(const char* name);

[[noreturn]] void fuzzFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quilt::fuzz
