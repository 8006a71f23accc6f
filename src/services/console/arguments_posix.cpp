#include "services/console/arguments_platform.h"

// POSIX hands the process its words already split: they are used as given.
std::vector<std::string> system_argument_words(int argc, char** argv) {
  std::vector<std::string> given;
  given.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 1u);
  for (int i = 0; i < argc; ++i) given.emplace_back(argv[i]);
  return given;
}
