// Starts a program as a user would, feeds it, and collects what it wrote.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Keys a test can press; each platform delivers them the way its console does.
// `enter_released` is only the release of Enter, as the Enter that started the
// program from a command prompt leaves it in the console's input (Windows; a
// terminal sends nothing for it).
enum class TestKey { enter, letter_x, escape, cursor_up, ctrl_j, ctrl_c, enter_released };

// What a terminal sends when the key is typed.
inline const char* typed_bytes(TestKey key) {
  switch (key) {
    case TestKey::enter: return "\r";
    case TestKey::letter_x: return "x";
    case TestKey::escape: return "\x1b";
    case TestKey::cursor_up: return "\x1b[A";
    case TestKey::ctrl_j: return "\n";
    case TestKey::ctrl_c: return "\x03";
    case TestKey::enter_released: return "";  // nothing when a key goes up
  }
  return "";
}

struct ProgramRun {
  std::string program;                   // path of the program file
  std::vector<std::string> arguments;    // the words after the program name
  std::optional<std::string> argument0;  // the program name as written; default `program`
  std::filesystem::path working_directory;
  // Windows: the program's path and the words are UTF-8, and the program is
  // started with the wide call, as Explorer and the command interpreter start
  // programs, so that characters outside the ANSI code page reach it.
  bool utf8_words = false;
  // Variables to set (a value) or to remove (no value) in the child's environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  std::string standard_input;  // then end of input
  // With a terminal (Linux: a pseudo-terminal as controlling terminal;
  // Windows: this process's console, shared) the keys are pressed once the
  // program waits for one; without one, the program has no console at all.
  bool terminal = false;
  std::vector<TestKey> keys;
  // With a terminal, Linux: the keys are typed before the program starts, as
  // by a user who types ahead of the prompt; the terminal then still has its
  // usual mode. (On Windows the keys always wait in the console's input
  // before the start.)
  bool keys_typed_ahead = false;
  // Linux, with a terminal: its usual mode drops the CR that Enter sends
  // (`stty igncr`), from before the keys typed ahead come in.
  bool terminal_ignores_cr = false;
  // Windows: the keys are typed on the terminal that Wine's console reads, which
  // makes each a key-down and a key-up event, instead of being put into the
  // console's input as events; only where the test program runs on such a
  // terminal (see typing_terminal_available()). Linux keys are always typed.
  bool keys_typed = false;
  // With a terminal: standard output goes to it, and `output` holds what the
  // terminal received (Windows: the characters the console shows).
  bool output_on_terminal = false;
  // Standard output is a pipe whose reading end is already closed.
  bool broken_output = false;
  // Linux: standard output is /dev/full, where every write fails as on a full disk.
  bool output_on_full_device = false;
  // Windows: standard output is a file opened for reading only, where every
  // write is refused as access denied.
  bool output_read_only = false;
  // Linux, with a terminal: once the program waits for a key, this signal is
  // sent to it in place of the keys; 0 sends none.
  int signal_while_waiting = 0;
  // Linux: once standard output holds this text, `signal_on_output` is sent
  // to the program; 0 sends none.
  std::string signal_once_output_holds;
  int signal_on_output = 0;
  // Linux, with a terminal: once the program waits for a key, it is stopped
  // and continued as Ctrl+Z and `fg` in a shell do (the shell puts its own
  // terminal mode back in between); the keys follow when it waits again, or
  // after five seconds when it never does.
  bool stop_and_continue_while_waiting = false;
  // Linux: signals the program starts with ignored, as nohup leaves SIGHUP.
  std::vector<int> ignored_signals;
  // Linux: when the tests run as root, the program runs as the user nobody
  // (kNobodyId), so that permission bits bind it as they bind a user.
  bool unprivileged = false;
  // Linux: once the program has started, the system refuses it and everything
  // it starts any further exec (EPERM): what it starts by exec cannot run.
  // The program ends with 125 where the refusal cannot be set up.
  bool exec_refused_after_start = false;
  // Linux, with a terminal: this long after the last key was pressed, the
  // program and all it started (its process group) are killed with SIGKILL,
  // as a power cut would end them; 0 kills nothing.
  std::chrono::milliseconds kill_after_keys{0};
};

// The user and group id of nobody.
inline constexpr unsigned kNobodyId = 65534;

struct ProgramResult {
  int exit_status = -1;
  std::string output;  // standard output, byte for byte
  std::string error;   // standard error, byte for byte
  int end_signal = 0;  // Linux: the signal that ended the program; 0 when it exited
  // With a terminal (Linux): after the end, the terminal has the mode it had
  // before the start (line editing and echo as a shell left them).
  bool terminal_mode_kept = true;
  // With a terminal: the keys of `keys` the program never took (Linux: never
  // waited for; Windows: key presses left in the console's input).
  int keys_unread = 0;
};

// Windows: whether keys can be typed on the terminal of Wine's console (the
// test program runs under cmake/wine-in-terminal.sh --typing). Linux: always.
bool typing_terminal_available();

ProgramResult run_program(const ProgramRun& run);
