/*
 * Starts a program file with posix_spawn and waits for it, turning the wait status into one
 * number. Each spawn builds fresh attributes from the calling thread's current signal mask. When
 * the file has no executable format and the caller allows it, the start is retried as an argument
 * to /bin/sh. A refused start goes through start_failed with the error number that posix_spawn or
 * the attribute setup returned.
 */
#include "services/console/program_spawn_posix.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "services/console/start_errors_posix.h"

namespace {

// What every child is started with: the caller's signal mask, set
// explicitly, and SIGPIPE back at its default.
class SpawnAttributes {
 public:
  // Each step runs only when every earlier one returned 0, so error_ keeps the first nonzero
  // result.
  SpawnAttributes() {
    error_ = ::posix_spawnattr_init(&attributes_);
    if (error_ != 0) return;
    sigset_t mask;
    sigset_t defaults;
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGPIPE);
    error_ = ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    if (error_ == 0) error_ = ::posix_spawnattr_setsigmask(&attributes_, &mask);
    if (error_ == 0) error_ = ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
    if (error_ == 0) error_ = ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  int error() const { return error_; }
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  int error_ = 0;
};

constexpr char kShell[] = "/bin/sh";

}  // namespace

std::int32_t wait_for(pid_t child) {
  int status = 0;
  // Retries when a signal interrupts the wait; any other wait error gives -1.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Example: a child killed by SIGKILL (9) gives 128 + 9 = 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

StartResult spawn_and_wait(const char* file, char* const* argv, bool as_script_too) {
  const SpawnAttributes attributes;
  if (attributes.error() != 0) return start_failed(attributes.error());
  pid_t child = 0;
  int error = ::posix_spawn(&child, file, nullptr, attributes.get(), argv, environ);
  if (error == ENOEXEC && as_script_too) {
    // The shell, given the file and the words after the program's name.
    std::vector<char*> script{const_cast<char*>(kShell), const_cast<char*>(file)};
    // The program's own name is dropped, so argv {"prog", "a"} runs /bin/sh with file and a.
    for (char* const* word = argv[0] != nullptr ? argv + 1 : argv; *word != nullptr; ++word) script.push_back(*word);
    script.push_back(nullptr);
    error = ::posix_spawn(&child, kShell, nullptr, attributes.get(), script.data(), environ);
  }
  if (error != 0) return start_failed(error);
  return StartResult{wait_for(child), StartFailure::none};
}
