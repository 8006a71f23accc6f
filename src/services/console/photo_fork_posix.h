// This very program run on one photo in a forked copy of this process,
// without starting the program again (POSIX).
#pragma once

#include <optional>
#include <string>

#include "services/console/command_internal.h"
#include "services/console/program_spawn_posix.h"
#include "services/process/file_identity.h"

// The running program's own file, as the system tells files apart.
std::optional<FileIdentity> own_program_file();

// Runs `program` on the photo in a forked copy of this process and waits for
// it. The copy never returns into the caller's frames: its run ends the
// process through the end-of-run steps, and whatever escapes ends it with
// status 1.
StartResult run_in_copy_and_wait(LocalProgram& program, const std::string& photo);
