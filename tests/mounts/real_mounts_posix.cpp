#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "mounts/real_mounts.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// What can be read of a file: nothing when it cannot be opened, and what came
// before an error (a process's /proc entries fail with ESRCH once it has
// ended, which a stream would throw for, in the middle of a tear-down).
std::string read_text(const fs::path& file) {
  std::string text;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// Written only for the owner to read (keys, passwords) unless `perms` says more.
void write_text(const fs::path& file, const std::string& text,
                fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(file.parent_path());
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) ::close(fd);
  if (!written) throw std::runtime_error("cannot write " + file.string());
  fs::permissions(file, perms);
}

std::string tail_of(const std::string& text, std::size_t size = 3000) {
  return text.size() <= size ? text : "..." + text.substr(text.size() - size);
}

// Hex digits from the system's random source: passwords and user names that
// exist only for one test.
std::string random_token(std::size_t digits) {
  std::ifstream random("/dev/urandom", std::ios::binary);
  std::string token;
  while (token.size() < digits) {
    const int byte = random.get();
    if (byte == EOF) throw std::runtime_error("no /dev/urandom");
    token.push_back("0123456789abcdef"[byte & 0xf]);
  }
  return token;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// A command to start: its words, variables to set, the file its output goes
// to, and what it reads on standard input.
struct Command {
  std::vector<std::string> words;
  fs::path log;
  std::vector<std::pair<std::string, std::string>> environment = {};
  std::string input = {};
  std::string text() const {
    std::string all;
    for (const auto& word : words) all += (all.empty() ? "" : " ") + word;
    return all;
  }
};

// Starts the command in a session of its own (so that it and all it starts
// can be stopped together). A server dies with the test process.
pid_t start(const Command& command, bool server) {
  std::vector<std::string> words = command.words;
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** v = environ; *v != nullptr; ++v) {
    const std::string entry = *v;
    const bool replaced = std::any_of(command.environment.begin(), command.environment.end(), [&](const auto& set) {
      return entry.starts_with(set.first + "=");
    });
    if (!replaced) variables.push_back(entry);
  }
  for (const auto& [name, value] : command.environment) variables.push_back(name + "=" + value);
  std::vector<char*> envp;
  envp.reserve(variables.size() + 1);
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  fs::path input_file = "/dev/null";
  if (!command.input.empty()) {
    input_file = command.log.parent_path().parent_path() / (command.log.filename().string() + ".input");
    write_text(input_file, command.input);
  }
  const int input = ::open(input_file.c_str(), O_RDONLY | O_CLOEXEC);
  const int output = ::open(command.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (input < 0 || output < 0) throw std::runtime_error("cannot open the files of " + command.text());
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::setsid();
    if (server && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)) ::_exit(126);
    ::dup2(input, 0);
    ::dup2(output, 1);
    ::dup2(output, 2);
    ::signal(SIGPIPE, SIG_DFL);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(input);
  ::close(output);
  return pid;
}

// Runs a command to its end; throws with its output unless it succeeds.
// Gives its output.
std::string run(const Command& command) {
  const auto before = read_text(command.log).size();
  const pid_t pid = start(command, false);
  int status = 0;
  const bool ended = wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 60s);
  if (!ended) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  std::string output = read_text(command.log).substr(before);
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(command.text() + (ended ? " failed" : " hung") + ":\n" + tail_of(output));
  }
  return output;
}

// Mount points of this mount name space.
bool is_mounted(const fs::path& at) {
  std::istringstream table(read_text("/proc/self/mountinfo"));
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    if (point == at.string()) return true;
  }
  return false;
}

void unmount(const fs::path& at) {
  for (int attempt = 0; attempt < 50 && is_mounted(at); ++attempt) {
    if (::umount2(at.c_str(), 0) == 0) return;
    std::this_thread::sleep_for(100ms);
  }
  if (is_mounted(at)) ::umount2(at.c_str(), MNT_DETACH);
}

