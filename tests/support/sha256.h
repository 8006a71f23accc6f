// SHA-256 of a byte string, as 64 lower-case hexadecimal digits (as sha256sum
// prints it): how the tests tell a photo's contents anywhere they end up.
#pragma once

#include <string>
#include <string_view>

std::string sha256_hex(std::string_view bytes);
