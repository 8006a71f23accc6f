/*
 * Counts the entries of environ, finds the name among them, and copies the value into a string of
 * its own.
 */
#include <unistd.h>

#include "services/process/environment_internal.h"

std::optional<std::string> environment_value(std::string_view name) {
  std::size_t count = 0;
  while (::environ != nullptr && ::environ[count] != nullptr) ++count;
  const std::optional<std::string_view> value =
      find_environment_value({const_cast<const char* const*>(::environ), count}, name);
  if (!value) return std::nullopt;
  return std::string(*value);
}
