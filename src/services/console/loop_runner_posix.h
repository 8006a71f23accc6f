// The built-in runner that stands in for the command interpreter (POSIX): it
// runs the recursive loop itself.
#pragma once

#include <cstdint>
#include <string>

#include "services/console/command_internal.h"

// Runs the loop command in a process of its own, as the interpreter would,
// and gives that process's exit status (0 when the body was started for
// every photo), or -1 when the process cannot be made. The runner ends with
// this process: should this one be killed, no photo is started after it.
// When the loop's body is this very program on the photo, `this_program`
// runs it in a forked copy instead of starting it again.
std::int32_t run_builtin_runner(const std::string& command, LocalProgram* this_program);
