// Record-oriented console output: each record's line end is written in
// front of the next record, so the cursor stays after the last text.
#pragma once

#include <string_view>

#include "services/console/process.h"

inline constexpr int kConsoleRecordCapacity = 132;
inline constexpr int kListRecordWidth = 79;

void write_line(std::string_view text);
void write_line_blank_after(std::string_view text);
void write_prompt(std::string_view text);
void write_empty_line();
void finish_console_line();

// Start-up: puts finish_console_line into the end-of-run slot.
void install_console_output();

// Where the bytes go; the standard output by default. Tests put a recorder here.
using ConsoleSink = WriteOutcome (*)(std::string_view bytes);
void set_console_sink(ConsoleSink sink);
// Back to the start-of-process state (tests only).
void reset_console_output();
