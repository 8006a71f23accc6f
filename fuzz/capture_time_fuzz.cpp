// The capture time of a photo header, as single-file mode finds it: the
// locator, the conversion of the six fields and the packing, each checked
// against a plain reference.
//
// Input: two bytes give the header position where the rest of the input is
// placed (so that both ends of the scan are reached with short inputs), one
// byte gives the time-zone bias in half hours around 0, the rest is header
// bytes; the header is blank (0x20) elsewhere.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "fuzz_check.h"
#include "renamer/program.h"
#include "services/files/int_field.h"
#include "services/files/time_pack_internal.h"

namespace {

constexpr std::size_t kPrefixSize = 3;
constexpr int kLastStart = 9960;  // the pair's last colon then stands at 9996

// The first position (from 1) where two date-time texts 20 bytes apart both
// have their four colons; 9961 when there is none.
int naive_locate(const HeaderBuffer& header) {
  for (int start = 1; start <= kLastStart; ++start) {
    bool pair = true;
    for (int text : {start, start + 20}) {
      for (int colon : {4, 7, 13, 16}) pair = pair && header[static_cast<std::size_t>(text + colon - 1)] == ':';
    }
    if (pair) return start;
  }
  return kLastStart + 1;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

bool fits_32_bits(std::int64_t value) {
  return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

// The packed time by the calendar: years 1969 to 2039 only, months out of
// range moved into the years around, the other fields counted on from the
// first of the month, each partial sum held to 32 bits, and a result that is
// not 0 to 2^31-1 once the bias is added is no time (-1).
std::int32_t reference_pack(const CaptureTime& time, std::int32_t bias) {
  const auto in_years = [](std::int64_t year) { return year >= 1969 && year <= 2039; };
  if (!in_years(time.year)) return -1;
  const std::int64_t months = std::int64_t{time.year} * 12 + time.month - 1;
  const std::int64_t year = months >= 0 ? months / 12 : (months - 11) / 12;
  if (!in_years(year)) return -1;
  std::int64_t value = days_from_civil(year, months - year * 12 + 1, 1) - 1 + time.day;
  if (!fits_32_bits(value)) return -1;
  for (auto [factor, addend] : {std::pair<int, std::int64_t>{24, time.hour}, {60, time.minute}, {60, time.second}}) {
    value *= factor;
    if (!fits_32_bits(value)) return -1;
    value += addend;
    if (!fits_32_bits(value)) return -1;
  }
  value += bias;
  if (value < 0 || value > std::numeric_limits<std::int32_t>::max()) return -1;
  return static_cast<std::int32_t>(value);
}

PackedTime pack(const CaptureTime& time, std::int32_t bias) {
  return pack_time_with_bias(time.year, time.month, time.day, time.hour, time.minute, time.second, bias);
}

// Converts one field of the capture text. The widths of a date-time text
// bound the value: 4 characters give at most 9999 ("#FFF" is 4095) and at
// least -999, 2 characters 99 and -9, and no overflow is possible.
std::optional<std::int16_t> convert(std::string_view capture_text, std::size_t first, std::size_t width) {
  const FieldConversion conversion = convert_int_field(capture_text.substr(first - 1, width));
  FUZZ_CHECK(conversion.error != kFieldOverflow);
  if (conversion.error != 0) {
    FUZZ_CHECK(conversion.value == 0);
    return std::nullopt;
  }
  const int highest = width == 4 ? 9999 : 99;
  const int lowest = width == 4 ? -999 : -9;
  FUZZ_CHECK(conversion.value >= lowest && conversion.value <= highest);
  return conversion.value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kPrefixSize) return 0;
  const std::size_t offset = (std::size_t{data[0]} << 8 | data[1]) % kHeaderSize;
  const std::int32_t bias = (std::int32_t{data[2]} - 128) * 1800;
  const std::string_view bytes = fuzz::as_text(data + kPrefixSize, size - kPrefixSize);

  static HeaderBuffer header;
  header.fill(' ');
  std::copy_n(bytes.begin(), std::min(bytes.size(), kHeaderSize - offset),
              header.begin() + static_cast<std::ptrdiff_t>(offset));

  const std::int16_t position = locate_capture_time(header);
  FUZZ_CHECK(position == naive_locate(header));
  if (position > kLastStart) return 0;

  const std::string_view capture_text(header.data() + position - 1, 19);
  CaptureTime time;
  for (auto [field, first, width] :
       {std::tuple{&time.year, 1, 4},
        {&time.month, 6, 2},
        {&time.day, 9, 2},
        {&time.hour, 12, 2},
        {&time.minute, 15, 2},
        {&time.second, 18, 2}}) {
    const std::optional<std::int16_t> value =
        convert(capture_text, static_cast<std::size_t>(first), static_cast<std::size_t>(width));
    if (!value) return 0;  // the run would end with the run-time error report
    *field = *value;
  }

  // The time found, then the same day and time in each month from the one
  // before its year to the one after, in its year and the three after it, so
  // that every month of leap and common years is checked once a year is found.
  FUZZ_CHECK(pack(time, bias) == reference_pack(time, bias));
  for (int later = 0; later < 4; ++later) {
    for (int month = 0; month <= 13; ++month) {
      CaptureTime moved = time;
      moved.year = static_cast<std::int16_t>(time.year + later);
      moved.month = static_cast<std::int16_t>(month);
      FUZZ_CHECK(pack(moved, bias) == reference_pack(moved, bias));
    }
  }
  return 0;
}
