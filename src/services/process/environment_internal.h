// Internal parts of the environment, for the service's own files and its
// tests: how entries are matched.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "services/process/environment.h"

// The value of `name` when the environment entry ("NAME=value") defines it:
// its first name.size() bytes equal `name` (exactly, or without regard to
// ASCII case) and the byte after them is '='.
std::optional<std::string_view> environment_entry_value(std::string_view entry, std::string_view name,
                                                        bool exact_case = false);

// The value of `name` among the entries: an entry of exactly that name wins,
// else the first whose name differs only in case; nothing when none has it.
std::optional<std::string_view> find_environment_value(std::span<const char* const> entries, std::string_view name);
