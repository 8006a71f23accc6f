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

// The two-byte code of a key without a character, or nothing.
std::optional<KeyCode> find_extended_code(const KeyEvent& event);

// Start-up: opens the console devices and fills the close-devices slot.
void open_console_devices();

std::int32_t read_console_key();  // 0..255, or -1 when no key can be read
std::uint8_t read_key();          // low byte of read_console_key(), 255 for -1

// One key going down: its single-byte character (0 for none) and the key.
struct KeyPress {
  std::uint8_t character = 0;
  KeyEvent key;

  bool operator==(const KeyPress&) const = default;
};

// Where read_console_key gets its key presses from.
struct KeySource {
  bool (*available)();       // false: there is no console to read from
  bool (*enter_raw_mode)();  // true when a saved mode must be put back
  void (*restore_mode)();
  std::optional<KeyPress> (*next_press)();  // the next key going down; nothing: the read failed
};

// The console's own source (platform layer).
const KeySource& console_key_source();
// Tests put a scripted source here; nullptr goes back to the console. Either
// way no second byte is left waiting.
void set_key_source(const KeySource* source);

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
