// A stand-in for the Windows command interpreter in tests: it records the
// command line it was started with and runs the loop forms that batch mode
// hands it, `for /r %1 in (*.JPG) do COMMAND` over the current directory
// tree and `for /r "ROOT" %1 in (*.JPG) do COMMAND` over the tree of ROOT.
// Like the real interpreter it cannot start in a network folder
// (\\server\share\...): it then takes the Windows directory as its current
// directory. With FAKE_INTERPRETER_STATUS set it runs nothing and ends with
// that status. Like the real interpreter it walks the tree and starts each
// program with the system's wide calls, so that a photo or program whose path
// holds characters outside the ANSI code page is named as it is.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool is_jpg(const fs::path& file) {
  std::wstring extension = file.extension().wstring();
  for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towupper(c));
  return extension == L".JPG";
}

void replace_all(std::wstring& text, const std::wstring& from, const std::wstring& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

void run_and_wait(std::wstring command_line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(
          nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    return;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
}

// The real interpreter refuses a network path as its current directory and
// falls back to the Windows directory.
void leave_network_folder() {
  char current[MAX_PATH + 1] = {};
  const DWORD length = ::GetCurrentDirectoryA(sizeof current, current);
  if (length < 2 || length > MAX_PATH || current[0] != '\\' || current[1] != '\\') return;
  char windows[MAX_PATH + 1] = {};
  if (::GetWindowsDirectoryA(windows, sizeof windows) != 0) ::SetCurrentDirectoryA(windows);
}

}  // namespace

int main() {
  const std::string command_line = ::GetCommandLineA();
  if (const char* log = std::getenv("FAKE_INTERPRETER_LOG")) {
    std::ofstream(log, std::ios::binary | std::ios::app) << command_line << '\n';
  }
  leave_network_folder();
  const char* status = std::getenv("FAKE_INTERPRETER_STATUS");
  if (status != nullptr) return static_cast<int>(std::strtoul(status, nullptr, 10));
  const std::wstring line = ::GetCommandLineW();
  const std::wstring loop_start = L" /c for /r ";
  const std::wstring loop_head = L"%1 in (*.JPG) do ";
  std::size_t at = line.find(loop_start);
  if (at == std::wstring::npos) return 0;
  at += loop_start.size();
  fs::path root = fs::current_path();
  if (line.compare(at, 1, L"\"") == 0) {
    const std::size_t close = line.find(L"\" ", at + 1);
    if (close == std::wstring::npos) return 0;
    root = line.substr(at + 1, close - at - 1);
    at = close + 2;
  }
  if (line.compare(at, loop_head.size(), loop_head) != 0) return 0;
  const std::wstring body = line.substr(at + loop_head.size());
  std::vector<fs::path> photos;  // the whole tree first, so that renamed photos are not met again
  for (const auto& entry : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied)) {
    if (entry.is_regular_file() && is_jpg(entry.path())) photos.push_back(entry.path());
  }
  std::sort(photos.begin(), photos.end());
  for (const auto& photo : photos) {
    std::wstring command = body;
    replace_all(command, L"%1", photo.wstring());
    run_and_wait(command);
  }
  return 0;
}
