// The time zone the tests take photos in, and the names photos get.
#pragma once

#include <cstddef>
#include <string>

// Standard time eight hours east of Greenwich, as on the machines the tool was made for.
inline constexpr const char* kChinaTime = "CST-8";

// The default fixture photo's capture time, 2012-08-15 09:30:00 in China: 2012-08-15 01:30:00 UTC.
inline constexpr long long kCaptureInstant = 1344994200;

// The name a photo gets for a count of seconds: eight letters in base 26 and ".JPG".
inline std::string photo_name_for(long long count) {
  std::string stem(8, 'A');
  for (long long t = count, j = 7; j >= 0; --j, t /= 26)
    stem[static_cast<std::size_t>(j)] = static_cast<char>('A' + t % 26);
  return stem + ".JPG";
}
