#include <windows.h>

#include <optional>

#include "services/files/file_ops_platform.h"

namespace {

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

// Local wall-clock fields to a UTC file time, with the offset the system
// applies at this moment.
std::optional<FILETIME> local_to_file_time(const SYSTEMTIME& local_fields) {
  FILETIME local{};
  FILETIME utc{};
  if (!::SystemTimeToFileTime(&local_fields, &local) || !::LocalFileTimeToFileTime(&local, &utc)) return std::nullopt;
  return utc;
}

std::int64_t unix_seconds_of(const FILETIME& time) {
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return ticks / kTicksPerSecond - kSecondsFrom1601To1970;
}

// The file time to stamp; nothing when it cannot be had.
std::optional<FILETIME> stamp_file_time(TimeZoneState& zone, PackedTime packed) {
  SYSTEMTIME fields{};
  if (packed == -1) {
    ::GetLocalTime(&fields);
    fields.wMilliseconds = 0;
    const std::optional<FILETIME> now = local_to_file_time(fields);
    return now && fits_packed_time(unix_seconds_of(*now)) ? now : std::nullopt;
  }
  // The capture time as local standard time: packed - bias read as UTC.
  const WallClock wall = wall_clock_of(std::int64_t{packed} - time_zone_bias(zone));
  fields.wYear = static_cast<WORD>(wall.year);
  fields.wMonth = static_cast<WORD>(wall.month);
  fields.wDay = static_cast<WORD>(wall.day);
  fields.wHour = static_cast<WORD>(wall.hour);
  fields.wMinute = static_cast<WORD>(wall.minute);
  fields.wSecond = static_cast<WORD>(wall.second);
  return local_to_file_time(fields);
}

// Windows refuses such a file the write access already; a compatibility layer
// running with administrator rights may not, so the attribute is asked too.
bool read_only(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information{};
  return !::GetFileInformationByHandle(file, &information) ||
         (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace

bool set_file_time_of(TimeZoneState& zone, const char* name, PackedTime packed) {
  const HANDLE file = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::optional<FILETIME> utc =
      ::GetFileType(file) != FILE_TYPE_UNKNOWN && !read_only(file) ? stamp_file_time(zone, packed) : std::nullopt;
  const bool ok = utc && ::SetFileTime(file, nullptr, &*utc, &*utc);
  ::CloseHandle(file);
  return ok;
}

// An open file cannot be moved here unless every open allowed it: the header
// file is closed after its read, and the photo is stamped and renamed by name.
void pin_photo_handle(PhotoFileState&, HeaderHandle handle) { close_photo_handle(handle); }

void close_photo_handle(HeaderHandle handle) {
  if (handle != kNoHeaderHandle) ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

// MoveFileA refuses a taken name by itself: runs at once need no lock here.
void take_photo_lock(PhotoFileState&) {}
void let_go_of_photo_lock(PhotoFileState&) {}

bool set_pinned_file_time(TimeZoneState&, PhotoFileState&, PackedTime) { return false; }

// MoveFileA never replaces an existing file.
bool move_file_without_replacing(PhotoFileState&, const char* old_name, const char* new_name) {
  return ::MoveFileA(old_name, new_name) != FALSE;
}

FolderRule system_folder_rule() { return {"\\/", true}; }
