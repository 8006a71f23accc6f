// Platform layer of the command interpreter invocation: used by command.cpp only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "services/console/command_internal.h"

// Runs the command copy through the system's interpreter (or what stands in
// for it) and gives the spawn result: its exit status, or -1. Only the
// built-in runner of POSIX makes use of `this_program`.
std::int32_t run_through_system_interpreter(const std::string& command, LocalProgram* this_program);

// The current directory when the interpreter cannot start in it; see
// folder_the_interpreter_cannot_start_in.
std::optional<std::string> current_directory_unusable_by_interpreter();
