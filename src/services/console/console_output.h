// Record-oriented console output: each record's line end is written in
// front of the next record, so the cursor stays after the last text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "services/process/process.h"

inline constexpr int kConsoleRecordCapacity = 132;
inline constexpr int kListRecordWidth = 79;

// Run-time error numbers of a failed console text write.
inline constexpr std::int32_t kConsoleAccessDeniedError = 6421;
inline constexpr std::int32_t kConsoleDiskFullError = 6422;

// Where the record writer's bytes go: the standard output for the process's
// own console output; tests bring a recorder.
class ConsoleWriter {
 public:
  virtual ~ConsoleWriter() = default;
  virtual WriteOutcome write(std::string_view bytes) = 0;
};

// The standard output as the record writer's writer, made at start-up for
// the run's owner of the services. Bytes go out unchanged to a file or pipe;
// a console or terminal whose character set is not GBK gets them converted
// so that it shows the same text.
std::unique_ptr<ConsoleWriter> make_standard_output_writer();

// The service's state: the record being gathered and the state of the line.
// The run's owner of the services holds it.
struct ConsoleOutputState {
  explicit ConsoleOutputState(ConsoleWriter& out) : writer(&out) {}

  ConsoleWriter* writer;
  std::array<char, kConsoleRecordCapacity> record_buffer{};
  std::int32_t buffered = 0;  // bytes waiting in record_buffer
  std::int32_t record_length = 0;
  std::int32_t pending_blanks = 0;
  bool record_completed = false;
  bool continue_line = false;
};

void write_line(ConsoleOutputState& state, std::string_view text);
void write_line_blank_after(ConsoleOutputState& state, std::string_view text);
void write_prompt(ConsoleOutputState& state, std::string_view text);
void write_empty_line(ConsoleOutputState& state);
void finish_console_line(ConsoleOutputState& state);
