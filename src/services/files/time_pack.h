// A calendar time taken as local standard time, packed into 32-bit seconds.
#pragma once

#include <cstdint>
#include <optional>

using PackedTime = std::int32_t;

// The bias when TZ is set but empty, and when the system cannot tell its zone.
inline constexpr std::int32_t kDefaultTimeZoneBias = 28800;

// The service's state: the bias (seconds to add to local standard time to
// get UTC) once it has been determined. The run's owner of the services
// holds it; a fresh one determines the bias afresh when first asked.
struct TimeZoneState {
  std::optional<std::int32_t> bias;
};

// The run's bias: fixed the first time it is asked for.
std::int32_t time_zone_bias(TimeZoneState& zone);

// Loads the system's time-zone data now, so that processes forked later find
// it loaded instead of each reading it again. Changes no result of this
// service or of the file times.
void load_time_zone();

// -1 when the time cannot be packed.
PackedTime pack_time(TimeZoneState& zone, std::int16_t year, std::int16_t month, std::int16_t day, std::int16_t hour,
                     std::int16_t minute, std::int16_t second);
