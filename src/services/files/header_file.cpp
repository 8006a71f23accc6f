// STUB
#include "services/files/header_file.h"
std::int32_t open_header_file(std::string_view) { return 1; }
std::int32_t read_header_record(HeaderSpan) { return -1; }
void close_header_file() {}
void install_header_file() {}
bool is_reserved_device_name(std::string_view) { return false; }
