// STUB
#include "services/files/int_field.h"
FieldConversion convert_int_field(std::string_view) { return {}; }
std::string_view int_field_error_message(std::int32_t) { return {}; }
std::int16_t parse_int_field(std::string_view) { return 0; }
