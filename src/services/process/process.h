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

// Every line end written: CR LF.
inline constexpr std::string_view kLineEnd = "\r\n";

// Writes the bytes unchanged, unbuffered, in one request where the system
// allows it. A closed or broken handle gives a failed outcome, never a signal.
WriteOutcome write_standard_handle(StandardHandle handle, std::string_view bytes);

// Once, before anything else: process-wide settings the platform needs so
// that a broken pipe can never end the process.
void prepare_process();

// The steps every end of a run takes, once, in this order, on the state of
// the services that hold something open: the run's owner of that state
// provides them.
class EndOfRunSteps {
 public:
  virtual void close_files() = 0;
  virtual void finish_line() = 0;
  virtual void close_devices() = 0;

 protected:
  ~EndOfRunSteps() = default;
};

// A run begins: its end, however it comes, takes `steps` (none: no steps),
// and no end is under way. Start-up calls it once the run's services are
// built; a forked run of one photo calls it again with its own.
void begin_run(EndOfRunSteps* steps);

[[noreturn]] void end_process(std::int32_t status);
[[noreturn]] void stop_with_message(std::string_view text);
[[noreturn]] void stop_with_runtime_error(std::int32_t number, RuntimeErrorKind kind, std::string_view unit_name,
                                          std::string_view message);

void pause_seconds(std::int32_t seconds);

// A failure during start-up, before a run has begun: ends the process at
// once with `status`.
[[noreturn]] void exit_during_start_up(std::int32_t status);
