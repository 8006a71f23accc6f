/*
 * Turns a calendar date and time, taken as local standard time, into seconds from 1970-01-01 plus
 * a bias. It gives -1 for a year outside 1969..2039 or a result outside 0..INT32_MAX. pack_time
 * gets the bias from time_zone_bias, which fixes it once per TimeZoneState from TZ, and then calls
 * pack_time_with_bias to do the arithmetic.
 */
#include "services/files/time_pack_internal.h"

#include <algorithm>
#include <array>
#include <limits>

#include "services/files/time_pack_platform.h"
#include "services/process/environment.h"

namespace {

constexpr std::int64_t kPackedMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kPackedMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kFirstYear = 69;  // 1969, counted from 1900
constexpr std::int64_t kLastYear = 139;  // 2039
constexpr std::int64_t kDaysFrom1900To1970 = 25567;
constexpr std::int64_t kBiasLimit = std::int64_t{72} * 3600;
constexpr std::int64_t kNumberLimit = 1000000;  // far beyond any meaningful field

// Days of the year before the first of each month, minus one.
constexpr std::array<std::int64_t, 12> kDaysBeforeMonth = {-1, 30, 58, 89, 119, 150, 180, 211, 242, 272, 303, 333};

bool within_32_bits(std::int64_t value) { return value >= kPackedMin && value <= kPackedMax; }

// Seconds from the day count on, every intermediate value held to 32 bits;
// nothing when one leaves that range.
std::optional<std::int64_t> accumulate_seconds(std::int64_t days_before, std::int64_t day, std::int64_t hour,
                                               std::int64_t minute, std::int64_t second) {
  std::int64_t value = days_before + day;
  if (!within_32_bits(value)) return std::nullopt;
  for (auto [factor, addend] : {std::array<std::int64_t, 2>{24, hour}, {60, minute}, {60, second}}) {
    value *= factor;
    if (!within_32_bits(value)) return std::nullopt;
    value += addend;
    if (!within_32_bits(value)) return std::nullopt;
  }
  return value;
}

bool is_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Past the end this reads '\0', which no scan below accepts, so every loop stops at the text's end
// without its own size check.
char at(std::string_view text, std::size_t position) { return position < text.size() ? text[position] : '\0'; }

// A decimal number as the C runtime reads it: white space, an optional sign,
// digits up to the first non-digit; no digits gives 0.
std::int64_t read_decimal(std::string_view text, std::size_t position) {
  while (is_white_space(at(text, position))) ++position;
  bool negative = false;
  if (at(text, position) == '+' || at(text, position) == '-') negative = at(text, position++) == '-';
  std::int64_t value = 0;
  while (is_digit(at(text, position))) {
    // Saturating at kNumberLimit keeps a long run of digits from overflowing; times 3600 it still
    // fits in 64 bits before the clamp.
    value = std::min(value * 10 + (at(text, position++) - '0'), kNumberLimit);
  }
  return negative ? -value : value;
}

std::size_t skip_over(std::string_view text, std::size_t position, bool plus_too) {
  while (is_digit(at(text, position)) || (plus_too && at(text, position) == '+')) ++position;
  return position;
}

std::int32_t determine_time_zone_bias() {
  const std::optional<std::string> tz = environment_value("TZ");
  if (!tz) return system_standard_bias();
  if (tz->empty()) return kDefaultTimeZoneBias;
  return tz_value_bias(*tz);
}

}  // namespace

PackedTime pack_time_with_bias(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                               std::int32_t minute, std::int32_t second, std::int32_t bias) {
  std::int64_t y = std::int64_t{year} - 1900;
  std::int64_t m = std::int64_t{month} - 1;
  // The year is checked again after the month carry: month 13 of 2039 (y 139, m 12) becomes y 140,
  // m 0 and is refused.
  if (y < kFirstYear || y > kLastYear) return -1;
  if (m < 0 || m > 11) {
    y += m / 12;
    m %= 12;
    // Division truncates toward zero, so month 0 gives m -1 and y unchanged; this step makes it m
    // 11, December of the year before.
    if (m < 0) {
      m += 12;
      y -= 1;
    }
    if (y < kFirstYear || y > kLastYear) return -1;
  }

  const std::int64_t leap_day = (y % 4 == 0 && m > 1) ? 1 : 0;
  // (y - 1) / 4 counts the leap days of earlier years. For 1970-01-01, 25550 + 17 - 25567 = 0, and
  // the month entry -1 plus day 1 gives day 0.
  const std::int64_t days_before =
      y * 365 + (y - 1) / 4 - kDaysFrom1900To1970 + kDaysBeforeMonth[static_cast<std::size_t>(m)] + leap_day;

  const std::optional<std::int64_t> seconds = accumulate_seconds(days_before, day, hour, minute, second);
  if (!seconds) return -1;
  // The bias is added only after the 32-bit checks. 1969-12-31 23:00 sums to -3600, so it packs
  // only with a bias of 3600 or more.
  const std::int64_t result = *seconds + bias;
  if (result < 0 || result > kPackedMax) return -1;
  return static_cast<PackedTime>(result);
}

// The hours may be followed by :minutes and :seconds, and west of UTC is positive. "CST-8:30"
// gives -(8*3600 + 30*60) = -30600, and "PST8PDT" gives 28800.
std::int32_t parse_tz_bias(std::string_view tz) {
  // The first three characters name the standard zone.
  std::size_t position = std::min<std::size_t>(3, tz.size());
  // The '-' is taken here, not by read_decimal, so the minutes and seconds are negated together
  // with the hours.
  const bool west_negated = at(tz, position) == '-';
  if (west_negated) ++position;

  std::int64_t bias = read_decimal(tz, position) * 3600;
  position = skip_over(tz, position, true);
  if (at(tz, position) == ':') {
    ++position;
    bias += read_decimal(tz, position) * 60;
    position = skip_over(tz, position, false);
    if (at(tz, position) == ':') {
      ++position;
      bias += read_decimal(tz, position);
    }
  }
  // Whatever follows names the daylight zone, which packing never uses.
  if (west_negated) bias = -bias;
  return static_cast<std::int32_t>(std::clamp(bias, -kBiasLimit, kBiasLimit));
}

bool names_time_zone(std::string_view tz) {
  return (!tz.empty() && tz.front() == ':') || tz.find('/') != std::string_view::npos;
}

std::int32_t time_zone_bias(TimeZoneState& zone) {
  // Determined only on the first call, so a later change to TZ leaves this state's bias as it was.
  if (!zone.bias) zone.bias = determine_time_zone_bias();
  return *zone.bias;
}

PackedTime pack_time(TimeZoneState& zone, std::int16_t year, std::int16_t month, std::int16_t day, std::int16_t hour,
                     std::int16_t minute, std::int16_t second) {
  return pack_time_with_bias(year, month, day, hour, minute, second, time_zone_bias(zone));
}
