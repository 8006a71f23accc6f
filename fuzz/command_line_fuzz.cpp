// The command-line splitter, with and without the lead bytes of a double-byte
// code page. Checked by what the words may hold, against a plain split where
// nothing is quoted or escaped, and by a round trip: words written back as a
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

// Where nothing is quoted or escaped and no byte is a lead byte, the words
// are the runs between blanks and tabs; the program name ends at the first.
void check_plain_split(std::string_view text, const Words& words, const LeadByteTable& lead) {
  if (std::any_of(text.begin(), text.end(),
                  [&](char c) { return c == '"' || c == '\\' || lead[static_cast<unsigned char>(c)]; })) {
    return;
  }
  const std::size_t name_end = std::min(text.find_first_of(" \t"), text.size());
  Words expected{std::string(text.substr(0, name_end))};
  std::string word;
  for (char c : text.substr(std::min(name_end + 1, text.size()))) {
    if (!is_blank(c)) {
      word.push_back(c);
    } else if (!word.empty()) {
      expected.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) expected.push_back(std::move(word));
  FUZZ_CHECK(words == expected);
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
  check_plain_split(text, words, lead);
  check_round_trip(words, lead);
  return 0;
}
