// Internal parts of the key input, for the service's own files and its
// tests: the code tables and the terminal's key decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "services/console/key_input.h"

// The two-byte code of a key without a character, or nothing.
std::optional<KeyCode> find_extended_code(const KeyEvent& event);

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
