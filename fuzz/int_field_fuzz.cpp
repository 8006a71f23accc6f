// The conversion of a fixed-width decimal field, on its own. Checked by what
// must not change the result (blanks, the bytes after an end of the field, a
// leading zero), by where the end-of-file error can come from, and against
// the standard library's number reading for the fields of plain form.
//
// Input: the field, any width.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz_check.h"
#include "services/files/int_field.h"

namespace {

bool same(const FieldConversion& a, const FieldConversion& b) { return a.value == b.value && a.error == b.error; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The field without its blanks and tabs, up to its first CR, LF or comma.
std::string plain_bytes(std::string_view field) {
  std::string kept;
  for (char c : field) {
    if (c == '\r' || c == '\n' || c == ',') break;
    if (c != ' ' && c != '\t') kept.push_back(c);
  }
  return kept;
}

FieldConversion in_16_bits(std::int64_t value) {
  if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max()) {
    return {0, kFieldOverflow};
  }
  return {static_cast<std::int16_t>(value), 0};
}

// Reads all of `digits` in `radix` into T by std::from_chars: no digits is 0,
// a stop before the end is a bad character, too big is an overflow.
template <typename T>
std::optional<FieldConversion> read_digits(std::string_view digits, int radix, T& value) {
  value = 0;
  if (digits.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, radix);
  if (error == std::errc::result_out_of_range) return FieldConversion{0, kFieldOverflow};
  if (error != std::errc() || end != digits.data() + digits.size()) return FieldConversion{0, kFieldBadCharacter};
  return std::nullopt;
}

// The result for a field of plain form: after the blanks, the leading zeros
// and the end of the field are gone, an optional sign and decimal digits, or
// decimal digits (none: radix 16), '#' and letters and digits. Nothing for
// other fields.
std::optional<FieldConversion> reference(std::string_view field) {
  std::string text = plain_bytes(field);
  text.erase(0, text.find_first_not_of('0'));
  std::string_view rest = text;
  const bool negative = !rest.empty() && rest.front() == '-';
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);

  const std::size_t mark = rest.find('#');
  const std::string_view decimal = rest.substr(0, mark);
  const std::string_view digits = mark == std::string_view::npos ? std::string_view() : rest.substr(mark + 1);
  const auto alphanumeric = [](char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); };
  if (!std::all_of(decimal.begin(), decimal.end(), is_digit) ||
      !std::all_of(digits.begin(), digits.end(), alphanumeric)) {
    return std::nullopt;
  }

  std::int32_t number = 0;
  if (auto failed = read_digits(decimal, 10, number)) return failed;
  std::int64_t value = number;
  if (mark != std::string_view::npos) {
    const int radix = number == 0 ? 16 : number;
    if (radix < 2 || radix > 36) return FieldConversion{0, kFieldBadRadix};
    if (radix == 10) {
      if (auto failed = read_digits(digits, radix, number)) return failed;
      value = number;
    } else {
      std::uint32_t bits = 0;
      if (auto failed = read_digits(digits, radix, bits)) return failed;
      value = static_cast<std::int32_t>(bits);
    }
  }
  return in_16_bits(negative ? -value : value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view field = fuzz::as_text(data, size);
  const FieldConversion result = convert_int_field(field);

  switch (result.error) {
    case 0: break;
    case kFieldOverflow:
    case kFieldBadCharacter:
    case kFieldSecondRadixMark:
    case kFieldBadRadix:
    case kFieldEndOfFile: FUZZ_CHECK(result.value == 0); break;
    default: FUZZ_CHECK(result.error == 0 && "an error number outside the known ones");
  }
  // 0x1A is an error wherever it stands before the end of the field, and only there.
  const std::string plain = plain_bytes(field);
  FUZZ_CHECK((result.error == kFieldEndOfFile) == (plain.find('\x1A') != std::string::npos));

  // Blanks and tabs count nowhere, nor does what follows the end of the field
  // or a zero in front.
  FUZZ_CHECK(same(result, convert_int_field(plain)));
  FUZZ_CHECK(same(result, convert_int_field(" 0\t" + std::string(field))));
  // A NUL ends the number (0x1A after it still counts).
  if (result.error != kFieldEndOfFile) FUZZ_CHECK(same(result, convert_int_field(fuzz::up_to_nul(plain))));
  const std::size_t end = field.find_first_of("\r\n,");
  if (end != std::string_view::npos) FUZZ_CHECK(same(result, convert_int_field(field.substr(0, end))));

  if (const std::optional<FieldConversion> expected = reference(field)) FUZZ_CHECK(same(result, *expected));
  return 0;
}
