#include <windows.h>

#include <string>

#include "services/process/environment.h"

// Windows keeps one entry per name whatever its case, and finds it so.
std::optional<std::string> environment_value(std::string_view name) {
  const std::string terminated(name);
  std::string value(64, '\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableA(terminated.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // the size it needs, its terminator included
  }
}
