// Platform layer of the file time update and rename: used by file_ops.cpp only.
#pragma once

#include <string_view>

#include "services/files/file_ops_internal.h"

// Names arrive NUL-terminated.
bool set_file_time_of(TimeZoneState& zone, const char* name, PackedTime packed);
// The times of the pinned photo.
bool set_pinned_file_time(TimeZoneState& zone, PhotoFileState& photo, PackedTime packed);
// Takes an open header file as the pinned photo, or closes it where an open
// file cannot be renamed.
void pin_photo_handle(PhotoFileState& photo, HeaderHandle handle);
void close_photo_handle(HeaderHandle handle);
// Waits for the machine's lock unless it is held (POSIX); and lets go of it.
void take_photo_lock(PhotoFileState& photo);
void let_go_of_photo_lock(PhotoFileState& photo);
bool move_file_without_replacing(PhotoFileState& photo, const char* old_name, const char* new_name);

// What ends the folder part of a path on this system: its separators, and
// whether a leading drive ("C:") stays with the folder part.
struct FolderRule {
  std::string_view separators;
  bool drive_prefix = false;
};
FolderRule system_folder_rule();
