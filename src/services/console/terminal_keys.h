// Keys as a terminal (POSIX) sends them: bytes, with escape sequences for
// the keys that give no character.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "services/console/key_input.h"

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

// How a terminal's usual mode maps line ends as they come in. Bytes that
// came in before raw mode was set went through it: with ICRNL, the CR that
// Enter sends reached the program as LF.
struct LineEndMapping {
  bool cr_to_lf = false;  // ICRNL, unless IGNCR drops CR first
  bool lf_to_cr = false;  // INLCR
};

// A byte that went through the mapping, as the key sent it: an LF that a CR
// became is Enter's CR again, and a CR that an LF became is LF again. A
// Ctrl+J (LF) typed ahead cannot be told from Enter there and counts as Enter.
char byte_as_sent(char byte, const LineEndMapping& mapping);
