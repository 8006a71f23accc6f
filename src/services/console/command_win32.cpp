#include <windows.h>

#include "services/console/command.h"

namespace {

struct InterpreterEnvironment {
  std::optional<std::string> comspec;
  std::optional<std::string> path;
};

// COMSPEC and PATH from the process environment block, names in any case.
InterpreterEnvironment read_interpreter_environment() {
  InterpreterEnvironment found;
  char* block = ::GetEnvironmentStringsA();
  if (block == nullptr) return found;
  struct FreeBlock {
    char* block;
    ~FreeBlock() { ::FreeEnvironmentStringsA(block); }
  } free_block{block};
  for (const char* entry = block; *entry != '\0';) {
    const std::string_view text(entry);
    if (!found.comspec) {
      if (auto value = environment_entry_value(text, "COMSPEC")) found.comspec.emplace(*value);
    }
    if (!found.path) {
      if (auto value = environment_entry_value(text, "PATH")) found.path.emplace(*value);
    }
    entry += text.size() + 1;
  }
  return found;
}

std::uint32_t find_file(const std::string& file) {
  if (::GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES) return 0;
  const DWORD error = ::GetLastError();
  return error != 0 ? error : ERROR_INVALID_FUNCTION;
}

StartResult start_and_wait(const std::string& application, std::string& command_line) {
  // The child inherits the standard handles and shares this console; no
  // table of low-level handles is kept here, so none is passed on.
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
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

std::int32_t run_through_system_interpreter(const std::string& command) {
  const InterpreterEnvironment environment = read_interpreter_environment();
  const InterpreterSystem system{find_file, start_and_wait};
  const std::string_view fallback = is_windows_9x() ? "command.com" : "cmd.exe";
  std::optional<std::string_view> comspec;
  std::optional<std::string_view> path;
  if (environment.comspec) comspec = *environment.comspec;
  if (environment.path) path = *environment.path;
  return run_through_interpreter(command, comspec, path, fallback, ansi_lead_bytes(), system);
}
