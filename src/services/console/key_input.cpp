#include "services/console/key_input_internal.h"

#include <algorithm>
#include <array>

namespace {

// Columns of the code tables, chosen by the control-key state.
enum Column { kPlain, kShift, kCtrl, kAlt };
using CodeRow = std::array<KeyCode, 4>;

struct EnhancedRow {
  std::uint16_t scan_code;
  CodeRow codes;
};

// Keys flagged as enhanced: the cursor block and the number pad's Enter and slash.
constexpr std::array<EnhancedRow, 12> kEnhancedKeys{{
    {28, {{{13, 0}, {13, 0}, {10, 0}, {0, 166}}}},         // number-pad Enter
    {53, {{{47, 0}, {63, 0}, {0, 149}, {0, 164}}}},        // number-pad slash
    {71, {{{224, 71}, {224, 71}, {224, 119}, {0, 151}}}},  // Home
    {72, {{{224, 72}, {224, 72}, {224, 141}, {0, 152}}}},  // Up
    {73, {{{224, 73}, {224, 73}, {224, 134}, {0, 153}}}},  // Page Up
    {75, {{{224, 75}, {224, 75}, {224, 115}, {0, 155}}}},  // Left
    {77, {{{224, 77}, {224, 77}, {224, 116}, {0, 157}}}},  // Right
    {79, {{{224, 79}, {224, 79}, {224, 117}, {0, 159}}}},  // End
    {80, {{{224, 80}, {224, 80}, {224, 145}, {0, 160}}}},  // Down
    {81, {{{224, 81}, {224, 81}, {224, 118}, {0, 161}}}},  // Page Down
    {82, {{{224, 82}, {224, 82}, {224, 146}, {0, 162}}}},  // Insert
    {83, {{{224, 83}, {224, 83}, {224, 147}, {0, 163}}}},  // Delete
}};

constexpr std::size_t kExtendedRows = 89;  // scan codes 0 to 88

constexpr KeyCode code(int first, int second) {
  return {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second)};
}

// All other keys, by scan code. A pair is an entry only when its first byte is
// 0 or 224 and its second byte is not 0; the pairs left {0, 0} are none.
constexpr std::array<CodeRow, kExtendedRows> build_extended_codes() {
  std::array<CodeRow, kExtendedRows> rows{};
  for (int scan = 59; scan <= 68; ++scan) {  // F1 to F10
    rows[scan] = {code(0, scan), code(0, scan + 25), code(0, scan + 35), code(0, scan + 45)};
  }
  for (int f = 0; f < 2; ++f) {  // F11, F12
    rows[87 + f] = {code(224, 133 + f), code(224, 135 + f), code(224, 137 + f), code(224, 139 + f)};
  }
  constexpr std::array<int, 10> kPadScans{71, 72, 73, 75, 77, 79, 80, 81, 82, 83};
  constexpr std::array<int, 10> kPadCtrl{119, 141, 132, 115, 116, 117, 145, 118, 146, 147};
  for (std::size_t i = 0; i < kPadScans.size(); ++i) {
    rows[kPadScans[i]][kPlain] = code(0, kPadScans[i]);
    rows[kPadScans[i]][kCtrl] = code(0, kPadCtrl[i]);
  }
  rows[15] = {code(0, 0), code(0, 15), code(0, 148), code(0, 15)};  // Tab
  rows[3][kCtrl] = code(0, 3);                                      // key 2 of the top row
  rows[3][kAlt] = code(0, 121);
  rows[2][kAlt] = code(0, 120);
  for (int scan = 4; scan <= 13; ++scan) rows[scan][kAlt] = code(0, scan + 118);
  for (int scan : {1, 14}) rows[scan][kAlt] = code(0, scan);  // Esc, Backspace
  for (int scan = 16; scan <= 53; ++scan) {
    if (scan != 29 && scan != 42 && scan != 43) rows[scan][kAlt] = code(0, scan);
  }
  return rows;
}

constexpr std::array<CodeRow, kExtendedRows> kExtendedCodes = build_extended_codes();

Column column_of(const KeyEvent& event) {
  if (event.alt) return kAlt;
  if (event.ctrl) return kCtrl;
  if (event.shift) return kShift;
  return kPlain;
}

}  // namespace

std::optional<KeyCode> find_extended_code(const KeyEvent& event) {
  const Column column = column_of(event);
  if (event.enhanced) {
    for (const EnhancedRow& row : kEnhancedKeys) {
      if (row.scan_code == event.scan_code) return row.codes[column];
    }
    return std::nullopt;
  }
  if (event.scan_code >= kExtendedRows) return std::nullopt;
  const KeyCode pair = kExtendedCodes[event.scan_code][column];
  if ((pair.first == 0 || pair.first == 224) && pair.second != 0) return pair;
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Reading a key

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

// ---------------------------------------------------------------------------
// Terminal input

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
