// A stand-in for the Windows command interpreter in tests: it records the
// command line it was started with and runs the one loop form that batch mode
// hands it, `for /r %1 in (*.JPG) do COMMAND`, over the current directory tree.
// With FAKE_INTERPRETER_STATUS set it runs nothing and ends with that status.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool is_jpg(const fs::path& file) {
  std::string extension = file.extension().string();
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return extension == ".JPG";
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

void run_and_wait(std::string command_line) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessA(
          nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    return;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
}

}  // namespace

int main() {
  const std::string command_line = ::GetCommandLineA();
  if (const char* log = std::getenv("FAKE_INTERPRETER_LOG")) {
    std::ofstream(log, std::ios::binary | std::ios::app) << command_line << '\n';
  }
  const std::string loop_head = " /c for /r %1 in (*.JPG) do ";
  const std::size_t head = command_line.find(loop_head);
  const char* status = std::getenv("FAKE_INTERPRETER_STATUS");
  if (status != nullptr) return static_cast<int>(std::strtoul(status, nullptr, 10));
  if (head != std::string::npos) {
    const std::string body = command_line.substr(head + loop_head.size());
    std::vector<fs::path> photos;  // the whole tree first, so that renamed photos are not met again
    for (const auto& entry : fs::recursive_directory_iterator(fs::current_path())) {
      if (entry.is_regular_file() && is_jpg(entry.path())) photos.push_back(entry.path());
    }
    std::sort(photos.begin(), photos.end());
    for (const auto& photo : photos) {
      std::string command = body;
      replace_all(command, "%1", photo.string());
      run_and_wait(command);
    }
  }
  return 0;
}
