/*
 * Runs a test program as a child process on Windows and collects its standard output, standard
 * error and exit status, and on request the state of the console. run_program builds a quoted
 * command line and a sorted environment block. It wires the child's standard handles to pipes, to
 * the console screen or to a read-only file, and starts the child through the ANSI or the wide
 * call. When the run uses the terminal, keys are put into the shared console input before the
 * start, and afterwards the unread presses and the input mode are checked. Two reader threads
 * drain output and error while standard input is written and the child is awaited.
 */
#include <windows.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#include "support/run_program.h"

namespace {

// Quotes one word so that the C runtime's splitting gives it back unchanged.
std::string quote_word(const std::string& word) {
  // A word with no blank, tab or quote goes through as it is; an empty word still gets quotes,
  // since nothing at all would give no word.
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only when a quote follows: then each is doubled and one more
    // escapes the quote, so a\"b becomes "a\\\"b"; before any other character they are copied one
    // for one.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

// The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Builds the child's environment from this process's variables, with run.environment's entries
// set, or removed when the value is nullopt. Names match without regard to case, so Path in the
// run replaces PATH. The map keeps entries sorted by upper-case name. The block is each name=value
// followed by a NUL, with one more NUL at the end.
std::string environment_block(const ProgramRun& run) {
  std::map<std::string, std::string> variables;  // by upper-case name: name=value
  char* block = ::GetEnvironmentStringsA();
  for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
    const std::string text = entry;
    // Searching from the second character keeps a leading '=' as part of the name, as in per-drive
    // entries such as =C:=C:\dir; an entry with no later '=' is dropped.
    const std::size_t equals = text.find('=', 1);
    if (equals == std::string::npos) continue;
    variables[upper(text.substr(0, equals))] = text;
  }
  ::FreeEnvironmentStringsA(block);
  for (const auto& [name, value] : run.environment) {
    // A set value replaces the whole entry, spelled with the run's own name.
    if (value) variables[upper(name)] = name + "=" + *value;
    else variables.erase(upper(name));
  }
  std::string result;
  for (const auto& [name, entry] : variables) result.append(entry).push_back('\0');
  result.push_back('\0');
  return result;
}

// Makes one console key record for the key and direction; press_keys writes each key as a down
// record followed by an up record.
INPUT_RECORD key_record(TestKey key, bool down) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  KEY_EVENT_RECORD& event = record.Event.KeyEvent;
  event.bKeyDown = down;
  event.wRepeatCount = 1;
  switch (key) {
    case TestKey::enter:
      event.wVirtualKeyCode = VK_RETURN;
      event.wVirtualScanCode = 28;
      event.uChar.AsciiChar = '\r';
      break;
    case TestKey::letter_x:
      event.wVirtualKeyCode = 'X';
      event.wVirtualScanCode = 45;
      event.uChar.AsciiChar = 'x';
      break;
    case TestKey::escape:
      event.wVirtualKeyCode = VK_ESCAPE;
      event.wVirtualScanCode = 1;
      event.uChar.AsciiChar = 27;
      break;
    case TestKey::ctrl_j:
      event.wVirtualKeyCode = 'J';
      event.wVirtualScanCode = 36;
      event.uChar.AsciiChar = '\n';
      event.dwControlKeyState = LEFT_CTRL_PRESSED;
      break;
    case TestKey::cursor_up:
      event.wVirtualKeyCode = VK_UP;
      event.wVirtualScanCode = 72;
      event.dwControlKeyState = ENHANCED_KEY;
      break;
    case TestKey::ctrl_c:
      event.wVirtualKeyCode = 'C';
      event.wVirtualScanCode = 46;
      event.uChar.AsciiChar = 3;
      event.dwControlKeyState = LEFT_CTRL_PRESSED;
      break;
    // enter_released always yields Enter's up record, whatever down says.
    case TestKey::enter_released: return key_record(TestKey::enter, false);
  }
  return record;
}

