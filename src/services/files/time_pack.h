// A calendar time taken as local standard time, packed into 32-bit seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using PackedTime = std::int32_t;

// The bias when TZ is set but empty, and when the system cannot tell its zone.
inline constexpr std::int32_t kDefaultTimeZoneBias = 28800;

// The process's bias: fixed the first time it is asked for.
std::int32_t time_zone_bias();
// Forgets the bias, so that the next request determines it afresh.
void reset_time_zone_bias();

// Loads the system's time-zone data now, so that processes forked later find
// it loaded instead of each reading it again. Changes no result of this
// service or of the file times.
void load_time_zone();

PackedTime pack_time(std::int16_t year, std::int16_t month, std::int16_t day, std::int16_t hour, std::int16_t minute,
                     std::int16_t second);

// ---------------------------------------------------------------------------
// Portable parts, shared by the platform layers and open to tests.

// Pure packing under an explicit bias (seconds to add to local standard time to get UTC).
PackedTime pack_time_with_bias(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                               std::int32_t minute, std::int32_t second, std::int32_t bias);

// The bias a TZ value of the form "CST-8" or "PST8PDT" gives. A bias beyond
// 72 hours either way is held at 72 hours.
std::int32_t parse_tz_bias(std::string_view tz);

// True for a TZ value that names a zone of the system's zone database
// (":Asia/Shanghai", "Asia/Shanghai") rather than spelling out an offset.
bool names_time_zone(std::string_view tz);
