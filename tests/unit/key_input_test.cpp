/*
 * Checks three stages of keyboard input against the same two-byte codes. find_extended_code maps a
 * console key event (a scan code plus modifier flags) to a code pair from its tables.
 * decode_terminal_key turns terminal byte sequences into a key press and a count of bytes
 * consumed. read_console_key and read_key pull presses from a KeySource and hand out a pair one
 * byte per call. Every result is compared as a Code, so a character, a pair and nothing are told
 * apart by length. The last test covers byte_as_sent, which undoes a terminal's line-end mapping
 * on bytes typed ahead.
 */
#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "services/console/key_input_internal.h"
#include "services/console/terminal_keys.h"

namespace {

using Code = std::vector<int>;  // what a key gives: {character} or {first, second}; {} for nothing

// An absent pair becomes the empty Code, so "no code" and a pair with a zero byte stay distinct:
// {13, 0} still has two entries.
Code code_of(const std::optional<KeyCode>& pair) {
  if (!pair) return {};
  return {pair->first, pair->second};
}

// A non-zero character wins and is given alone. Only a press with character 0 falls back to the
// tables, so a NUL typed at a terminal compares as the pair of its key event: the CtrlAt case
// expects {0, 3}, the same as Ctrl with scan 3.
Code code_of(const KeyPress& press) {
  if (press.character != 0) return {press.character};
  return code_of(find_extended_code(press.key));
}

// ---------------------------------------------------------------------------
// The code tables

struct ExtendedCase {
  // Becomes the test's name suffix through the instantiation's name generator, so it must be
  // unique and a valid gtest name.
  const char* name;
  KeyEvent event;
  // Expected pair, or {} when the key has no entry for its modifier column.
  Code code;
};

// Events with at most one modifier set; the later brace fields line up with shift, ctrl and alt as
// these helpers set them, as the CtrlAltF1 row relies on.
KeyEvent plain(std::uint16_t scan) { return {scan, false, false, false, false}; }
KeyEvent shift(std::uint16_t scan) { return {scan, false, true, false, false}; }
KeyEvent ctrl(std::uint16_t scan) { return {scan, false, false, true, false}; }
KeyEvent alt(std::uint16_t scan) { return {scan, false, false, false, true}; }
// The same scan code maps differently once this flag is set, e.g. 72 gives {224, 72} here but {0,
// 72} from the number pad.
KeyEvent enhanced(KeyEvent event) {
  event.enhanced = true;
  return event;
}

class FindExtendedCode : public ::testing::TestWithParam<ExtendedCase> {};

TEST_P(FindExtendedCode, GivesThePairOfTheTables) {
  EXPECT_EQ(code_of(find_extended_code(GetParam().event)), GetParam().code);
}

// Only one modifier column is used, Alt before Ctrl before Shift: Ctrl+Alt+F1 gives 104, the Alt
// value of F1 (Alt+F10 is 113, nine more), and Ctrl+Shift+F1 gives Ctrl's 94. Enhanced rows return
// their pair even when it is {13, 0} or {63, 0}. An empty Code means no entry for that column, as
// for plain Tab, digits, Escape or number-pad Shift+Home; scans 89 and 255 fall past the table.
INSTANTIATE_TEST_SUITE_P(
    Table, FindExtendedCode,
    ::testing::Values(
        // Function keys.
        ExtendedCase{"F1", plain(59), {0, 59}}, ExtendedCase{"ShiftF1", shift(59), {0, 84}},
        ExtendedCase{"CtrlF1", ctrl(59), {0, 94}}, ExtendedCase{"AltF10", alt(68), {0, 113}},
        ExtendedCase{"F11", plain(87), {224, 133}}, ExtendedCase{"F12", plain(88), {224, 134}},
        ExtendedCase{"ShiftF11", shift(87), {224, 135}}, ExtendedCase{"CtrlF12", ctrl(88), {224, 138}},
        ExtendedCase{"AltF12", alt(88), {224, 140}},
        // Cursor block (enhanced) against the number pad.
        ExtendedCase{"Up", enhanced(plain(72)), {224, 72}}, ExtendedCase{"ShiftUp", enhanced(shift(72)), {224, 72}},
        ExtendedCase{"CtrlPageUp", enhanced(ctrl(73)), {224, 134}},
        ExtendedCase{"AltDelete", enhanced(alt(83)), {0, 163}}, ExtendedCase{"PadUp", plain(72), {0, 72}},
        ExtendedCase{"PadCtrlPageUp", ctrl(73), {0, 132}}, ExtendedCase{"PadCtrlDelete", ctrl(83), {0, 147}},
        ExtendedCase{"PadShiftHome", shift(71), {}}, ExtendedCase{"PadAltUp", alt(72), {}},
        ExtendedCase{"PadFive", plain(76), {}},
        // Enhanced rows give their pair whatever its bytes are.
        ExtendedCase{"PadEnter", enhanced(plain(28)), {13, 0}},
        ExtendedCase{"PadEnterCtrl", enhanced(ctrl(28)), {10, 0}},
        ExtendedCase{"PadEnterAlt", enhanced(alt(28)), {0, 166}},
        ExtendedCase{"PadSlashShift", enhanced(shift(53)), {63, 0}},
        ExtendedCase{"EnhancedNotInTable", enhanced(plain(29)), {}},
        // Column choice: Alt before Ctrl before Shift.
        ExtendedCase{"CtrlAltF1", {59, false, false, true, true}, {0, 104}},
        ExtendedCase{"CtrlShiftF1", {59, false, true, true, false}, {0, 94}},
        // Tab and the top row.
        ExtendedCase{"Tab", plain(15), {}}, ExtendedCase{"ShiftTab", shift(15), {0, 15}},
        ExtendedCase{"CtrlTab", ctrl(15), {0, 148}}, ExtendedCase{"AltTab", alt(15), {0, 15}},
        ExtendedCase{"Two", plain(3), {}}, ExtendedCase{"CtrlTwo", ctrl(3), {0, 3}},
        ExtendedCase{"AltTwo", alt(3), {0, 121}}, ExtendedCase{"AltOne", alt(2), {0, 120}},
        ExtendedCase{"AltThree", alt(4), {0, 122}}, ExtendedCase{"AltEquals", alt(13), {0, 131}},
        ExtendedCase{"CtrlOne", ctrl(2), {}}, ExtendedCase{"AltEscape", alt(1), {0, 1}},
        ExtendedCase{"Escape", plain(1), {}}, ExtendedCase{"AltBackspace", alt(14), {0, 14}},
        // Letters, punctuation and the main Enter: Alt only.
        ExtendedCase{"AltQ", alt(16), {0, 16}}, ExtendedCase{"AltEnter", alt(28), {0, 28}},
        ExtendedCase{"CtrlQ", ctrl(16), {}}, ExtendedCase{"AltLeftCtrl", alt(29), {}},
        ExtendedCase{"AltA", alt(30), {0, 30}}, ExtendedCase{"AltBackquote", alt(41), {0, 41}},
        ExtendedCase{"AltLeftShift", alt(42), {}}, ExtendedCase{"AltBackslash", alt(43), {}},
        ExtendedCase{"AltZ", alt(44), {0, 44}}, ExtendedCase{"AltSlash", alt(53), {0, 53}},
        ExtendedCase{"AltRightShift", alt(54), {}}, ExtendedCase{"Space", alt(57), {}},
        // Beyond the table.
        ExtendedCase{"Scan89", plain(89), {}}, ExtendedCase{"Scan255", ctrl(255), {}}),
    [](const ::testing::TestParamInfo<ExtendedCase>& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------
// Terminal input: the same codes as the console gives for the same keys

struct TerminalCase {
  const char* name;
  std::string input;
  // True when no more bytes are on the way, so the decoder must settle on what it holds: a lone
  // ESC waits (length 0) when false, and when true it is Escape, 27 with length 1.
  bool paused;
  std::size_t length;  // 0: waits for more
  Code code;           // {} with a length: passed over
};

class DecodeTerminalKey : public ::testing::TestWithParam<TerminalCase> {};

// Each row checks both how many bytes were consumed and which key came out; a sequence consumed
// without a press compares as {}.
TEST_P(DecodeTerminalKey, GivesTheKeyOfTheSequence) {
  const TerminalCase& c = GetParam();
  const DecodedKey decoded = decode_terminal_key(c.input, c.paused);
  EXPECT_EQ(decoded.length, c.length);
  EXPECT_EQ(decoded.press ? code_of(*decoded.press) : Code{}, c.code);
}

// Prefixes the ESC byte so rows can spell sequences by what follows it.
std::string esc(const std::string& rest) { return "\x1b" + rest; }

// Lengths count the whole sequence, e.g. ESC [ 1 ; 2 A is 6 bytes. The xterm parameter after ';'
// carries modifiers (2 Shift, 3 Alt, 5 Ctrl, 6 Ctrl+Shift, 7 Ctrl+Alt, 9 Meta), and the pairs
// match the console's: Alt+Left is {0, 155}, Ctrl+Up {224, 141}. ESC with a character gives that
// key's Alt pair (ESC x → {0, 45}); ESC then ESC or a control byte gives Escape alone. Unknown or
// broken sequences are consumed without a press; a multi-byte UTF-8 character gives its first byte
// and consumes the rest.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeTerminalKey,
    ::testing::Values(
        // Characters.
        TerminalCase{"Letter", "a", false, 1, {'a'}}, TerminalCase{"Enter", "\r", false, 1, {13}},
        TerminalCase{"CtrlC", "\x03", false, 1, {3}}, TerminalCase{"CtrlAt", std::string(1, '\0'), false, 1, {0, 3}},
        TerminalCase{"OneKeyAtATime", "ab", false, 1, {'a'}},
        // Escape on its own.
        TerminalCase{"EscapeWaits", esc(""), false, 0, {}}, TerminalCase{"Escape", esc(""), true, 1, {27}},
        TerminalCase{"EscapeTwice", esc(esc("[A")), false, 1, {27}},
        // Cursor block.
        TerminalCase{"Up", esc("[A"), false, 3, {224, 72}}, TerminalCase{"Down", esc("[B"), false, 3, {224, 80}},
        TerminalCase{"Right", esc("[C"), false, 3, {224, 77}}, TerminalCase{"Left", esc("[D"), false, 3, {224, 75}},
        TerminalCase{"UpApplication", esc("OA"), false, 3, {224, 72}},
        TerminalCase{"Home", esc("[H"), false, 3, {224, 71}}, TerminalCase{"End", esc("[F"), false, 3, {224, 79}},
        TerminalCase{"HomeSs3", esc("OH"), false, 3, {224, 71}}, TerminalCase{"EndSs3", esc("OF"), false, 3, {224, 79}},
        TerminalCase{"Home1", esc("[1~"), false, 4, {224, 71}}, TerminalCase{"End4", esc("[4~"), false, 4, {224, 79}},
        TerminalCase{"Home7", esc("[7~"), false, 4, {224, 71}}, TerminalCase{"End8", esc("[8~"), false, 4, {224, 79}},
        TerminalCase{"Insert", esc("[2~"), false, 4, {224, 82}},
        TerminalCase{"Delete", esc("[3~"), false, 4, {224, 83}},
        TerminalCase{"PageUp", esc("[5~"), false, 4, {224, 73}},
        TerminalCase{"PageDown", esc("[6~"), false, 4, {224, 81}},
        // Function keys.
        TerminalCase{"F1", esc("OP"), false, 3, {0, 59}}, TerminalCase{"F4", esc("OS"), false, 3, {0, 62}},
        TerminalCase{"F1Csi", esc("[11~"), false, 5, {0, 59}}, TerminalCase{"F4Csi", esc("[14~"), false, 5, {0, 62}},
        TerminalCase{"F5", esc("[15~"), false, 5, {0, 63}}, TerminalCase{"F6", esc("[17~"), false, 5, {0, 64}},
        TerminalCase{"F10", esc("[21~"), false, 5, {0, 68}}, TerminalCase{"F11", esc("[23~"), false, 5, {224, 133}},
        TerminalCase{"F12", esc("[24~"), false, 5, {224, 134}},
        TerminalCase{"F1LinuxConsole", esc("[[A"), false, 4, {0, 59}},
        TerminalCase{"F5LinuxConsole", esc("[[E"), false, 4, {0, 63}},
        // xterm modifiers.
        TerminalCase{"ShiftUp", esc("[1;2A"), false, 6, {224, 72}},
        TerminalCase{"AltLeft", esc("[1;3D"), false, 6, {0, 155}},
        TerminalCase{"CtrlUp", esc("[1;5A"), false, 6, {224, 141}},
        TerminalCase{"CtrlShiftDown", esc("[1;6B"), false, 6, {224, 145}},
        TerminalCase{"CtrlAltRight", esc("[1;7C"), false, 6, {0, 157}},
        TerminalCase{"MetaHome", esc("[1;9H"), false, 6, {0, 151}},
        TerminalCase{"CtrlPageUp", esc("[5;5~"), false, 6, {224, 134}},
        TerminalCase{"ShiftF1", esc("[1;2P"), false, 6, {0, 84}},
        TerminalCase{"ShiftF1OldXterm", esc("O2P"), false, 4, {0, 84}},
        TerminalCase{"ShiftF5", esc("[15;2~"), false, 7, {0, 88}},
        TerminalCase{"CtrlF12", esc("[24;5~"), false, 7, {224, 138}},
        TerminalCase{"ShiftTab", esc("[Z"), false, 3, {0, 15}},
        TerminalCase{"PadEnterApplication", esc("OM"), false, 3, {13}},
        TerminalCase{"PadSevenApplication", esc("Ow"), false, 3, {'7'}},
        // Alt with a character.
        TerminalCase{"AltX", esc("x"), false, 2, {0, 45}}, TerminalCase{"AltShiftQ", esc("Q"), false, 2, {0, 16}},
        TerminalCase{"AltOne", esc("1"), false, 2, {0, 120}}, TerminalCase{"AltAt", esc("@"), false, 2, {0, 121}},
        TerminalCase{"AltEnter", esc("\r"), false, 2, {0, 28}},
        TerminalCase{"AltBackspace", esc("\x7f"), false, 2, {0, 14}},
        TerminalCase{"AltBackslash", esc("\\"), false, 2, {}}, TerminalCase{"AltSpace", esc(" "), false, 2, {}},
        TerminalCase{"AltBracketWaits", esc("["), false, 0, {}}, TerminalCase{"AltBracket", esc("["), true, 2, {0, 26}},
        TerminalCase{"AltShiftO", esc("O"), true, 2, {0, 24}},
        TerminalCase{"EscapeThenControl", esc("\x01"), false, 1, {27}},
        // Incomplete, broken and unknown sequences.
        TerminalCase{"IncompleteWaits", esc("[1;5"), false, 0, {}},
        TerminalCase{"IncompleteDropped", esc("[1;5"), true, 5, {}},
        TerminalCase{"BrokenOff", esc("[1\r"), false, 3, {}}, TerminalCase{"UnknownNumber", esc("[99~"), false, 5, {}},
        TerminalCase{"PadFive", esc("[E"), false, 3, {}}, TerminalCase{"PrivateMarker", esc("[?1;2c"), false, 7, {}},
        TerminalCase{"PasteStart", esc("[200~"), false, 6, {}}, TerminalCase{"Intermediate", esc("[1 q"), false, 5, {}},
        TerminalCase{"UnknownSs3", esc("Oz"), false, 3, {}},
        // Characters of more than one byte: the first byte, the rest taken along.
        TerminalCase{"Utf8",
                     "\xe4\xbd\xa0"
                     "a",
                     false,
                     3,
                     {0xE4}},
        TerminalCase{"Utf8Waits", "\xe4\xbd", false, 0, {}}, TerminalCase{"Utf8Cut", "\xe4\xbd", true, 2, {0xE4}},
        TerminalCase{"Utf8Broken", "\xe4x", false, 1, {0xE4}}, TerminalCase{"StrayByte", "\x80", false, 1, {0x80}}),
    [](const ::testing::TestParamInfo<TerminalCase>& test) { return std::string(test.param.name); });

// With paused set, each of these prefixes consumes at least one byte (a lone ESC, unfinished CSI
// and SS3 sequences, half a UTF-8 character), so repeated calls on them make progress. The message
// prints the input without its first byte, which is ESC for all but the last input.
TEST(DecodeTerminalKeyPaused, AlwaysTakesSomething) {
  for (const std::string& input : {esc(""), esc("["), esc("[1;"), esc("[["), esc("O1"), std::string("\xf0\x9f")}) {
    EXPECT_GT(decode_terminal_key(input, true).length, 0u) << input.substr(1);
  }
}

// ---------------------------------------------------------------------------
// read_console_key over a scripted source

class ScriptedConsole final : public KeySource {
 public:
  // When false, the reader gives -1 without entering raw mode or taking a press.
  bool available() override { return has_console; }
  // Counts entries into raw mode; the result says whether the old mode was saved, which decides
  // whether restore_mode is called later.
  bool enter_raw_mode() override {
    ++raw_mode_entered;
    return mode_saved;
  }
  // Counted so tests can check the mode is put back once for each read that saved it.
  void restore_mode() override { ++mode_restored; }
  // Hands out scripted presses in order; once the queue is empty it returns nullopt, which the
  // reader takes as a failed read.
  std::optional<KeyPress> next_press() override {
    if (presses.empty()) return std::nullopt;
    const KeyPress press = presses.front();
    presses.pop_front();
    return press;
  }

  bool has_console = true;
  bool mode_saved = true;
  std::deque<KeyPress> presses;  // when empty, the read fails
  // Incremented by each enter_raw_mode call; the tests expect one per read that takes a press, not
  // one per byte.
  int raw_mode_entered = 0;
  int mode_restored = 0;
};

// A press carrying a character; its key event sets only the scan code, 30 unless given, leaving
// the other fields at their defaults.
KeyPress character(std::uint8_t c, std::uint16_t scan = 30) { return {c, {scan}}; }
// A press with character 0, so the reader must look its event up in the tables.
KeyPress key(KeyEvent event) { return {0, event}; }

// console is declared before input_, so it is built first and destroyed last; input_ works on it,
// as the tests read its counters after each read.
class ReadConsoleKey : public ::testing::Test {
 protected:
  std::int32_t read_console_key() { return ::read_console_key(input_); }
  // read_console_key gives a byte or -1; read_key gives the same through uint8_t, so a failure
  // shows as 255.
  std::uint8_t read_key() { return ::read_key(input_); }

  ScriptedConsole console;
  KeyInputState input_{console};
};

// The first call takes one press and answers with the first byte. The second byte comes from the
// state, so the second call enters no raw mode and leaves 'z' queued. The cases cover an enhanced
// cursor key, a 0-led function key and a 224-led F11.
TEST_F(ReadConsoleKey, SecondByteComesNextWithoutTouchingTheConsole) {
  struct Case {
    KeyEvent event;
    int first, second;
  };
  const Case cases[] = {{enhanced(plain(72)), 224, 72}, {plain(59), 0, 59}, {plain(87), 224, 133}};
  for (const Case& c : cases) {
    // A fresh source and state per case, since a pending byte or the counters of an earlier case
    // would change the result.
    ScriptedConsole fresh;
    KeyInputState input(fresh);
    fresh.presses = {key(c.event), character('z')};
    EXPECT_EQ(::read_console_key(input), c.first);
    EXPECT_EQ(::read_console_key(input), c.second);
    EXPECT_EQ(fresh.raw_mode_entered, 1);
    EXPECT_EQ(fresh.mode_restored, 1);
    EXPECT_EQ(fresh.presses.size(), 1u);
  }
}

// A pending second byte of 0 is still handed out rather than taken as "nothing pending", and
// without a second raw-mode entry.
TEST_F(ReadConsoleKey, SecondByteZeroIsStillGiven) {
  console.presses = {key(enhanced(plain(28)))};  // number-pad Enter without its character
  EXPECT_EQ(read_console_key(), 13);
  EXPECT_EQ(read_console_key(), 0);
  EXPECT_EQ(console.raw_mode_entered, 1);
}

// Presses with neither a character nor a pair (42, Ctrl with 29, 58, scan 95 past the table, plain
// Tab) are skipped inside one call, which enters and leaves raw mode once and drains the whole
// queue.
TEST_F(ReadConsoleKey, KeysWithoutCodeArePassedOver) {
  console.presses = {key(plain(42)), key(ctrl(29)), key(plain(58)), key(plain(95)), key(plain(15)), character('a')};
  EXPECT_EQ(read_console_key(), 'a');
  EXPECT_TRUE(console.presses.empty());
  EXPECT_EQ(console.raw_mode_entered, 1);
  EXPECT_EQ(console.mode_restored, 1);
}

// Presses carrying a character return it directly, whatever scan code they hold; read_key gives
// such characters unchanged.
TEST_F(ReadConsoleKey, CharacterComesBeforeTheCodeTables) {
  console.presses = {character(13, 28), character(3, 46), character(27, 1)};
  EXPECT_EQ(read_console_key(), 13);
  EXPECT_EQ(read_console_key(), 3);
  EXPECT_EQ(read_key(), 27);
}

// The only press has no code, so the read runs dry and fails with -1 after restoring the mode.
// read_key on the empty queue fails too, shows -1 as 255 and restores a second time.
TEST_F(ReadConsoleKey, FailedReadGivesMinusOneAndPutsTheModeBack) {
  console.presses = {key(plain(42))};
  EXPECT_EQ(read_console_key(), -1);
  EXPECT_EQ(console.mode_restored, 1);
  EXPECT_EQ(read_key(), 255);
  EXPECT_EQ(console.mode_restored, 2);
}

// Without a console the read fails before raw mode and leaves the queued 'a' unread.
TEST_F(ReadConsoleKey, NoConsoleGivesMinusOneAtOnce) {
  console.has_console = false;
  console.presses = {character('a')};
  EXPECT_EQ(read_console_key(), -1);
  EXPECT_EQ(read_key(), 255);
  EXPECT_EQ(console.raw_mode_entered, 0);
  EXPECT_EQ(console.presses.size(), 1u);
}

// When enter_raw_mode reports the mode was not saved, restore_mode is not called, yet the key is
// still read.
TEST_F(ReadConsoleKey, ModeThatCouldNotBeSavedIsNotPutBack) {
  console.mode_saved = false;
  console.presses = {character('a')};
  EXPECT_EQ(read_console_key(), 'a');
  EXPECT_EQ(console.mode_restored, 0);
}

// read_key splits a two-byte code the same way: 224 first, then the scan byte on the next call.
TEST_F(ReadConsoleKey, ReadKeyGivesTheFirstByteOfATwoByteCode) {
  console.presses = {key(enhanced(plain(80)))};
  EXPECT_EQ(read_key(), 224);
  EXPECT_EQ(read_key(), 80);
}

}  // namespace

namespace {

// Bytes typed before raw mode went through the terminal's line-end mapping.
TEST(TypedAheadBytes, AreTakenAsTheKeySentThem) {
  // Each case gives the mapping, the byte as received, and the byte the key sent. With cr_to_lf, a
  // received LF came from CR; with lf_to_cr, a received CR came from LF; with both, the two swap;
  // other bytes pass unchanged.
  const struct {
    LineEndMapping mapping;
    char received;
    char sent;
  } cases[] = {
      {{true, false}, '\n', '\r'},   // ICRNL: Enter's CR came as LF
      {{true, false}, '\r', '\r'},   // a CR it did not map stays
      {{false, false}, '\n', '\n'},  // no mapping: LF is Ctrl+J
      {{false, true}, '\r', '\n'},   // INLCR: Ctrl+J's LF came as CR
      {{true, true}, '\n', '\r'},    // both: the two swapped
      {{true, true}, '\r', '\n'},   {{true, true}, 'x', 'x'},
  };
  for (const auto& c : cases) {
    // On failure the byte is printed as a number and the two flags as 1 or 0.
    EXPECT_EQ(byte_as_sent(c.received, c.mapping), c.sent)
        << int{c.received} << " " << c.mapping.cr_to_lf << c.mapping.lf_to_cr;
  }
}

}  // namespace
