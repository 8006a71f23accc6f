// Platform layer of the file time update and rename: used by file_ops.cpp only.
#pragma once

#include <string_view>

#include "services/files/file_ops_internal.h"

// Names arrive NUL-terminated.
bool set_file_time_of(TimeZoneState& zone, const char* name, PackedTime packed);
bool move_file_without_replacing(RenameState& state, const char* old_name, const char* new_name);

// What ends the folder part of a path on this system: its separators, and
// whether a leading drive ("C:") stays with the folder part.
struct FolderRule {
  std::string_view separators;
  bool drive_prefix = false;
};
FolderRule system_folder_rule();
