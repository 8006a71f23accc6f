/*
 * Matches "NAME=value" entries against a name and returns the value as a view into the matching
 * entry.
 */
#include "services/process/environment_internal.h"

#include "services/ascii_case.h"

std::optional<std::string_view> environment_entry_value(std::string_view entry, std::string_view name,
                                                        bool exact_case) {
  if (entry.size() <= name.size() || entry[name.size()] != '=') return std::nullopt;
  const std::string_view entry_name = entry.substr(0, name.size());
  if (exact_case ? entry_name != name : !equal_ignoring_case(entry_name, name)) return std::nullopt;
  return entry.substr(name.size() + 1);
}

std::optional<std::string_view> find_environment_value(std::span<const char* const> entries, std::string_view name) {
  // All entries are tried for an exact name before any match that ignores case, so "TZ" wins over
  // an earlier "tz".
  for (bool exact_case : {true, false}) {
    for (const char* entry : entries) {
      if (auto value = environment_entry_value(entry, name, exact_case)) return value;
    }
  }
  return std::nullopt;
}
