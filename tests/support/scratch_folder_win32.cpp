/*
 * Reads and sets a file's access and modification times through a handle, converting between
 * FILETIME's 100-nanosecond ticks since 1601 and whole seconds since 1970; the creation time is
 * left alone.
 */
#include <windows.h>

#include <stdexcept>

#include "support/scratch_folder.h"

namespace {

constexpr long long kUnixEpochInFileTime = 116444736000000000LL;  // 100 ns units since 1601

long long to_unix(const FILETIME& time) {
  const long long ticks = (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // Division truncates toward zero: the epoch's tick count plus 15000000 gives 1, so the half
  // second is dropped.
  return (ticks - kUnixEpochInFileTime) / 10000000LL;
}

FILETIME from_unix(long long seconds) {
  const long long ticks = seconds * 10000000LL + kUnixEpochInFileTime;
  return {static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

HANDLE open_for_times(const std::filesystem::path& file, DWORD access) {
  // GENERIC_READ is enough to read times and GENERIC_WRITE to set them; sharing read and write
  // lets the open succeed while others hold the file open either way.
  HANDLE handle = ::CreateFileW(
      file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + file.string());
  return handle;
}

}  // namespace

FileTimes file_times(const std::filesystem::path& file) {
  HANDLE handle = open_for_times(file, GENERIC_READ);
  FILETIME access{}, write{};
  const bool ok = ::GetFileTime(handle, nullptr, &access, &write);
  ::CloseHandle(handle);
  if (!ok) throw std::runtime_error("GetFileTime " + file.string());
  return {to_unix(access), to_unix(write)};
}

void set_file_times(const std::filesystem::path& file, const FileTimes& times) {
  HANDLE handle = open_for_times(file, GENERIC_WRITE);
  const FILETIME access = from_unix(times.access), write = from_unix(times.modification);
  const bool ok = ::SetFileTime(handle, nullptr, &access, &write);
  ::CloseHandle(handle);
  if (!ok) throw std::runtime_error("SetFileTime " + file.string());
}
