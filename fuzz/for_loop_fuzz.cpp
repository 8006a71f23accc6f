// The built-in runner's loop: the parser of the "for /r" command, the
// wildcard match of file names and the replacement of the loop variable.
// The parser is checked by a round trip, the match against a plain recursive
// matcher, the replacement against a plain search and replace.
//
// Input: lines (LF) of: the command, a pattern, a file name, a text, and the
// variable's letter followed by its value. Lines not given are empty.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "services/ascii_case.h"
#include "services/console/loop_command.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// '*' any run of bytes, '?' any one byte, letters in either case; each pair
// of positions is worked out once.
class ReferenceMatcher {
 public:
  ReferenceMatcher(std::string_view pattern, std::string_view name)
      : pattern_(pattern), name_(name), known_((pattern.size() + 1) * (name.size() + 1), kUnknown) {}

  bool matches(std::size_t p = 0, std::size_t n = 0) {
    signed char& known = known_[p * (name_.size() + 1) + n];
    if (known == kUnknown) known = compute(p, n) ? 1 : 0;
    return known == 1;
  }

 private:
  static constexpr signed char kUnknown = -1;

  bool compute(std::size_t p, std::size_t n) {
    if (p == pattern_.size()) return n == name_.size();
    if (pattern_[p] == '*') return matches(p + 1, n) || (n < name_.size() && matches(p, n + 1));
    if (n == name_.size()) return false;
    const bool one = pattern_[p] == '?' || ascii_upper(pattern_[p]) == ascii_upper(name_[n]);
    return one && matches(p + 1, n + 1);
  }

  std::string_view pattern_;
  std::string_view name_;
  std::vector<signed char> known_;
};

std::string naive_replace(std::string_view text, char variable, std::string_view value) {
  const std::string target{'%', variable};
  std::string out;
  std::size_t from = 0;
  for (std::size_t found; (found = text.find(target, from)) != std::string_view::npos; from = found + 2) {
    out.append(text.substr(from, found - from)).append(value);
  }
  return out.append(text.substr(from));
}

// Longer texts would only make the reference slow; file names are short.
constexpr std::size_t kMatchLimit = 256;

void check_match(std::string_view pattern, std::string_view name) {
  if (pattern.size() > kMatchLimit || name.size() > kMatchLimit) return;
  FUZZ_CHECK(matches_wildcard(pattern, name) == ReferenceMatcher(pattern, name).matches());
}

void check_replace(std::string_view text, char variable, std::string_view value) {
  std::string out = "left over";
  replace_loop_variable(text, variable, value, out);
  FUZZ_CHECK(out == naive_replace(text, variable, value));
}

bool same(const ForLoop& a, const ForLoop& b) {
  return a.root == b.root && a.variable == b.variable && a.pattern == b.pattern && a.body == b.body;
}

void check_loop(const ForLoop& loop, std::string_view command) {
  FUZZ_CHECK(!is_blank(loop.variable) && loop.variable != '%');
  FUZZ_CHECK(!loop.pattern.empty() && loop.pattern.find_first_of(" \t/\\\")") == std::string::npos);
  FUZZ_CHECK(!loop.body.empty() && !is_blank(loop.body.front()) && !is_blank(loop.body.back()));
  FUZZ_CHECK(command.find(loop.pattern) != std::string_view::npos);
  FUZZ_CHECK(command.find(loop.body) != std::string_view::npos);
  FUZZ_CHECK(loop.root.find('"') == std::string::npos && command.find(loop.root) != std::string_view::npos);
  // Written back in its plain form, and in a form with other blanks and
  // cases, the loop reads the same.
  const std::string root = loop.root.empty() ? "" : "\"" + loop.root + "\" ";
  const std::string plain =
      std::string("for /r ") + root + "%" + loop.variable + " in (" + loop.pattern + ") do " + loop.body;
  const std::string loose = std::string(" \tFoR\t/R  ") + root + "\t%" + loop.variable + "\tIn( " + loop.pattern +
                            "\t)dO\t" + loop.body + " \t";
  for (const std::string& written : {plain, loose}) {
    const std::optional<ForLoop> again = parse_for_loop(written);
    FUZZ_CHECK(again && same(*again, loop));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> lines = fuzz::split_at(fuzz::as_text(data, size), '\n');
  lines.resize(std::max<std::size_t>(lines.size(), 5));
  const std::string_view command = lines[0];
  const std::string_view pattern = lines[1];
  const std::string_view name = lines[2];
  const std::string_view text = lines[3];
  const char variable = lines[4].empty() ? 'V' : lines[4][0];
  const std::string_view value = lines[4].empty() ? lines[4] : lines[4].substr(1);

  check_match(pattern, name);
  check_replace(text, variable, value);

  // The loop as the runner uses it: its pattern on the name, its body with the name in it.
  if (const std::optional<ForLoop> loop = parse_for_loop(command)) {
    check_loop(*loop, command);
    check_match(loop->pattern, name);
    check_replace(loop->body, loop->variable, name);
  }
  return 0;
}
