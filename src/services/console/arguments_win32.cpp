#include <windows.h>

#include <new>

#include "services/console/arguments_platform.h"
#include "services/process/process.h"

// Windows hands over one command-line text; it is split here by the same rules
// the C runtime uses, with the ANSI code page's lead bytes (none in UTF-8,
// which the manifest asks for; a double-byte code page's where Windows keeps
// the system's own).
std::vector<std::string> system_argument_words(int /*argc*/, char** /*argv*/) {
  const char* line = ::GetCommandLineA();
  if (line == nullptr) exit_during_start_up(-1);
  // A path of MAX_PATH characters, each of up to three bytes in UTF-8.
  char module_path[MAX_PATH * 3 + 1] = {};
  if (line[0] == '\0') {
    ::GetModuleFileNameA(nullptr, module_path, MAX_PATH * 3);
    line = module_path;
  }
  return split_command_line(line, ansi_lead_bytes());
}
