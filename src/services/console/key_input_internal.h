// Internal parts of the key input, for the service's own files and its
// tests: the code tables of the keys without a character.
#pragma once

#include <optional>

#include "services/console/key_input.h"

// The two-byte code of a key without a character, or nothing.
std::optional<KeyCode> find_extended_code(const KeyEvent& event);
