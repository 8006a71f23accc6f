// The process environment, where TZ, COMSPEC and PATH are read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The variable in this process's environment, its name matched without
// regard to case. A variable set to nothing gives "".
std::optional<std::string> environment_value(std::string_view name);
