/*
 * Opens, reads and closes the photo header file. open_header_file first closes whatever the state
 * held, then opens the given name, or asks for one at the console through ask_for_file_name and
 * read_input_line. open_named checks the name and takes the read buffer before the platform open.
 * read_header_record then fills the 10000-byte record through read_record_by_requests, and
 * take_header_handle or close_header_file ends the read and clears the state. The only state
 * shared is the HeaderFileState passed in, including the CR flag that carries over from one prompt
 * to the next.
 */
#include "services/files/header_file_internal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "services/ascii_case.h"
#include "services/files/header_file_platform.h"
#include "services/process/lead_bytes.h"
#include "services/process/process.h"
#include "services/trailing_blanks.h"

namespace {

std::string_view trim_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : trim_trailing_blanks(text.substr(first));
}

constexpr std::array<std::string_view, 15> kDeviceNames = {
    "CON", "USER", "PRN", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3", "LPT4", "NUL", "AUX", "ERR", "LINE"};

class StandardInput final : public ByteInput {
 public:
  bool read_byte(char* byte) override { return read_standard_input_byte(byte); }
};

// The prompt on standard output, the answers from standard input.
class ConsoleNamePrompt final : public NamePrompt {
 public:
  // Holds a reference to the state's flag, so when a CR ends one answer, the LF after it is still
  // dropped at a later prompt.
  explicit ConsoleNamePrompt(bool& pending_line_feed) : pending_line_feed_(pending_line_feed) {}
  void write(std::string_view bytes) override { write_standard_handle(StandardHandle::output, bytes); }
  std::optional<std::string> read_line() override { return read_input_line(input_, pending_line_feed_); }

 private:
  StandardInput input_;
  bool& pending_line_feed_;
};

class HandleReader final : public HeaderReader {
 public:
  explicit HandleReader(HeaderHandle handle) : handle_(handle) {}
  std::int32_t read(char* into, std::int32_t count, std::int32_t* arrived) override {
    return read_header_handle(handle_, into, count, arrived);
  }

 private:
  HeaderHandle handle_;
};

// Opens a name that is not blank: a reserved device name or a name holding
// a NUL is refused, then the read buffer is taken, then the file is opened.
std::int32_t open_named(HeaderFileState& file, std::string_view name) {
  if (system_has_device_names() && is_reserved_device_name(name)) return kHeaderDeviceName;
  // A NUL would end the name early and so name another file.
  if (name.find('\0') != std::string_view::npos) return kHeaderNotAFile;
  // Cut, the name could spell another file's; whole, the open takes it or refuses it.
  if (ansi_length(name) > system_name_limit()) return kHeaderNameTooLong;
  std::string terminated;
  try {
    terminated.assign(name);
  } catch (const std::bad_alloc&) {
    return kHeaderNoMemory;
  }

  // The buffer is taken before the open, so no failure after the open can leave a handle behind;
  // when the open fails, the unique_ptr frees the buffer and the state stays closed.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kHeaderRequestSize]);
  if (!buffer) return kHeaderNoMemory;
  const std::int32_t status = open_header_handle(terminated.c_str(), &file.handle);
  if (status != 0) return status;
  file.read_buffer = std::move(buffer);
  file.open = true;
  return 0;
}

}  // namespace

// "nul.jpg" has the stem "nul" and is reserved. "ERR.TXT" and "LPT1.TXT" are not: a stem starting
// with E, L or U counts only with nothing after the dot, so "ERR" and "ERR." are reserved. "C:CON"
// or "dir/CON" holds a separator and never is reserved.
bool is_reserved_device_name(std::string_view name) {
  if (name.find_first_of("\\/:") != std::string_view::npos) return false;
  const std::size_t dot = name.rfind('.');
  const std::string_view stem = name.substr(0, dot);
  if (stem.size() < 3 || stem.size() > 4) return false;
  const bool something_follows_dot = dot != std::string_view::npos && dot + 1 < name.size();
  if (something_follows_dot) {
    const char first = ascii_upper(stem.front());
    if (first == 'E' || first == 'L' || first == 'U') return false;
  }
  return std::ranges::any_of(kDeviceNames, [&](std::string_view device) { return equal_ignoring_case(stem, device); });
}

