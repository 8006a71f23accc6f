// The file system's own steps of the rename that never replaces, and the
// processes as /proc shows them.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "services/files/file_ops_platform.h"
#include "services/files/header_file.h"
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

// A network file system says EBUSY while another program has the file open
// (another run reading it as a photo, for a moment): such a step is tried
// again, for up to a second.
template <typename Step>
StepResult done_or_failed_after_busy(Step step) {
  for (int attempt = 1;; ++attempt) {
    if (step() == 0) return StepResult::done;
    if (errno != EBUSY || attempt == 50) return StepResult::failed;
    const timespec pause{0, 20'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

// As many bytes as the file gives, up to `size`; -1 on an error.
ssize_t read_up_to(int fd, char* buffer, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t count = ::read(fd, buffer + filled, size - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return -1;
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  return static_cast<ssize_t>(filled);
}

// All bytes of an open file, when it holds at most `limit`; else nothing.
std::optional<std::string> read_all(int fd, std::size_t limit) {
  try {
    std::string bytes(limit + 1, '\0');
    const ssize_t filled = read_up_to(fd, bytes.data(), bytes.size());
    if (filled < 0 || static_cast<std::size_t>(filled) > limit) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(filled));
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
  return S_ISREG(status.st_mode) && status.st_size >= static_cast<off_t>(kClaimFirstLine.size()) &&
         status.st_size <= static_cast<off_t>(kClaimFileLimit);
}

// Opens a regular file to read it, without following a symbolic link or
// waiting, and where allowed without touching its access time.
int open_to_look(const char* name) {
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  const int fd = ::open(name, kFlags | O_NOATIME);
  if (fd < 0 && errno == EPERM) return ::open(name, kFlags);  // only the file's owner may ask for that
  return fd;
}

// Looking at a photo must not change its times: where reading moved them,
// they are put back as they were.
void keep_times(int fd, const struct stat& before) {
  struct stat after {};
  if (::fstat(fd, &after) != 0) return;
  if (after.st_atim.tv_sec == before.st_atim.tv_sec && after.st_atim.tv_nsec == before.st_atim.tv_nsec) return;
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ::futimens(fd, times);
}

class SystemRenameSteps final : public RenameSteps {
 public:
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
    return done_or_failed_after_busy([from, to] {
      return static_cast<int>(::syscall(kPlainRenameCall, AT_FDCWD, from, AT_FDCWD, to, 0u));
    });
  }

  bool name_exists(const char* name) override {
    struct stat status {};
    return ::lstat(name, &status) == 0 || errno != ENOENT;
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

  bool shows_identity(const char* name) override {
    struct statfs status {};
    return ::statfs(name, &status) == 0 && static_cast<long>(status.f_type) != kFuseMagic;
  }

  bool same_bytes(const char* first, const char* second) override {
    const int first_fd = open_to_look(first);
    if (first_fd < 0) return false;
    const int second_fd = open_to_look(second);
    bool same = false;
    struct stat first_status {};
    struct stat second_status {};
    if (second_fd >= 0 && ::fstat(first_fd, &first_status) == 0 && ::fstat(second_fd, &second_status) == 0 &&
        S_ISREG(first_status.st_mode) && S_ISREG(second_status.st_mode) &&
        first_status.st_size == second_status.st_size) {
      same = same_contents(first_fd, second_fd);
      keep_times(first_fd, first_status);
      keep_times(second_fd, second_status);
    }
    if (second_fd >= 0) ::close(second_fd);
    ::close(first_fd);
    return same;
  }

  bool holds_a_photo(const char* name) override {
    struct stat status {};
    return ::lstat(name, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= kHeaderSize;
  }

  std::optional<SmallFile> read_claim_file(const char* name) override {
    struct stat status {};
    if (::lstat(name, &status) != 0 || !might_be_claim(status)) return std::nullopt;
    const int fd = open_to_look(name);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes;
    if (::fstat(fd, &status) == 0 && might_be_claim(status)) bytes = read_all(fd, kClaimFileLimit);
    ::close(fd);
    if (!bytes) return std::nullopt;
    return SmallFile{identity_of(status), std::move(*bytes)};
  }

  std::uint64_t random_bits() override {
    std::uint64_t bits = 0;
    if (::syscall(SYS_getrandom, &bits, sizeof bits, 0) == static_cast<long>(sizeof bits)) return bits;
    // No random source: the moment and this process, mixed.
    bits = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    bits ^= static_cast<std::uint64_t>(::getpid()) << 40;
    bits ^= bits >> 29;
    return bits * 0xbf58476d1ce4e5b9u;
  }

  // Asked once per rename: this run does not change while it renames.
  std::optional<ClaimOwner> this_run() override {
    if (!this_run_) this_run_ = look_up_this_run();
    return *this_run_;
  }

  ProcessSeen process(std::int64_t pid) override {
    if (pid < 1 || pid > std::numeric_limits<pid_t>::max()) return {};
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return {ProcessState::gone, 0};
    const std::string stat_name = "/proc/" + std::to_string(pid) + "/stat";
    const std::optional<std::string> stat_text = read_system_text(stat_name.c_str());
    if (!stat_text) return {};
    return process_in_stat(*stat_text).value_or(ProcessSeen{});
  }

 private:
  std::optional<std::optional<ClaimOwner>> this_run_;

  std::optional<ClaimOwner> look_up_this_run() {
    std::optional<std::string> boot = read_system_text("/proc/sys/kernel/random/boot_id");
    struct stat pid_namespace {};
    if (!boot || ::stat("/proc/self/ns/pid", &pid_namespace) != 0) return std::nullopt;
    while (!boot->empty() && boot->back() == '\n') boot->pop_back();
    const std::int64_t pid = ::getpid();
    const ProcessSeen me = process(pid);
    if (boot->empty() || me.state != ProcessState::running) return std::nullopt;
    return ClaimOwner{std::move(*boot), static_cast<std::uint64_t>(pid_namespace.st_ino), pid, me.start};
  }

  static bool same_contents(int first_fd, int second_fd) {
    char first[8192];
    char second[8192];
    for (;;) {
      const ssize_t first_count = read_up_to(first_fd, first, sizeof first);
      const ssize_t second_count = read_up_to(second_fd, second, sizeof second);
      if (first_count < 0 || first_count != second_count) return false;
      if (first_count == 0) return true;
      if (std::memcmp(first, second, static_cast<std::size_t>(first_count)) != 0) return false;
    }
  }
};

}  // namespace

bool move_file_without_replacing(RenameState& state, const char* old_name, const char* new_name) {
  SystemRenameSteps steps;
  return rename_without_replacing(old_name, new_name, steps, state);
}
