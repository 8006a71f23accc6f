// Runs one command line through the system's command interpreter and waits.
#pragma once

#include <string_view>

// True when the interpreter was started and has ended with any status but -1.
bool run_command(std::string_view text);
