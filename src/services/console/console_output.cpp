/*
 * Gathers console text into records, each begun by one blank that is dropped when written, buffers
 * at most 132 bytes of a record at a time and sends them through the state's writer. A record's
 * line end goes out only in front of the next record's first piece or from finish_console_line, so
 * the cursor stays behind the last text. A short text write ends the run with the number
 * console_write_error gives.
 */
#include "services/console/console_output_internal.h"

#include <algorithm>
#include <cstdint>

namespace {

WriteOutcome send(ConsoleOutputState& state, std::string_view bytes) { return state.writer->write(bytes); }

std::string_view write_error_message(std::int32_t number) {
  return number == kConsoleAccessDeniedError ? "Access denied" : "Disk full";
}

void write_text(ConsoleOutputState& state, std::string_view text) {
  if (text.empty()) return;
  // An empty piece, such as an empty record once its blank is dropped, is never sent and so raises
  // no error.
  const std::int32_t error = console_write_error(text.size(), send(state, text));
  if (error != 0) stop_with_runtime_error(error, RuntimeErrorKind::write, "CON", write_error_message(error));
}

// Writes the buffered part of the current record and empties the buffer.
void write_out_piece(ConsoleOutputState& state) {
  std::string_view piece(state.record_buffer.data(), static_cast<std::size_t>(state.buffered));
  state.buffered = 0;
  // Only a record's first piece drops the blank and sends the earlier record's line end; later
  // pieces of a record over 132 bytes, or a record after a prompt, keep writing on the same line.
  if (!state.continue_line) {
    if (!piece.empty()) piece.remove_prefix(1);  // the record's leading blank
    if (state.record_completed) send(state, kLineEnd);
  }
  write_text(state, piece);
  state.continue_line = true;
}

void place(ConsoleOutputState& state, std::string_view text) {
  state.record_length += state.pending_blanks + static_cast<std::int32_t>(text.size());
  while (state.pending_blanks > 0 || !text.empty()) {
    if (state.buffered == kConsoleRecordCapacity) write_out_piece(state);
    char* free_start = state.record_buffer.data() + state.buffered;
    const std::ptrdiff_t room = kConsoleRecordCapacity - state.buffered;
    const auto blanks = std::min<std::ptrdiff_t>(state.pending_blanks, room);
    free_start = std::fill_n(free_start, blanks, ' ');
    state.pending_blanks -= static_cast<std::int32_t>(blanks);
    const auto taken = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(text.size()), room - blanks);
    std::copy_n(text.begin(), taken, free_start);
    text.remove_prefix(static_cast<std::size_t>(taken));
    state.buffered += static_cast<std::int32_t>(blanks + taken);
  }
}

void complete_record(ConsoleOutputState& state) {
  // An empty record still gets its blank, so the line end in front of it is sent and an empty line
  // appears.
  if (state.record_length == 0) {
    state.pending_blanks = 1;
    place(state, {});
  }
  write_out_piece(state);
  state.record_completed = true;
  state.continue_line = false;
  state.record_length = 0;
}

void place_whole_text(ConsoleOutputState& state, std::string_view text) {
  state.pending_blanks = 1;
  place(state, text);
  complete_record(state);
}

}  // namespace

void write_line(ConsoleOutputState& state, std::string_view text) {
  // The text bytes the current record can still take; each record of a line
  // starts with the whole width.
  constexpr std::size_t remaining_width = kListRecordWidth;
  state.pending_blanks = 1;
  // A 200-byte text gives records of 79, 79 and 42 bytes; one of exactly 79 bytes leaves nothing
  // after the loop, and the last complete_record then adds an empty record.
  while (text.size() >= remaining_width) {
    place(state, text.substr(0, remaining_width));
    text.remove_prefix(remaining_width);
    complete_record(state);
    state.pending_blanks = 1;
  }
  if (!text.empty()) place(state, text);
  complete_record(state);
}

void write_line_blank_after(ConsoleOutputState& state, std::string_view text) {
  place_whole_text(state, text);
  complete_record(state);
}

void write_prompt(ConsoleOutputState& state, std::string_view text) {
  place_whole_text(state, text);
  // Whatever is written next stays on the prompt's line, with its leading blank kept.
  state.continue_line = true;
}

void write_empty_line(ConsoleOutputState& state) { complete_record(state); }

void finish_console_line(ConsoleOutputState& state) {
  if (state.record_completed) send(state, kLineEnd);
}

std::int32_t console_write_error(std::size_t handed, const WriteOutcome& outcome) {
  // A short write with no error counts as a full disk only when it took nothing; a partial write
  // or any other failure lets the writer go on.
  if (outcome.written >= static_cast<std::int64_t>(handed)) return 0;
  switch (outcome.error) {
    case WriteError::none: return outcome.written == 0 ? kConsoleDiskFullError : 0;
    case WriteError::disk_full: return kConsoleDiskFullError;
    case WriteError::access_denied:
    case WriteError::lock_violation: return kConsoleAccessDeniedError;
    case WriteError::other: return 0;
  }
  return 0;
}
