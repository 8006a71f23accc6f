// Runs one command line through the system's command interpreter and waits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// This very program, run on one photo. The program hands it to run_command
// so that a runner which starts this program per photo may run it in a copy
// of its own process instead, without starting it again; only the built-in
// runner of POSIX does.
class LocalProgram {
 public:
  virtual ~LocalProgram() = default;
  // Single-file mode on `photo`, as in a process just started with `photo` as
  // its one argument; called in a process of its own, never in the caller's.
  // Gives the status the run ends with, unless it ends the process itself.
  virtual std::int32_t run_single_file(std::string_view photo) = 0;
};

// True when the interpreter was started and has ended with any status but -1.
// `this_program`, when given, is this program for the runner to run in place
// of starting it.
bool run_command(std::string_view text, LocalProgram* this_program = nullptr);

// The current directory, when the command interpreter cannot start in it and
// a loop over it has to name it as its root: on Windows a network folder
// (\\server\share\...), where the interpreter falls back to the Windows
// directory. Nothing where the interpreter starts in the current directory.
std::optional<std::string> folder_the_interpreter_cannot_start_in();