// Ids of the processes whose command line holds `mark`: helpers that a server
// starts in sessions of their own.
std::vector<pid_t> processes_naming(const std::string& mark) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string command_line = read_text(entry.path() / "cmdline");
    std::replace(command_line.begin(), command_line.end(), '\0', ' ');
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid != ::getpid() && command_line.find(mark) != std::string::npos) found.push_back(pid);
  }
  return found;
}

void stop_server(pid_t pid, const std::string& mark) {
  ::kill(-pid, SIGTERM);
  int status = 0;
  if (!wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 5s)) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ::kill(-pid, SIGKILL);  // whatever it started and left behind
  for (pid_t helper : processes_naming(mark)) ::kill(helper, SIGKILL);
}

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("no free port on 127.0.0.1");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

bool port_open(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool open = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return open;
}

std::string user_name() {
  const passwd* user = ::getpwuid(::geteuid());
  if (user == nullptr) throw std::runtime_error("no name for this user");
  return user->pw_name;
}

// What a mount built up, undone in the opposite order when it goes.
class Steps {
 public:
  Steps() = default;
  Steps(const Steps&) = delete;
  Steps& operator=(const Steps&) = delete;
  ~Steps() {
    for (auto step = undo_.rbegin(); step != undo_.rend(); ++step) (*step)();
  }
  void on_teardown(std::function<void()> step) { undo_.push_back(std::move(step)); }

 private:
  std::vector<std::function<void()>> undo_;
};

// How a client reaches the sshd of a mount.
struct SshServer {
  int port = 0;
  fs::path client_key;
  fs::path known_hosts;
};

class MountBase : public RealMount {
 public:
  explicit MountBase(fs::path root) : root_(std::move(root)) { fs::create_directories(root_); }
  std::string logs() const override {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "logs")) {
      if (!entry.is_regular_file()) continue;  // samba keeps folders of its own there
      all += "---- " + entry.path().filename().string() + "\n" + tail_of(read_text(entry.path()), 1500) + "\n";
    }
    return all;
  }

 protected:
  fs::path log(const std::string& name) const {
    fs::create_directories(root_ / "logs");
    return root_ / "logs" / name;
  }

  pid_t start_server(const Command& command, const std::string& mark) {
    const pid_t pid = start(command, true);
    steps_.on_teardown([pid, mark] { stop_server(pid, mark); });
    return pid;
  }

  // Runs the helper that mounts at `at`, and waits until the mount is there.
  void mount_with(const Command& command, const fs::path& at) {
    fs::create_directories(at);
    steps_.on_teardown([at] { unmount(at); });
    run(command);
    if (!wait_until([&] { return is_mounted(at); }, 10s)) {
      throw std::runtime_error(command.text() + ": nothing mounted at " + at.string());
    }
  }

  // A helper that mounts at `at` and stays in the foreground: started as a
  // server is, and the mount is there once the helper has made it.
  void mount_in_foreground(const Command& command, const fs::path& at, const std::string& mark) {
    fs::create_directories(at);
    start_server(command, mark);
    steps_.on_teardown([at] { unmount(at); });
    if (!wait_until([&] { return is_mounted(at); }, 20s)) {
      throw std::runtime_error(command.text() + ": nothing mounted at " + at.string());
    }
  }

  // An sshd of its own on a free port of 127.0.0.1, with a host key and a
  // client key made for this mount only; it lets this user in with that key.
  SshServer start_sshd() {
    const fs::path keys = root_ / "ssh";
    fs::create_directories(keys);
    for (const char* key : {"host_key", "client_key"}) {
      run({{"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", (keys / key).string()}, log("ssh-keygen")});
    }
    write_text(keys / "authorized_keys", read_text(keys / "client_key.pub"));
    const int port = free_port();
    write_text(keys / "sshd_config",
               "ListenAddress 127.0.0.1\nPort " + std::to_string(port) + "\nHostKey " + (keys / "host_key").string() +
                   "\nAuthorizedKeysFile " + (keys / "authorized_keys").string() +
                   "\nPidFile none\nPasswordAuthentication no\nKbdInteractiveAuthentication "
                   "no\nPubkeyAuthentication yes\nPermitRootLogin prohibit-password\nUsePAM "
                   "no\nStrictModes no\nSubsystem sftp internal-sftp\n");
    fs::create_directories("/run/sshd");  // the privilege separation folder sshd wants
    start_server({{"/usr/sbin/sshd", "-D", "-e", "-f", (keys / "sshd_config").string()}, log("sshd")},
                 (keys / "sshd_config").string());
    if (!wait_until([&] { return port_open(port); }, 10s)) throw std::runtime_error("sshd did not start");
    std::istringstream host_key(read_text(keys / "host_key.pub"));
    std::string type, key;
    host_key >> type >> key;
    write_text(keys / "known_hosts", "[127.0.0.1]:" + std::to_string(port) + " " + type + " " + key + "\n");
    return {port, keys / "client_key", keys / "known_hosts"};
  }

  fs::path root_;
  Steps steps_;
};

