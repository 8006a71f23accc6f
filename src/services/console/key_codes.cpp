// The two-byte codes of the keys that give no character, by scan code and
// control-key state, as the console reports them.
#include <array>

#include "services/console/key_input_internal.h"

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
