/*
 * Wraps the system's library loader in two alternative sets of functions, one for Windows and one
 * for POSIX systems, chosen at compile time. A handle from loadLibrary goes to findName, and the
 * address found there can go to exportedDataSize or folderOf, all before unloadLibrary gives the
 * handle up. The Windows half takes and returns UTF-8 text, converting it around the
 * wide-character system calls. Nothing is remembered here between calls.
 */
#include "quilt/platform/SharedLibrary.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

#include <string>

namespace quilt::platform {

#ifdef _WIN32

const char* const kLibrarySuffix = ".dll";

namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  // The first call, given no buffer, only measures. The source length is passed explicitly, so no
  // terminating null is counted or written.
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                      length);
  return result;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length,
                      nullptr, nullptr);
  return result;
}

// The system allocates the message buffer, hence the LocalFree once the text is copied. Trailing
// line ends, spaces and full stops go, so that the number can follow: "Access is denied." with
// code 5 becomes "Access is denied (error 5)". With no text found, just the number part remains.
std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length ? narrow(std::wstring(text, length)) : std::string();
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message + " (error " + std::to_string(code) + ")";
}

}  // namespace

void* loadLibrary(const std::string& path, std::string& error) {
  HMODULE library = LoadLibraryW(wide(path).c_str());
  if (!library) error = path + ": " + systemMessage(GetLastError());
  return library;
}

void unloadLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

void* findName(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

size_t exportedDataSize(void* library, const void* address) {
  // A module handle is the base address of the mapped image, so the headers can be read from it
  // and section addresses compared as offsets. For a section at 0x3000 of size 0x200, offset
  // 0x3010 leaves 0x1F0 bytes.
  const auto* image = static_cast<const unsigned char*>(library);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  const auto offset = static_cast<size_t>(static_cast<const unsigned char*>(address) - image);
  for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const size_t start = section->VirtualAddress;
    const size_t end = start + section->Misc.VirtualSize;
    if (offset >= start && offset < end) return end - offset;
  }
  return 0;
}

void* programHandle() { return GetModuleHandleW(nullptr); }

std::string folderOf(const void* address) {
  HMODULE module = nullptr;
  // The flags make the second argument an address instead of a name, and leave the reference count
  // alone, so there is no handle to release.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<const wchar_t*>(address), &module))
    return ".";
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return ".";
    // A path that was cut off returns the full buffer size, so only a smaller length is complete;
    // otherwise the buffer doubles and the call is repeated.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? "." : narrow(path.substr(0, separator));
}

std::string fileNameOf(const std::string& path) {
  const size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

#else

const char* const kLibrarySuffix = ".so";

void* loadLibrary(const std::string& path, std::string& error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    // Read once into a variable, because dlerror clears the message it returns.
    const char* why = dlerror();
    error = why ? why : "unknown loader error";
  }
  return library;
}

void unloadLibrary(void* library) { dlclose(library); }

void* findName(void* library, const char* name) {
  dlerror();
  return dlsym(library, name);
}

size_t exportedDataSize(void*, const void* address) {
  Dl_info info;
  void* extra = nullptr;
  // Asks for the ELF symbol entry as well, which stays null when no symbol matches the address.
  // The size is that of the whole symbol, even for an address inside it.
  if (!dladdr1(address, &info, &extra, RTLD_DL_SYMENT)) return 0;
  const auto* symbol = static_cast<const ElfW(Sym)*>(extra);
  return symbol ? static_cast<size_t>(symbol->st_size) : 0;
}

std::string folderOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return ".";
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

#endif

}  // namespace quilt::platform
