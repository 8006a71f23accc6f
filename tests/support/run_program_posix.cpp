#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "support/run_program.h"

namespace {

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    read_end = fds[0];
    write_end = fds[1];
  }
};

// The one exec that the refusal lets through: of the file open at this
// descriptor, which closes on that exec.
constexpr int kLastExecDescriptor = 201;

// Starts the program with every later exec refused: a filter that answers
// execve with EPERM and lets execveat through only from kLastExecDescriptor.
[[noreturn]] void exec_as_the_last(const ProgramRun& run, char* const* argv) {
  const int program = ::open(run.program.c_str(), O_PATH | O_CLOEXEC);
  if (program < 0 || ::dup3(program, kLastExecDescriptor, O_CLOEXEC) < 0) ::_exit(125);
  sock_filter rules[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execve, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_execveat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kLastExecDescriptor, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog filter{static_cast<unsigned short>(sizeof rules / sizeof rules[0]), rules};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    ::_exit(125);
  }
  ::syscall(SYS_execveat, kLastExecDescriptor, "", argv, environ, AT_EMPTY_PATH);
  ::_exit(127);
}

// The program waits for a key once it has put its terminal into raw mode.
bool terminal_is_raw(int master) {
  termios mode{};
  return ::tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) == 0;
}

bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

