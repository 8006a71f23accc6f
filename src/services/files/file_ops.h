// File times and renaming without ever replacing another file.
#pragma once

#include <cstdint>
#include <string_view>

#include "services/files/time_pack.h"

// Sets last-access and last-write time to `packed` read as local standard
// time under the run's bias; -1 means now. The path is used as given.
bool set_file_time(TimeZoneState& zone, std::string_view path, PackedTime packed);
// What one photo's run of rename attempts learns on the way: once the photo
// has left its old name while this run tries names for it (another run has
// renamed it, or holds it for a moment), no later attempt looks for it
// again, so that it never takes a count far above its own.
struct RenameState {
  bool photo_left = false;
};

// True when the file now has the new name; never replaces an existing file.
// A file given the very name it has keeps it, and that counts as success.
// Both paths are used as given.
bool rename_file(RenameState& state, std::string_view old_path, std::string_view new_path);

// The length of the folder part of a path buffer (blank-padded): up to and
// including its last separator, or a bare drive prefix ("C:"); 0 when the
// path has neither. Separators and two-byte characters follow this system.
std::int16_t folder_part_length(std::string_view path_buffer);
