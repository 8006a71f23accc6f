#include <windows.h>

#include "services/console/command_platform.h"
#include "services/process/environment.h"

namespace {

// The system's own file lookup and process start.
class WindowsInterpreterSystem final : public InterpreterSystem {
 public:
  std::uint32_t find_file(const std::string& file) override;
  StartResult start_and_wait(const std::string& application, std::string& command_line) override;
};

std::uint32_t WindowsInterpreterSystem::find_file(const std::string& file) {
  if (::GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES) return 0;
  const DWORD error = ::GetLastError();
  return error != 0 ? error : ERROR_INVALID_FUNCTION;
}

StartResult WindowsInterpreterSystem::start_and_wait(const std::string& application, std::string& command_line) {
  // The child inherits the standard handles and shares this console; no
  // table of low-level handles is kept here, so none is passed on.
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(
          application.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    return StartResult{-1, failure_class_of_system_error(::GetLastError())};
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 0xFFFFFFFF;
  if (!::GetExitCodeProcess(process.hProcess, &exit_code)) exit_code = 0xFFFFFFFF;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return StartResult{static_cast<std::int32_t>(exit_code), StartFailure::none};
}

// The Windows 9x family sets the top bit of the version.
bool is_windows_9x() { return (::GetVersion() & 0x80000000u) != 0; }

}  // namespace

// The command interpreter starts every program itself: this program is
// started per photo like any other.
std::int32_t run_through_system_interpreter(const std::string& command, LocalProgram* /*this_program*/) {
  const std::optional<std::string> comspec = environment_value("COMSPEC");
  const std::optional<std::string> path = environment_value("PATH");
  WindowsInterpreterSystem system;
  const std::string_view fallback = is_windows_9x() ? "command.com" : "cmd.exe";
  return run_through_interpreter(command, comspec, path, fallback, ansi_lead_bytes(), system);
}

// The command interpreter refuses a network path (\\server\share\...) as its
// current directory and falls back to the Windows directory.
std::optional<std::string> current_directory_unusable_by_interpreter() {
  std::string directory(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryA(static_cast<DWORD>(directory.size()), directory.data());
    if (length == 0) return std::nullopt;
    if (length < directory.size()) {
      directory.resize(length);
      break;
    }
    directory.resize(length);
  }
  if (!is_network_share(directory)) return std::nullopt;
  return directory;
}