[[noreturn]] void exec_child(const ProgramRun& run, int in, int out, int err, const char* terminal) {
  ::setsid();  // no controlling terminal, unless one is opened below
  if (terminal != nullptr) {
    const int tty = ::open(terminal, O_RDWR);
    if (tty < 0) ::_exit(126);
    ::ioctl(tty, TIOCSCTTY, 0);
    in = tty;
    if (run.output_on_terminal) out = tty;
  }
  if (run.output_on_full_device) {
    out = ::open("/dev/full", O_WRONLY);
    if (out < 0) ::_exit(126);
  }
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  // A program that dies by a signal leaves no core file in the scratch folder.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  if (run.unprivileged && ::geteuid() == 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyId) != 0 || ::setuid(kNobodyId) != 0)) {
    constexpr char kMessage[] = "run_program: cannot run as the user nobody\n";
    [[maybe_unused]] auto n = ::write(2, kMessage, sizeof kMessage - 1);
    ::_exit(126);
  }
  if (!run.working_directory.empty() && ::chdir(run.working_directory.c_str()) != 0) ::_exit(126);
  for (const auto& [name, value] : run.environment) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  ::signal(SIGPIPE, SIG_DFL);
  for (int number : run.ignored_signals) ::signal(number, SIG_IGN);
  std::vector<char*> argv;
  std::string name = run.argument0.value_or(run.program);
  argv.push_back(name.data());
  std::vector<std::string> words = run.arguments;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (run.exec_refused_after_start) exec_as_the_last(run, argv.data());
  ::execv(run.program.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace

ProgramResult run_program(const ProgramRun& run) {
  ::signal(SIGPIPE, SIG_IGN);  // a program that ends without reading its input
  Pipe in, out, err;
  int master = -1;
  int held_terminal = -1;  // kept open as the user's shell keeps its terminal
  termios mode_before{};
  std::string terminal_name;
  if (run.terminal) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) throw std::runtime_error("pty");
    terminal_name = ::ptsname(master);
    held_terminal = ::open(terminal_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (held_terminal < 0 || ::tcgetattr(master, &mode_before) != 0) throw std::runtime_error("pty mode");
    if (run.terminal_ignores_cr) {
      mode_before.c_iflag |= IGNCR;
      if (::tcsetattr(master, TCSANOW, &mode_before) != 0) throw std::runtime_error("pty mode igncr");
    }
  }
  std::size_t next_key = 0;
  if (run.terminal && run.keys_typed_ahead) {
    for (; next_key < run.keys.size(); ++next_key) {
      const char* bytes = typed_bytes(run.keys[next_key]);
      if (::write(master, bytes, std::strlen(bytes)) < 0) throw std::runtime_error("typing ahead");
    }
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    exec_child(run, in.read_end, out.write_end, err.write_end, run.terminal ? terminal_name.c_str() : nullptr);
  }
  ::close(in.read_end);
  ::close(out.write_end);
  if (run.broken_output) {
    ::close(out.read_end);
    out.read_end = -1;
  }
  ::close(err.write_end);
  if (!run.standard_input.empty()) {
    [[maybe_unused]] auto n = ::write(in.write_end, run.standard_input.data(), run.standard_input.size());
  }
  ::close(in.write_end);

  ProgramResult result;
  bool signal_sent = false;
  bool killed = false;
  bool output_signal_sent = false;
  bool key_in_flight = false;  // pressed, and the program has not yet left raw mode
  bool stopped_and_continued = false;
  auto continued_time = std::chrono::steady_clock::now();
  auto key_time = std::chrono::steady_clock::now();
  int open_pipes = out.read_end >= 0 ? 2 : 1;
  auto read_terminal = [&] {
    char received[4096];
    const ssize_t n = ::read(master, received, sizeof received);
    if (n > 0 && run.output_on_terminal) result.output.append(received, static_cast<std::size_t>(n));
    return n > 0;
  };
  while (open_pipes > 0) {
    pollfd fds[3] = {{out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}, {master, POLLIN, 0}};
    ::poll(fds, master >= 0 ? 3 : 2, 10);
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.output : result.error).append(buffer, static_cast<std::size_t>(n));
        if (i == 0 && run.signal_on_output != 0 && !output_signal_sent &&
            result.output.find(run.signal_once_output_holds) != std::string::npos) {
          ::kill(pid, run.signal_on_output);
          output_signal_sent = true;
        }
      } else {
        ::close(fds[i].fd);
        (i == 0 ? out.read_end : err.read_end) = -1;
        --open_pipes;
      }
    }
    if (master < 0) continue;
    if (fds[2].revents & POLLIN) read_terminal();
    const bool raw = terminal_is_raw(master);
    if (run.signal_while_waiting != 0 && raw && !signal_sent) {
      ::kill(pid, run.signal_while_waiting);
      signal_sent = true;
      continue;
    }
    if (run.stop_and_continue_while_waiting && raw && !stopped_and_continued) {
      // Ctrl+Z: the program stops (SIGSTOP, as SIGTSTP would not stop a
      // process group without a shell), the shell takes the terminal back in
      // its own mode; `fg`: the program goes on.
      ::kill(pid, SIGSTOP);
      int stop_status = 0;
      ::waitpid(pid, &stop_status, WUNTRACED);
      ::tcsetattr(master, TCSANOW, &mode_before);
      ::kill(pid, SIGCONT);
      stopped_and_continued = true;
      continued_time = std::chrono::steady_clock::now();
      continue;
    }
    // A program that never sets raw mode again gets its keys all the same.
    const bool waited_in_vain =
        stopped_and_continued && std::chrono::steady_clock::now() - continued_time > std::chrono::seconds(5);
    if (key_in_flight && !raw) key_in_flight = false;
    // A key that a program reads as a two-byte code leaves raw mode only once;
    // after a while the next key goes out anyway.
    const bool stale = std::chrono::steady_clock::now() - key_time > std::chrono::milliseconds(500);
    if (next_key < run.keys.size() && (raw || waited_in_vain) && (!key_in_flight || stale)) {
      const char* bytes = typed_bytes(run.keys[next_key++]);
      [[maybe_unused]] auto n = ::write(master, bytes, std::strlen(bytes));
      key_in_flight = true;
      key_time = std::chrono::steady_clock::now();
    }
    if (run.kill_after_keys.count() > 0 && !killed && next_key > 0 && next_key == run.keys.size() &&
        std::chrono::steady_clock::now() - key_time >= run.kill_after_keys) {
      ::kill(-pid, SIGKILL);  // the program leads a session of its own
      killed = true;
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (master >= 0) {
    // What the terminal received last.
    pollfd pending{master, POLLIN, 0};
    while (::poll(&pending, 1, 50) > 0 && (pending.revents & POLLIN) != 0 && read_terminal()) {
    }
    termios mode_after{};
    result.terminal_mode_kept = ::tcgetattr(master, &mode_after) == 0 && same_mode(mode_before, mode_after);
    ::close(held_terminal);
    ::close(master);
  }
  result.keys_unread = static_cast<int>(run.keys.size() - next_key);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.end_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

bool typing_terminal_available() { return true; }
