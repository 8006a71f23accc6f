// STUB
#include "services/files/time_pack.h"
PackedTime pack_time_with_bias(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return -1; }
std::int32_t parse_tz_bias(std::string_view) { return 0; }
std::int32_t time_zone_bias() { return 0; }
PackedTime pack_time(std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t) { return -1; }
