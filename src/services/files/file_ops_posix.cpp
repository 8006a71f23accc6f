#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <limits>
#include <new>
#include <string>

#include "services/files/file_ops_platform.h"

namespace {

constexpr unsigned kRenameNoReplace = 1u;  // RENAME_NOREPLACE of renameat2

// renameat where the kernel has it, else renameat2 without flags.
#ifdef SYS_renameat
constexpr long kPlainRenameCall = SYS_renameat;
#else
constexpr long kPlainRenameCall = SYS_renameat2;
#endif

StepResult done_or_failed(long outcome) { return outcome == 0 ? StepResult::done : StepResult::failed; }

// All bytes of an open file, when it holds at most `limit`; else nothing.
std::optional<std::string> read_all(int fd, std::size_t limit) {
  try {
    std::string bytes(limit + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
      const ssize_t count = ::read(fd, bytes.data() + filled, bytes.size() - filled);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return std::nullopt;
      filled += static_cast<std::size_t>(count);
      if (filled > limit) return std::nullopt;
      if (count == 0) break;
    }
    bytes.resize(filled);
    return bytes;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// A small text the system keeps under /proc; nothing when it cannot be read.
std::optional<std::string> read_system_text(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text = read_all(fd, 4096);
  ::close(fd);
  return text;
}

bool might_be_claim(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_size > static_cast<off_t>(kClaimFirstLine.size()) &&
         status.st_size <= static_cast<off_t>(kClaimFileLimit);
}

// The file system's own steps, and the processes as /proc shows them.
class SystemRenameSteps final : public RenameSteps {
 public:
  StepResult move_if_free(const char* from, const char* to) override {
    const long outcome = ::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, kRenameNoReplace);
    return no_replace_rename_result(outcome == 0 ? 0 : errno);
  }

  StepResult add_link(const char* from, const char* to) override {
    return link_result(::link(from, to) == 0 ? 0 : errno);
  }

  StepResult remove_name(const char* name) override { return done_or_failed(::unlink(name)); }

  // Owner-only: a claim says which process made it.
  StepResult create_new(const char* name, std::string_view text) override {
    const int fd = ::open(name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return errno == EEXIST ? StepResult::name_taken : StepResult::failed;
    // A text that could not be written whole makes a claim that is never
    // proven stale; the name is still this run's.
    while (!text.empty()) {
      const ssize_t count = ::write(fd, text.data(), text.size());
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      text.remove_prefix(static_cast<std::size_t>(count));
    }
    ::close(fd);
    return StepResult::done;
  }

  StepResult move_onto(const char* from, const char* to) override {
    return done_or_failed(::syscall(kPlainRenameCall, AT_FDCWD, from, AT_FDCWD, to, 0u));
  }

  // Symbolic links are looked at, never followed: a link to the photo is another file.
  NameHolder holder_of(const char* photo, const char* name) override {
    struct stat first {};
    struct stat second {};
    if (::lstat(photo, &first) != 0 || ::lstat(name, &second) != 0 || identity_of(first) != identity_of(second)) {
      return NameHolder::other_file;
    }
    return first.st_nlink == 1 ? NameHolder::same_entry : NameHolder::second_name;
  }

  // Looked at before it is opened, and opened without following a symbolic
  // link, without waiting, and where allowed without touching its access time.
  std::optional<SmallFile> read_claim_file(const char* name) override {
    struct stat status {};
    if (::lstat(name, &status) != 0 || !might_be_claim(status)) return std::nullopt;
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(name, kFlags | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = ::open(name, kFlags);  // only the file's owner may ask for that
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes;
    if (::fstat(fd, &status) == 0 && might_be_claim(status)) bytes = read_all(fd, kClaimFileLimit);
    ::close(fd);
    if (!bytes) return std::nullopt;
    return SmallFile{identity_of(status), std::move(*bytes)};
  }

  std::optional<ClaimOwner> this_run() override {
    std::optional<std::string> boot = read_system_text("/proc/sys/kernel/random/boot_id");
    struct stat pid_namespace {};
    if (!boot || ::stat("/proc/self/ns/pid", &pid_namespace) != 0) return std::nullopt;
    while (!boot->empty() && boot->back() == '\n') boot->pop_back();
    const std::int64_t pid = ::getpid();
    const ProcessSeen me = process(pid);
    if (boot->empty() || me.state != ProcessState::running) return std::nullopt;
    return ClaimOwner{std::move(*boot), static_cast<std::uint64_t>(pid_namespace.st_ino), pid, me.start};
  }

  ProcessSeen process(std::int64_t pid) override {
    if (pid < 1 || pid > std::numeric_limits<pid_t>::max()) return {};
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return {ProcessState::gone, 0};
    const std::string stat_name = "/proc/" + std::to_string(pid) + "/stat";
    const std::optional<std::string> stat_text = read_system_text(stat_name.c_str());
    if (!stat_text) return {};
    const std::optional<std::uint64_t> start = start_time_field(*stat_text);
    if (!start) return {};
    return {ProcessState::running, *start};
  }
};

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

bool move_file_without_replacing(const char* old_name, const char* new_name) {
  SystemRenameSteps steps;
  return rename_without_replacing(old_name, new_name, steps);
}

FolderRule system_folder_rule() { return {"/", false}; }
