// Platform layer of the time packing: used by time_pack.cpp (and by tests
// that check it with explicit values).
#pragma once

#include <cstdint>
#include <string_view>

#include "services/files/time_pack_internal.h"

// The bias a non-empty TZ value gives on this platform.
std::int32_t tz_value_bias(std::string_view tz);
// The standard-time bias of the system's own zone, daylight time never applied.
std::int32_t system_standard_bias();