std::int32_t read_record_by_requests(HeaderSpan header, std::span<char> buffer, HeaderReader& reader) {
  // A request is at most 1024 bytes, even with a larger buffer, and an empty buffer is reported as
  // no memory. The 10000 bytes take nine requests of 1024 (9216), then one of 784.
  const std::int32_t buffer_size = static_cast<std::int32_t>(std::min<std::size_t>(buffer.size(), kHeaderRequestSize));
  if (buffer_size < 1) return kHeaderNoMemory;
  std::int32_t filled = 0;
  while (filled < kHeaderSize) {
    const std::int32_t asked = std::min(buffer_size, kHeaderSize - filled);
    std::int32_t arrived = 0;
    const std::int32_t status = reader.read(buffer.data(), asked, &arrived);
    if (status != 0) return status;
    if (arrived <= 0) return kHeaderEndOfFile;
    // A reader that reports more than it was asked for is clamped, so the copy never runs past the
    // buffer or the record.
    arrived = std::min(arrived, asked);
    std::copy_n(buffer.data(), arrived, header.data() + filled);
    filled += arrived;
  }
  return 0;
}

// On "ab\r\ncd", the first call returns "ab" at the CR and sets the flag without waiting for
// another byte. The next call drops the LF and returns "cd" when the input ends.
std::optional<std::string> read_input_line(ByteInput& input, bool& pending_line_feed) {
  std::string line;
  bool began = false;
  char byte = 0;
  while (input.read_byte(&byte)) {
    if (pending_line_feed) {
      pending_line_feed = false;
      if (byte == '\n') continue;
    }
    began = true;
    if (byte == '\n') return line;
    if (byte == '\r') {
      pending_line_feed = true;
      return line;
    }
    line.push_back(byte);
  }
  // At the end of the input no LF can still follow, so the flag is cleared. An LF dropped after a
  // CR does not count as a begun line.
  pending_line_feed = false;
  if (!began) return std::nullopt;
  return line;
}

std::optional<std::string> ask_for_file_name(NamePrompt& prompt) {
  for (;;) {
    prompt.write(kFileNamePrompt);
    const std::optional<std::string> answer = prompt.read_line();
    if (!answer) return std::nullopt;
    const std::string_view name = trim_blanks(*answer);
    if (!name.empty()) return std::string(name);
  }
}

std::int32_t open_header_file(HeaderFileState& file, std::string_view name) {
  close_header_file(file);
  if (!name.empty()) return open_named(file, name);
  try {
    ConsoleNamePrompt prompt(file.input_pending_line_feed);
    const std::optional<std::string> answer = ask_for_file_name(prompt);
    if (!answer) return kHeaderNoAnswer;
    return open_named(file, text_from_standard_input(*answer));
  } catch (const std::bad_alloc&) {
    return kHeaderNoMemory;
  }
}

std::int32_t read_header_record(HeaderFileState& file, HeaderSpan header) {
  if (!file.open) return kHeaderNotOpen;
  HandleReader reader(file.handle);
  return read_record_by_requests(
      header, {file.read_buffer.get(), static_cast<std::size_t>(kHeaderRequestSize)}, reader);
}

void close_header_file(HeaderFileState& file) { close_header_handle(take_header_handle(file)); }

// The state is cleared before the handle is handed over, so a later close or take finds nothing
// open.
HeaderHandle take_header_handle(HeaderFileState& file) {
  if (!file.open) return kNoHeaderHandle;
  file.open = false;
  file.read_buffer.reset();
  return std::exchange(file.handle, kNoHeaderHandle);
}
