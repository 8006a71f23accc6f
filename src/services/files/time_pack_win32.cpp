#include <windows.h>

#include <cstring>
#include <new>
#include <vector>

#include "services/files/time_pack.h"

std::optional<std::string> tz_environment_value() {
  char* block = ::GetEnvironmentStringsA();
  if (block == nullptr) return std::nullopt;
  std::optional<std::string> value;
  try {
    std::vector<std::string_view> entries;
    for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) entries.emplace_back(entry);
    value = find_environment_value(entries, "TZ");
  } catch (const std::bad_alloc&) {
    value.reset();
  }
  ::FreeEnvironmentStringsA(block);
  return value;
}

std::int32_t tz_value_bias(std::string_view tz) { return parse_tz_bias(tz); }

std::int32_t system_standard_bias() {
  TIME_ZONE_INFORMATION zone{};
  if (::GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return kDefaultTimeZoneBias;
  std::int32_t bias = zone.Bias * 60;
  if (zone.StandardDate.wMonth != 0) bias += zone.StandardBias * 60;
  return bias;
}
