#include "services/console/terminal_keys.h"

#include <algorithm>
#include <array>

namespace {

constexpr unsigned char kEscape = 0x1B;

struct CharacterKey {
  std::uint8_t scan_code = 0;  // 0: none
  bool shift = false;
};

// The key of the usual PC layout that types each ASCII character, for the
// Alt+key sequences (Escape followed by the character).
constexpr std::array<CharacterKey, 128> build_character_keys() {
  std::array<CharacterKey, 128> keys{};
  const auto key_row = [&keys](std::string_view plain, std::string_view shifted, int first_scan) {
    for (std::size_t i = 0; i < plain.size(); ++i) {
      const auto scan = static_cast<std::uint8_t>(first_scan + static_cast<int>(i));
      keys[static_cast<unsigned char>(plain[i])] = {scan, false};
      keys[static_cast<unsigned char>(shifted[i])] = {scan, true};
    }
  };
  key_row("1234567890-=", "!@#$%^&*()_+", 2);
  key_row("qwertyuiop[]", "QWERTYUIOP{}", 16);
  key_row("asdfghjkl;'`", "ASDFGHJKL:\"~", 30);
  key_row("\\zxcvbnm,./", "|ZXCVBNM<>?", 43);
  keys[' '] = {57, false};
  keys['\t'] = {15, false};
  keys['\r'] = {28, false};
  keys['\b'] = {14, false};
  keys[0x7F] = {14, false};
  return keys;
}

constexpr std::array<CharacterKey, 128> kCharacterKeys = build_character_keys();

KeyPress character_press(unsigned char character) {
  if (character == 0) return {0, {3, false, false, true, false}};  // Ctrl+2 (Ctrl+@)
  return {character, {}};
}

KeyPress key_press(std::uint16_t scan_code, bool enhanced) { return {0, {scan_code, enhanced}}; }

// Applies an xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
KeyPress with_modifier(KeyPress press, int modifier) {
  if (modifier < 2) return press;
  const int bits = modifier - 1;
  press.key.shift = (bits & 1) != 0;
  press.key.alt = (bits & (2 | 8)) != 0;
  press.key.ctrl = (bits & 4) != 0;
  return press;
}

// Keys named by the final byte of a sequence: the cursor block and F1 to F4.
std::optional<KeyPress> key_of_final(unsigned char final_byte) {
  switch (final_byte) {
    case 'A': return key_press(72, true);  // Up
    case 'B': return key_press(80, true);  // Down
    case 'C': return key_press(77, true);  // Right
    case 'D': return key_press(75, true);  // Left
    case 'H': return key_press(71, true);  // Home
    case 'F': return key_press(79, true);  // End
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return key_press(static_cast<std::uint16_t>(59 + (final_byte - 'P')), false);  // F1 to F4
    default: return std::nullopt;
  }
}

// Keys named by the number of a "CSI number ~" sequence.
std::optional<KeyPress> key_of_number(int number) {
  switch (number) {
    case 1:
    case 7: return key_press(71, true);  // Home
    case 2: return key_press(82, true);  // Insert
    case 3: return key_press(83, true);  // Delete
    case 4:
    case 8: return key_press(79, true);  // End
    case 5: return key_press(73, true);  // Page Up
    case 6: return key_press(81, true);  // Page Down
    default: break;
  }
  if (number >= 11 && number <= 15) return key_press(static_cast<std::uint16_t>(59 + number - 11), false);  // F1-F5
  if (number >= 17 && number <= 21) return key_press(static_cast<std::uint16_t>(64 + number - 17), false);  // F6-F10
  if (number == 23 || number == 24) return key_press(static_cast<std::uint16_t>(87 + number - 23), false);  // F11, F12
  return std::nullopt;
}

// The decimal parameters of a sequence, separated by ';'; nothing when other
// parameter bytes (private markers, sub-parameters) make it one we do not know.
std::optional<std::array<int, 2>> parameters(std::string_view text) {
  std::array<int, 2> values{0, 0};
  std::size_t index = 0;
  for (const char c : text) {
    if (c == ';') {
      if (++index >= values.size()) return std::nullopt;
    } else if (c >= '0' && c <= '9') {
      values[index] = std::min(values[index] * 10 + (c - '0'), 1000);
    } else {
      return std::nullopt;
    }
  }
  return values;
}

bool is_final_byte(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }

// Escape followed by a character: Alt with the key that types it.
DecodedKey alt_key(unsigned char character) {
  const CharacterKey key = character < kCharacterKeys.size() ? kCharacterKeys[character] : CharacterKey{};
  if (key.scan_code == 0) return {1, character_press(kEscape)};  // the Escape key; the byte is the next key
  return {2, KeyPress{0, {key.scan_code, false, key.shift, false, true}}};
}

// "ESC [ [ A" to "ESC [ [ E": F1 to F5 of the Linux console.
DecodedKey linux_console_function_key(std::string_view input, bool input_paused) {
  if (input.size() < 4) return input_paused ? DecodedKey{input.size(), std::nullopt} : DecodedKey{};
  const auto final_byte = static_cast<unsigned char>(input[3]);
  if (!is_final_byte(final_byte)) return {3, std::nullopt};
  if (final_byte >= 'A' && final_byte <= 'E')
    return {4, key_press(static_cast<std::uint16_t>(59 + final_byte - 'A'), false)};
  return {4, std::nullopt};
}

// The end of the bytes from `from` that lie in first..last.
std::size_t skip_bytes(std::string_view input, std::size_t from, char first, char last) {
  while (from < input.size() && input[from] >= first && input[from] <= last) ++from;
  return from;
}

// A sequence whose final byte, at `end`, is missing: wait for the rest, or
// take what came (Escape and the introducer alone are Alt with the
// introducer's character). Nothing when the final byte is there.
std::optional<DecodedKey> without_final_byte(std::string_view input, std::size_t end, bool input_paused) {
  if (end < input.size()) {
    if (is_final_byte(static_cast<unsigned char>(input[end]))) return std::nullopt;
    return DecodedKey{end, std::nullopt};  // broken off; the byte is the next key
  }
  if (!input_paused) return DecodedKey{};
  if (input.size() == 2) return alt_key(static_cast<unsigned char>(input[1]));
  return DecodedKey{input.size(), std::nullopt};
}

// ESC [ parameters intermediates final.
DecodedKey control_sequence(std::string_view input, bool input_paused) {
  if (input.size() > 2 && input[2] == '[') return linux_console_function_key(input, input_paused);
  const std::size_t parameter_end = skip_bytes(input, 2, 0x30, 0x3F);
  const std::size_t end = skip_bytes(input, parameter_end, 0x20, 0x2F);
  if (const auto unfinished = without_final_byte(input, end, input_paused)) return *unfinished;
  const auto final_byte = static_cast<unsigned char>(input[end]);
  const DecodedKey passed_over{end + 1, std::nullopt};
  const auto values = parameters(input.substr(2, parameter_end - 2));
  if (!values || parameter_end != end) return passed_over;
  std::optional<KeyPress> press;
  if (final_byte == '~') {
    press = key_of_number((*values)[0]);
  } else if (final_byte == 'Z') {
    press = KeyPress{0, {15, false, true, false, false}};  // Shift+Tab
  } else {
    press = key_of_final(final_byte);
  }
  if (!press) return passed_over;
  return {end + 1, with_modifier(*press, (*values)[1])};
}

// The number pad in application mode: Enter and the characters of its keys.
std::optional<KeyPress> keypad_key(unsigned char final_byte) {
  if (final_byte == 'M') return character_press('\r');
  constexpr std::string_view kPadCharacters = "*+,-./0123456789";  // 'j' to 'y'
  if (final_byte >= 'j' && final_byte <= 'y')
    return character_press(static_cast<unsigned char>(kPadCharacters[final_byte - 'j']));
  return std::nullopt;
}

// ESC O [parameters] final.
DecodedKey single_shift_sequence(std::string_view input, bool input_paused) {
  const std::size_t end = skip_bytes(input, 2, 0x30, 0x3F);
  if (const auto unfinished = without_final_byte(input, end, input_paused)) return *unfinished;
  const auto final_byte = static_cast<unsigned char>(input[end]);
  std::optional<KeyPress> press = key_of_final(final_byte);
  if (!press) press = keypad_key(final_byte);
  const auto values = parameters(input.substr(2, end - 2));
  if (!press || !values) return {end + 1, std::nullopt};
  // The modifier comes alone ("ESC O 5 P") or after a key number ("ESC O 1;5 P").
  return {end + 1, with_modifier(*press, (*values)[1] != 0 ? (*values)[1] : (*values)[0])};
}

// A character of more than one byte (UTF-8): its first byte stands for the
// key, the rest is taken with it.
DecodedKey multibyte_character(std::string_view input, bool input_paused) {
  const auto lead = static_cast<unsigned char>(input[0]);
  const std::size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  std::size_t length = 1;
  while (length < expected && length < input.size() && (static_cast<unsigned char>(input[length]) & 0xC0) == 0x80) {
    ++length;
  }
  if (length < expected && length == input.size() && !input_paused) return {};
  return {length, character_press(lead)};
}

}  // namespace

DecodedKey decode_terminal_key(std::string_view input, bool input_paused) {
  if (input.empty()) return {};
  const auto first = static_cast<unsigned char>(input[0]);
  if (first >= 0x80) return multibyte_character(input, input_paused);
  if (first != kEscape) return {1, character_press(first)};
  if (input.size() == 1) return input_paused ? DecodedKey{1, character_press(kEscape)} : DecodedKey{};
  switch (input[1]) {
    case '[': return control_sequence(input, input_paused);
    case 'O': return single_shift_sequence(input, input_paused);
    default: return alt_key(static_cast<unsigned char>(input[1]));
  }
}

char byte_as_sent(char byte, const LineEndMapping& mapping) {
  if (byte == '\n' && mapping.cr_to_lf) return '\r';
  if (byte == '\r' && mapping.lf_to_cr) return '\n';
  return byte;
}
