/*
 * Parses the one accepted loop command into its root, variable, pattern and body. It matches file
 * names against that pattern and substitutes the variable in each photo's text. It also finds a
 * body's program file the way execvp would, through a ProgramFileLookup, so the walk and the start
 * can be tested with a fake file system.
 */
#include "services/console/loop_command.h"

#include <algorithm>

#include "services/ascii_case.h"

namespace {

// Where execvp searches when the environment holds no PATH.
constexpr std::string_view kDefaultProgramPath = "/bin:/usr/bin";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_slash(char c) { return c == '\\' || c == '/'; }

}  // namespace

// A cursor `at` moves left to right, and any broken rule gives nothing rather than a partial loop.
// For example, "FOR /R pics %f IN (*.jpg) DO view %f" gives root "pics", variable 'f', pattern
// "*.jpg" and body "view %f".
std::optional<ForLoop> parse_for_loop(std::string_view command) {
  std::size_t at = 0;
  auto skip_blanks = [&] {
    while (at < command.size() && is_blank(command[at])) ++at;
  };
  // A keyword in any case; `standalone` asks for a blank (or the end) after it.
  auto keyword = [&](std::string_view word, bool standalone) {
    // substr clamps at the end, so a command shorter than the word compares shorter text and
    // fails.
    if (!equal_ignoring_case(command.substr(at, word.size()), word)) return false;
    const std::size_t after = at + word.size();
    if (standalone && after < command.size() && !is_blank(command[after])) return false;
    at = after;
    return true;
  };

  ForLoop loop;
  skip_blanks();
  if (!keyword("for", true)) return std::nullopt;
  skip_blanks();
  if (!keyword("/r", true)) return std::nullopt;
  skip_blanks();
  // The root is optional: anything after /r that does not start with '%' is taken as the root.
  if (at < command.size() && command[at] != '%') {
    // The root: a text in quotation marks, or one word.
    std::size_t end = at;
    if (command[at] == '"') {
      end = command.find('"', at + 1);
      if (end == std::string_view::npos) return std::nullopt;
      loop.root.assign(command.substr(at + 1, end - at - 1));
      ++end;
    } else {
      while (end < command.size() && !is_blank(command[end])) ++end;
      loop.root.assign(command.substr(at, end - at));
    }
    // An empty quoted root and a word holding a quote are both rejected.
    if (loop.root.empty() || loop.root.find('"') != std::string::npos) return std::nullopt;
    // A closing quote must be followed by a blank or the end, so "a"b is rejected.
    if (end < command.size() && !is_blank(command[end])) return std::nullopt;
    at = end;
    skip_blanks();
  }
  // Three characters are needed: '%', the variable byte and a blank.
  if (command.size() - at < 3 || command[at] != '%') return std::nullopt;
  loop.variable = command[at + 1];
  if (is_blank(loop.variable) || loop.variable == '%' || !is_blank(command[at + 2])) return std::nullopt;
  at += 3;
  skip_blanks();
  // The keyword is not standalone, so "in(" is accepted as well as "in (".
  if (!keyword("in", false)) return std::nullopt;
  skip_blanks();
  if (at >= command.size() || command[at] != '(') return std::nullopt;
  // The first ')' closes the pattern, so a pattern can never hold ')'.
  const std::size_t close = command.find(')', at);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view pattern = command.substr(at + 1, close - at - 1);
  while (!pattern.empty() && is_blank(pattern.front())) pattern.remove_prefix(1);
  while (!pattern.empty() && is_blank(pattern.back())) pattern.remove_suffix(1);
  for (char c : pattern) {
    // This keeps the pattern to one word with no directory part.
    if (is_blank(c) || is_slash(c) || c == '"') return std::nullopt;
  }
  if (pattern.empty()) return std::nullopt;
  loop.pattern.assign(pattern);
  at = close + 1;
  skip_blanks();
  if (!keyword("do", true)) return std::nullopt;
  skip_blanks();
  // Leading blanks were already skipped, so only trailing blanks are trimmed from the body.
  std::string_view body = command.substr(at);
  while (!body.empty() && is_blank(body.back())) body.remove_suffix(1);
  if (body.empty()) return std::nullopt;
  loop.body.assign(body);
  return loop;
}

bool matches_wildcard(std::string_view pattern, std::string_view name) {
  // Greedy match that backs up to the last '*' on a mismatch: each '*' only
  // ever grows, so the work stays within pattern size times name size.
  std::size_t p = 0;
  std::size_t n = 0;
  std::optional<std::size_t> star;
  std::size_t star_name = 0;
  // For example, "a*c" against "abc": 'a' matches, the '*' is recorded at name index 1, then 'c'
  // fails against 'b'. The match backs up with the '*' covering "b", and 'c' matches; the result
  // is true.
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || ascii_upper(pattern[p]) == ascii_upper(name[n]))) {
      ++p;
      ++n;
    } else if (star) {
      p = *star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void replace_loop_variable(std::string_view text, char variable, std::string_view value, std::string& out) {
  out.clear();
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '%' && at + 1 < text.size() && text[at + 1] == variable) {
      out.append(value);
      // This skips the variable byte. The inserted value is never rescanned, so a value holding
      // "%V" stays as it is.
      ++at;
    } else {
      out.push_back(text[at]);
    }
  }
}

bool holds_loop_variable(std::string_view text, char variable) {
  const char marker[] = {'%', variable};
  return text.find(std::string_view(marker, 2)) != std::string_view::npos;
}

std::optional<std::string_view> single_photo_program(std::span<const std::string> words, char variable) {
  const char photo_word[] = {'%', variable};
  // The body must be exactly two words, the second exactly "%V".
  if (words.size() != 2 || words[1] != std::string_view(photo_word, 2)) return std::nullopt;
  // A program word that holds the variable would differ from photo to photo, so it gives nothing.
  if (holds_loop_variable(words[0], variable)) return std::nullopt;
  return words[0];
}

ProgramSearch find_program_file(std::string_view name, std::optional<std::string_view> path, ProgramFileLookup& files) {
  ProgramSearch search;
  if (name.empty()) return search;
  // A name with a slash is not searched. file is set even when nothing is there, so the start
  // reports the system's own error for that name.
  if (name.find('/') != std::string_view::npos) {
    search.file.emplace(name);
    const std::optional<ProgramFileInfo> file = files.look_at(*search.file);
    if (file && file->runnable) search.runnable = file->identity;
    return search;
  }
  // The first runnable file along the path is the one started; what is
  // missing or cannot be run is passed over, as execvp does.
  const std::string_view elements = path.value_or(kDefaultProgramPath);
  std::size_t start = 0;
  for (;;) {
    // When find gives npos, min makes the rest of the text the last element. For example, with
    // "/opt/bin::/usr/bin" and "tool", the candidates are "/opt/bin/tool", then "tool" from the
    // empty element, then "/usr/bin/tool".
    const std::size_t end = std::min(elements.find(':', start), elements.size());
    std::string candidate(elements.substr(start, end - start));
    if (!candidate.empty()) candidate.push_back('/');
    candidate.append(name);
    const std::optional<ProgramFileInfo> file = files.look_at(candidate);
    if (file && file->runnable) {
      search.file = std::move(candidate);
      search.runnable = file->identity;
      return search;
    }
    // A file that exists but cannot be run is noted, so a failed search reports permission denied.
    if (file) search.passed_over_unrunnable = true;
    // After the last element, file stays empty.
    if (end == elements.size()) return search;
    start = end + 1;
  }
}
