// One key press from the console, raw, without echo.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

struct KeyEvent {
  std::uint16_t scan_code = 0;
  bool enhanced = false;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

using KeyCode = std::pair<std::uint8_t, std::uint8_t>;

// The two-byte code of a key without a character, or nothing.
std::optional<KeyCode> find_extended_code(const KeyEvent& event);

// Start-up: opens the console devices and fills the close-devices slot.
void open_console_devices();

std::int32_t read_console_key();  // 0..255, or -1 when no key can be read
std::uint8_t read_key();          // low byte of read_console_key(), 255 for -1
