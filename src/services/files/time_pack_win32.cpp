#include <windows.h>

#include "services/files/time_pack_platform.h"

std::int32_t tz_value_bias(std::string_view tz) { return parse_tz_bias(tz); }

std::int32_t system_standard_bias() {
  TIME_ZONE_INFORMATION zone{};
  if (::GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return kDefaultTimeZoneBias;
  std::int32_t bias = zone.Bias * 60;
  if (zone.StandardDate.wMonth != 0) bias += zone.StandardBias * 60;
  return bias;
}

// Windows keeps its time-zone data in the system: nothing to load ahead.
void load_time_zone() {}
