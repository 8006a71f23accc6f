#include <new>

#include "services/console/arguments_platform.h"

// POSIX hands the process its words already split: they are used as given.
void collect_arguments(int argc, char** argv) {
  try {
    std::vector<std::string> given;
    given.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 1u);
    for (int i = 0; i < argc; ++i) given.emplace_back(argv[i]);
    set_argument_words(std::move(given));
  } catch (const std::bad_alloc&) {
    fail_for_argument_space();
  }
}
