// The command-line splitter, with and without the lead bytes of a double-byte
// code page. Checked by what the words may hold, against a reference splitter
// written in another form, and by a round trip: words written back as a
// command line with the usual quoting come out of the splitter unchanged.
//
// Input: one byte of flags (bit 0: the lead bytes of code page 936; bit 1:
// the words for the round trip come from the rest of the input cut at NUL
// bytes, the first being the program name, instead of from its split), then
// the text.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "services/console/arguments.h"

namespace {

using Words = std::vector<std::string>;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A word's characters: a lead byte and the byte after it make one.
std::vector<std::string_view> characters(std::string_view word, const LeadByteTable& lead) {
  std::vector<std::string_view> result;
  for (std::size_t at = 0; at < word.size();) {
    const std::size_t length = lead[static_cast<unsigned char>(word[at])] && at + 1 < word.size() ? 2 : 1;
    result.push_back(word.substr(at, length));
    at += length;
  }
  return result;
}

// A word as it must be written to come back unchanged: in quotes, a quote in
// it escaped, the backslashes before a quote (its own or the closing one)
// doubled. A lead byte at the very end would swallow the closing quote: it is
// dropped from the word.
std::string quoted(std::string& word, const LeadByteTable& lead) {
  std::vector<std::string_view> units = characters(word, lead);
  if (!units.empty() && units.back().size() == 1 && lead[static_cast<unsigned char>(units.back()[0])]) {
    word.pop_back();
    units.pop_back();
  }
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (std::string_view unit : units) {
    if (unit == "\\") {
      ++backslashes;
      continue;
    }
    if (unit == "\"") {
      out.append(2 * backslashes + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.append(unit);
  }
  out.append(2 * backslashes, '\\');
  return out + '"';
}

// The program name in quotes, when it can be written so: no quote of its own
// and no lead byte at its end. Else a plain name takes its place.
std::string quoted_program(std::string& word, const LeadByteTable& lead) {
  const std::vector<std::string_view> units = characters(word, lead);
  const bool writable = std::none_of(units.begin(), units.end(), [&](std::string_view unit) {
    return unit == "\"" || (unit.size() == 1 && lead[static_cast<unsigned char>(unit[0])]);
  });
  if (!writable) word = "prog";
  return '"' + word + '"';
}

void check_round_trip(Words words, const LeadByteTable& lead) {
  std::string line = quoted_program(words[0], lead);
  for (std::size_t i = 1; i < words.size(); ++i) line += ' ' + quoted(words[i], lead);
  FUZZ_CHECK(split_command_line(line, lead) == words);
}

// The rules in the form a C runtime of old wrote them: one pass, a count of
// backslashes, a flag for quotes and a flag for whether the byte is copied.
Words reference_split(std::string_view text, const LeadByteTable& lead) {
  const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
  const auto takes_two = [&](std::size_t i) {
    return lead[static_cast<unsigned char>(text[i])] && i + 1 < text.size();
  };
  std::size_t p = 0;
  Words words(1);
  const bool quoted_name = at(0) == '"';
  for (p = quoted_name ? 1 : 0; p < text.size() && (quoted_name ? text[p] != '"' : !is_blank(text[p])); ++p) {
    if (takes_two(p)) words[0] += text[p++];
    words[0] += text[p];
  }
  if (p < text.size()) ++p;  // the closing quote, or the blank after the name

  bool in_quotes = false;
  for (;;) {
    while (p < text.size() && is_blank(text[p])) ++p;
    if (p >= text.size()) return words;
    std::string word;
    for (;;) {
      bool copy = true;
      std::size_t backslashes = 0;
      for (; at(p) == '\\'; ++p) ++backslashes;
      if (at(p) == '"') {
        if (backslashes % 2 == 0) {
          if (in_quotes && at(p + 1) == '"') {
            ++p;  // "" within quotes: one quote, and the quotes end
          } else {
            copy = false;
          }
          in_quotes = !in_quotes;
        }
        backslashes /= 2;
      }
      word.append(backslashes, '\\');
      if (p >= text.size() || (!in_quotes && is_blank(text[p]))) break;
      if (copy) {
        if (takes_two(p)) word += text[p++];
        word += text[p];
      }
      ++p;
    }
    words.push_back(std::move(word));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const LeadByteTable lead = (data[0] & 1) != 0 ? gbk_lead_bytes() : no_lead_bytes();
  const bool words_given = (data[0] & 2) != 0;
  const std::string_view input = fuzz::as_text(data + 1, size - 1);

  if (words_given) {
    Words words;
    for (std::string_view piece : fuzz::split_at(input, '\0')) words.emplace_back(piece);
    check_round_trip(std::move(words), lead);
    return 0;
  }

  const std::string_view text = fuzz::up_to_nul(input);
  const Words words = split_command_line(text, lead);
  FUZZ_CHECK(!words.empty());
  // Each byte of a word stands for a byte of its own in the text.
  std::array<std::size_t, 256> unused{};
  for (char c : text) ++unused[static_cast<unsigned char>(c)];
  for (const std::string& word : words) {
    for (char c : word) FUZZ_CHECK(unused[static_cast<unsigned char>(c)]-- > 0);
  }
  FUZZ_CHECK(words == reference_split(text, lead));
  check_round_trip(words, lead);
  return 0;
}
