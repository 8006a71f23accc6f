/*
 * Checks, byte for byte, what the console output functions hand to their writer. Each operation
 * runs against a Recorder that keeps every write and can be told to report short or failed writes,
 * and the tests compare the kept writes or their concatenation. The line state (fresh, a line end
 * owed, a line open) decides what each record gets in front of it. The layout table runs each
 * operation from all three states, then reads the state left behind from the lead of a following
 * record. Further tests cover record cuts, write failure numbers, GBK pieces joined across writes,
 * program texts in UTF-8 and locale names.
 */
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "services/console/console_output_internal.h"
#include "services/console/gbk_display.h"

namespace {

// The recorder spots a line end by comparing a write with this exact string, so line ends always
// succeed whatever text_outcome says.
const std::string kCrLf = "\r\n";

// Keeps every write the record writer makes, one string per write.
class Recorder final : public ConsoleWriter {
 public:
  // The bytes are stored first, so a reported failure still leaves them in writes and in stream().
  // A line end, or any write while text_outcome.written is negative, reports its full size; any
  // other write reports text_outcome as set, e.g. {0, WriteError::other}.
  WriteOutcome write(std::string_view bytes) override {
    writes.emplace_back(bytes);
    if (bytes == kCrLf || text_outcome.written < 0) return {static_cast<std::int64_t>(bytes.size()), WriteError::none};
    return text_outcome;
  }

  std::vector<std::string> writes;
  // What it reports for a write of a text (not for a line end); a negative
  // count: all bytes written.
  WriteOutcome text_outcome{-1, WriteError::none};
};

// A stand-in for a GBK text: n bytes, two-byte characters where they fit.
std::string gbk_text(std::size_t n, char second = '\xA1') {
  // Pairs of 0xB0 and the given second byte, with an odd n padded by one 'x': n = 39 gives 19
  // pairs plus 'x', and n = 158 gives 79 pairs.
  std::string text;
  while (text.size() + 2 <= n) text += std::string{'\xB0', second};
  if (text.size() < n) text += 'x';
  return text;
}

// recorder_ is declared before console_, so it already exists when console_ is built over it;
// writes and text_outcome are references into it.
class ConsoleOutput : public ::testing::Test {
 protected:
  // A fresh console over the recorder.
  void reset() {
    // A new console over the same recorder keeps line state from leaking between cases;
    // text_outcome is left as it is.
    console_ = ConsoleOutputState{recorder_};
    writes.clear();
  }
  // Joins all writes, for checks that care about the bytes but not how they were split.
  std::string stream() const { return std::accumulate(writes.begin(), writes.end(), std::string{}); }

