// STUB
#include "services/files/file_ops.h"
bool set_file_time(std::string_view, PackedTime) { return false; }
bool rename_file(std::string_view, std::string_view) { return false; }
