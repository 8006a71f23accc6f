// STUB: replaced by the key reader.
#include "services/console/key_input.h"
std::optional<KeyCode> find_extended_code(const KeyEvent&) { return std::nullopt; }
void open_console_devices() {}
std::int32_t read_console_key() { return -1; }
std::uint8_t read_key() { return 255; }
