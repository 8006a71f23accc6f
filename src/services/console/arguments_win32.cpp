#include <windows.h>

#include <new>

#include "services/console/arguments.h"
#include "services/console/process.h"

const LeadByteTable& ansi_lead_bytes() {
  static const LeadByteTable table = [] {
    LeadByteTable lead{};
    CPINFO info{};
    if (::GetCPInfo(::GetACP(), &info) && info.MaxCharSize > 1) {
      for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
        for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) lead[static_cast<std::size_t>(b)] = true;
      }
    }
    return lead;
  }();
  return table;
}

// Windows hands over one command-line text; it is split here by the same rules
// the C runtime uses, with the ANSI code page's lead bytes.
void collect_arguments(int, char**) {
  const char* line = ::GetCommandLineA();
  if (line == nullptr) exit_process_now(-1);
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