// sshfs onto a folder that an sshd of its own exports.
class SshfsMount : public MountBase {
 public:
  explicit SshfsMount(const fs::path& root) : MountBase(root) {
    fs::create_directories(exported_);
    const SshServer ssh = start_sshd();
    mount_with({{"sshfs", user_name() + "@127.0.0.1:" + exported_.string(), (root_ / "mnt").string(), "-p",
                 std::to_string(ssh.port), "-o",
                 "IdentityFile=" + ssh.client_key.string() + ",UserKnownHostsFile=" + ssh.known_hosts.string() +
                     ",StrictHostKeyChecking=yes,BatchMode=yes,PasswordAuthentication=no"},
                log("sshfs")},
               root_ / "mnt");
  }
  fs::path work(int) const override { return root_ / "mnt"; }
  fs::path server_side() override { return exported_; }

 private:
  fs::path exported_ = root_ / "exported";
};

// An SMB share of an smbd of its own (its own configuration, password
// database, lock and state folders, on a free port of 127.0.0.1), with a user
// and password made for this test, mounted through smbnetfs once per client:
// each client is a machine of its own as far as the share can tell.
class SmbnetfsMount : public MountBase {
 public:
  SmbnetfsMount(const fs::path& root, int clients) : MountBase(root) {
    const fs::path server = root_ / "server";
    const std::string config = (server / "smb.conf").string();
    std::string folders;
    for (const auto& [parameter, folder] :
         {std::pair{"private dir", "private"}, std::pair{"lock directory", "lock"},
          std::pair{"state directory", "state"}, std::pair{"cache directory", "cache"},
          std::pair{"pid directory", "pid"}, std::pair{"ncalrpc dir", "ncalrpc"}}) {
      fs::create_directories(server / folder);
      folders += std::string("  ") + parameter + " = " + (server / folder).string() + "\n";
    }
    fs::create_directories(share_);
    port_ = free_port();
    const std::string user = "shot" + random_token(8);
    const std::string password = random_token(24);
    write_text(server / "users.map", user_name() + " = " + user + "\n");
    write_text(
        config,
        "[global]\n  server role = standalone server\n  interfaces = 127.0.0.1\n"
        "  bind interfaces only = yes\n  smb ports = " +
            std::to_string(port_) + "\n  disable netbios = yes\n" + folders + "  log file = " +
            log("smbd.%m").string() + "\n  passdb backend = tdbsam:" + (server / "private/passdb.tdb").string() +
            "\n  username map = " + (server / "users.map").string() +
            "\n  map to guest = never\n  load printers = no\n  printing = bsd\n"
            "  printcap name = /dev/null\n  disable spoolss = yes\n"
            "[photos]\n  path = " +
            share_.string() + "\n  read only = no\n");
    run({{"smbpasswd", "-c", config, "-s", "-a", user_name()},
         log("smbpasswd"),
         {},
         password + "\n" + password + "\n"});
    start_server({{"/usr/sbin/smbd", "-F", "--no-process-group", "-s", config}, log("smbd")}, config);
    if (!wait_until([&] { return port_open(port_); }, 20s)) throw std::runtime_error("smbd did not start");
    for (int client = 0; client < clients; ++client) {
      const fs::path home = root_ / ("client" + std::to_string(client));
      write_text(home / ".smb/smb.conf", "[global]\n");
      write_text(home / ".smb/smbnetfs.conf",
                 "auth \"127.0.0.1\" \"" + user + "\" \"" + password + "\"\nsmb_query_browsers \"false\"\n");
      const fs::path at = root_ / ("mnt" + std::to_string(client));
      mount_with({{"smbnetfs", at.string(), "-o", "config=" + (home / ".smb/smbnetfs.conf").string()},
                  log("smbnetfs" + std::to_string(client)),
                  {{"HOME", home.string()}}},
                 at);
      if (!wait_until([&] { return fs::is_directory(work(client)); }, 20s)) {
        throw std::runtime_error("the share does not show at " + work(client).string());
      }
    }
  }
  // smbnetfs shows a host as a folder; the port goes with the host name.
  fs::path work(int client) const override {
    return root_ / ("mnt" + std::to_string(client)) / ("127.0.0.1:" + std::to_string(port_)) / "photos";
  }
  fs::path server_side() override { return share_; }

