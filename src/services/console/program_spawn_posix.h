// Starting a program file and waiting for it to end (POSIX).
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "services/console/command_internal.h"

// Waits for a child to end: its exit status, 128 plus the signal that ended
// it, or -1 when it cannot be waited for.
std::int32_t wait_for(pid_t child);

// Starts the program file named by exactly `file` (no search) with the
// argument words `argv` and waits for it. The child starts with this
// process's signal mask and with SIGPIPE, which this process ignores for its
// own writes, at its default; signals this process was started to ignore
// stay ignored. With `as_script_too`, a file the system cannot execute for
// its format is run by /bin/sh, as execvp does with a script without "#!".
StartResult spawn_and_wait(const char* file, char* const* argv, bool as_script_too);
