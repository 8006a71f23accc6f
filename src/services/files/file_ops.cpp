/*
 * Carries out the photo's file steps over platform calls: the machine lock, pinning the header
 * handle, stamping and renaming. It also holds the folder-part rule and the time conversions.
 * Stamping and renaming take the lock first, and they go through the pinned handle when their path
 * matches the pinned name. PhotoFileState's destructor releases whatever it still holds.
 */
#include "services/files/file_ops_internal.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "services/files/file_ops_platform.h"

namespace {

// The name a path stands for, NUL-terminated. Nothing when no room can be
// had or the path holds a NUL, which would silently name another file.
std::optional<std::string> work_name(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  // A failed copy is returned as no name, so callers report failure instead of passing bad_alloc
  // on.
  try {
    return std::string(path);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace

PhotoFileState::~PhotoFileState() { release_photo_file(*this); }

void lock_photo_steps(PhotoFileState& photo, std::string_view name) {
  if (!name.empty()) take_photo_lock(photo);
}

void pin_photo_file(PhotoFileState& photo, HeaderFileState& header, std::string_view name) {
  const HeaderHandle handle = take_header_handle(header);
  if (handle == kNoHeaderHandle) return;
  // Only one handle is held: an earlier pinned one is closed first. The header's handle, once
  // taken, is closed below when it cannot be pinned, including when copying the name runs out of
  // memory.
  close_photo_handle(std::exchange(photo.handle, kNoHeaderHandle));
  if (!name.empty()) {
    try {
      photo.name.assign(name);
      pin_photo_handle(photo, handle);
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  close_photo_handle(handle);
}

void release_photo_file(PhotoFileState& photo) {
  close_photo_handle(std::exchange(photo.handle, kNoHeaderHandle));
  let_go_of_photo_lock(photo);
}

bool set_file_time(PhotoFileState& photo, TimeZoneState& zone, std::string_view path, PackedTime packed) {
  take_photo_lock(photo);
  // The path is matched by exact text against the pinned name; any other spelling of the same file
  // goes by path.
  if (photo.handle != kNoHeaderHandle && path == photo.name) return set_pinned_file_time(zone, photo, packed);
  const std::optional<std::string> name = work_name(path);
  return name && set_file_time_of(zone, name->c_str(), packed);
}

bool rename_file(PhotoFileState& photo, std::string_view old_path, std::string_view new_path) {
  take_photo_lock(photo);
  const std::optional<std::string> old_name = work_name(old_path);
  if (!old_name) return false;
  const std::optional<std::string> new_name = work_name(new_path);
  return new_name && move_file_without_replacing(photo, old_name->c_str(), new_name->c_str());
}

std::int16_t folder_part_length(std::string_view path_buffer) {
  const FolderRule rule = system_folder_rule();
  return folder_part_length(path_buffer, rule.separators, rule.drive_prefix, ansi_lead_bytes());
}

std::int16_t folder_part_length(std::string_view path_buffer, std::string_view separators, bool drive_prefix,
                                const LeadByteTable& lead_bytes) {
  // Forward, so that each byte is known to open a character or to end one.
  std::size_t length = 0;
  for (std::size_t i = 0; i < path_buffer.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path_buffer[i]);
    // A lead byte with a byte after it skips that byte, so a trail byte equal to a separator never
    // ends the folder part. A lead byte at the very end counts as an ordinary byte.
    if (lead_bytes[byte] && i + 1 < path_buffer.size()) {
      ++i;
    } else if (separators.find(path_buffer[i]) != std::string_view::npos) {
      length = i + 1;
    }
  }
  const bool has_drive =
      path_buffer.size() >= 2 && path_buffer[1] == ':' &&
      ((path_buffer[0] >= 'A' && path_buffer[0] <= 'Z') || (path_buffer[0] >= 'a' && path_buffer[0] <= 'z'));
  // Example: "C:photo.jpg" has no separator, so the drive prefix gives 2; "C:\a\b.jpg", with '\' a
  // separator, gives 5.
  if (length == 0 && drive_prefix && has_drive) length = 2;
  // Clamped to 32767 so the int16 result never wraps.
  return static_cast<std::int16_t>(std::min<std::size_t>(length, std::numeric_limits<std::int16_t>::max()));
}

bool fits_packed_time(std::int64_t seconds) {
  return seconds >= 0 && seconds <= std::numeric_limits<PackedTime>::max();
}

WallClock wall_clock_of(std::int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds instant{std::chrono::seconds{seconds}};
  // Flooring rather than truncating keeps the time of day non-negative for instants before 1970.
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss time{instant - day};
  return {static_cast<std::int32_t>(int{date.year()}),       static_cast<std::int32_t>(unsigned{date.month()}),
          static_cast<std::int32_t>(unsigned{date.day()}),   static_cast<std::int32_t>(time.hours().count()),
          static_cast<std::int32_t>(time.minutes().count()), static_cast<std::int32_t>(time.seconds().count())};
}

std::int64_t stamped_instant(PackedTime packed, std::int32_t bias, std::int64_t local_offset_now) {
  return std::int64_t{packed} - bias - local_offset_now;
}
