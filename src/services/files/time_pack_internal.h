// Internal parts of the time packing, for its own files and its tests: the
// pure packing and the reading of TZ values.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/files/time_pack.h"

// Pure packing under an explicit bias (seconds to add to local standard time to get UTC).
PackedTime pack_time_with_bias(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                               std::int32_t minute, std::int32_t second, std::int32_t bias);

// The bias a TZ value of the form "CST-8" or "PST8PDT" gives. A bias beyond
// 72 hours either way is held at 72 hours.
std::int32_t parse_tz_bias(std::string_view tz);

// True for a TZ value that names a zone of the system's zone database
// (":Asia/Shanghai", "Asia/Shanghai") rather than spelling out an offset.
bool names_time_zone(std::string_view tz);
