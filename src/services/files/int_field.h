// Fixed-width decimal fields into 16-bit integers.
#pragma once

#include <cstdint>
#include <string_view>

// The run-time error numbers of a field that cannot be converted.
inline constexpr std::int32_t kFieldOverflow = 6100;         // too big for the accumulator or for 16 bits
inline constexpr std::int32_t kFieldBadCharacter = 6101;     // a character not allowed where it stands
inline constexpr std::int32_t kFieldSecondRadixMark = 6302;  // a second '#'
inline constexpr std::int32_t kFieldBadRadix = 6303;         // a radix outside 2 to 36
inline constexpr std::int32_t kFieldEndOfFile = 6501;        // a byte 0x1A in the field

struct FieldConversion {
  std::int16_t value = 0;
  std::int32_t error = 0;  // 0, or the run-time error number
};

// Pure conversion: the value, or the error number that ends the run.
// Blanks and tabs are dropped anywhere, CR, LF or a comma ends the field, a
// NUL ends the number; "r#digits" is a number in radix r ("#digits": 16).
FieldConversion convert_int_field(std::string_view field);
// The one-line message of an error number of convert_int_field.
std::string_view int_field_error_message(std::int32_t error);

// Returns the value or ends the run with the run-time error report.
std::int16_t parse_int_field(std::string_view field);
