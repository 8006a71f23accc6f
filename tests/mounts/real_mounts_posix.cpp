#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "mounts/real_mounts.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

  fs::path root_;
  Steps steps_;
};

// sshfs onto a folder that an sshd of its own exports, on a free port of
// 127.0.0.1, with a host key and a client key made for this test only.
class SshfsMount : public MountBase {
 public:
  explicit SshfsMount(const fs::path& root) : MountBase(root) {
    const fs::path keys = root_ / "ssh";
    fs::create_directories(keys);
    fs::create_directories(exported_);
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
    mount_with(
        {{"sshfs", user_name() + "@127.0.0.1:" + exported_.string(), (root_ / "mnt").string(), "-p",
          std::to_string(port), "-o",
          "IdentityFile=" + (keys / "client_key").string() + ",UserKnownHostsFile=" + (keys / "known_hosts").string() +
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

// exfat-fuse on a loop device over an image file; the server side is a
// fresh mount of the image.
class ExfatMount : public MountBase {
 public:
  explicit ExfatMount(const fs::path& root) : MountBase(root) {
    const fs::path image = root_ / "disk.img";
    write_text(image, "", fs::perms::owner_read | fs::perms::owner_write);
    fs::resize_file(image, 256ull << 20);
    run({{"mkfs.exfat", image.string()}, log("mkfs.exfat")});
    std::string device = run({{"losetup", "--find", "--show", image.string()}, log("losetup")});
    device.erase(device.find_last_not_of("\n ") + 1);
    device_ = device;
    steps_.on_teardown([device, detach_log = log("losetup-d")] {
      const pid_t pid = start({{"losetup", "-d", device}, detach_log}, false);
      ::waitpid(pid, nullptr, 0);
    });
    mount_with({{"mount.exfat-fuse", device_, mount_point_.string()}, log("mount.exfat-fuse")}, mount_point_);
  }
  fs::path work(int) const override { return mount_point_; }
  fs::path server_side() override {
    unmount(mount_point_);
    if (is_mounted(mount_point_)) throw std::runtime_error("exfat image still mounted");
    run({{"mount.exfat-fuse", device_, mount_point_.string()}, log("mount.exfat-fuse")});
    if (!wait_until([&] { return is_mounted(mount_point_); }, 10s)) throw std::runtime_error("exfat not remounted");
    return mount_point_;
  }

 private:
  std::string device_;
  fs::path mount_point_ = root_ / "mnt";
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

}  // namespace

std::vector<std::string> mount_kinds() { return {"sshfs", "smbnetfs", "exfat_fuse", "bindfs", "mergerfs"}; }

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
  throw std::invalid_argument("no such mount kind: " + kind);
}
