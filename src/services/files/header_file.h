// The photo header: the first record of 10000 bytes, read-only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

inline constexpr int kHeaderSize = 10000;
using HeaderSpan = std::span<char, kHeaderSize>;

// 0 on success; on failure nothing stays open.
std::int32_t open_header_file(std::string_view path);
// 0 when all 10000 bytes arrived, -1 when the file ends first, other nonzero on error.
std::int32_t read_header_record(HeaderSpan header);
void close_header_file();

// Start-up: puts the closing of a header file still open into the end-of-run slot.
void install_header_file();

// True for the reserved device names (CON, NUL, COM1.JPG ...); a path with a
// directory part never is one.
bool is_reserved_device_name(std::string_view name);
