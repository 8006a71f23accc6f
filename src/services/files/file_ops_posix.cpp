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

}  // namespace

bool set_file_time_of(TimeZoneState& zone, const char* name, PackedTime packed) {
  struct stat status {};
  // Devices and pipes are never opened, not even for a moment.
  if (::stat(name, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const int fd = ::open(name, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  // A file without any write permission counts as read-only, whoever runs.
  bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && has_write_permission(status);
  const std::optional<time_t> moment = ok ? stamp_moment(zone, packed) : std::nullopt;
  ok = moment && [&] {
    const timespec times[2] = {{*moment, 0}, {*moment, 0}};  // access, write
    return ::futimens(fd, times) == 0;
  }();
  ::close(fd);
  return ok;
}

FolderRule system_folder_rule() { return {"/", false}; }
