#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "services/console/key_input.h"
#include "services/console/process.h"

namespace {

// How long the rest of an escape sequence may take; without it, Escape alone.
constexpr int kSequenceWaitMilliseconds = 50;
// Longer input that still reads as the start of a sequence is not one.
constexpr std::size_t kLongestSequence = 32;

int terminal = -1;
bool raw_mode_set = false;
termios saved_mode{};
termios raw_mode{};
struct sigaction saved_continue_action {};
std::string unread;  // bytes read from the terminal and not yet taken as a key

void close_console_devices() {
  if (terminal >= 0) ::close(terminal);
  terminal = -1;
}

// Only interrupts the wait: after a stop, the shell has put its own terminal
// mode back, and raw mode has to be set again.
void on_continue(int) {}

bool terminal_available() { return terminal >= 0; }

bool enter_raw_mode() {
  if (::tcgetattr(terminal, &saved_mode) != 0) return false;
  raw_mode = saved_mode;
  // No line editing, no echo; Ctrl+C, Ctrl+Z, Ctrl+S and Ctrl+V come as bytes;
  // Enter stays CR.
  raw_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw_mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  raw_mode.c_cc[VMIN] = 1;
  raw_mode.c_cc[VTIME] = 0;
  struct sigaction action {};
  action.sa_handler = on_continue;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGCONT, &action, &saved_continue_action);
  ::tcsetattr(terminal, TCSANOW, &raw_mode);
  raw_mode_set = true;
  return true;
}

void restore_mode() {
  ::tcsetattr(terminal, TCSANOW, &saved_mode);
  ::sigaction(SIGCONT, &saved_continue_action, nullptr);
  raw_mode_set = false;
}

void after_interruption() {
  if (raw_mode_set) ::tcsetattr(terminal, TCSANOW, &raw_mode);
}

enum class Arrival { bytes, none_in_time, failed };

// Reads what the terminal has; waits at most timeout milliseconds for it to
// come (negative: for ever).
Arrival read_more(int timeout) {
  for (;;) {
    if (timeout >= 0) {
      pollfd wait{terminal, POLLIN, 0};
      const int ready = ::poll(&wait, 1, timeout);
      if (ready == 0) return Arrival::none_in_time;
      if (ready < 0) {
        if (errno != EINTR) return Arrival::failed;
        after_interruption();
        continue;
      }
    }
    char buffer[64];
    const ssize_t count = ::read(terminal, buffer, sizeof buffer);
    if (count > 0) {
      unread.append(buffer, static_cast<std::size_t>(count));
      return Arrival::bytes;
    }
    if (count == 0 || errno != EINTR) return Arrival::failed;
    after_interruption();
  }
}

std::optional<KeyPress> next_terminal_press() {
  bool paused = false;
  for (;;) {
    const DecodedKey decoded = decode_terminal_key(unread, paused || unread.size() >= kLongestSequence);
    if (decoded.length > 0) {
      unread.erase(0, decoded.length);
      paused = false;
      if (decoded.press) return decoded.press;
      continue;
    }
    const Arrival arrival = read_more(unread.empty() ? -1 : kSequenceWaitMilliseconds);
    if (arrival == Arrival::failed && unread.empty()) return std::nullopt;
    paused = arrival != Arrival::bytes;
  }
}

}  // namespace

void open_console_devices() {
  terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  set_close_devices_action(close_console_devices);
}

const KeySource& console_key_source() {
  static constexpr KeySource kTerminal{terminal_available, enter_raw_mode, restore_mode, next_terminal_press};
  return kTerminal;
}
