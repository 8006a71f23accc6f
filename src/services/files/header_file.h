// The photo header: the first record of 10000 bytes, read-only.
#pragma once

#include <cstdint>
#include <functional>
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

// The longest file name that is used; a longer path text is cut.
inline constexpr std::size_t kHeaderNameLimit = 259;
// The size of each read request.
inline constexpr std::int32_t kHeaderRequestSize = 1024;

// The prompt for a missing name, byte for byte.
inline constexpr std::string_view kFileNamePrompt =
    "File name missing or blank - please enter file name\r\nUNIT 1? ";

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

// True for the reserved device names (CON, NUL, COM1.JPG ...); a path with a
// directory part never is one.
bool is_reserved_device_name(std::string_view name);

// --- Portable steps of the above, open to tests -----------------------------

// The path text cut to kHeaderNameLimit characters, then without leading and
// trailing blanks.
std::string_view header_file_name(std::string_view path);

// One read request: fills up to `count` bytes at `into` and stores how many
// arrived in `arrived` (0 at the end of the file); gives 0, or a nonzero
// status when the system reports an error.
using HeaderReadRequest = std::function<std::int32_t(char* into, std::int32_t count, std::int32_t* arrived)>;
// Fills `header` through `buffer` with requests of at most its size, never
// asking for a byte beyond the record.
std::int32_t read_record_by_requests(HeaderSpan header, std::span<char> buffer,
                                     const HeaderReadRequest& request);

// Reads one byte into `byte`: false when the input has ended or failed.
using InputByteReader = std::function<bool(char* byte)>;
// One line without its line end (CR, LF or CR LF). Nothing when the input
// ended (or failed) before the line began; a last line without a line end
// counts. `pending_line_feed` carries a CR's possible LF over to the next
// call, so that the read never waits for a byte after the CR.
std::optional<std::string> read_input_line(const InputByteReader& read_byte, bool& pending_line_feed);

// Writes the prompt, reads an answer, trims its blanks and cuts it like a
// path text; repeats while the answer is empty. Nothing when the input ends.
using PromptWriter = std::function<void(std::string_view bytes)>;
using LineReader = std::function<std::optional<std::string>()>;
std::optional<std::string> ask_for_file_name(const PromptWriter& write, const LineReader& read_line);

// --- Platform layer, used by the portable part only ----------------------

// True where the reserved device names exist (Windows).
bool system_has_device_names();
// Opens an existing file for reading only, at byte 0; `name` ends with a NUL.
// 0, or a nonzero status with nothing left open.
std::int32_t open_header_handle(const char* name);
// One read request on the open handle (see HeaderReadRequest).
std::int32_t read_header_handle(char* into, std::int32_t count, std::int32_t* arrived);
void close_header_handle();
// One byte of standard input, unbuffered; false at its end or on an error.
bool read_standard_input_byte(char* byte);
