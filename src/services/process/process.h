// Stop, pause and the end of every run; raw writes on the standard handles.
#pragma once

#include <cstdint>
#include <string_view>

enum class RuntimeErrorKind { read, write, memory };

// How a raw write on a standard handle went. Only the classes that callers
// tell apart are kept; every other failure is `other`.
enum class WriteError { none, disk_full, access_denied, lock_violation, other };

struct WriteOutcome {
  std::int64_t written = 0;
  WriteError error = WriteError::none;
};

enum class StandardHandle { output = 1, error = 2 };

// Writes the bytes unchanged, unbuffered, in one request where the system
// allows it. A closed or broken handle gives a failed outcome, never a signal.
WriteOutcome write_standard_handle(StandardHandle handle, std::string_view bytes);

// Once, before anything else: process-wide settings the platform needs so
// that a broken pipe can never end the process.
void prepare_process();

// End-of-run slots, each filled once at start-up by the service that owns
// what has to be closed or finished.
using EndOfRunAction = void (*)();
void set_close_files_action(EndOfRunAction action);
void set_finish_line_action(EndOfRunAction action);
void set_close_devices_action(EndOfRunAction action);

[[noreturn]] void end_process(std::int32_t status);
[[noreturn]] void stop_with_message(std::string_view text);
[[noreturn]] void stop_with_runtime_error(std::int32_t number, RuntimeErrorKind kind, std::string_view unit_name,
                                          std::string_view message);

void pause_seconds(std::int32_t seconds);

// A failure during start-up, before any end-of-run slot is filled: ends the
// process at once with `status`.
[[noreturn]] void exit_during_start_up(std::int32_t status);

// Back to the state start-up leaves: no end under way; the slots keep what
// start-up put in them.
void reset_end_of_run();
