#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <optional>
#include <string>

#include "services/files/time_pack_platform.h"

namespace {

// The C library's standard-time offset (seconds west of UTC) for a zone given
// as a TZ value; the process's own TZ is put back afterwards.
std::int32_t standard_bias_of_zone(const std::string& zone) {
  const char* current = ::getenv("TZ");
  const std::optional<std::string> saved = current ? std::optional<std::string>(current) : std::nullopt;
  ::setenv("TZ", zone.c_str(), 1);
  ::tzset();
  const long west = ::timezone;
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  return static_cast<std::int32_t>(west);
}

}  // namespace

// A value that names a zone ("Asia/Shanghai", ":Europe/Berlin") is looked up
// in the zone database; only the offset spellings are parsed here.
std::int32_t tz_value_bias(std::string_view tz) {
  if (!names_time_zone(tz)) return parse_tz_bias(tz);
  try {
    return standard_bias_of_zone(std::string(tz));
  } catch (const std::bad_alloc&) {
    return parse_tz_bias(tz);
  }
}

// `timezone` holds the standard offset, west positive, whatever the season.
std::int32_t system_standard_bias() {
  ::tzset();
  return static_cast<std::int32_t>(::timezone);
}

void load_time_zone() { ::tzset(); }
