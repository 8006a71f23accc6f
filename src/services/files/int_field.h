// Fixed-width decimal fields into 16-bit integers.
#pragma once

#include <cstdint>
#include <string_view>

struct FieldConversion {
  std::int16_t value = 0;
  std::int32_t error = 0;  // 0, or the run-time error number
};

// Pure conversion: the value, or the error number that ends the run.
FieldConversion convert_int_field(std::string_view field);
std::string_view int_field_error_message(std::int32_t error);

// Returns the value or ends the run with the run-time error report.
std::int16_t parse_int_field(std::string_view field);
