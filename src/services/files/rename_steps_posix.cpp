// The file system's own steps of the rename that never replaces, and the
// machine's photo lock.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "services/files/file_ops_platform.h"
#include "services/files/rename_posix.h"

namespace {

constexpr unsigned kRenameNoReplace = 1u;  // RENAME_NOREPLACE of renameat2
constexpr long kFuseMagic = 0x65735546;    // f_type of every FUSE file system

// renameat where the kernel has it, else renameat2 without flags.
#ifdef SYS_renameat
constexpr long kPlainRenameCall = SYS_renameat;
#else
constexpr long kPlainRenameCall = SYS_renameat2;
#endif

// The one lock every run of every user on this machine agrees on: a file in
// the system's folder for lock files, or in /tmp where there is none. It is
// never written; only flock is taken on it, which the kernel drops when its
// holder ends, however it ends.
constexpr const char* kLockFile = "/run/lock/shotname.lock";
constexpr const char* kFallbackLockFile = "/tmp/shotname.lock";

// Opens the lock file for reading (flock needs no more), without following a
// symbolic link or waiting on a FIFO that another user put there; anything
// but a regular file is refused. An existing file is opened without O_CREAT,
// which a sticky folder refuses for another user's file (protected_regular);
// a new one is readable by every user.
int open_lock_file(const char* name) {
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd = ::open(name, kFlags);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(name, kFlags | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      ::fchmod(fd, 0644);  // whatever the umask: every user opens it
    } else if (errno == EEXIST) {
      fd = ::open(name, kFlags);  // another run made it a moment ago
    }
  }
  if (fd < 0) return -1;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// The lock file where the system keeps lock files; where it keeps none (no
// such folder), the one in /tmp. No look at the folder first: a photo's run
// pays one open for it.
int open_rename_lock() {
  const int fd = open_lock_file(kLockFile);
  return fd < 0 && (errno == ENOENT || errno == ENOTDIR) ? open_lock_file(kFallbackLockFile) : fd;
}

// Waits for the lock; false when it cannot be had.
bool take_lock(int fd) {
  if (fd < 0) return false;
  int outcome = -1;
  do {
    outcome = ::flock(fd, LOCK_EX);
  } while (outcome != 0 && errno == EINTR);
  return outcome == 0;
}

// A network file system says EBUSY while another program has the file open
// (no run on this machine, which all take the lock first, but a program
// elsewhere reading it for a moment): such a step is tried again, for up to
// a second.
template <typename Step>
StepResult done_or_failed_after_busy(Step step) {
  for (int attempt = 1;; ++attempt) {
    if (step() == 0) return StepResult::done;
    if (errno != EBUSY || attempt == 50) return StepResult::failed;
    const timespec pause{0, 20'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

// What a look found: `outcome` is that of stat or lstat.
std::optional<NameSeen> seen(int outcome, const struct stat& status) {
  if (outcome == 0) return NameSeen{true, identity_of(status), status.st_nlink};
  if (errno == ENOENT) return std::nullopt;
  return NameSeen{};
}

class SystemRenameSteps final : public RenameSteps {
 public:
  // Symbolic links are looked at, never followed: a link to the photo is another file.
  // Symbolic links are looked at, never followed: a link to the photo is
  // another file. Only the photo's own name is followed, as it was read.
  std::optional<NameSeen> look(const char* name) override {
    struct stat status {};
    return seen(::lstat(name, &status), status);
  }
  std::optional<NameSeen> look_at_photo(const char* name) override {
    struct stat status {};
    return seen(::stat(name, &status), status);
  }

  StepResult move_if_free(const char* from, const char* to) override {
    const long outcome = ::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, kRenameNoReplace);
    return no_replace_rename_result(outcome == 0 ? 0 : errno);
  }

  StepResult add_link(const char* from, const char* to) override {
    return link_result(::link(from, to) == 0 ? 0 : errno);
  }

  StepResult remove_name(const char* name) override {
    return done_or_failed_after_busy([name] { return ::unlink(name); });
  }

  StepResult move_onto(const char* from, const char* to) override {
    return done_or_failed_after_busy([from, to] {
      return static_cast<int>(::syscall(kPlainRenameCall, AT_FDCWD, from, AT_FDCWD, to, 0u));
    });
  }

  bool shows_identity(const char* name) override {
    struct statfs status {};
    return ::statfs(name, &status) == 0 && static_cast<long>(status.f_type) != kFuseMagic;
  }
};

}  // namespace

void take_photo_lock(PhotoFileState& photo) {
  if (photo.locked) return;
  if (photo.rename_lock == kLockNotOpened) {
    const int fd = open_rename_lock();
    photo.rename_lock = fd >= 0 ? fd : kLockUnusable;
  }
  photo.locked = take_lock(static_cast<int>(photo.rename_lock));
}

// Closing the lock file lets go of the lock.
void let_go_of_photo_lock(PhotoFileState& photo) {
  if (photo.rename_lock >= 0) ::close(static_cast<int>(photo.rename_lock));
  photo.rename_lock = kLockNotOpened;
  photo.locked = false;
}

// The lock is held already (the photo's file steps take it before its
// header is opened). The photo, held open since its header read, is let go
// of first: a share refuses to rename or unlink a file that a client holds
// open (SMB's share modes; NFS would rename it aside). Its device and inode
// number, taken while it was held, say under the lock whether its old name
// still leads to it.
bool move_file_without_replacing(PhotoFileState& photo, const char* old_name, const char* new_name) {
  close_photo_handle(std::exchange(photo.handle, kNoHeaderHandle));
  SystemRenameSteps steps;
  RenameState other_file;
  RenameState& state = photo.name.empty() || photo.name == old_name ? photo.rename : other_file;
  return rename_without_replacing(old_name, new_name, photo.locked, steps, state);
}