 private:
  fs::path share_ = root_ / "share";
  int port_ = 0;
};

// A free loop device over an image file, which the kernel detaches by itself
// once nothing holds it open any more (this object, the mounts of it): a test
// that is killed leaves none behind.
class LoopDevice {
 public:
  explicit LoopDevice(const fs::path& image) {
    const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    for (int attempt = 0; backing >= 0 && control >= 0 && fd_ < 0 && attempt < 20; ++attempt) {
      const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
      if (number < 0) break;
      const std::string path = "/dev/loop" + std::to_string(number);
      const int device = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (device < 0) continue;
      loop_config config{};
      config.fd = static_cast<__u32>(backing);
      config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
      if (::ioctl(device, LOOP_CONFIGURE, &config) == 0) {
        fd_ = device;
        path_ = path;
      } else {
        ::close(device);  // another process took it in between
      }
    }
    const int error = errno;
    if (backing >= 0) ::close(backing);
    if (control >= 0) ::close(control);
    if (fd_ < 0) throw std::runtime_error("no loop device for " + image.string() + ": " + std::strerror(error));
  }
  ~LoopDevice() { ::close(fd_); }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

// exfat-fuse on a loop device over an image file; the server side is a
// fresh mount of the image.
class ExfatMount : public MountBase {
 public:
  explicit ExfatMount(const fs::path& root) : MountBase(root) {
    write_text(image_, "", fs::perms::owner_read | fs::perms::owner_write);
    fs::resize_file(image_, 256ull << 20);
    run({{"mkfs.exfat", image_.string()}, log("mkfs.exfat")});
    loop_ = std::make_unique<LoopDevice>(image_);
    mount_with({{"mount.exfat-fuse", loop_->path(), mount_point_.string()}, log("mount.exfat-fuse")}, mount_point_);
  }
  fs::path work(int) const override { return mount_point_; }
  fs::path server_side() override {
    unmount(mount_point_);
    if (is_mounted(mount_point_)) throw std::runtime_error("exfat image still mounted");
    run({{"mount.exfat-fuse", loop_->path(), mount_point_.string()}, log("mount.exfat-fuse")});
    if (!wait_until([&] { return is_mounted(mount_point_); }, 10s)) throw std::runtime_error("exfat not remounted");
    return mount_point_;
  }

