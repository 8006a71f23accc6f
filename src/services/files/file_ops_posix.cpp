#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <optional>

#include "services/files/file_ops_platform.h"

namespace {

// The moment to stamp, seconds since 1970 UTC; nothing when it cannot be had.
std::optional<time_t> stamp_moment(TimeZoneState& zone, PackedTime packed) {
  const time_t now = ::time(nullptr);
  if (now == static_cast<time_t>(-1)) return std::nullopt;
  if (packed == -1) return fits_packed_time(now) ? std::optional<time_t>(now) : std::nullopt;
  ::tzset();
  struct tm local {};
  if (::localtime_r(&now, &local) == nullptr) return std::nullopt;
  return static_cast<time_t>(stamped_instant(packed, time_zone_bias(zone), local.tm_gmtoff));
}

bool has_write_permission(const struct stat& status) { return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

bool stamp(int fd, TimeZoneState& zone, PackedTime packed) {
  const std::optional<time_t> moment = stamp_moment(zone, packed);
  if (!moment) return false;
  const timespec times[2] = {{*moment, 0}, {*moment, 0}};  // access, write
  return ::futimens(fd, times) == 0;
}

}  // namespace

// A file that an open for writing would refuse is not stamped through the
// pin either: one without any write permission (read-only, whoever runs),
// or, for its owner other than the administrator, one without the owner's.
// Whom else the times may be set for, the system decides as it sets them.
void pin_photo_handle(PhotoFileState& photo, HeaderHandle handle) {
  struct stat status {};
  if (::fstat(static_cast<int>(handle), &status) != 0) {
    close_photo_handle(handle);
    return;
  }
  const uid_t me = ::geteuid();
  photo.handle = handle;
  photo.rename.photo = identity_of(status);
  photo.may_stamp = S_ISREG(status.st_mode) && has_write_permission(status) &&
                    (status.st_uid != me || me == 0 || (status.st_mode & S_IWUSR) != 0);
}

void close_photo_handle(HeaderHandle handle) {
  if (handle >= 0) ::close(static_cast<int>(handle));
}

bool set_pinned_file_time(TimeZoneState& zone, PhotoFileState& photo, PackedTime packed) {
  return photo.may_stamp && stamp(static_cast<int>(photo.handle), zone, packed);
}

bool set_file_time_of(TimeZoneState& zone, const char* name, PackedTime packed) {
  struct stat status {};
  // Devices and pipes are never opened, not even for a moment.
  if (::stat(name, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const int fd = ::open(name, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  // A file without any write permission counts as read-only, whoever runs.
  const bool ok =
      ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && has_write_permission(status) && stamp(fd, zone, packed);
  ::close(fd);
  return ok;
}

FolderRule system_folder_rule() { return {"/", false}; }
