// Platform layer of the header file: used by header_file.cpp only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services/files/header_file.h"

// True where the reserved device names exist (Windows).
bool system_has_device_names();
// The longest name the open takes; a longer one is refused, never cut.
std::size_t system_name_limit();
// Opens an existing file for reading only, at byte 0; `name` ends with a NUL.
// 0 and the handle, or a nonzero status with nothing left open.
std::int32_t open_header_handle(const char* name, HeaderHandle* opened);
// One read request on the open handle (see HeaderReader).
std::int32_t read_header_handle(HeaderHandle handle, char* into, std::int32_t count, std::int32_t* arrived);
void close_header_handle(HeaderHandle handle);
// One byte of standard input, unbuffered; false at its end or on an error.
bool read_standard_input_byte(char* into);
