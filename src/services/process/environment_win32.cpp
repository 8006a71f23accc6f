#include <windows.h>

#include <string>

#include "services/process/environment.h"

// Windows keeps one entry per name whatever its case, and finds it so. The
// value is read as the system keeps it (UTF-16) and spelled in the program's
// ANSI code page here: the ANSI call reports the room a value needs in UTF-16
// units, which is too little for the bytes of a two- or three-byte code.
std::optional<std::string> environment_value(std::string_view name) {
  const std::wstring wide_name(name.begin(), name.end());  // the names asked for are ASCII
  std::wstring value(64, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    if (length < value.size()) {
      value.resize(length);
      break;
    }
    value.resize(length);  // the size it needs, its terminator included
  }
  if (value.empty()) return std::string();
  const int wide_size = static_cast<int>(value.size());
  const int size = ::WideCharToMultiByte(CP_ACP, 0, value.data(), wide_size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) ::WideCharToMultiByte(CP_ACP, 0, value.data(), wide_size, bytes.data(), size, nullptr, nullptr);
  return bytes;
}
