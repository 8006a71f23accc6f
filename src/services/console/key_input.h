// One key press from the console, raw, without echo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

struct KeyEvent {
  std::uint16_t scan_code = 0;
  bool enhanced = false;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;

  bool operator==(const KeyEvent&) const = default;
};

using KeyCode = std::pair<std::uint8_t, std::uint8_t>;

// Start-up opens the console devices; the end of the run closes them.
void open_console_devices();
void close_console_devices();

std::int32_t read_console_key();  // 0..255, or -1 when no key can be read
std::uint8_t read_key();          // low byte of read_console_key(), 255 for -1

// Back to the state start-up leaves: no second byte waiting; the console
// devices stay open.
void reset_key_input();

// ---------------------------------------------------------------------------
// Portable parts, open to tests.

// The two-byte code of a key without a character, or nothing.
std::optional<KeyCode> find_extended_code(const KeyEvent& event);

// One key going down: its single-byte character (0 for none) and the key.
struct KeyPress {
  std::uint8_t character = 0;
  KeyEvent key;

  bool operator==(const KeyPress&) const = default;
};

// Where read_console_key gets its key presses from: the console (platform
// layer); tests bring a scripted one.
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual bool available() = 0;       // false: there is no console to read from
  virtual bool enter_raw_mode() = 0;  // true when a saved mode must be put back
  virtual void restore_mode() = 0;
  virtual std::optional<KeyPress> next_press() = 0;  // the next key going down; nothing: the read failed
};

// The service's state: its source and the second byte of a two-byte code
// that the next read gives.
struct KeyInputState {
  explicit KeyInputState(KeySource& from) : source(&from) {}

  KeySource* source;
  std::int32_t pending_key_byte = -1;
};

std::int32_t read_console_key(KeyInputState& input);
std::uint8_t read_key(KeyInputState& input);

// Terminals (POSIX) report keys as bytes: characters, and escape sequences for
// the keys without one. decode_terminal_key turns the bytes at the start of
// `input` into one key press.
struct DecodedKey {
  std::size_t length = 0;         // bytes used; 0: the bytes so far are the start of a longer sequence
  std::optional<KeyPress> press;  // nothing: the bytes are passed over (an unknown sequence)
};
// `input_paused`: no more bytes came within the wait for the rest of a
// sequence, so an Escape on its own is the Escape key.
DecodedKey decode_terminal_key(std::string_view input, bool input_paused);
