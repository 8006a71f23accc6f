// Platform layer of the environment: used by environment.cpp only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/process/environment.h"

// The variable as the system keeps it, its name matched without regard to case.
std::optional<std::string> system_environment_value(std::string_view name);