// The terminal input that cmake/wine-in-terminal.sh --typing gives the test
// program: what is written there reaches Wine's console as typed keys.
std::optional<std::string> typing_input() {
  char name[1024];
  const DWORD length = ::GetEnvironmentVariableA("SHOTNAME_TERMINAL_INPUT", name, sizeof name);
  // GetEnvironmentVariableA returns 0 when the variable is missing or empty, and the needed size,
  // at least the buffer's, when the value does not fit; either way there is no terminal to type
  // on.
  if (length == 0 || length >= sizeof name) return std::nullopt;
  // The value is prefixed with the Z: drive to form the name this process opens.
  return "Z:" + std::string(name, length);
}

HANDLE open_console_input() {
  // CONIN$ reaches the console even when standard input is redirected; a process without a console
  // gets INVALID_HANDLE_VALUE and the test fails with an exception.
  HANDLE input = ::CreateFileA(
      "CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) throw std::runtime_error("this test needs a console");
  return input;
}

// All the keys' bytes go out in one write to the terminal that Wine's console reads, so they
// arrive as typing rather than as ready-made records; the count written is not checked.
void type_keys(const std::vector<TestKey>& keys) {
  const std::optional<std::string> terminal = typing_input();
  if (!terminal) throw std::runtime_error("typed keys need cmake/wine-in-terminal.sh --typing");
  std::string bytes;
  for (TestKey key : keys) bytes += typed_bytes(key);
  HANDLE input = ::CreateFileA(
      terminal->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the terminal input " + *terminal);
  DWORD written = 0;
  ::WriteFile(input, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(input);
}

// The key presses left in the console's input; the input is emptied.
int take_unread_presses() {
  HANDLE input = open_console_input();
  int presses = 0;
  DWORD count = 0;
  // Reads one record at a time until the console reports none left. Only key-down records count,
  // so a press and its release count once, and other events not at all.
  while (::GetNumberOfConsoleInputEvents(input, &count) && count > 0) {
    INPUT_RECORD record{};
    DWORD read = 0;
    if (!::ReadConsoleInputA(input, &record, 1, &read) || read == 0) break;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) ++presses;
  }
  ::CloseHandle(input);
  return presses;
}

DWORD console_input_mode() {
  HANDLE input = open_console_input();
  // Stays 0 when GetConsoleMode fails.
  DWORD mode = 0;
  ::GetConsoleMode(input, &mode);
  ::CloseHandle(input);
  return mode;
}

// Puts the key presses into this process's console input, which the child
// shares, or types them on the terminal that the console reads.
void press_keys(const std::vector<TestKey>& keys, bool typed) {
  // Input left from earlier is flushed first, so only these keys wait for the child.
  HANDLE input = open_console_input();
  ::FlushConsoleInputBuffer(input);
  // Ctrl+C goes in as a key, not as the signal a console in processed mode
  // would make of it for every process on it, this one included.
  DWORD mode = 0;
  ::GetConsoleMode(input, &mode);
  ::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT));
  // In typed mode no records are written here; the keys go to the terminal after the console mode
  // is restored and the handle closed.
  for (TestKey key : keys) {
    if (typed) break;
    INPUT_RECORD records[2] = {key_record(key, true), key_record(key, false)};
    DWORD written = 0;
    // For enter_released only the second record, the up event, is written; every other key gets
    // down then up.
    if (key == TestKey::enter_released) ::WriteConsoleInputA(input, records + 1, 1, &written);
    else ::WriteConsoleInputA(input, records, 2, &written);
  }
  ::SetConsoleMode(input, mode);
  ::CloseHandle(input);
  if (typed) type_keys(keys);
}

HANDLE open_console_output() {
  // The handle is inheritable so that the child, started with handle inheritance on, can use it as
  // standard output.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE output = ::CreateFileA(
      "CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  if (output == INVALID_HANDLE_VALUE) throw std::runtime_error("this test needs a console");
  return output;
}

