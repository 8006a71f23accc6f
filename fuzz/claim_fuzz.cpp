// What a run reads from a file it did not write: the text of a claim (any
// small file under a photo's name), the start time in a /proc stat text, and
// the names it tells apart. Checked by round trips and by plain references.
//
// Input: any bytes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "services/files/rename_posix.h"

namespace {

bool upper_or_stem_digit(char c) { return (c >= '(' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The last part of a path, by the plain reading.
std::string_view name_of(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);

  // A claim is exactly the text it is written with, and a claim's owner
  // writes exactly that text again.
  if (const auto owner = parse_claim(text)) {
    FUZZ_CHECK(claim_text(*owner) == text);
    FUZZ_CHECK(owner->pid >= 1 && !owner->boot.empty());
    FUZZ_CHECK(text.starts_with(kClaimFirstLine));
  }

  // A process's start time is a whole decimal field after the last ')'; a
  // process that has ended has none.
  if (const auto seen = process_in_stat(text)) {
    FUZZ_CHECK(text.rfind(')') != std::string_view::npos);
    FUZZ_CHECK(seen->state != ProcessState::unknown);
    if (seen->state == ProcessState::running) {
      FUZZ_CHECK(text.find(std::to_string(seen->start), text.rfind(')')) != std::string_view::npos);
    }
  }

  // Names: an eight-letter name is twelve bytes ending in .JPG (any case); a
  // transient name is never one, and the transient name made for any 64 bits
  // is one, beside the path it was made for.
  const std::string_view name = name_of(text);
  if (is_stem_name(text)) {
    FUZZ_CHECK(name.size() == 12 && std::all_of(name.begin(), name.begin() + 8, upper_or_stem_digit));
  }
  FUZZ_CHECK(!(is_stem_name(text) && is_transient_name(text)));
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(size, 8); ++i) bits = bits << 8 | data[i];
  const std::string made = transient_name_beside(text, bits);
  FUZZ_CHECK(is_transient_name(made));
  FUZZ_CHECK(made.starts_with(text.substr(0, text.size() - name.size())));
  return 0;
}
