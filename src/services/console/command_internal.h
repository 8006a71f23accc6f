// Internal parts of the command interpreter invocation, for the service's
// own files and its tests: the interpreter choice, the search and the start
// results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/console/command.h"
#include "services/process/lead_bytes.h"
#include "services/trailing_blanks.h"

// Why a program could not be started, in the classes that decide whether
// another candidate is tried.
enum class StartFailure { none, missing_file, access_denied, other };

// A path that begins with two slashes or backslashes: \\server\share\...
bool is_network_share(std::string_view name);

// True when COMSPEC's interpreter failed to start in a way that lets the
// fallback interpreter be tried: its file is missing or may not be run.
inline bool falls_back_after(StartFailure failure) {
  return failure == StartFailure::missing_file || failure == StartFailure::access_denied;
}

// The class of a Windows system error code.
StartFailure failure_class_of_system_error(std::uint32_t code);

// A program name made ready for a start without search: a name without any
// directory or drive part gets ".\" in front; `has_dot` tells whether its
// file-name part (after the last '\' or '/', else after the first ':') holds
// a dot. Two-byte characters are never taken for one of these bytes.
struct ProgramFile {
  std::string path;
  bool has_dot = false;
};
ProgramFile locate_program_file(std::string_view name, const LeadByteTable& lead);

// The names a search of PATH tries for `name`, in order: each element of the
// semicolon-separated list (quotes removed, runs of semicolons skipped) with a
// backslash unless it ends in one or in '/', followed by the name. The list
// ends early at an element of 258 bytes or more, an element that is empty
// once its quotes are gone, or where element and name reach 260 bytes.
std::vector<std::string> path_search_candidates(std::string_view path_value, std::string_view name,
                                                const LeadByteTable& lead);

// The limit a child command line must stay below, counting every word plus
// one, plus two.
inline constexpr std::size_t kCommandLineLimit = 32767;

// The words joined by single blanks, nothing quoted; none when the words
// reach the limit or no memory can be had.
std::optional<std::string> child_command_line(std::span<const std::string_view> words);

// The outcome of one start: the exit status once the program has run, or
// -1 with the class of the failure when it could not be started, and where
// the system said why (POSIX), its error number for the message.
struct StartResult {
  std::int32_t status = -1;
  StartFailure failure = StartFailure::other;
  int error = 0;
};

// The two system operations the interpreter choice is made of: the system's
// own in the platform layer; tests bring a fake.
class InterpreterSystem {
 public:
  virtual ~InterpreterSystem() = default;
  // 0 when a file or directory of that name exists, else the system error code.
  virtual std::uint32_t find_file(const std::string& file) = 0;
  // Starts the program file with the command line, waits for it to end.
  virtual StartResult start_and_wait(const std::string& application, std::string& command_line) = 0;
};

// Runs `command` with "/c" through the interpreter named by COMSPEC, or else
// through `fallback_name` searched in the current directory and on PATH.
// Gives the interpreter's exit status, or -1 when none could be started.
std::int32_t run_through_interpreter(const std::string& command, std::optional<std::string_view> comspec,
                                     std::optional<std::string_view> path, std::string_view fallback_name,
                                     const LeadByteTable& lead, InterpreterSystem& system);
