// The decoder of the bytes a terminal sends for keys. Checked by its promises:
// it never takes more bytes than it was given, it waits only while more bytes
// can still come, it decides nothing differently when they do come, and a
// stream of bytes after a pause is always used up.
//
// Input: one byte whose bit 0 says whether the input has paused, then the bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "services/console/key_input.h"
#include "services/console/terminal_keys.h"

namespace {

constexpr unsigned char kEscape = 0x1B;

bool same(const DecodedKey& a, const DecodedKey& b) { return a.length == b.length && a.press == b.press; }

void check_one(std::string_view input, bool input_paused, char next_byte) {
  const DecodedKey decoded = decode_terminal_key(input, input_paused);
  FUZZ_CHECK(decoded.length <= input.size());
  if (decoded.length == 0) {
    // Waiting for the rest of a sequence: nothing is reported, and a pause
    // ends the wait.
    FUZZ_CHECK(!decoded.press);
    FUZZ_CHECK(input.empty() || !input_paused);
    return;
  }
  // A decision made needs no more bytes: more of them, or a pause, leave it as it is.
  if (!input_paused) {
    FUZZ_CHECK(same(decoded, decode_terminal_key(std::string(input) + next_byte, false)));
    FUZZ_CHECK(same(decoded, decode_terminal_key(input, true)));
  }
  const auto first = static_cast<unsigned char>(input[0]);
  if (first != kEscape) {
    // A byte that opens no sequence is one key, its own character (NUL: Ctrl+@);
    // a UTF-8 character takes the continuation bytes its first byte announces.
    FUZZ_CHECK(decoded.press);
    FUZZ_CHECK(decoded.press->character == first);
    const std::size_t announced = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    std::size_t length = 1;
    while (length < announced && length < input.size() && (static_cast<unsigned char>(input[length]) & 0xC0) == 0x80) {
      ++length;
    }
    FUZZ_CHECK(decoded.length == length);
  } else if (input.size() == 2 && input_paused) {
    // Escape and one more byte, then nothing: Alt with the key of that byte,
    // or Escape alone with the byte left for the next key.
    FUZZ_CHECK(decoded.press && decoded.press->character == 0
                   ? decoded.length == 2 && decoded.press->key.alt
                   : decoded.length == 1 && decoded.press && decoded.press->character == kEscape);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool input_paused = (data[0] & 1) != 0;
  const std::string_view input = fuzz::as_text(data + 1, size - 1);
  const char next_byte = static_cast<char>(data[0] >> 1);
  check_one(input, input_paused, next_byte);

  // The bytes as a stream: key after key; once the input pauses, every byte is used up.
  std::string_view rest = input;
  while (!rest.empty()) {
    check_one(rest, false, next_byte);
    DecodedKey decoded = decode_terminal_key(rest, false);
    if (decoded.length == 0) decoded = decode_terminal_key(rest, true);
    FUZZ_CHECK(decoded.length > 0 && decoded.length <= rest.size());
    rest.remove_prefix(decoded.length);
  }
  return 0;
}
