#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "services/files/file_ops_platform.h"

namespace {

constexpr unsigned kRenameNoReplace = 1u;  // RENAME_NOREPLACE of renameat2

// renameat where the kernel has it, else renameat2 without flags.
#ifdef SYS_renameat
constexpr long kPlainRenameCall = SYS_renameat;
#else
constexpr long kPlainRenameCall = SYS_renameat2;
#endif

StepResult result_of(long outcome, int error_taken, bool unsupported) {
  if (outcome == 0) return StepResult::done;
  if (error_taken != 0 && errno == error_taken) return StepResult::name_taken;
  return unsupported ? StepResult::not_supported : StepResult::failed;
}

// The file system's own steps.
class SystemRenameSteps final : public RenameSteps {
 public:
  StepResult move_if_free(const char* from, const char* to) override {
    const long outcome = ::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, kRenameNoReplace);
    // File systems without the flag refuse it with one of these.
    const bool unsupported = errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
    return result_of(outcome, EEXIST, outcome != 0 && unsupported);
  }

  StepResult add_link(const char* from, const char* to) override {
    const int outcome = ::link(from, to);
    // FAT and exFAT have no hard links.
    const bool unsupported = errno == EPERM || errno == EOPNOTSUPP;
    return result_of(outcome, EEXIST, outcome != 0 && unsupported);
  }

  StepResult remove_name(const char* name) override { return result_of(::unlink(name), 0, false); }

  StepResult claim_name(const char* name) override {
    const int fd = ::open(name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return result_of(-1, EEXIST, false);
    ::close(fd);
    return StepResult::done;
  }

  StepResult move_onto(const char* from, const char* to) override {
    return result_of(::syscall(kPlainRenameCall, AT_FDCWD, from, AT_FDCWD, to, 0u), 0, false);
  }

  // One entry: the same file, and no second name it could also be known by.
  bool same_entry(const char* a, const char* b) override {
    struct stat first {};
    struct stat second {};
    return ::lstat(a, &first) == 0 && ::lstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino && first.st_nlink == 1;
  }
};

// The moment to stamp, seconds since 1970 UTC; nothing when it cannot be had.
bool stamp_moment(PackedTime packed, time_t* moment) {
  const time_t now = ::time(nullptr);
  if (now == static_cast<time_t>(-1)) return false;
  if (packed == -1) {
    *moment = now;
    return fits_packed_time(now);
  }
  ::tzset();
  struct tm local {};
  if (::localtime_r(&now, &local) == nullptr) return false;
  *moment = static_cast<time_t>(stamped_instant(packed, time_zone_bias(), local.tm_gmtoff));
  return true;
}

bool has_write_permission(const struct stat& status) {
  return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

}  // namespace

bool set_file_time_of(const char* name, PackedTime packed) {
  struct stat status {};
  // Devices and pipes are never opened, not even for a moment.
  if (::stat(name, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  const int fd = ::open(name, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  time_t moment = 0;
  // A file without any write permission counts as read-only, whoever runs.
  bool ok = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && has_write_permission(status) &&
            stamp_moment(packed, &moment);
  if (ok) {
    const timespec times[2] = {{moment, 0}, {moment, 0}};  // access, write
    ok = ::futimens(fd, times) == 0;
  }
  ::close(fd);
  return ok;
}

bool move_file_without_replacing(const char* old_name, const char* new_name) {
  SystemRenameSteps steps;
  return rename_without_replacing(old_name, new_name, steps);
}

FolderRule system_folder_rule() { return {"/", false}; }
