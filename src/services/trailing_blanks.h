// Texts of fixed length are padded with blanks (0x20) that are no part of
// what they hold.
#pragma once

#include <string_view>

// The text without its trailing blanks; tabs and every other byte stay.
inline std::string_view trim_trailing_blanks(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}
