/*
 * Turns the command line into the word list kept in ArgumentsState and hands words out
 * blank-padded. On Windows, split_command_line cuts the single command-line text into words. A
 * memory failure at start-up ends the process with code 255, and an empty list still gets an empty
 * program name.
 */
#include "services/console/arguments.h"

#include <algorithm>
#include <limits>
#include <new>

#include "services/console/arguments_platform.h"
#include "services/process/process.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> split_command_line(std::string_view text, const LeadByteTable& lead) {
  std::vector<std::string> result;
  std::size_t at = 0;
  const std::size_t end = text.size();
  // Marks bytes that open a two-byte character, so their trail byte is never read as a quote,
  // blank or backslash.
  auto is_lead = [&](std::size_t i) { return lead[static_cast<unsigned char>(text[i])]; };
  // Takes the byte at `at` (with its trail byte when it opens a two-byte character).
  auto take_character = [&](std::string& word) {
    word.push_back(text[at]);
    if (is_lead(at) && at + 1 < end) word.push_back(text[++at]);
    ++at;
  };

  // Word 0: the program name.
  std::string program;
  // The program name has no escapes. A quoted name runs to the next quote: `"C:\a b\x.exe" p`
  // gives `C:\a b\x.exe`.
  if (at < end && text[at] == '"') {
    ++at;
    while (at < end && text[at] != '"') take_character(program);
    if (at < end) ++at;  // the closing quote
  } else {
    while (at < end && !is_blank(text[at])) take_character(program);
    // Only one blank is consumed here; the loop below skips the rest.
    if (at < end) ++at;  // the blank or tab that ends it
  }
  result.push_back(std::move(program));

  // Words 1 onward.
  for (;;) {
    while (at < end && is_blank(text[at])) ++at;
    // Trailing blanks add no word, but `""` adds an empty one.
    if (at >= end) break;
    std::string word;
    bool quoted = false;
    for (;;) {
      std::size_t backslashes = 0;
      while (at < end && text[at] == '\\') ++backslashes, ++at;
      if (at < end && text[at] == '"') {
        // Before a quote, each pair of backslashes gives one backslash. An odd count ends with a
        // literal quote: `a\\\"b` gives `a\"b`.
        word.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          word.push_back('"');
          ++at;
        } else if (quoted && at + 1 < end && text[at + 1] == '"') {
          word.push_back('"');
          at += 2;
          quoted = false;
        } else {
          ++at;
          quoted = !quoted;
        }
        continue;
      }
      // Backslashes not followed by a quote stay as they are: `a\b` stays `a\b`.
      word.append(backslashes, '\\');
      // An unclosed quote runs the word to the end of the text.
      if (at >= end || (!quoted && is_blank(text[at]))) break;
      take_character(word);
    }
    result.push_back(std::move(word));
  }
  return result;
}

ArgumentsState collect_arguments(int argc, char** argv) {
  try {
    ArgumentsState arguments{system_argument_words(argc, argv)};
    // With argc 0, word 0 still exists, so argument_count is at least 1.
    if (arguments.words.empty()) arguments.words.emplace_back();
    return arguments;
  } catch (const std::bad_alloc&) {
    write_standard_handle(StandardHandle::error, "\r\nruntime error R6008\r\n- not enough space for arguments\r\n");
    exit_during_start_up(255);
  }
}

std::int32_t argument_count(const ArgumentsState& arguments) {
  return static_cast<std::int32_t>(arguments.words.size());
}

void get_argument(const ArgumentsState& arguments, std::int16_t n, std::span<char> buffer, std::int16_t* length) {
  const std::vector<std::string>& words = arguments.words;
  if (n < 0 || static_cast<std::size_t>(n) >= words.size()) {
    if (length != nullptr) *length = -1;
    return;
  }
  const std::string& word = words[static_cast<std::size_t>(n)];
  // A word longer than the buffer is cut, but length still reports its full size, so path_fits can
  // tell.
  const std::size_t copied = std::min(word.size(), buffer.size());
  std::copy_n(word.data(), copied, buffer.data());
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(copied), buffer.end(), ' ');
  if (length != nullptr) {
    *length = static_cast<std::int16_t>(std::min<std::size_t>(word.size(), std::numeric_limits<std::int16_t>::max()));
  }
}
