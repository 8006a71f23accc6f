#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>

#include "services/console/key_input.h"
#include "services/console/terminal_keys.h"
#include "services/process/process.h"

namespace {

// How long the rest of an escape sequence may take; without it, Escape alone.
constexpr int kSequenceWaitMilliseconds = 50;
// Longer input that still reads as the start of a sequence is not one.
constexpr std::size_t kLongestSequence = 32;

// Only interrupts the wait: after a stop, the shell has put its own terminal
// mode back, and raw mode has to be set again.
void on_continue(int) {}

// The signals that end the process by default and may come while the
// terminal is raw: kill, a closed terminal window, the interrupt or quit key
// of a terminal in its usual mode. SIGTSTP and SIGCONT are left as they are.
constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

enum class Arrival { bytes, none_in_time, failed };

// The terminal of the process, and the bytes read from it that are not yet
// taken as a key.
class TerminalKeySource final : public ConsoleDevices {
 public:
  TerminalKeySource() = default;
  ~TerminalKeySource() override { close(); }
  TerminalKeySource(const TerminalKeySource&) = delete;
  TerminalKeySource& operator=(const TerminalKeySource&) = delete;

  void open() { terminal_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

  void close() override {
    if (terminal_ >= 0) ::close(terminal_);
    terminal_ = -1;
  }

  bool available() override { return terminal_ >= 0; }

  bool enter_raw_mode() override {
    if (::tcgetattr(terminal_, &saved_mode_) != 0) return false;
    raw_mode_ = saved_mode_;
    // No line editing, no echo; Ctrl+C, Ctrl+Z, Ctrl+S and Ctrl+V come as bytes;
    // Enter stays CR.
    raw_mode_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw_mode_.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    raw_mode_.c_cc[VMIN] = 1;
    raw_mode_.c_cc[VTIME] = 0;
    struct sigaction action {};
    action.sa_handler = on_continue;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGCONT, &action, &saved_continue_action_);
    give_back_on_ending_signals();
    ::tcsetattr(terminal_, TCSANOW, &raw_mode_);
    raw_mode_set_ = true;
    take_typed_ahead_input();
    return true;
  }

  void restore_mode() override {
    ::tcsetattr(terminal_, TCSANOW, &saved_mode_);
    ::sigaction(SIGCONT, &saved_continue_action_, nullptr);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      ::sigaction(kEndingSignals[i], &saved_ending_actions_[i], nullptr);
    }
    raw_terminal = nullptr;
    raw_mode_set_ = false;
    typed_ahead_ = 0;
  }

  std::optional<KeyPress> next_press() override {
    bool paused = false;
    for (;;) {
      const DecodedKey decoded = decode_terminal_key(unread_, paused || unread_.size() >= kLongestSequence);
      if (decoded.length > 0) {
        unread_.erase(0, decoded.length);
        paused = false;
        if (decoded.press) return decoded.press;
        continue;
      }
      const Arrival arrival = read_more(unread_.empty() ? -1 : kSequenceWaitMilliseconds);
      if (arrival == Arrival::failed && unread_.empty()) return std::nullopt;
      paused = arrival != Arrival::bytes;
    }
  }

 private:
  // A signal that would end the process puts the saved mode back first, then
  // ends it by the same signal, so that its status still tells how it ended.
  // A signal the process was started to ignore (nohup) stays ignored.
  void give_back_on_ending_signals() {
    raw_terminal = this;
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    for (int number : kEndingSignals) sigaddset(&action.sa_mask, number);
    for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
      ::sigaction(kEndingSignals[i], nullptr, &saved_ending_actions_[i]);
      if (saved_ending_actions_[i].sa_handler != SIG_IGN) ::sigaction(kEndingSignals[i], &action, nullptr);
    }
  }

  // Async-signal-safe calls only. The signal stays blocked while the handler
  // runs, so the one raised here ends the process as the handler returns.
  static void on_ending_signal(int number) {
    if (const TerminalKeySource* source = raw_terminal) ::tcsetattr(source->terminal_, TCSANOW, &source->saved_mode_);
    ::signal(number, SIG_DFL);
    ::raise(number);
  }

  // A signal handler is given nothing to find the state by: this points at
  // the one source whose terminal is raw, from before raw mode is set until
  // the saved mode and the handlers are back. The handler only reads through
  // it, and what it reads is in place before the pointer is set. The one
  // process-wide pointer of the key input, as the platform forces it.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): a signal handler's only way in
  static inline const TerminalKeySource* volatile raw_terminal = nullptr;

  // What the terminal holds once raw mode is set was typed ahead, before the
  // prompt or the instant it showed, and went through the line-end mapping
  // of the mode the terminal had then: a user who pressed Enter meant Enter.
  void take_typed_ahead_input() {
    int queued = 0;
    typed_ahead_ = ::ioctl(terminal_, FIONREAD, &queued) == 0 && queued > 0 ? static_cast<std::size_t>(queued) : 0;
    const tcflag_t input_flags = saved_mode_.c_iflag;
    typed_ahead_mapping_ = {(input_flags & ICRNL) != 0 && (input_flags & IGNCR) == 0, (input_flags & INLCR) != 0};
  }

  void after_interruption() {
    if (raw_mode_set_) ::tcsetattr(terminal_, TCSANOW, &raw_mode_);
  }

  // Reads what the terminal has; waits at most timeout milliseconds for it to
  // come (negative: for ever).
  Arrival read_more(int timeout) {
    for (;;) {
      if (timeout >= 0) {
        pollfd wait{terminal_, POLLIN, 0};
        const int ready = ::poll(&wait, 1, timeout);
        if (ready == 0) return Arrival::none_in_time;
        if (ready < 0) {
          if (errno != EINTR) return Arrival::failed;
          after_interruption();
          continue;
        }
      }
      char buffer[64];
      const ssize_t count = ::read(terminal_, buffer, sizeof buffer);
      if (count > 0) {
        for (ssize_t i = 0; i < count && typed_ahead_ > 0; ++i, --typed_ahead_) {
          buffer[i] = byte_as_sent(buffer[i], typed_ahead_mapping_);
        }
        unread_.append(buffer, static_cast<std::size_t>(count));
        return Arrival::bytes;
      }
      if (count == 0 || errno != EINTR) return Arrival::failed;
      after_interruption();
    }
  }

  int terminal_ = -1;
  bool raw_mode_set_ = false;
  termios saved_mode_{};
  termios raw_mode_{};
  struct sigaction saved_continue_action_ {};
  std::array<struct sigaction, kEndingSignals.size()> saved_ending_actions_{};
  std::string unread_;
  std::size_t typed_ahead_ = 0;  // bytes still to read that came in before raw mode
  LineEndMapping typed_ahead_mapping_;
};

}  // namespace

std::unique_ptr<ConsoleDevices> open_console_devices() {
  auto terminal = std::make_unique<TerminalKeySource>();
  terminal->open();
  return terminal;
}
