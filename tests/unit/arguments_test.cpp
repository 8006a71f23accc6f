#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <string>
#include <vector>

#include "services/console/arguments.h"

namespace {

using Words = std::vector<std::string>;

struct SplitCase {
  std::string line;
  Words words;
};

class SplitCommandLine : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLine, GivesTheWordsOfTheRuntimeRules) {
  EXPECT_EQ(split_command_line(GetParam().line, no_lead_bytes()), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLine,
    ::testing::Values(
        SplitCase{"prog", {"prog"}}, SplitCase{R"("C:\My Photos\prog.exe")", {R"(C:\My Photos\prog.exe)"}},
        SplitCase{"prog a b", {"prog", "a", "b"}}, SplitCase{"prog  a\tb ", {"prog", "a", "b"}},
        SplitCase{R"(prog "a b" c)", {"prog", "a b", "c"}}, SplitCase{R"(prog a\\b)", {"prog", R"(a\\b)"}},
        SplitCase{R"(prog "a\"b")", {"prog", R"(a"b)"}}, SplitCase{R"(prog a\\"b c")", {"prog", R"(a\b c)"}},
        SplitCase{R"(prog a\\\"b)", {"prog", R"(a\"b)"}}, SplitCase{R"(prog "a""b c")", {"prog", R"(a"b)", "c"}},
        SplitCase{R"(prog a"b c"d)", {"prog", "ab cd"}}, SplitCase{R"(prog "")", {"prog", ""}},
        SplitCase{R"(prog "abc)", {"prog", "abc"}}, SplitCase{R"(prog "C:\Photos\")", {"prog", R"(C:\Photos")"}},
        SplitCase{R"("prog"x y)", {"prog", "x", "y"}}, SplitCase{R"(pro"g a)", {R"(pro"g)", "a"}},
        SplitCase{" prog a", {"", "prog", "a"}}, SplitCase{"", {""}}));

TEST(SplitCommandLineGbk, TrailByteBackslashNeverEscapesAQuote) {
  // 0x95 0x5C is one GBK character whose second byte looks like a backslash.
  const std::string line = "prog \"\x95\\\" x";
  EXPECT_EQ(split_command_line(line, gbk_lead_bytes()), (Words{"prog", "\x95\\", "x"}));
  // Without the code page's lead bytes the same quote would be literal.
  EXPECT_EQ(split_command_line(line, no_lead_bytes()), (Words{"prog", "\x95\" x"}));
}

// The bytes that open a two-byte character in the system's ANSI code page,
// as that code page defines them. CMakeLists.txt runs this under Wine in the
// code pages of China (936) and Japan (932), whose second range of lead
// bytes leaves the bytes between the two single.
TEST(AnsiLeadBytes, AreThoseOfTheSystemsCodePage) {
  LeadByteTable expected{};
#ifdef _WIN32
  const UINT code_page = ::GetACP();
  if (code_page == 936) {
    for (int b = 0x81; b <= 0xFE; ++b) expected[static_cast<std::size_t>(b)] = true;
  } else if (code_page == 932) {
    for (int b = 0x81; b <= 0x9F; ++b) expected[static_cast<std::size_t>(b)] = true;
    for (int b = 0xE0; b <= 0xFC; ++b) expected[static_cast<std::size_t>(b)] = true;
  } else if (code_page != 1252 && code_page != 437 && code_page != 850) {
    GTEST_SKIP() << "code page " << code_page;
  }
#endif
  EXPECT_EQ(ansi_lead_bytes(), expected);
}

TEST(GetArgument, CopiesPadsAndReportsTheFullLength) {
  const ArgumentsState arguments{{"prog", std::string(600, 'x'), ""}};
  ASSERT_EQ(argument_count(arguments), 3);

  std::string buffer(500, '?');
  std::int16_t length = 0;
  get_argument(arguments, 1, buffer, &length);
  EXPECT_EQ(length, 600);
  EXPECT_EQ(buffer, std::string(500, 'x'));

  get_argument(arguments, 2, buffer, &length);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(buffer, std::string(500, ' '));

  std::string empty;
  get_argument(arguments, 0, empty, &length);
  EXPECT_EQ(length, 4);
}

TEST(GetArgument, OutOfRangeLeavesTheBufferAlone) {
  const ArgumentsState arguments{{"prog"}};
  std::string buffer = "untouched";
  for (std::int16_t n : {std::int16_t{-1}, std::int16_t{1}}) {
    std::int16_t length = 0;
    get_argument(arguments, n, buffer, &length);
    EXPECT_EQ(length, -1);
    EXPECT_EQ(buffer, "untouched");
  }
}

}  // namespace
