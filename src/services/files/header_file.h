// The photo header: the first record of 10000 bytes, read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

inline constexpr int kHeaderSize = 10000;
using HeaderSpan = std::span<char, kHeaderSize>;

// Statuses: 0 is success, and callers only test for 0. The end of the file
// before the record is complete is -1; the failures found here have the
// values below; a failure the system reports gives the system's own error
// number (errno, GetLastError), which is always positive.
inline constexpr std::int32_t kHeaderEndOfFile = -1;
inline constexpr std::int32_t kHeaderDeviceName = -2;     // a reserved device name
inline constexpr std::int32_t kHeaderNoAnswer = -3;       // standard input ended at the name prompt
inline constexpr std::int32_t kHeaderNoMemory = -4;       // no memory for the read buffer or the answer
inline constexpr std::int32_t kHeaderNotAFile = -5;       // a directory, pipe, socket or device; or a NUL in the name
inline constexpr std::int32_t kHeaderNotOpen = -6;        // read without a successful open
inline constexpr std::int32_t kHeaderSystemFailure = -7;  // the system failed without saying why
inline constexpr std::int32_t kHeaderNameTooLong = -8;    // longer than the system's file calls take
// The size of each read request.
inline constexpr std::int32_t kHeaderRequestSize = 1024;

// The prompt for a missing name, byte for byte.
inline constexpr std::string_view kFileNamePrompt = "File name missing or blank - please enter file name\r\nUNIT 1? ";

// 0 on success; on failure nothing stays open. A blank path text asks for a
// name at the console until a non-blank one is given; when standard input
// ends first, the open fails.
std::int32_t open_header_file(std::string_view path);
// 0 when all 10000 bytes arrived, -1 when the file ends first, other nonzero on error.
std::int32_t read_header_record(HeaderSpan header);
// Closes the header file; nothing happens when none is open.
void close_header_file();

// Start-up: puts the closing of a header file still open into the end-of-run slot.
void install_header_file();

// Back to the state start-up leaves: a header file still open is closed, and
// no line end of an earlier answer is owed.
void reset_header_file();

// True for the reserved device names (CON, NUL, COM1.JPG ...); a path with a
// directory part never is one.
bool is_reserved_device_name(std::string_view name);

// ---------------------------------------------------------------------------
// Portable parts, open to tests.

// A system handle of an open file: a descriptor (POSIX) or a HANDLE (Windows).
using HeaderHandle = std::intptr_t;
inline constexpr HeaderHandle kNoHeaderHandle = -1;

// The service's state: the open header file and its read buffer, and the
// line end owed by the last answer at the name prompt.
struct HeaderFileState {
  bool open = false;
  HeaderHandle handle = kNoHeaderHandle;
  std::unique_ptr<char[]> read_buffer;
  // A CR ended the last answer line: a LF right after it belongs to that line.
  bool input_pending_line_feed = false;
};

// The operations above, on a state of the caller's.
std::int32_t open_header_file(HeaderFileState& file, std::string_view path);
std::int32_t read_header_record(HeaderFileState& file, HeaderSpan header);
void close_header_file(HeaderFileState& file);

// The name a path text stands for: without its trailing blanks. Leading
// blanks are part of it, and nothing is cut, so that the file read is the
// file whose times are set and which is renamed.
std::string_view header_file_name(std::string_view path);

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
