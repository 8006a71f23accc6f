// Texts of fixed capacity, always full: what is not filled holds blanks.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "services/process/process.h"

template <std::size_t N>
struct FixedText {
  std::array<char, N> bytes;

  FixedText() { bytes.fill(' '); }

  // Copies as much as fits and fills the rest with blanks.
  void assign(std::string_view source) {
    const std::size_t n = std::min(source.size(), N);
    std::copy_n(source.data(), n, bytes.data());
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(n), bytes.end(), ' ');
  }

  std::string_view view() const { return {bytes.data(), N}; }
  std::span<char> span() { return bytes; }

  // Positions first to last, counted from 1; (first:first-1) is empty. The
  // range is checked when the program is built: it lies within the text.
  template <std::size_t First, std::size_t Last>
  std::string_view sub() const {
    static_assert(First >= 1 && Last + 1 >= First && Last <= N, "the range must lie within the text");
    return view().substr(First - 1, Last + 1 - First);
  }

  // The first `length` characters, or nothing when length is below 1. A length
  // beyond the capacity gives the whole text; callers decide what that means.
  std::string_view first(std::int32_t length) const {
    if (length < 1) return {};
    return view().substr(0, std::min<std::size_t>(static_cast<std::size_t>(length), N));
  }

  bool operator==(std::string_view other) const { return texts_equal(view(), other); }

  static bool texts_equal(std::string_view a, std::string_view b) {
    if (a.size() < b.size()) std::swap(a, b);
    if (a.substr(0, b.size()) != b) return false;
    return a.substr(b.size()).find_first_not_of(' ') == std::string_view::npos;
  }
};

inline constexpr std::int32_t kOutOfMemoryError = 6700;

// A temporary text joined from its pieces, nothing added or removed. When no
// memory can be had the run ends with the run-time error report.
inline std::string join_texts(std::initializer_list<std::string_view> pieces) {
  try {
    std::string joined;
    std::size_t total = 0;
    for (std::string_view piece : pieces) total += piece.size();
    joined.reserve(total);
    for (std::string_view piece : pieces) joined.append(piece);
    return joined;
  } catch (const std::bad_alloc&) {
    stop_with_runtime_error(kOutOfMemoryError, RuntimeErrorKind::memory, {}, "not enough memory for a text");
  }
}
