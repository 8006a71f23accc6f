#include <windows.h>

#include "services/files/header_file_platform.h"

namespace {

HANDLE handle_of(HeaderHandle handle) { return reinterpret_cast<HANDLE>(handle); }

std::int32_t system_status() {
  const DWORD error = ::GetLastError();
  return (error != 0 && error <= 0x7FFFFFFF) ? static_cast<std::int32_t>(error) : kHeaderSystemFailure;
}

}  // namespace

bool system_has_device_names() { return true; }

// The ANSI file calls of the system's own code page take no longer path; a
// longer one must not be cut to it.
std::size_t system_name_limit() { return MAX_PATH - 1; }

// Read-only, sharing reading and writing with others; the file must exist.
// Handles read bytes unchanged: no line-end translation, no end-of-file byte.
std::int32_t open_header_handle(const char* name, HeaderHandle* opened) {
  HANDLE handle = ::CreateFileA(
      name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return system_status();
  if (::GetFileType(handle) == FILE_TYPE_UNKNOWN) {
    ::CloseHandle(handle);
    return kHeaderNotAFile;
  }
  *opened = reinterpret_cast<HeaderHandle>(handle);
  return 0;
}

std::int32_t read_header_handle(HeaderHandle handle, char* into, std::int32_t count, std::int32_t* arrived) {
  DWORD got = 0;
  *arrived = 0;
  if (!::ReadFile(handle_of(handle), into, static_cast<DWORD>(count), &got, nullptr)) {
    // The writing end of a pipe closed: that is its end of file.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return system_status();
  }
  *arrived = static_cast<std::int32_t>(got);
  return 0;
}

void close_header_handle(HeaderHandle handle) {
  if (handle_of(handle) != INVALID_HANDLE_VALUE) ::CloseHandle(handle_of(handle));
}

bool read_standard_input_byte(char* into) {
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return false;
  DWORD got = 0;
  return ::ReadFile(input, into, 1, &got, nullptr) && got == 1;
}
