// One key press from the console, raw, without echo.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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

// The console devices, opened at start-up for the run's owner of the
// services and closed at the end of the run: the key source of the run.
// Nothing to read from when there is no console.
class ConsoleDevices : public KeySource {
 public:
  virtual void close() = 0;
};
std::unique_ptr<ConsoleDevices> open_console_devices();

// The service's state: its source and the second byte of a two-byte code
// that the next read gives. The run's owner of the services holds it.
struct KeyInputState {
  explicit KeyInputState(KeySource& from) : source(&from) {}

  KeySource* source;
  std::int32_t pending_key_byte = -1;
};

std::int32_t read_console_key(KeyInputState& input);  // 0..255, or -1 when no key can be read
std::uint8_t read_key(KeyInputState& input);          // low byte of read_console_key(), 255 for -1
