/*
 * Converts a fixed-width text field into a 16-bit integer, either returning the error number or
 * ending the run with it. convert_int_field filters the field into a kept string. convert_kept
 * reads the sign and the decimal digits, and hands any digits after '#' to convert_radix_digits
 * with the decimal value so far as the radix. The result is then checked against the 16-bit range.
 */
#include "services/files/int_field.h"

#include <limits>
#include <string>

#include "services/process/process.h"

namespace {

constexpr std::int64_t kSignedLimit = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kUnsignedLimit = std::numeric_limits<std::uint32_t>::max();
constexpr char kEndOfFileByte = 0x1A;

struct Number {
  std::int64_t value = 0;
  std::int32_t error = 0;
};

Number failed(std::int32_t error) { return {0, error}; }

// The value of `c` as a digit of radix 36, or 36 when it is none.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 36;
}

// The digits after '#'; `radix_given` is what stood before it.
Number convert_radix_digits(std::string_view digits, std::int64_t radix_given) {
  // "#FF" and "0#FF" both arrive here with 0, so they are read in radix 16 as 255; "1#0" or "37#0"
  // fails.
  const std::int64_t radix = radix_given == 0 ? 16 : radix_given;
  if (radix < 2 || radix > 36) return failed(kFieldBadRadix);
  // Radix 10 keeps the signed 32-bit limit. Any other radix allows all 32 bits, which are then
  // read as signed: "16#FFFFFFFF" gives -1, while "16#FFFF" gives 65535 and fails the 16-bit check
  // later.
  const std::int64_t limit = radix == 10 ? kSignedLimit : kUnsignedLimit;
  std::int64_t accumulator = 0;
  for (char c : digits) {
    // The second '#' is tested before the digit, so it gets its own error number rather than the
    // bad-character one.
    if (c == '#') return failed(kFieldSecondRadixMark);
    const int digit = digit_value(c);
    if (digit >= radix) return failed(kFieldBadCharacter);
    if (accumulator > limit / radix) return failed(kFieldOverflow);
    accumulator = accumulator * radix + digit;
    if (accumulator > limit) return failed(kFieldOverflow);
  }
  // The bits are read as a signed 32-bit number.
  return {static_cast<std::int32_t>(static_cast<std::uint32_t>(accumulator)), 0};
}

// The kept characters up to their first NUL: an optional sign, then decimal
// digits, possibly switching to radix digits at '#'.
Number convert_kept(std::string_view kept) {
  kept = kept.substr(0, kept.find('\0'));
  bool negative = false;
  if (!kept.empty() && (kept.front() == '+' || kept.front() == '-')) {
    negative = kept.front() == '-';
    kept.remove_prefix(1);
  }
  Number number;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const char c = kept[i];
    if (c == '#') {
      number = convert_radix_digits(kept.substr(i + 1), number.value);
      break;
    }
    if (c < '0' || c > '9') return failed(kFieldBadCharacter);
    if (number.value > kSignedLimit / 10) return failed(kFieldOverflow);
    number.value = number.value * 10 + (c - '0');
    if (number.value > kSignedLimit) return failed(kFieldOverflow);
  }
  // A radix number is negated as well: "-2#101" gives -5.
  if (number.error == 0 && negative) number.value = -number.value;
  return number;
}

}  // namespace

FieldConversion convert_int_field(std::string_view field) {
  std::string kept;  // the date-time fields fit its own storage: no allocation
  for (char c : field) {
    if (c == ' ' || c == '\t') continue;
    if (c == '\r' || c == '\n' || c == ',') break;
    // A 0x1A byte fails the whole field wherever it stands before a CR, LF or comma.
    if (c == kEndOfFileByte) return {0, kFieldEndOfFile};
    // Zeros are dropped only while nothing is kept. "0012" keeps "12", "0" keeps nothing and reads
    // as 0, and "-007" keeps its zeros after the sign.
    if (c == '0' && kept.empty()) continue;
    kept.push_back(c);
  }
  const Number number = convert_kept(kept);
  if (number.error != 0) return {0, number.error};
  if (number.value < std::numeric_limits<std::int16_t>::min() ||
      number.value > std::numeric_limits<std::int16_t>::max()) {
    return {0, kFieldOverflow};
  }
  return {static_cast<std::int16_t>(number.value), 0};
}

std::string_view int_field_error_message(std::int32_t error) {
  switch (error) {
    case kFieldOverflow: return "integer overflow: the number does not fit";
    case kFieldBadCharacter: return "invalid character in a numeric field";
    case kFieldSecondRadixMark: return "more than one # in a radix number";
    case kFieldBadRadix: return "radix not in the range 2 to 36";
    case kFieldEndOfFile: return "end of file within a numeric field";
    default: return "numeric field cannot be read";
  }
}

std::int16_t parse_int_field(std::string_view field) {
  const FieldConversion conversion = convert_int_field(field);
  if (conversion.error != 0) {
    stop_with_runtime_error(
        conversion.error, RuntimeErrorKind::read, "internal", int_field_error_message(conversion.error));
  }
  return conversion.value;
}
