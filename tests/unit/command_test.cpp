/*
 * Checks the parts of command handling that need no real processes or files: trimming, environment
 * matching, the classes of start failures, where a program file is and what the PATH search
 * offers, the line given to a child, the choice of interpreter, and the built-in loop's parsing,
 * wildcards, variable replacement and recognition of its own program. The interpreter choice and
 * the lookup of this program's file go through fakes that answer from a table and record every
 * probe, start and look, so each case fixes the exact order of calls as well as the outcome.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "services/console/arguments.h"
#include "services/console/command_internal.h"
#include "services/console/loop_command.h"
#include "services/process/environment_internal.h"

namespace {

using Strings = std::vector<std::string>;

TEST(CommandTrim, DropsTrailingBlanksOnly) {
  // Only trailing spaces go: a trailing tab stays ("a\t"), and a space before a tab stops the trim
  // ("a \t " gives "a \t"). A string of spaces only becomes empty.
  const std::pair<std::string, std::string> cases[] = {
      {"dir", "dir"}, {"dir   ", "dir"}, {"  dir", "  dir"}, {"a\tb ", "a\tb"},
      {"a\t", "a\t"}, {"a \t ", "a \t"}, {"   ", ""},        {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(trim_trailing_blanks(text), expected) << '"' << text << '"';
  }
}

TEST(CommandEnvironment, MatchesTheNameInAnyCaseFollowedByEquals) {
  const struct {
    std::string entry;
    std::string name;
    std::optional<std::string> value;
  } cases[] = {
      {R"(COMSPEC=C:\WINDOWS\system32\cmd.exe)", "COMSPEC", R"(C:\WINDOWS\system32\cmd.exe)"},
      {"ComSpec=x", "COMSPEC", "x"},
      {"comspec=", "COMSPEC", ""},
      {"COMSPEC==a=", "COMSPEC", "=a="},
      {"Path=C:\\A;C:\\B", "PATH", "C:\\A;C:\\B"},
      {"COMSPECX=y", "COMSPEC", std::nullopt},
      {"COMSPE=y", "COMSPEC", std::nullopt},
      {"COMSPEC", "COMSPEC", std::nullopt},
      {"=C:=C:\\", "COMSPEC", std::nullopt},
      {"PATHEXT=.COM", "PATH", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto value = environment_entry_value(c.entry, c.name);
    ASSERT_EQ(value.has_value(), c.value.has_value()) << c.entry;
    if (value) {
      EXPECT_EQ(*value, *c.value) << c.entry;
    }
  }
}

TEST(CommandFailureClass, FollowsTheTableOfSystemErrors) {
  // Every code from 0 to 1000 is checked, plus the largest 32-bit value, so any code outside these
  // two sets, zero included, must come back as other.
  const std::set<std::uint32_t> missing = {2, 3, 15, 18, 53, 67, 161, 206};
  std::set<std::uint32_t> denied = {5, 16, 65, 82, 83, 108, 132, 158, 167};
  for (std::uint32_t code = 19; code <= 36; ++code) denied.insert(code);
  for (std::uint32_t code = 0; code <= 1000; ++code) {
    const StartFailure expected =
        missing.count(code)  ? StartFailure::missing_file
        : denied.count(code) ? StartFailure::access_denied
                             : StartFailure::other;
    EXPECT_EQ(failure_class_of_system_error(code), expected) << code;
  }
  EXPECT_EQ(failure_class_of_system_error(0xFFFFFFFFu), StartFailure::other);
}

// A name without a separator gets ".\" in front ("shell" becomes ".\shell", "" becomes ".\"). A
// drive colon, slash or backslash keeps the name as given. has_dot looks only after the last
// separator, so "C:\tools.d\shell" has none and "dir/" has no name part at all.
TEST(CommandProgramFile, FindsTheFileNamePart) {
  const struct {
    std::string name;
    std::string path;
    bool has_dot;
  } cases[] = {
      {R"(C:\WINDOWS\system32\cmd.exe)", R"(C:\WINDOWS\system32\cmd.exe)", true},
      {"cmd.exe", R"(.\cmd.exe)", true},
      {"shell", R"(.\shell)", false},
      {"", R"(.\)", false},
      {"C:shell", "C:shell", false},
      {"C:cmd.exe", "C:cmd.exe", true},
      {R"(x:y:z.e)", R"(x:y:z.e)", true},                     // the first colon
      {R"(C:\tools.d\shell)", R"(C:\tools.d\shell)", false},  // a dot before the name part
      {"a.b/c\\shell", "a.b/c\\shell", false},
      {"a\\b/c.exe", "a\\b/c.exe", true},  // whichever slash comes last
      {"dir/", "dir/", false},
      {R"(\\server\share\cmd.exe)", R"(\\server\share\cmd.exe)", true},
  };
  for (const auto& c : cases) {
    const ProgramFile file = locate_program_file(c.name, no_lead_bytes());
    EXPECT_EQ(file.path, c.path) << c.name;
    EXPECT_EQ(file.has_dot, c.has_dot) << c.name;
  }
}

TEST(CommandProgramFile, TrailByteIsNeverASlash) {
  // 0x95 0x5C is one GBK character; its second byte looks like a backslash.
  const std::string name = "a.b\x95\\shell";
  const ProgramFile gbk = locate_program_file(name, gbk_lead_bytes());
  EXPECT_EQ(gbk.path, ".\\" + name);
  EXPECT_TRUE(gbk.has_dot);
  const ProgramFile single = locate_program_file(name, no_lead_bytes());
  EXPECT_EQ(single.path, name);
  EXPECT_FALSE(single.has_dot);
}

struct SearchCase {
  std::string path;
  std::string name;
  Strings candidates;
  // gbk selects the GBK lead-byte table instead of none.
  bool gbk = false;
};

class CommandPathSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(CommandPathSearch, GivesTheCandidatesInOrder) {
  const SearchCase& c = GetParam();
  EXPECT_EQ(path_search_candidates(c.path, c.name, c.gbk ? gbk_lead_bytes() : no_lead_bytes()), c.candidates);
}

// Lengths around the limit: an element of 258 bytes, or one of 257 ending in a backslash, ends the
// whole search. Element, backslash and name must stay below 260: 257 + 1 + "x" is 259 and taken,
// 257 + 1 + "xy" is 260 and not. An element of 256 bytes ending in a backslash needs no extra one,
// so with "xy" it makes 259.
const std::string k256(256, 'a');
const std::string k257(257, 'a');
const std::string k258(258, 'a');

INSTANTIATE_TEST_SUITE_P(
    Table, CommandPathSearch,
    ::testing::Values(
        SearchCase{R"(C:\A;C:\B\)", "cmd.exe", {R"(C:\A\cmd.exe)", R"(C:\B\cmd.exe)"}},
        SearchCase{R"(;;C:\A;;;D:/x/;)", "cmd.exe", {R"(C:\A\cmd.exe)", "D:/x/cmd.exe"}},
        SearchCase{R"("C:\Program Files\x";C:\B)", "cmd.exe", {R"(C:\Program Files\x\cmd.exe)", R"(C:\B\cmd.exe)"}},
        SearchCase{R"("C:\a;b"\c;D:\)", "cmd.exe", {R"(C:\a;b\c\cmd.exe)", R"(D:\cmd.exe)"}},
        SearchCase{R"(C:\"x"y;D:\)", "cmd.exe", {R"(C:\xy\cmd.exe)", R"(D:\cmd.exe)"}},
        SearchCase{R"(C:\A;"";C:\B)", "cmd.exe", {R"(C:\A\cmd.exe)"}},  // empty once unquoted: the end
        SearchCase{R"(C:\A; ;C:\B)", "cmd.exe", {R"(C:\A\cmd.exe)", R"( \cmd.exe)", R"(C:\B\cmd.exe)"}},
        SearchCase{"", "cmd.exe", {}}, SearchCase{";;;", "cmd.exe", {}},
        SearchCase{"\"unclosed;C:\\B", "cmd.exe", {"unclosed;C:\\B\\cmd.exe"}},
        // An element of 258 bytes ends the search; 257 bytes is still taken.
        SearchCase{k257 + ";C:\\B", "x", {k257 + "\\x", "C:\\B\\x"}}, SearchCase{k258 + ";C:\\B", "x", {}},
        SearchCase{k257 + "\\;C:\\B", "x", {}},               // even ending in a backslash, with room for the name
        SearchCase{"\"" + k256 + "\"", "x", {k256 + "\\x"}},  // quotes do not count
        // Element, backslash and name reaching 260 bytes end the search.
        SearchCase{k257 + ";C:\\B", "xy", {}},
        SearchCase{k257.substr(1) + "\\;C:\\B", "xy", {k257.substr(1) + "\\xy", "C:\\B\\xy"}},
        // A trail byte 0x5C is no backslash of its own: one is appended.
        SearchCase{"C:\\\x95\\", "cmd.exe", {"C:\\\x95\\\\cmd.exe"}, true},
        SearchCase{"C:\\\x95\\", "cmd.exe", {"C:\\\x95\\cmd.exe"}, false}));

// The words are joined with one blank between each and none at the end, so an empty last word
// leaves the line ending in "/c ".
TEST(CommandChildLine, JoinsTheWordsWithSingleBlanks) {
  const std::string_view words[] = {
      R"(C:\WINDOWS\system32\cmd.exe)", "/c", R"(for /r %1 in (*.JPG) do "C:\Tools\prog.exe" "%1")"};
  EXPECT_EQ(
      child_command_line(words), R"(C:\WINDOWS\system32\cmd.exe /c for /r %1 in (*.JPG) do "C:\Tools\prog.exe" "%1")");
  const std::string_view empty_command[] = {"cmd.exe", "/c", ""};
  EXPECT_EQ(child_command_line(empty_command), "cmd.exe /c ");
}

TEST(CommandChildLine, StaysBelowTheLimit) {
  // Words plus one each, plus two: 7+1 + 2+1 + n+1 + 2 = n + 14 must stay below 32767.
  const std::string longest(32752, 'x');
  const std::string_view fits[] = {"cmd.exe", "/c", longest};
  const auto line = child_command_line(fits);
  ASSERT_TRUE(line.has_value());
  // The line holds 7 + 1 + 2 + 1 + 32752 = 32752 + 11 bytes; the extra three counted in the limit
  // are not part of the line. One more byte makes the sum 32767, which is not below the limit.
  EXPECT_EQ(line->size(), 32752u + 11u);
  const std::string too_long(32753, 'x');
  const std::string_view beyond[] = {"cmd.exe", "/c", too_long};
  EXPECT_FALSE(child_command_line(beyond).has_value());
}

// ---- The interpreter choice, over a fake file system and process starter.

using Start = std::pair<std::string, std::string>;  // application, command line

struct InterpreterCase {
  std::string title;
  // An empty optional means the variable is unset, as opposed to set to "".
  std::optional<std::string> comspec;
  std::optional<std::string> path;
  // existing answers a probe with 0, probe_errors with its own code, and every other name with 2;
  // start_results answers a start, and anything not listed exits with 0.
  std::set<std::string> existing;                     // files found
  std::map<std::string, std::uint32_t> probe_errors;  // finds failing other than with 2
  std::map<std::string, StartResult> start_results;   // starts failing or with a status
  Strings probes;
  std::vector<Start> starts;
  // The status run_through_interpreter must return; fallback and command are the interpreter name
  // and the command it is given.
  std::int32_t status = 0;
  std::string fallback = "cmd.exe";
  std::string command = "dir";
};

// Lets failure messages name the case by its title.
std::ostream& operator<<(std::ostream& out, const InterpreterCase& c) { return out << c.title; }

// Starts that ran report their status with no failure, while refused starts report -1 along with
// the failure class.
StartResult exited(std::int32_t status) { return StartResult{status, StartFailure::none}; }
StartResult refused(StartFailure failure) { return StartResult{-1, failure}; }

// The files and the outcomes of starts that a case sets, and every probe and
// start made.
class FakeInterpreterSystem final : public InterpreterSystem {
 public:
  explicit FakeInterpreterSystem(const InterpreterCase& c) : case_(c) {}

  // Records each probe in order; a listed error overrides whether the file exists.
  std::uint32_t find_file(const std::string& file) override {
    probes.push_back(file);
    if (auto error = case_.probe_errors.find(file); error != case_.probe_errors.end()) return error->second;
    return case_.existing.count(file) ? 0 : 2;
  }

  StartResult start_and_wait(const std::string& application, std::string& command_line) override {
    // The command line is recorded as given, before the call could change the referenced string.
    starts.emplace_back(application, command_line);
    auto result = case_.start_results.find(application);
    return result != case_.start_results.end() ? result->second : exited(0);
  }

  Strings probes;
  std::vector<Start> starts;

 private:
  // Held by reference: the case must outlive the fake, as GetParam's value does for the test.
  const InterpreterCase& case_;
};

class CommandInterpreter : public ::testing::TestWithParam<InterpreterCase> {};

// The fallback tries ".\" plus the fallback name first, then each PATH element; a start failing as
// missing moves on to the next element. A denied probe ends the search for the current directory
// or a plain element, but not for elements starting with "\\" or "//". The child line then begins
// with the bare fallback name, and with no PATH only the current directory is probed.
TEST_P(CommandInterpreter, ChoosesFindsAndStarts) {
  const InterpreterCase& c = GetParam();
  FakeInterpreterSystem system(c);
  // The views point into the case's own strings, which live as long as the test.
  std::optional<std::string_view> comspec;
  std::optional<std::string_view> path;
  if (c.comspec) comspec = *c.comspec;
  if (c.path) path = *c.path;
  // A command too long for the child line is refused after COMSPEC is probed and before any start,
  // giving -1.
  EXPECT_EQ(run_through_interpreter(c.command, comspec, path, c.fallback, no_lead_bytes(), system), c.status);
  EXPECT_EQ(system.probes, c.probes);
  EXPECT_EQ(system.starts, c.starts);
}

// Each case names only the fields it needs; the others keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
INSTANTIATE_TEST_SUITE_P(
    Table, CommandInterpreter,
    ::testing::Values(
        InterpreterCase{.title = "ComspecFullPath",
                        .comspec = R"(C:\W\cmd.exe)",
                        .existing = {R"(C:\W\cmd.exe)"},
                        .probes = {R"(C:\W\cmd.exe)"},
                        .starts = {{R"(C:\W\cmd.exe)", R"(C:\W\cmd.exe /c dir)"}}},
        InterpreterCase{.title = "ExitStatusPassesThrough",
                        .comspec = R"(C:\W\cmd.exe)",
                        .existing = {R"(C:\W\cmd.exe)"},
                        .start_results = {{R"(C:\W\cmd.exe)", exited(1)}},
                        .probes = {R"(C:\W\cmd.exe)"},
                        .starts = {{R"(C:\W\cmd.exe)", R"(C:\W\cmd.exe /c dir)"}},
                        .status = 1},
        InterpreterCase{.title = "ExitStatusMinusOneTakesNoFallback",
                        .comspec = R"(C:\W\cmd.exe)",
                        .existing = {R"(C:\W\cmd.exe)", R"(.\cmd.exe)"},
                        .start_results = {{R"(C:\W\cmd.exe)", exited(-1)}},
                        .probes = {R"(C:\W\cmd.exe)"},
                        .starts = {{R"(C:\W\cmd.exe)", R"(C:\W\cmd.exe /c dir)"}},
                        .status = -1},
        InterpreterCase{.title = "ComspecWithoutDotTriesExtensionsInOrder",
                        .comspec = "shell",
                        .existing = {R"(.\shell.bat)", R"(.\shell.cmd)"},
                        .probes = {R"(.\shell.com)", R"(.\shell.exe)", R"(.\shell.bat)"},
                        .starts = {{R"(.\shell.bat)", "shell /c dir"}}},
        InterpreterCase{.title = "FirstExistingExtensionIsStartedWhateverComesOfIt",
                        .comspec = R"(C:\W\shell)",
                        .existing = {R"(C:\W\shell.com)", R"(C:\W\shell.exe)"},
                        .start_results = {{R"(C:\W\shell.com)", refused(StartFailure::other)}},
                        .probes = {R"(C:\W\shell.com)"},
                        .starts = {{R"(C:\W\shell.com)", R"(C:\W\shell /c dir)"}},
                        .status = -1},
        InterpreterCase{.title = "MissingComspecFallsBackToCurrentDirectory",
                        .comspec = R"(C:\no\cmd.exe)",
                        .path = R"(C:\W)",
                        .existing = {R"(.\cmd.exe)", R"(C:\W\cmd.exe)"},
                        .probes = {R"(C:\no\cmd.exe)", R"(.\cmd.exe)"},
                        .starts = {{R"(.\cmd.exe)", "cmd.exe /c dir"}}},
        InterpreterCase{.title = "ComspecWithoutDotNoneExistingFallsBackToPath",
                        .comspec = R"(C:\W\shell)",
                        .path = R"(C:\W)",
                        .existing = {R"(C:\W\cmd.exe)"},
                        .probes = {R"(C:\W\shell.com)", R"(C:\W\shell.exe)", R"(C:\W\shell.bat)", R"(C:\W\shell.cmd)",
                                   R"(.\cmd.exe)", R"(C:\W\cmd.exe)"},
                        .starts = {{R"(C:\W\cmd.exe)", "cmd.exe /c dir"}}},
        InterpreterCase{.title = "EmptyComspecFallsBack",
                        .comspec = "",
                        .existing = {R"(.\cmd.exe)"},
                        .probes = {R"(.\.com)", R"(.\.exe)", R"(.\.bat)", R"(.\.cmd)", R"(.\cmd.exe)"},
                        .starts = {{R"(.\cmd.exe)", "cmd.exe /c dir"}}},
        InterpreterCase{.title = "ComspecAccessDeniedFallsBack",
                        .comspec = R"(C:\W\cmd.exe)",
                        .existing = {R"(.\cmd.exe)"},
                        .probe_errors = {{R"(C:\W\cmd.exe)", 5}},
                        .probes = {R"(C:\W\cmd.exe)", R"(.\cmd.exe)"},
                        .starts = {{R"(.\cmd.exe)", "cmd.exe /c dir"}}},
        InterpreterCase{.title = "ComspecStartDeniedFallsBack",
                        .comspec = R"(C:\W\cmd.exe)",
                        .existing = {R"(C:\W\cmd.exe)", R"(.\cmd.exe)"},
                        .start_results = {{R"(C:\W\cmd.exe)", refused(StartFailure::access_denied)}},
                        .probes = {R"(C:\W\cmd.exe)", R"(.\cmd.exe)"},
                        .starts = {{R"(C:\W\cmd.exe)", R"(C:\W\cmd.exe /c dir)"}, {R"(.\cmd.exe)", "cmd.exe /c dir"}}},
        InterpreterCase{.title = "ComspecNoProgramFailsWithoutFallback",
                        .comspec = R"(C:\W\notes.txt)",
                        .existing = {R"(C:\W\notes.txt)", R"(.\cmd.exe)"},
                        .start_results = {{R"(C:\W\notes.txt)", refused(StartFailure::other)}},
                        .probes = {R"(C:\W\notes.txt)"},
                        .starts = {{R"(C:\W\notes.txt)", R"(C:\W\notes.txt /c dir)"}},
                        .status = -1},
        InterpreterCase{.title = "ComspecOddProbeErrorFailsWithoutFallback",
                        .comspec = R"(C:\W\cmd.exe)",
                        .existing = {R"(.\cmd.exe)"},
                        .probe_errors = {{R"(C:\W\cmd.exe)", 123}},
                        .probes = {R"(C:\W\cmd.exe)"},
                        .status = -1},
        InterpreterCase{.title = "CurrentDirectoryBeforePath",
                        .path = R"(C:\W)",
                        .existing = {R"(.\cmd.exe)", R"(C:\W\cmd.exe)"},
                        .probes = {R"(.\cmd.exe)"},
                        .starts = {{R"(.\cmd.exe)", "cmd.exe /c dir"}}},
        InterpreterCase{.title = "PathElementsInOrder",
                        .path = R"(C:\A;C:\B;C:\C)",
                        .existing = {R"(C:\B\cmd.exe)", R"(C:\C\cmd.exe)"},
                        .probes = {R"(.\cmd.exe)", R"(C:\A\cmd.exe)", R"(C:\B\cmd.exe)"},
                        .starts = {{R"(C:\B\cmd.exe)", "cmd.exe /c dir"}}},
        InterpreterCase{.title = "MissingFileAtStartGoesOn",
                        .path = R"(C:\A;C:\B)",
                        .existing = {R"(C:\A\cmd.exe)", R"(C:\B\cmd.exe)"},
                        .start_results = {{R"(C:\A\cmd.exe)", refused(StartFailure::missing_file)}},
                        .probes = {R"(.\cmd.exe)", R"(C:\A\cmd.exe)", R"(C:\B\cmd.exe)"},
                        .starts = {{R"(C:\A\cmd.exe)", "cmd.exe /c dir"}, {R"(C:\B\cmd.exe)", "cmd.exe /c dir"}}},
        InterpreterCase{.title = "DeniedElementEndsTheSearch",
                        .path = R"(C:\A;C:\B)",
                        .existing = {R"(C:\B\cmd.exe)"},
                        .probe_errors = {{R"(C:\A\cmd.exe)", 5}},
                        .probes = {R"(.\cmd.exe)", R"(C:\A\cmd.exe)"},
                        .status = -1},
        InterpreterCase{.title = "NetworkShareFailureGoesOn",
                        .path = R"(\\srv\bin;//srv/x;C:\B)",
                        .existing = {R"(C:\B\cmd.exe)"},
                        .probe_errors = {{R"(\\srv\bin\cmd.exe)", 5}, {R"(//srv/x\cmd.exe)", 1231}},
                        .probes = {R"(.\cmd.exe)", R"(\\srv\bin\cmd.exe)", R"(//srv/x\cmd.exe)", R"(C:\B\cmd.exe)"},
                        .starts = {{R"(C:\B\cmd.exe)", "cmd.exe /c dir"}}},
        InterpreterCase{.title = "NoPathNoInterpreter", .probes = {R"(.\cmd.exe)"}, .status = -1},
        InterpreterCase{.title = "CurrentDirectoryDeniedSkipsPath",
                        .path = R"(C:\W)",
                        .existing = {R"(C:\W\cmd.exe)"},
                        .probe_errors = {{R"(.\cmd.exe)", 5}},
                        .probes = {R"(.\cmd.exe)"},
                        .status = -1},
        InterpreterCase{.title = "Windows9xFallback",
                        .path = R"(C:\WINDOWS)",
                        .existing = {R"(C:\WINDOWS\command.com)"},
                        .probes = {R"(.\command.com)", R"(C:\WINDOWS\command.com)"},
                        .starts = {{R"(C:\WINDOWS\command.com)", "command.com /c dir"}},
                        .fallback = "command.com"},
        InterpreterCase{.title = "EmptyCommand",
                        .existing = {R"(.\cmd.exe)"},
                        .probes = {R"(.\cmd.exe)"},
                        .starts = {{R"(.\cmd.exe)", "cmd.exe /c "}},
                        .command = ""},
        InterpreterCase{.title = "CommandBeyondTheLimitStartsNothing",
                        .comspec = R"(C:\W\cmd.exe)",
                        .existing = {R"(C:\W\cmd.exe)", R"(.\cmd.exe)"},
                        .probes = {R"(C:\W\cmd.exe)"},
                        .status = -1,
                        .command = std::string(32767, 'x')}),
    [](const ::testing::TestParamInfo<InterpreterCase>& test) { return test.param.title; });
#pragma GCC diagnostic pop

// ---- The loop form of the built-in runner.

TEST(CommandForLoop, TakesTheLoopForm) {
  const struct {
    std::string command;
    char variable;
    std::string pattern;
    std::string body;
    // Empty when the loop names no folder to walk.
    std::string root = "";
  } cases[] = {
      {R"(for /r %1 in (*.JPG) do "C:\Tools\prog.exe" "%1")", '1', "*.JPG", R"("C:\Tools\prog.exe" "%1")"},
      {"FOR /R %a IN ( *.jpg ) DO echo %a", 'a', "*.jpg", "echo %a"},
      {"  for\t/r  %1 in(*.JPG)do x \t", '1', "*.JPG", "x"},
      {"for /r %1 in (IMG_????.jp*) do run (%1)", '1', "IMG_????.jp*", "run (%1)"},
      // With the folder to walk, in quotation marks or as one word.
      {R"(for /r "\\server\share\my photos" %1 in (*.JPG) do "\\server\share\p.exe" "%1")", '1', "*.JPG",
       R"("\\server\share\p.exe" "%1")", R"(\\server\share\my photos)"},
      {R"(for /r "\\server\share\" %1 in (*.JPG) do x)", '1', "*.JPG", "x", R"(\\server\share\)"},
      {R"(for /r C:\x %1 in (*.JPG) do x)", '1', "*.JPG", "x", R"(C:\x)"},
      {"for /r\t/photos\t%1 in (*.JPG) do x", '1', "*.JPG", "x", "/photos"},
  };
  for (const auto& c : cases) {
    // Keywords match in any case, blanks and tabs may vary or be missing before "(", the pattern
    // is trimmed inside the parentheses and the body loses trailing blanks. A root is either one
    // quoted string, kept with its trailing backslash, or one word.
    const auto loop = parse_for_loop(c.command);
    ASSERT_TRUE(loop.has_value()) << c.command;
    EXPECT_EQ(loop->root, c.root) << c.command;
    EXPECT_EQ(loop->variable, c.variable) << c.command;
    EXPECT_EQ(loop->pattern, c.pattern) << c.command;
    EXPECT_EQ(loop->body, c.body) << c.command;
  }
}

TEST(CommandForLoop, RefusesEverythingElse) {
  // Refused: a missing /r, an empty body or one glued to "do", several patterns or an empty one,
  // an unclosed parenthesis, a pattern naming a folder, a variable that is not exactly one
  // character, an unclosed or empty quoted root, text glued to a quoted root, quotes inside an
  // unquoted root, two roots, and misspelled keywords.
  const std::string commands[] = {
      "",
      "echo hi",
      "for %1 in (*.JPG) do x",
      "for /r %1 in (*.JPG) do",
      "for /r %1 in (*.JPG) do   ",
      "for /r %1 in (*.JPG) dox",
      "for /r %1 in (*.JPG *.JPEG) do x",
      "for /r %1 in () do x",
      "for /r %1 in (  ) do x",
      "for /r %1 in (*.JPG do x",
      "for /r %1 in (sub/*.JPG) do x",
      R"(for /r %1 in (sub\*.JPG) do x)",
      "for /r %12 in (*.JPG) do x",
      "for /r % in (*.JPG) do x",
      "for /r %% in (*.JPG) do x",
      R"(for /r "C:\x %1 in (*.JPG) do x)",
      R"(for /r "" %1 in (*.JPG) do x)",
      R"(for /r "C:\x"y %1 in (*.JPG) do x)",
      R"(for /r "C:\x"%1 in (*.JPG) do x)",
      R"(for /r C:\"x" %1 in (*.JPG) do x)",
      R"(for /r C:\x D:\y %1 in (*.JPG) do x)",
      "forx /r %1 in (*.JPG) do x",
      "for /rx %1 in (*.JPG) do x",
      "for /r %1 on (*.JPG) do x",
  };
  for (const auto& command : commands) EXPECT_FALSE(parse_for_loop(command).has_value()) << command;
}

TEST(CommandWildcard, MatchesWithoutRegardToCase) {
  // '?' stands for exactly one character and '*' for any run, empty included; case is folded for
  // ASCII letters only, so "é" does not match "É". The last case has several stars against sixty
  // 'a's and no 'b', and must still report no match.
  const struct {
    std::string pattern;
    std::string name;
    bool matches;
  } cases[] = {
      {"*.JPG", "a.jpg", true},
      {"*.JPG", "b.Jpg", true},
      {"*.JPG", "C.JPG", true},
      {"*.JPG", ".jpg", true},
      {"*.JPG", "x.JPG.JPG", true},
      {"*.JPG", "a.jpeg", false},
      {"*.JPG", "a.jpg.txt", false},
      {"*.JPG", "ajpg", false},
      {"*.JPG", "", false},
      {"?.jpg", "a.jpg", true},
      {"?.jpg", "ab.jpg", false},
      {"?.jpg", ".jpg", false},
      {"*", "", true},
      {"*", "anything", true},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXcYb", false},
      {"**.jpg", "a.jpg", true},
      {"*a", "ba", true},
      {"*a", "ab", false},
      {"IMG_*.JPG", "img_0001.jpg", true},
      {"IMG_*.JPG", "xIMG_0001.jpg", false},
      {"*[1].jpg", "a[1].JPG", true},
      {"\xC3\xA9*", "\xC3\x89x", false},  // no case beyond ASCII letters
      {"*a*a*a*a*b", std::string(60, 'a'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches_wildcard(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
  }
}

TEST(CommandLoopVariable, ReplacesEveryOccurrence) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {R"("%1")", R"("/p/a b.jpg")"}, {"%1%1", "/p/a b.jpg/p/a b.jpg"},
      {"%2 %1", "%2 /p/a b.jpg"},     {"100%", "100%"},
      {"%%1", "%/p/a b.jpg"},         {"", ""},
  };
  // Starts stale to show each call replaces the contents of out instead of appending to them.
  std::string out = "stale";
  for (const auto& c : cases) {
    // Every "%1" becomes the path; "%2" and a lone "%" stay, and "%%1" gives "%" then the path, so
    // "%%" is no escape here.
    replace_loop_variable(c.text, '1', "/p/a b.jpg", out);
    EXPECT_EQ(out, c.expected) << c.text;
  }
}

// ---- Whether the loop body is this very program on the photo.

TEST(CommandThisProgram, TakesOnlyAProgramWithThePhotoAsItsOneArgument) {
  const struct {
    // Accepted only when the body splits into exactly two words, the second being exactly "%1"
    // once quotes are removed and the first not containing it; the program word is returned
    // unquoted.
    std::string body;
    std::optional<std::string> program;
  } cases[] = {
      {R"("/usr/bin/shotname" "%1")", "/usr/bin/shotname"},
      {"/usr/bin/shotname %1", "/usr/bin/shotname"},
      {R"("/my photos/bin/shotname" "%1")", "/my photos/bin/shotname"},
      {"shotname \"%1\"", "shotname"},
      {R"("/usr/bin/shotname" "%1" "%1")", std::nullopt},
      {R"("/usr/bin/shotname" "%1" -v)", std::nullopt},
      {R"("/usr/bin/shotname" "x%1")", std::nullopt},
      {R"("/usr/bin/shotname" "%2")", std::nullopt},
      {R"("/usr/bin/shotname")", std::nullopt},
      {R"("/photos/%1/shotname" "%1")", std::nullopt},
  };
  for (const auto& c : cases) {
    const Strings words = split_command_line(c.body, no_lead_bytes());
    const std::optional<std::string_view> program = single_photo_program(words, '1');
    ASSERT_EQ(program.has_value(), c.program.has_value()) << c.body;
    if (program) {
      EXPECT_EQ(*program, *c.program) << c.body;
    }
  }
}

// Files by name, and every name looked at.
class FakeProgramFiles final : public ProgramFileLookup {
 public:
  // Answers only names in the map and records every name asked, in order.
  explicit FakeProgramFiles(std::map<std::string, ProgramFileInfo> files) : files_(std::move(files)) {}

  std::optional<ProgramFileInfo> look_at(const std::string& name) override {
    looked_at.push_back(name);
    const auto file = files_.find(name);
    if (file == files_.end()) return std::nullopt;
    return file->second;
  }

  Strings looked_at;

 private:
  std::map<std::string, ProgramFileInfo> files_;
};

TEST(CommandThisProgram, FindsTheFileExecWouldStartOnce) {
  // The identity pair differs from copy only in its second value and from other_device only in its
  // first, so a match needs both to be equal.
  const FileIdentity own{8, 1234};
  const ProgramFileInfo own_file{own, true};
  const ProgramFileInfo own_not_runnable{own, false};
  const ProgramFileInfo copy{{8, 99}, true};  // the same bytes, another file
  const ProgramFileInfo other_device{{9, 1234}, true};
  const ProgramFileInfo folder{{8, 5}, false};  // a folder, or a file without execute permission
  const struct {
    std::string title;
    std::string name;
    std::optional<std::string> path;
    std::map<std::string, ProgramFileInfo> files;
    // Empty when no file is chosen, as for an empty name or a name found nowhere on the path.
    std::optional<std::string> file;  // the name it is started by
    bool same;                        // that file is this program, and runnable
    Strings looked_at;
    bool passed_over_unrunnable = false;
  } cases[] = {
      {"path to the program",
       "/opt/bin/shotname",
       "/usr/bin",
       {{"/opt/bin/shotname", own_file}},
       "/opt/bin/shotname",
       true,
       {"/opt/bin/shotname"}},
      {"relative path, no search",
       "bin/shotname",
       "/usr/bin",
       {{"bin/shotname", own_file}},
       "bin/shotname",
       true,
       {"bin/shotname"}},
      {"path to a copy",
       "/tmp/shotname",
       std::nullopt,
       {{"/tmp/shotname", copy}},
       "/tmp/shotname",
       false,
       {"/tmp/shotname"}},
      {"same inode on another device",
       "/mnt/shotname",
       std::nullopt,
       {{"/mnt/shotname", other_device}},
       "/mnt/shotname",
       false,
       {"/mnt/shotname"}},
      {"the program, no longer runnable",
       "/opt/shotname",
       std::nullopt,
       {{"/opt/shotname", own_not_runnable}},
       "/opt/shotname",
       false,
       {"/opt/shotname"}},
      {"missing", "/opt/shotname", std::nullopt, {}, "/opt/shotname", false, {"/opt/shotname"}},
      {"empty name", "", "/usr/bin", {{"/usr/bin/", own_file}}, std::nullopt, false, {}},
      {"found on the path",
       "shotname",
       "/a:/b/:/c",
       {{"/b//shotname", own_file}},
       "/b//shotname",
       true,
       {"/a/shotname", "/b//shotname"}},
      {"a copy comes first on the path",
       "shotname",
       "/a:/b",
       {{"/a/shotname", copy}, {"/b/shotname", own_file}},
       "/a/shotname",
       false,
       {"/a/shotname"}},
      {"what cannot run is passed over",
       "shotname",
       "/a:/b",
       {{"/a/shotname", folder}, {"/b/shotname", own_file}},
       "/b/shotname",
       true,
       {"/a/shotname", "/b/shotname"},
       true},
      {"only what cannot run",
       "shotname",
       "/a:/b",
       {{"/b/shotname", folder}},
       std::nullopt,
       false,
       {"/a/shotname", "/b/shotname"},
       true},
      {"empty elements are the current folder",
       "shotname",
       "/a::/b",
       {{"shotname", own_file}},
       "shotname",
       true,
       {"/a/shotname", "shotname"}},
      {"a trailing colon too",
       "shotname",
       "/a:",
       {{"shotname", own_file}},
       "shotname",
       true,
       {"/a/shotname", "shotname"}},
      {"no PATH: the default one",
       "shotname",
       std::nullopt,
       {{"/usr/bin/shotname", own_file}},
       "/usr/bin/shotname",
       true,
       {"/bin/shotname", "/usr/bin/shotname"}},
      {"not on the path", "shotname", "/a", {{"shotname", own_file}}, std::nullopt, false, {"/a/shotname"}},
  };
  // A name with a slash is looked at as given with no search, and an empty name is not looked at
  // at all. A bare name is joined to each PATH element with "/" even when the element already ends
  // in one ("/b//shotname"); an empty element, trailing ones included, means the name alone, and
  // with no PATH the list "/bin" then "/usr/bin" is used. The first runnable file ends the search,
  // even a copy.
  for (const auto& c : cases) {
    FakeProgramFiles files(c.files);
    std::optional<std::string_view> path;
    if (c.path) path = *c.path;
    const ProgramSearch search = find_program_file(c.name, path, files);
    EXPECT_EQ(search.file, c.file) << c.title;
    // True only when the chosen file is runnable and carries this program's identity; a copy,
    // another device or a file that lost its execute permission all give false.
    EXPECT_EQ(search.runnable == own, c.same) << c.title;
    EXPECT_EQ(search.passed_over_unrunnable, c.passed_over_unrunnable) << c.title;
    EXPECT_EQ(files.looked_at, c.looked_at) << c.title;
  }
}

}  // namespace
