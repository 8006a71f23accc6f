// Reading one key: the second byte of a two-byte code first, else one key
// press from the console's key source, in raw mode while it is awaited.
#include "services/console/key_input_internal.h"

namespace {

// The console's mode is changed only while a key is awaited.
class RawModeWhileWaiting {
 public:
  explicit RawModeWhileWaiting(KeySource& source) : source_(source), restore_(source.enter_raw_mode()) {}
  ~RawModeWhileWaiting() {
    if (restore_) source_.restore_mode();
  }
  RawModeWhileWaiting(const RawModeWhileWaiting&) = delete;
  RawModeWhileWaiting& operator=(const RawModeWhileWaiting&) = delete;

 private:
  KeySource& source_;
  bool restore_;
};

// The key a press gives; nothing when it gives none and the wait goes on.
std::optional<std::int32_t> key_of(KeyInputState& input, const KeyPress& press) {
  if (press.character != 0) return press.character;
  const std::optional<KeyCode> pair = find_extended_code(press.key);
  if (!pair) return std::nullopt;
  input.pending_key_byte = pair->second;
  return pair->first;
}

}  // namespace

std::int32_t read_console_key(KeyInputState& input) {
  if (input.pending_key_byte != -1) {
    const std::int32_t waiting = input.pending_key_byte;
    input.pending_key_byte = -1;
    return waiting;
  }
  KeySource& source = *input.source;
  if (!source.available()) return -1;
  RawModeWhileWaiting raw_mode(source);
  while (const std::optional<KeyPress> press = source.next_press()) {
    if (const std::optional<std::int32_t> key = key_of(input, *press)) return *key;
  }
  return -1;
}

std::uint8_t read_key(KeyInputState& input) {
  const std::int32_t key = read_console_key(input);
  return key < 0 ? 255 : static_cast<std::uint8_t>(key);
}
