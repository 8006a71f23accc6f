// File times and renaming without ever replacing another file.
#pragma once

#include <string_view>

#include "services/files/time_pack.h"

// Sets last-access and last-write time; -1 means now.
bool set_file_time(std::string_view path, PackedTime packed);
// True when the file now has the new name; never replaces an existing file.
bool rename_file(std::string_view old_path, std::string_view new_path);
