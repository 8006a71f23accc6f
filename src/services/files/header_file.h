// The photo header: the first record of 10000 bytes, read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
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

// A system handle of an open file: a descriptor (POSIX) or a HANDLE (Windows).
using HeaderHandle = std::intptr_t;
inline constexpr HeaderHandle kNoHeaderHandle = -1;

// The service's state: the open header file and its read buffer, and the
// line end owed by the last answer at the name prompt. The run's owner of
// the services holds it; a fresh one has nothing open and owes nothing.
struct HeaderFileState {
  bool open = false;
  HeaderHandle handle = kNoHeaderHandle;
  std::unique_ptr<char[]> read_buffer;
  // A CR ended the last answer line: a LF right after it belongs to that line.
  bool input_pending_line_feed = false;
};

// 0 on success; on failure nothing stays open. The name is used as given,
// never cut. An empty one asks for a name at the console until a non-blank
// one is given; when standard input ends first, the open fails.
std::int32_t open_header_file(HeaderFileState& file, std::string_view name);
// 0 when all 10000 bytes arrived, -1 when the file ends first, other nonzero on error.
std::int32_t read_header_record(HeaderFileState& file, HeaderSpan header);
// Closes the header file; nothing happens when none is open.
void close_header_file(HeaderFileState& file);
// Ends the header read as the close does, but hands the open file over
// instead of closing it; kNoHeaderHandle when none is open.
HeaderHandle take_header_handle(HeaderFileState& file);
