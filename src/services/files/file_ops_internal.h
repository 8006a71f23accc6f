// Internal parts of the file time update and the folder rule, for the
// service's own files and its tests.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/files/file_ops.h"
#include "services/process/lead_bytes.h"

// The pure rule behind folder_part_length: `separators` end the folder part, `drive_prefix`
// lets a leading "X:" stay with it, and the second byte of a character that
// opens with a lead byte is never a separator.
std::int16_t folder_part_length(std::string_view path_buffer, std::string_view separators, bool drive_prefix,
                                const LeadByteTable& lead_bytes);

// True for a count of seconds that a PackedTime can hold (0 to 2147483647).
bool fits_packed_time(std::int64_t seconds);

struct WallClock {
  std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// The calendar fields of a count of seconds since 1970 read as UTC.
WallClock wall_clock_of(std::int64_t seconds);

// The instant (seconds since 1970, UTC) a file is stamped with: the wall clock
// of packed - bias taken as local time under the offset in force now
// (seconds east of UTC).
std::int64_t stamped_instant(PackedTime packed, std::int32_t bias, std::int64_t local_offset_now);