// Empties the screen, so that afterwards it shows only what the program wrote.
void clear_screen(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ::GetConsoleScreenBufferInfo(output, &info);
  // Width times height of the whole buffer, not just the window: a 120 by 30 buffer gives 3600
  // cells. Only characters are overwritten; colours stay.
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD written = 0;
  ::FillConsoleOutputCharacterW(output, L' ', cells, {0, 0}, &written);
  ::SetConsoleCursorPosition(output, {0, 0});
}

// The lines the screen shows up to the cursor, as UTF-8, each without its trailing blanks.
std::string screen_text(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ::GetConsoleScreenBufferInfo(output, &info);
  std::string text;
  // The cursor's own row is included, so a program that writes hi and a newline leaves the cursor
  // on row 1 and gives "hi\n\n".
  for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
    std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(output, line.data(), static_cast<DWORD>(line.size()), {0, row}, &read);
    // An all-blank row becomes empty; otherwise everything after the last non-blank is cut,
    // including blanks the program itself wrote.
    line.resize(line.find_last_not_of(L' ') == std::wstring::npos ? 0 : line.find_last_not_of(L' ') + 1);
    // The first call asks for the UTF-8 size, and the second fills a string of that size.
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(), size, nullptr, nullptr);
    text += utf8 + "\n";
  }
  return text;
}

std::wstring wide_of_utf8(const std::string& text) {
  // Empty text gives size 0 and an empty result.
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// The start with UTF-8 words, through the wide call.
bool start_wide(const ProgramRun& run, const std::string& command_line, std::string& environment, DWORD flags,
                const STARTUPINFOA& startup, PROCESS_INFORMATION& process) {
  // Only the flags and the three standard handles are carried over, which is all run_program sets.
  STARTUPINFOW wide_startup{};
  wide_startup.cb = sizeof wide_startup;
  wide_startup.dwFlags = startup.dwFlags;
  wide_startup.hStdInput = startup.hStdInput;
  wide_startup.hStdOutput = startup.hStdOutput;
  wide_startup.hStdError = startup.hStdError;
  const std::wstring program = wide_of_utf8(run.program);
  std::wstring line = wide_of_utf8(command_line);
  // The directory comes from the path itself, because run_program leaves its narrow copy empty in
  // this mode; an empty path lets the child inherit this process's directory.
  const std::wstring directory = run.working_directory.wstring();
  // The environment block stays narrow: without CREATE_UNICODE_ENVIRONMENT in flags,
  // CreateProcessW reads it as ANSI text.
  return ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                          directory.empty() ? nullptr : directory.c_str(), &wide_startup, &process);
}

void read_all(HANDLE pipe, std::string& into) {
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) into.append(buffer, n);
}

}  // namespace

