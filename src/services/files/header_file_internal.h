// Internal parts of the header file service, for its own files and its tests:
// the pure steps behind the open and the read, each with its test seam.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "services/files/header_file.h"

// True for the reserved device names (CON, NUL, COM1.JPG ...); a path with a
// directory part never is one.
bool is_reserved_device_name(std::string_view name);

// Where the record is read from: the open file; tests bring a fake.
class HeaderReader {
 public:
  virtual ~HeaderReader() = default;
  // One read request: fills up to `count` bytes at `into` and stores how many
  // arrived in `arrived` (0 at the end of the file); gives 0, or a nonzero
  // status when the system reports an error.
  virtual std::int32_t read(char* into, std::int32_t count, std::int32_t* arrived) = 0;
};
// Fills `header` through `buffer` with requests of at most its size, never
// asking for a byte beyond the record.
std::int32_t read_record_by_requests(HeaderSpan header, std::span<char> buffer, HeaderReader& reader);

// Where an answer line is read from: standard input; tests bring a fake.
class ByteInput {
 public:
  virtual ~ByteInput() = default;
  // Reads one byte into `byte`: false when the input has ended or failed.
  virtual bool read_byte(char* byte) = 0;
};
// One line without its line end (CR, LF or CR LF). Nothing when the input
// ended (or failed) before the line began; a last line without a line end
// counts. `pending_line_feed` carries a CR's possible LF over to the next
// call, so that the read never waits for a byte after the CR.
std::optional<std::string> read_input_line(ByteInput& input, bool& pending_line_feed);

// The console as the name prompt sees it: the standard handles; tests bring a fake.
class NamePrompt {
 public:
  virtual ~NamePrompt() = default;
  virtual void write(std::string_view bytes) = 0;
  // The next answer line; nothing when the input has ended.
  virtual std::optional<std::string> read_line() = 0;
};
// Writes the prompt, reads an answer and trims its leading and trailing
// blanks; repeats while the answer is empty. Nothing when the input ends.
std::optional<std::string> ask_for_file_name(NamePrompt& prompt);
