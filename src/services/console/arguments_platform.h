// Platform layer of the arguments: what the _posix and _win32 files share
// with arguments.cpp. Used by this service only.
#pragma once

#include <string>
#include <vector>

#include "services/console/arguments.h"

// Makes `words` the process's words (at least the program name, empty when
// none was given).
void set_argument_words(std::vector<std::string> words);
// The start-up failure when no memory can be had for the words: report, status 255.
[[noreturn]] void fail_for_argument_space();