ProgramResult run_program(const ProgramRun& run) {
  // All three pipes start inheritable. The ends this process keeps are then made non-inheritable,
  // so the child gets only its own ends; a child holding in_write would never see end of file on
  // its input.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
  if (!::CreatePipe(&in_read, &in_write, &inherit, 0) || !::CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !::CreatePipe(&err_read, &err_write, &inherit, 0)) {
    throw std::runtime_error("pipe");
  }
  ::SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

  // argument0, when set, replaces the program path as the first word the child sees, while
  // run.program still names the file started.
  std::string command_line = quote_word(run.argument0.value_or(run.program));
  for (const auto& word : run.arguments) command_line.append(" ").append(quote_word(word));
  std::string environment = environment_block(run);
  const std::string directory = run.utf8_words ? std::string() : run.working_directory.string();

  // The mode is taken before any keys are pressed, so the comparison after the run shows whether
  // the child left the console input mode as it found it.
  const DWORD mode_before = run.terminal ? console_input_mode() : 0;
  // Keys go in before the start, so they are already waiting when the child first reads.
  if (run.terminal) press_keys(run.keys, run.keys_typed);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  HANDLE console_output = run.output_on_terminal ? open_console_output() : INVALID_HANDLE_VALUE;
  if (run.output_on_terminal) clear_screen(console_output);
  HANDLE read_only_output = INVALID_HANDLE_VALUE;
  if (run.output_read_only) {
    // GetTempFileNameA with 0 as the unique number creates an empty file under a fresh name. It is
    // reopened for reading only, so the child's writes to standard output fail. Delete-on-close
    // removes it once the last handle, the child's included, is closed.
    char temporary[MAX_PATH + 1] = {};
    char name[MAX_PATH + 1] = {};
    ::GetTempPathA(sizeof temporary, temporary);
    ::GetTempFileNameA(temporary, "out", 0, name);
    read_only_output = ::CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     &inherit, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (read_only_output == INVALID_HANDLE_VALUE) throw std::runtime_error("read-only output");
  }
  // Console output takes precedence over the read-only file, which takes precedence over the pipe;
  // error always goes to its pipe.
  startup.hStdOutput = run.output_on_terminal ? console_output : run.output_read_only ? read_only_output : out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  // Without the terminal the child gets no console; with it the child shares this process's
  // console, where the pressed keys wait.
  const DWORD flags = run.terminal ? 0 : DETACHED_PROCESS;
  // Wine starts a program whose working directory is named as a network
  // folder (\\server\share\...) in the Windows directory instead, but a
  // program inherits one: this process goes there for the start.
  const bool network_folder = directory.starts_with("\\\\");
  const std::filesystem::path own_directory = std::filesystem::current_path();
  if (network_folder && !::SetCurrentDirectoryA(directory.c_str())) {
    throw std::runtime_error("cannot enter " + directory);
  }
  const bool started =
      run.utf8_words
          ? start_wide(run, command_line, environment, flags, startup, process)
          : ::CreateProcessA(
                run.program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                directory.empty() || network_folder ? nullptr : directory.c_str(), &startup, &process);
  // The directory is restored before the start is checked, so a failed start still leaves this
  // process where it was.
  if (network_folder) std::filesystem::current_path(own_directory);
  if (!started) throw std::runtime_error("cannot start " + run.program);
  ::CloseHandle(in_read);
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  // Both write ends are already closed here, so closing the only read end makes the child's writes
  // to standard output fail as on a pipe whose reader is gone.
  if (run.broken_output) ::CloseHandle(out_read);
  // The child holds its own copy, so the file is deleted only when the child's handle goes.
  if (read_only_output != INVALID_HANDLE_VALUE) ::CloseHandle(read_only_output);

  ProgramResult result;
  std::thread output_reader;
  // Both streams are drained on their own threads while input is written and the child awaited; a
  // child that filled one pipe's buffer would otherwise block, and the wait with it.
  if (!run.broken_output) output_reader = std::thread(read_all, out_read, std::ref(result.output));
  std::thread error_reader(read_all, err_read, std::ref(result.error));
  DWORD written = 0;
  // Input goes in one call and the pipe is then closed, so the child sees end of file after it, or
  // at once when the input is empty.
  if (!run.standard_input.empty()) {
    ::WriteFile(in_write, run.standard_input.data(), static_cast<DWORD>(run.standard_input.size()), &written, nullptr);
  }
  ::CloseHandle(in_write);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  if (output_reader.joinable()) output_reader.join();
  error_reader.join();
  if (run.output_on_terminal) {
    // The screen text replaces the output, and it is read only after the child has ended.
    result.output = screen_text(console_output);
    ::CloseHandle(console_output);
  }
  if (run.terminal) {
    if (run.keys_typed) ::Sleep(200);  // the console has made events of every byte typed
    result.keys_unread = take_unread_presses();
    result.terminal_mode_kept = console_input_mode() == mode_before;
  }
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  // The exit code is read after the wait, so it is the final status and not STILL_ACTIVE.
  result.exit_status = static_cast<int>(status);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  if (!run.broken_output) ::CloseHandle(out_read);
  ::CloseHandle(err_read);
  return result;
}

// Lets a test check for a typing terminal first, since type_keys throws when the variable is
// missing.
bool typing_terminal_available() { return typing_input().has_value(); }
