// File times and renaming without ever replacing another file.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/files/time_pack.h"
#include "services/process/lead_bytes.h"

// Sets last-access and last-write time; -1 means now. Trailing blanks of the
// path are ignored.
bool set_file_time(std::string_view path, PackedTime packed);
// True when the file now has the new name; never replaces an existing file.
// A file given the very name it has keeps it, and that counts as success.
bool rename_file(std::string_view old_path, std::string_view new_path);

// The length of the folder part of a path buffer (blank-padded): up to and
// including its last separator, or a bare drive prefix ("C:"); 0 when the
// path has neither. Separators and two-byte characters follow this system.
std::int16_t folder_part_length(std::string_view path_buffer);

// ---------------------------------------------------------------------------
// Portable parts, shared by the platform layers and open to tests.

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

// A rename that never replaces, built from what the file system offers: a
// rename that refuses taken names, else a hard link and an unlink, else an
// exclusively created placeholder that a plain rename then takes over.
// The steps are the file system's own in the POSIX layer; tests bring a fake.
enum class StepResult { done, name_taken, not_supported, failed };
class RenameSteps {
 public:
  virtual ~RenameSteps() = default;
  virtual StepResult move_if_free(const char* from, const char* to) = 0;
  virtual StepResult add_link(const char* from, const char* to) = 0;
  virtual StepResult remove_name(const char* name) = 0;
  virtual StepResult claim_name(const char* name) = 0;
  virtual StepResult move_onto(const char* from, const char* to) = 0;
  // Both names lead to one and the same directory entry.
  virtual bool same_entry(const char* a, const char* b) = 0;
};
bool rename_without_replacing(const char* old_name, const char* new_name, RenameSteps& steps);
