// There is no command interpreter of the Windows kind here. A program named
// by COMSPEC is started as that interpreter would be; without one, the
// built-in runner takes its place and runs the recursive loop itself.
#include <signal.h>

#include "services/console/command_platform.h"
#include "services/console/loop_runner_posix.h"
#include "services/console/program_spawn_posix.h"
#include "services/console/start_errors_posix.h"
#include "services/process/environment.h"

namespace {

// SIGCHLD at its default for as long as a command runs: a starter that
// ignores it would leave no exit status to wait for. The disposition found
// is put back afterwards.
class ChildSignalAtDefault {
 public:
  ChildSignalAtDefault() {
    struct sigaction at_default {};
    at_default.sa_handler = SIG_DFL;
    sigemptyset(&at_default.sa_mask);
    saved_ = ::sigaction(SIGCHLD, &at_default, &found_) == 0;
  }
  ~ChildSignalAtDefault() {
    if (saved_) ::sigaction(SIGCHLD, &found_, nullptr);
  }
  ChildSignalAtDefault(const ChildSignalAtDefault&) = delete;
  ChildSignalAtDefault& operator=(const ChildSignalAtDefault&) = delete;

 private:
  struct sigaction found_ {};
  bool saved_ = false;
};

}  // namespace

std::int32_t run_through_system_interpreter(const std::string& command, LocalProgram* this_program) {
  const ChildSignalAtDefault child_signal;
  if (const std::optional<std::string> comspec = environment_value("COMSPEC")) {
    std::string program(*comspec);
    std::string switch_word = "/c";
    std::string command_word = command;
    char* const argv[] = {program.data(), switch_word.data(), command_word.data(), nullptr};
    const StartResult started = spawn_and_wait(program.c_str(), argv, false);
    if (started.failure == StartFailure::none) return started.status;
    if (!falls_back_after(started.failure)) return -1;
  }
  return run_builtin_runner(command, this_program);
}

// The built-in runner, and any program named by COMSPEC, starts in the
// current directory whatever it is.
std::optional<std::string> current_directory_unusable_by_interpreter() { return std::nullopt; }
