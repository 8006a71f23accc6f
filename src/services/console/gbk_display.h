// The program's GBK texts on a console that shows another character set:
// the conversion to UTF-8 from a table of the characters the texts use, the
// locale names of UTF-8, and two-byte characters kept whole across the
// record writer's pieces.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "services/process/lead_bytes.h"
#include "services/process/process.h"

// GBK text as UTF-8, from a table of the characters that this program's own
// texts use, so that the common UTF-8 terminal needs no converter loaded.
// ASCII bytes stay as they are. Nothing when the text holds a character the
// table lacks, or a lead byte without its second byte.
std::optional<std::string> program_text_as_utf8(std::string_view gbk);

// True for a locale name ("zh_CN.UTF-8", "C.utf8", "en_US.UTF-8@euro") whose
// character set is UTF-8.
bool names_utf8_locale(std::string_view locale);

// Keeps two-byte GBK characters whole for a console that shows them
// converted, although the record writer may cut a text between the two
// bytes of a character (79-byte records) and writes every piece separately.
class GbkJoiner {
 public:
  // The bytes of `piece` to convert now. A lead byte at the end of the piece
  // waits for the next piece; it is joined with that piece's first byte when
  // that is a second byte, passed over a piece made only of line-end bytes
  // (the character then starts the next line whole), and shown as '?'
  // otherwise.
  std::string take(std::string_view piece);

 private:
  int held_ = -1;
};

// The outcome a converted write reports to the record writer: the whole
// piece when all `converted` bytes went out, otherwise what the conversion's
// own write gave, never more than the piece less one byte.
WriteOutcome outcome_for_piece(std::size_t piece_size, std::size_t converted_size, const WriteOutcome& converted);