 private:
  fs::path image_ = root_ / "disk.img";
  fs::path mount_point_ = root_ / "mnt";
  std::unique_ptr<LoopDevice> loop_;  // goes after the mounts (steps_) are undone
};

// rclone mount of a folder of the local file system (a `:local:` remote) or
// of the folder that an sshd of its own exports (an `:sftp,...:` remote, the
// connection in the remote's name), no configuration file of the user's,
// rclone's file cache off or for writes. With the cache, a file written
// through the mount reaches the remote some seconds after it was closed: the
// server side is looked at once rclone has nothing left to upload, as its
// remote control (on a free port of 127.0.0.1) reports. Over SFTP, rclone
// would read each file it uploaded back on the server to check it, which
// gives the file there an access time of now: the check is off, so that the
// server keeps the times that the program set.
class RcloneMount : public MountBase {
 public:
  RcloneMount(const fs::path& root, bool over_sftp, bool cache_writes) : MountBase(root), cache_writes_(cache_writes) {
    fs::create_directories(remote_);
    std::string remote = ":local:" + remote_.string();
    if (over_sftp) {
      const SshServer ssh = start_sshd();
      remote = ":sftp,host=127.0.0.1,port=" + std::to_string(ssh.port) + ",user=" + user_name() +
               ",key_file=" + ssh.client_key.string() + ",known_hosts_file=" + ssh.known_hosts.string() +
               ",disable_hashcheck=true:" + remote_.string();
    }
    control_ = "http://127.0.0.1:" + std::to_string(free_port()) + "/";
    const fs::path cache = root_ / "cache";
    mount_in_foreground(
        {{"rclone", "mount", remote, work(0).string(), "--config", config_.string(), "--cache-dir", cache.string(),
          "--vfs-cache-mode", cache_writes ? "writes" : "off", "--rc", "--rc-addr",
          control_.substr(7, control_.size() - 8), "--rc-no-auth"},
         log("rclone")},
        work(0), cache.string());
  }
  fs::path work(int) const override { return root_ / "mnt"; }
  fs::path server_side() override {
    if (cache_writes_) {
      std::string stats;
      const bool uploaded = wait_until(
          [&] {
            stats =
                run({{"rclone", "rc", "--config", config_.string(), "--url", control_, "vfs/stats"}, log("rclone-rc")});
            return count_in(stats, "uploadsInProgress") == 0 && count_in(stats, "uploadsQueued") == 0;
          },
          120s);
      if (!uploaded) throw std::runtime_error("rclone did not finish its uploads:\n" + stats);
    }
    return remote_;
  }

 private:
  // The number after "key": in rclone's answer.
  static long count_in(const std::string& answer, const std::string& key) {
    const auto at = answer.find("\"" + key + "\":");
    if (at == std::string::npos) throw std::runtime_error("no " + key + " in rclone's answer:\n" + answer);
    return std::strtol(answer.c_str() + at + key.size() + 3, nullptr, 10);
  }

  bool cache_writes_;
  fs::path remote_ = root_ / "remote";
  fs::path config_ = root_ / "rclone.conf";  // never written: rclone takes its defaults
  std::string control_;
};

// bindfs or mergerfs over a folder of the local file system.
class OverFolderMount : public MountBase {
 public:
  OverFolderMount(const fs::path& root, const std::string& helper) : MountBase(root) {
    fs::create_directories(backing_);
    mount_with({{helper, backing_.string(), (root_ / "mnt").string()}, log(helper)}, root_ / "mnt");
  }
  fs::path work(int) const override { return root_ / "mnt"; }
  fs::path server_side() override { return backing_; }

 private:
  fs::path backing_ = root_ / "backing";
};

[[noreturn]] void setup_failed(const char* what) {
  std::cerr << "the mount tests cannot set up " << what << ": " << std::strerror(errno) << std::endl;
  std::_Exit(125);
}

int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The keeper of the name spaces: ends the first process of the process name
// space (and so, by the kernel, every process in it) once the program as
// started has ended (`alive` at its end), waits until it has, passes its exit
// code on and ends last of all. Only then does the mount name space go, with
// every FUSE server already gone: a FUSE server that undid its own mount
// while it ended would wait for itself for ever (exfat-fuse's, on a block
// device).
int keep(pid_t first, int alive, int result) {
  pollfd watch{alive, POLLIN, 0};
  bool ending = false;
  int status = 0;
  while (::waitpid(first, &status, WNOHANG) != first) {
    if (ending) {
      std::this_thread::sleep_for(20ms);
    } else if (::poll(&watch, 1, 100) > 0) {
      ::kill(first, SIGKILL);
      ending = true;
    }
  }
  const auto code = static_cast<unsigned char>(exit_code(status));
  [[maybe_unused]] const auto written = ::write(result, &code, 1);
  return code;
}

}  // namespace

std::vector<std::string> mount_kinds() {
  std::vector<std::string> kinds;
  std::istringstream list(SHOTNAME_MOUNT_KINDS);
  for (std::string kind; std::getline(list, kind, ',');) kinds.push_back(kind);
  return kinds;
}

