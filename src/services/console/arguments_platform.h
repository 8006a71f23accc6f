// Platform layer of the arguments: used by arguments.cpp only.
#pragma once

#include <string>
#include <vector>

#include "services/console/arguments.h"

// The words the system hands this process. Throws std::bad_alloc when no
// memory can be had for them.
std::vector<std::string> system_argument_words(int argc, char** argv);
