/*
 * Table-driven tests for convert_int_field, which turns a text field into a 16-bit value or an
 * error number, plus its table of error messages and parse_int_field, which ends the process on a
 * bad field. Each case is built by yields or fails and checked by one parameterised test; PrintTo
 * makes failing fields readable by escaping unprintable bytes.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "services/files/int_field.h"

namespace {

struct FieldCase {
  std::string field;
  std::int16_t value;
  std::int32_t error;
};

// Found by gtest through argument-dependent lookup to print parameters; bytes outside printable
// ASCII appear as \x and their hex value, and the stream goes back to decimal after each.
void PrintTo(const FieldCase& c, std::ostream* out) {
  *out << '"';
  for (unsigned char ch : c.field) {
    if (ch >= 0x20 && ch < 0x7F) {
      *out << ch;
    } else {
      *out << "\\x" << std::hex << static_cast<int>(ch) << std::dec;
    }
  }
  *out << '"';
}

// yields expects error 0; fails leaves value at 0, which is never compared.
FieldCase yields(std::string field, std::int16_t value) { return {std::move(field), value, 0}; }
FieldCase fails(std::string field, std::int32_t error) { return {std::move(field), 0, error}; }

class ConvertIntField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(ConvertIntField, GivesTheValueOrTheErrorNumber) {
  const FieldConversion result = convert_int_field(GetParam().field);
  EXPECT_EQ(result.error, GetParam().error);
  // The value matters only when the conversion succeeded.
  if (GetParam().error == 0) {
    EXPECT_EQ(result.value, GetParam().value);
  }
}

using namespace std::string_literals;

// Blanks and tabs anywhere are skipped ("20 1" gives 201); an all-blank field or a lone sign gives
// 0; a sign may follow leading zeros ("00-5" gives -5); the range is -32768 through 32767.
INSTANTIATE_TEST_SUITE_P(
    Decimal, ConvertIntField,
    ::testing::Values(yields("2012", 2012), yields(" 201", 201), yields("20 1", 201), yields("0005", 5),
                      yields("0000", 0), yields("    ", 0), yields("\t12\t", 12), yields("-012", -12),
                      yields("00-5", -5), yields("  -5", -5), yields("+7  ", 7), yields("05", 5), yields(" 5", 5),
                      yields("5 ", 5), yields("-0", 0), yields("- ", 0), yields("+", 0), yields("-", 0),
                      yields("9999", 9999), yields("-999", -999), yields("32767", 32767), yields("-32768", -32768)));

// A comma, CR, LF or NUL ends the number; "1\r\x1A" gives 1, so the 0x1A after that end is never
// looked at.
INSTANTIATE_TEST_SUITE_P(
    FieldEnds, ConvertIntField,
    ::testing::Values(yields("5,", 5), yields("1\r23", 1), yields("1\n23", 1), yields(",123", 0), yields("12,x", 12),
                      yields("1\r\x1A", 1),                         // nothing after the end is examined
                      yields("5\0x1"s, 5), yields("\0\0\0\0"s, 0),  // a NUL ends the number
                      yields("\0-:"s, 0)));

// "r#digits" reads digits in radix 2 through 36, where an empty or zero radix means 16 ("0#10"
// gives 16) and letters in either case count from 10, so "36#z" gives 35; "#8000" is 32768, one
// past the top.
INSTANTIATE_TEST_SUITE_P(
    Radix, ConvertIntField,
    ::testing::Values(
        yields("2#11", 3), yields("#FF ", 255), yields("#ff", 255), yields("0#10", 16), yields("8#17", 15),
        yields("36#z", 35), yields("36#Z", 35), yields("10#99", 99), yields("-#10", -16), yields("#", 0),
        yields("2#", 0), yields("#7FFF", 32767), fails("1#1", kFieldBadRadix), fails("37#1", kFieldBadRadix),
        fails("1#", kFieldBadRadix), fails("2#2", kFieldBadCharacter), fails("#G", kFieldBadCharacter),
        fails("#-1", kFieldBadCharacter), fails("2#1#1", kFieldSecondRadixMark), fails("##", kFieldSecondRadixMark),
        fails("#8000", kFieldOverflow),
        // The bits of the accumulator read as a signed number: -1, then the sign.
        yields("#FFFFFFFF", -1), yields("-#FFFFFFFF", 1), fails("#100000000", kFieldOverflow),
        fails("10#2147483648", kFieldOverflow)));

// A sign after a digit or a second sign, a dot, a letter or any byte of 0x80 or above is a bad
// character; a 0x1A before the number's end gives kFieldEndOfFile ahead of any other check, and
// decimal values beyond 16 bits overflow.
INSTANTIATE_TEST_SUITE_P(
    Errors, ConvertIntField,
    ::testing::Values(
        fails("1-2 ", kFieldBadCharacter), fails("20.1", kFieldBadCharacter), fails("2O12", kFieldBadCharacter),
        fails("12:3", kFieldBadCharacter), fails("1/2", kFieldBadCharacter), fails("--1", kFieldBadCharacter),
        fails("+-1", kFieldBadCharacter), fails("x", kFieldBadCharacter), fails("1\x80", kFieldBadCharacter),
        fails("\xFF", kFieldBadCharacter), fails("\x1A", kFieldEndOfFile), fails("12\x1A", kFieldEndOfFile),
        fails("\0\x1A"s, kFieldEndOfFile),  // the byte counts even after a NUL
        fails("x\x1A", kFieldEndOfFile),    // before any conversion
        fails("32768", kFieldOverflow), fails("-32769", kFieldOverflow), fails("2147483647", kFieldOverflow),
        fails("2147483648", kFieldOverflow), fails("99999999999", kFieldOverflow)));

// Each of the five error numbers must map to a non-empty, single-line message, and no two may
// share one, as the set's size shows.
TEST(IntFieldErrorMessage, EveryErrorNumberHasItsOwnLine) {
  const std::int32_t numbers[] = {
      kFieldOverflow, kFieldBadCharacter, kFieldSecondRadixMark, kFieldBadRadix, kFieldEndOfFile};
  std::set<std::string_view> seen;
  for (std::int32_t number : numbers) {
    const std::string_view message = int_field_error_message(number);
    EXPECT_FALSE(message.empty()) << number;
    EXPECT_EQ(message.find_first_of("\r\n"), std::string_view::npos) << number;
    seen.insert(message);
  }
  EXPECT_EQ(seen.size(), std::size(numbers));
}

TEST(ParseIntField, ReturnsTheValueOfAGoodField) {
  EXPECT_EQ(parse_int_field("2012"), 2012);
  EXPECT_EQ(parse_int_field(" 7"), 7);
}

// A bad field ends the process with exit code 1 and a report whose pattern depends on the error.
TEST(ParseIntFieldDeathTest, ABadFieldEndsTheRunWithTheReadErrorReport) {
  EXPECT_EXIT(parse_int_field("1-2 "), ::testing::ExitedWithCode(1), "run-time error F6101: READ\\(internal\\)");
  EXPECT_EXIT(parse_int_field("\x1A"), ::testing::ExitedWithCode(1), "F6501: READ\\(internal\\)");
}

}  // namespace