fs::path run_in_private_namespaces() {
  if (::geteuid() != 0) return {};  // nothing can be mounted: the tests skip
  if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    setup_failed("a mount name space of its own");
  }
  int alive[2];   // written by nobody; closed when the program as started ends
  int result[2];  // the tests' exit code, back to the program as started
  if (::pipe2(alive, O_CLOEXEC) != 0 || ::pipe2(result, O_CLOEXEC) != 0) setup_failed("pipe");
  const pid_t middle = ::fork();
  if (middle < 0) setup_failed("fork");
  if (middle > 0) {
    ::close(alive[0]);
    ::close(result[1]);
    ::waitpid(middle, nullptr, 0);
    unsigned char code = 125;
    while (::read(result[0], &code, 1) < 0 && errno == EINTR) {
    }
    std::_Exit(code);
  }
  // The keeper: outside the started program's process tree and session, so
  // that whatever ends that tree ends only the program as started.
  ::close(alive[1]);
  ::close(result[0]);
  ::setsid();
  if (::fork() != 0) std::_Exit(0);
  if (::unshare(CLONE_NEWPID) != 0) setup_failed("a process name space of its own");
  const pid_t first = ::fork();
  if (first < 0) setup_failed("fork");
  if (first > 0) {
    ::signal(SIGPIPE, SIG_IGN);
    std::_Exit(keep(first, alive[0], result[1]));
  }
  // The first process of the process name space collects every process that
  // ends in it (mount helpers that left their parents, the photo processes of
  // killed runs); the tests run in a child.
  ::close(alive[0]);
  ::close(result[1]);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) setup_failed("/proc");
  // The machine's lock folder is the name space's own: the runs of the tests
  // take the program's machine-wide lock among themselves, and runs elsewhere
  // on the machine (other tests, held at a system call) neither wait for them
  // nor make them wait.
  if (fs::is_directory("/run/lock") && ::mount("shotname-lock", "/run/lock", "tmpfs", 0, "mode=1777") != 0) {
    setup_failed("/run/lock");
  }
  // Every mount's folders, images and logs on a file system of the name
  // space's own, gone with it: a tmpfs over a folder beside the test program,
  // which every such test program shares and each sees empty.
  fs::path scratch = fs::read_symlink("/proc/self/exe").parent_path() / "mount-scratch";
  fs::create_directories(scratch);
  if (::mount("shotname-mounts", scratch.c_str(), "tmpfs", 0, "mode=0700") != 0) setup_failed("a tmpfs");
  const pid_t tests = ::fork();
  if (tests < 0) setup_failed("fork");
  if (tests > 0) {
    for (;;) {
      int status = 0;
      const pid_t ended = ::wait(&status);
      if (ended == tests) std::_Exit(exit_code(status));
      if (ended < 0 && errno != EINTR) std::_Exit(125);
    }
  }
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  return scratch;
}

std::string why_it_cannot_mount(const std::string& kind) {
  if (::geteuid() != 0) return "mounting needs root";
  const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) return "no usable /dev/fuse";
  ::close(fuse);
  if (kind == "exfat_fuse" && !fs::exists("/dev/loop-control")) return "no loop devices (/dev/loop-control)";
  return "";
}

std::unique_ptr<RealMount> mount_real(const std::string& kind, const fs::path& scratch, int clients) {
  const fs::path root = scratch / kind;
  if (kind == "sshfs") return std::make_unique<SshfsMount>(root);
  if (kind == "smbnetfs") return std::make_unique<SmbnetfsMount>(root, clients);
  if (kind == "exfat_fuse") return std::make_unique<ExfatMount>(root);
  if (kind == "bindfs" || kind == "mergerfs") return std::make_unique<OverFolderMount>(root, kind);
  if (kind.starts_with("rclone_")) {
    const bool over_sftp = kind.starts_with("rclone_sftp");
    return std::make_unique<RcloneMount>(root, over_sftp, kind.ends_with("_writes"));
  }
  throw std::invalid_argument("no such mount kind: " + kind);
}