  Recorder recorder_;
  ConsoleOutputState console_{recorder_};
  std::vector<std::string>& writes = recorder_.writes;
  WriteOutcome& text_outcome = recorder_.text_outcome;
};

// ---------------------------------------------------------------------------
// What each operation writes in each line state

enum class Start { fresh, line_end_owed, line_open };

// Start::fresh in state_after means the starting state is kept; only finish_console_line uses it.
struct LayoutCase {
  const char* name;
  std::function<void(ConsoleOutputState&)> operation;
  std::string from_fresh;
  std::string from_line_end_owed;
  std::string from_line_open;
  Start state_after;  // fresh: unchanged
};

const std::string kX = "text X";

class ConsoleOutputLayout : public ConsoleOutput, public ::testing::WithParamInterface<LayoutCase> {
 protected:
  // write_line leaves a line end owed and write_prompt leaves the line open; clearing afterwards
  // leaves only the operation's own bytes to compare.
  void enter(Start start) {
    if (start == Start::line_end_owed) write_line(console_, "earlier");
    if (start == Start::line_open) write_prompt(console_, "earlier");
    writes.clear();
  }
  // The state shows in what the next record gets in front of it.
  static std::string next_record_lead(Start state) {
    // A fresh console gets nothing, an owed line end is paid with CRLF, and an open line is
    // separated by one blank.
    switch (state) {
      case Start::fresh: return "";
      case Start::line_end_owed: return kCrLf;
      case Start::line_open: return " ";
    }
    // Not reached for the three enum values; it keeps every path of the function returning.
    return "?";
  }
};

TEST_P(ConsoleOutputLayout, WritesTheBytesOfEachLineState) {
  const LayoutCase& c = GetParam();
  const std::pair<Start, const std::string*> starts[] = {
      {Start::fresh, &c.from_fresh},
      {Start::line_end_owed, &c.from_line_end_owed},
      {Start::line_open, &c.from_line_open}};
  for (const auto& [start, expected] : starts) {
    // Shows the start as 0, 1 or 2 in failure messages.
    SCOPED_TRACE(static_cast<int>(start));
    reset();
    enter(start);
    c.operation(console_);
    EXPECT_EQ(stream(), *expected);

    // Only the following record is kept, so its lead reveals the state the operation left.
    writes.clear();
    write_line(console_, "next");
    // finish_console_line keeps the state: from line_open it writes CRLF, yet the next record
    // still gets a blank.
    const Start after = c.state_after == Start::fresh ? start : c.state_after;
    EXPECT_EQ(stream(), next_record_lead(after) + "next");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleOutputLayout,
    ::testing::Values(
        LayoutCase{"write_line", [](ConsoleOutputState& console) { write_line(console, kX); }, kX, kCrLf + kX, " " + kX,
                   Start::line_end_owed},
        LayoutCase{"write_line_blank_after", [](ConsoleOutputState& console) { write_line_blank_after(console, kX); },
                   kX + kCrLf, kCrLf + kX + kCrLf, " " + kX + kCrLf, Start::line_end_owed},
        LayoutCase{"write_prompt", [](ConsoleOutputState& console) { write_prompt(console, kX); }, kX, kCrLf + kX,
                   " " + kX, Start::line_open},
        LayoutCase{"write_empty_line", [](ConsoleOutputState& console) { write_empty_line(console); }, "", kCrLf, " ",
                   Start::line_end_owed},
        LayoutCase{"finish_console_line", [](ConsoleOutputState& console) { finish_console_line(console); }, "", kCrLf,
                   kCrLf, Start::fresh}),
    [](const ::testing::TestParamInfo<LayoutCase>& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------
// The batch screen, byte for byte

TEST_F(ConsoleOutput, BatchScreenGivesTheCommonPartAndEachEnding) {
  // Lengths make the common part 39+2+39+2+2+6+2+60+2+2+35+1 = 192 bytes.
  const std::string t1 = gbk_text(39, '\xA1'), t2 = gbk_text(39, '\xA2'), t3 = gbk_text(6, '\xA3'),
                    t4 = gbk_text(60, '\xA4'), t5 = gbk_text(35, '\xA5');
  // Each ending adds CRLF before and CRLF after it: 192 + 2 + 18 + 2 = 214, and a 22-byte ending
  // gives 218.
  const std::vector<std::pair<std::string, std::size_t>> endings{
      {gbk_text(18, '\xA6'), 214}, {gbk_text(22, '\xA7'), 218}, {gbk_text(18, '\xA8'), 214}};
  for (const auto& [ending, total] : endings) {
    reset();
    write_line(console_, t1);
    // t2's own CRLF goes out at once, and a line end is still owed, so t3 gets a second CRLF and
    // an empty line falls between them.
    write_line_blank_after(console_, t2);
    write_line(console_, t3);
    write_line_blank_after(console_, t4);
    write_prompt(console_, t5);
    // From the open prompt line this writes a single blank and leaves a line end owed, which the
    // ending's lead CRLF pays.
    write_empty_line(console_);  // after the key
    const std::vector<std::string> common{t1, kCrLf, t2, kCrLf, kCrLf, t3, kCrLf, t4, kCrLf, kCrLf, t5, " "};
    EXPECT_EQ(writes, common);
    EXPECT_EQ(stream().size(), 192u);

    write_line(console_, ending);
    finish_console_line(console_);  // at the end of the process
    EXPECT_EQ(stream(), std::accumulate(common.begin(), common.end(), std::string{}) + kCrLf + ending + kCrLf);
    EXPECT_EQ(stream().size(), total);
  }
}

// ---------------------------------------------------------------------------
// Long texts: record cuts and the 132-byte buffer

TEST_F(ConsoleOutput, WriteLineCutsEvery79Bytes) {
  // 158 bytes are 79 pairs, so the first 79 bytes end with a lead byte: the cut goes by byte
  // count, not by character.
  const std::string text = gbk_text(158);
  struct Case {
    std::size_t length;
    std::vector<std::string> writes;
  };
  // Exactly 79 bytes get their CRLF at once, while 78 leave the line end owed; 80 give a full
  // record, CRLF and a one-byte remainder.
  const Case cases[] = {
      {78, {text.substr(0, 78)}},
      {79, {text.substr(0, 79), kCrLf}},
      {80, {text.substr(0, 79), kCrLf, text.substr(79, 1)}},
      {158, {text.substr(0, 79), kCrLf, text.substr(79, 79), kCrLf}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    reset();
    write_line(console_, std::string_view(text).substr(0, c.length));
    EXPECT_EQ(writes, c.writes);
  }
}

TEST_F(ConsoleOutput, LongTextsGoOutIn132ByteGatherings) {
  const std::string text = gbk_text(200);
  // Starting from an owed line end, 200 bytes go out as CRLF, 131 bytes and the other 69, with no
  // 79-byte cuts and no CRLF between the parts.
  const std::string head = text.substr(0, 131), tail = text.substr(131);
  struct Case {
    const char* name;
    std::function<void()> operation;
    std::vector<std::string> writes;
  };
  // 131 bytes fit in one write, while 132 need a second one-byte write; write_line_blank_after
  // adds its CRLF after the last part.
  const Case cases[] = {
      {"prompt", [&] { write_prompt(console_, text); }, {kCrLf, head, tail}},
      {"blank after", [&] { write_line_blank_after(console_, text); }, {kCrLf, head, tail, kCrLf}},
      {"prompt of 131", [&] { write_prompt(console_, head); }, {kCrLf, head}},
      {"prompt of 132", [&] { write_prompt(console_, text.substr(0, 132)); }, {kCrLf, head, text.substr(131, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    write_line(console_, "owed");
    writes.clear();
    c.operation();
    EXPECT_EQ(writes, c.writes);
  }
}

// ---------------------------------------------------------------------------
// Edges of the line state

TEST_F(ConsoleOutput, FirstRecordHasNoLineEndButAnEmptyFirstLineStillCounts) {
  // On a fresh console the empty line writes nothing, but it still leaves a line end owed.
  write_empty_line(console_);
  EXPECT_TRUE(writes.empty());
  write_line(console_, "after");
  EXPECT_EQ(writes, (std::vector<std::string>{kCrLf, "after"}));
}

TEST_F(ConsoleOutput, EmptyTextMakesAnEmptyLine) {
  write_line(console_, "one");
  // The empty text pays the owed CRLF, writes nothing of its own and owes another, so two CRLFs
  // separate the texts.
  write_line(console_, "");
  write_line(console_, "two");
  EXPECT_EQ(stream(), "one\r\n\r\ntwo");
}

TEST_F(ConsoleOutput, PromptThenEmptyLineLeavesOneBlankOnTheLine) {
  write_prompt(console_, "X");
  write_empty_line(console_);
  write_line(console_, "Y");
  EXPECT_EQ(stream(), "X \r\nY");
}

TEST_F(ConsoleOutput, FinishTwiceWritesTwoLineEndsAndChangesNothing) {
  // A fresh console has no line to finish, so nothing is written.
  finish_console_line(console_);
  EXPECT_TRUE(writes.empty());
  write_prompt(console_, "X");
  // Each call writes CRLF without changing the open-line state, so Y still gets a leading blank.
  finish_console_line(console_);
  finish_console_line(console_);
  write_line(console_, "Y");
  EXPECT_EQ(stream(), "X\r\n\r\n Y");
}

TEST_F(ConsoleOutput, TextBytesGoOutUnchanged) {
  // The length argument keeps the embedded NUL; control characters and high bytes go out unchanged
  // as one write.
  const std::string text = std::string("a\nb\rc\x00\xFF", 7) + "\xC4\xE3\xBA\xC3";
  write_line(console_, text);
  EXPECT_EQ(writes, std::vector<std::string>{text});
}

TEST_F(ConsoleOutput, NoWriteIsEverEmpty) {
  write_empty_line(console_);
  write_line(console_, gbk_text(158));
  // 264 = 131 + 131 + 2, and the empty lines and empty text around it are the cases where a
  // zero-length write could arise.
  write_prompt(console_, gbk_text(264));
  write_empty_line(console_);
  write_line_blank_after(console_, "");
  for (const std::string& w : writes) EXPECT_FALSE(w.empty());
}

// ---------------------------------------------------------------------------
// Failed writes

struct WriteErrorCase {
  std::int64_t written;
  WriteError error;
  std::int32_t number;
};

class ConsoleWriteError : public ::testing::TestWithParam<WriteErrorCase> {};

// Given the requested size 5 and the writer's outcome, 0 means go on and any other value is the
// number to stop with.
TEST_P(ConsoleWriteError, StopsOnlyForTheListedFailures) {
  EXPECT_EQ(console_write_error(5, {GetParam().written, GetParam().error}), GetParam().number);
}

// Zero written is a failure even with no error code. A short count fails only with disk_full;
// access_denied and lock_violation give 6421, other gives 0, and a full count with disk_full gives
// 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleWriteError,
    ::testing::Values(WriteErrorCase{5, WriteError::none, 0},     // all written
                      WriteErrorCase{0, WriteError::none, 6422},  // success that took nothing
                      WriteErrorCase{2, WriteError::none, 0},     // part written: ignored
                      WriteErrorCase{0, WriteError::disk_full, 6422}, WriteErrorCase{3, WriteError::disk_full, 6422},
                      WriteErrorCase{0, WriteError::access_denied, 6421},
                      WriteErrorCase{0, WriteError::lock_violation, 6421},
                      WriteErrorCase{0, WriteError::other, 0},        // closed handle, broken pipe
                      WriteErrorCase{5, WriteError::disk_full, 0}));  // nothing missing: no failure

TEST_F(ConsoleOutput, IgnoredFailuresLeaveTheStateAsIfWritten) {
  // The ignored failure still leaves the prompt line open, so YY gets the separating blank.
  text_outcome = {0, WriteError::other};
  write_prompt(console_, "X");
  // A short count with no error is ignored too, and YY owes its line end as usual.
  text_outcome = {1, WriteError::none};
  write_line(console_, "YY");
  text_outcome = {-1, WriteError::none};
  write_line(console_, "Z");
  EXPECT_EQ(stream(), "X YY\r\nZ");
}

#if GTEST_HAS_DEATH_TEST
TEST_F(ConsoleOutput, TextWriteThatTookNothingStopsWithRuntimeError6422) {
  text_outcome = {0, WriteError::none};
  // The parentheses are escaped for the regex; the process must exit with code 1 and print this
  // text on stderr.
  EXPECT_EXIT(write_line(console_, "X"), ::testing::ExitedWithCode(1), "F6422: WRITE\\(CON\\)");
}

TEST_F(ConsoleOutput, AccessDeniedStopsWithRuntimeError6421) {
  text_outcome = {0, WriteError::access_denied};
  EXPECT_EXIT(write_prompt(console_, "X"), ::testing::ExitedWithCode(1), "F6421: WRITE\\(CON\\)");
}
#endif

// ---------------------------------------------------------------------------
// Showing GBK on a console of another character set

struct JoinCase {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<std::string> ready;
};

class GbkJoinerPieces : public ::testing::TestWithParam<JoinCase> {};

// Each piece goes to take in order, and the returned bytes are what can be shown now; held bytes
// carry over to the next call.
TEST_P(GbkJoinerPieces, KeepsCharactersWhole) {
  GbkJoiner joiner;
  std::vector<std::string> ready;
  for (const std::string& piece : GetParam().pieces) ready.push_back(joiner.take(piece));
  EXPECT_EQ(ready, GetParam().ready);
}

// A trailing lead byte is held and joined to the next piece's first byte, while a CRLF piece
// passes ahead of it. A held lead before a blank becomes '?', and one before another lead byte
// pairs with it, leaving the third byte unreturned.
INSTANTIATE_TEST_SUITE_P(
    Table, GbkJoinerPieces,
    ::testing::Values(
        JoinCase{"AsciiUnchanged", {"\r\n", " 12 ab"}, {"\r\n", " 12 ab"}},
        JoinCase{"WholeCharacters", {"\xC4\xE3\xBA\xC3"}, {"\xC4\xE3\xBA\xC3"}},
        JoinCase{"CutOnOneLine",
                 {"ab\xC4",
                  "\xE3"
                  "cd"},
                 {"ab",
                  "\xC4\xE3"
                  "cd"}},
        JoinCase{"CutAcrossALineEnd",
                 {"ab\xC4", "\r\n",
                  "\xE3"
                  "cd"},
                 {"ab", "\r\n",
                  "\xC4\xE3"
                  "cd"}},
        JoinCase{"SecondByteInAsciiRange", {"\x81", "@x"}, {"", "\x81@x"}},
        JoinCase{"LastLeadByteHeldToo", {"ab\xFE", "\xA1"}, {"ab", "\xFE\xA1"}},
        JoinCase{"LoneLeadShowsAsQuestionMark", {"\xC4", " x"}, {"", "? x"}},
        JoinCase{"LeadByteAfterLeadByte", {"\xC4", "\xC4\xE3"}, {"", "\xC4\xC4"}},
        JoinCase{"CutInsideTheTextNotAtItsStart", {"\xC4\xE3\xBA", "\xC3"}, {"\xC4\xE3", "\xBA\xC3"}}),
    [](const ::testing::TestParamInfo<JoinCase>& test) { return std::string(test.param.name); });

// The piece was 10 bytes. Only a full write of the converted bytes, or no converted bytes at all,
// reports all 10; the other rows fix the reported counts and keep the converter's error.
TEST(ConsoleOutputForPiece, ReportsTheWholePieceOnlyWhenAllWentOut) {
  struct Case {
    std::size_t converted_size;
    WriteOutcome converted;
    std::int64_t written;
    WriteError error;
  };
  const Case cases[] = {
      {15, {15, WriteError::none}, 10, WriteError::none},
      {0, {0, WriteError::none}, 10, WriteError::none},  // all held back for the next piece
      {15, {0, WriteError::none}, 0, WriteError::none},
      {15, {12, WriteError::other}, 9, WriteError::other},
      {15, {3, WriteError::disk_full}, 3, WriteError::disk_full},
  };
  for (const Case& c : cases) {
    const WriteOutcome outcome = outcome_for_piece(10, c.converted_size, c.converted);
    EXPECT_EQ(outcome.written, c.written);
    EXPECT_EQ(outcome.error, c.error);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The built-in UTF-8 form of the program's own texts

TEST(ProgramTextAsUtf8, SpellsTheBatchTextsAndRefusesWhatItDoesNotKnow) {
  // "photo file names changed", and ASCII around it unchanged.
  EXPECT_EQ(program_text_as_utf8("1 \xD5\xD5\xC6\xAC\xCE\xC4\xBC\xFE\xC3\xFB\xD0\xDE\xB8\xC4\xCD\xEA\xB1\xCF."),
            "1 \xE7\x85\xA7\xE7\x89\x87\xE6\x96\x87\xE4\xBB\xB6\xE5\x90\x8D\xE4\xBF\xAE\xE6\x94\xB9\xE5\xAE\x8C\xE6"
            "\xAF\x95.");
  // Full-width punctuation takes three bytes too: "!" U+FF01.
  EXPECT_EQ(program_text_as_utf8("\xA3\xA1"), "\xEF\xBC\x81");
  // Empty input gives an empty string, not nullopt.
  EXPECT_EQ(program_text_as_utf8(""), "");
  // A character no text of the program uses, a lead byte without its second
  // byte, and a byte that opens no character: the converter has to do it.
  EXPECT_EQ(program_text_as_utf8("\xB0\xA1"), std::nullopt);
  EXPECT_EQ(program_text_as_utf8("ab\xD5"), std::nullopt);
  EXPECT_EQ(program_text_as_utf8("\x80"), std::nullopt);
}

TEST(NamesUtf8Locale, ReadsTheCharacterSetOfTheLocaleName) {
  // As these names show, the character set is read after the dot and before any '@', with case
  // ignored and the hyphen optional.
  for (const char* utf8 : {"C.UTF-8", "zh_CN.utf8", "en_US.UTF-8@euro", "de_DE.Utf8"}) {
    EXPECT_TRUE(names_utf8_locale(utf8)) << utf8;
  }
  // A bare UTF-8 with no dot, and utf8 appearing only after '@', are refused.
  for (const char* other : {"", "C", "POSIX", "zh_CN.GBK", "zh_CN.GB18030", "UTF-8", "en_US.ISO-8859-1@utf8"}) {
    EXPECT_FALSE(names_utf8_locale(other)) << other;
  }
}
