// ASCII letters compared without regard to case, as names of files, devices,
// environment variables and character sets are.
#pragma once

#include <algorithm>
#include <string_view>

inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}
