// The reading of a TZ value: the bias it spells out, and whether it names a
// zone of the system's database instead. The bias is checked against the C
// library's own number reading, which is how such values were read first.
//
// Input: the TZ value (up to its first NUL, as an environment value).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "services/files/time_pack_internal.h"

namespace {

constexpr long kBiasLimit = 72 * 3600;
// Numbers beyond this are past any bias the clamp lets through: where a value
// holds one, only the clamp is checked.
constexpr long kNumberLimit = 1000000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The bias of "NNN[-]hours[:minutes[:seconds]]..." read with strtol, as a C
// runtime reads it; nothing when a number in it is too big to compare.
std::optional<long> reference_bias(const std::string& tz) {
  const char* at = tz.c_str() + std::min<std::size_t>(3, tz.size());
  const bool negated = *at == '-';
  if (negated) ++at;
  long bias = 0;
  for (long unit : {3600L, 60L, 1L}) {
    const long number = std::strtol(at, nullptr, 10);
    if (number > kNumberLimit || number < -kNumberLimit) return std::nullopt;
    bias += number * unit;
    // The hours are passed over with any '+' among their digits; the others by their digits alone.
    while (is_digit(*at) || (unit == 3600 && *at == '+')) ++at;
    if (unit == 1 || *at != ':') break;
    ++at;
  }
  return std::clamp(negated ? -bias : bias, -kBiasLimit, kBiasLimit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string tz(fuzz::up_to_nul(fuzz::as_text(data, size)));
  const std::int32_t bias = parse_tz_bias(tz);
  FUZZ_CHECK(bias >= -kBiasLimit && bias <= kBiasLimit);
  if (const std::optional<long> expected = reference_bias(tz)) FUZZ_CHECK(bias == *expected);

  const bool zone_name = names_time_zone(tz);
  FUZZ_CHECK(zone_name == (tz.starts_with(':') || tz.find('/') != std::string::npos));
  return 0;
}
