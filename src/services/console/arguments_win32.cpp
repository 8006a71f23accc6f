#include <windows.h>

#include <new>

#include "services/console/arguments_platform.h"
#include "services/process/process.h"

// Windows hands over one command-line text; it is split here by the same rules
// the C runtime uses, with the ANSI code page's lead bytes.
void collect_arguments(int, char**) {
  const char* line = ::GetCommandLineA();
  if (line == nullptr) exit_during_start_up(-1);
  char module_path[MAX_PATH + 1] = {};
  if (line[0] == '\0') {
    ::GetModuleFileNameA(nullptr, module_path, MAX_PATH);
    line = module_path;
  }
  try {
    set_argument_words(split_command_line(line, ansi_lead_bytes()));
  } catch (const std::bad_alloc&) {
    fail_for_argument_space();
  }
}
