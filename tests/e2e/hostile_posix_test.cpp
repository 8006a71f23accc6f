// What signals, long paths, locked folders, poor file systems and sudden ends
// do to runs on Linux: the terminal is always given back, every photo the
// runner can reach is renamed and every folder it cannot reach is named, and
// a run killed half way through a rename leaves nothing the next run cannot
// put right.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <thread>

#include "batch_transcript.h"
#include "shotname_test.h"

namespace fs = std::filesystem;

namespace {

const std::string kCallFaults = test_program(CALL_FAULTS);

const std::string kStem = photo_name_for(kCaptureInstant);
const std::string kNextStem = photo_name_for(kCaptureInstant + 1);

class LinuxBatchTest : public ShotnameTest {
 protected:
  // Batch mode with the built-in runner (no COMSPEC), Enter pressed.
  ProgramRun batch() const {
    ProgramRun run = in_folder({});
    run.terminal = true;
    run.keys = {TestKey::enter};
    run.environment.emplace_back("COMSPEC", std::nullopt);
    return run;
  }
};

// ---- The terminal after a signal --------------------------------------------

struct SignalCase {
  int number;
  const char* name;
};

std::ostream& operator<<(std::ostream& out, const SignalCase& c) { return out << c.name; }

class SignalWhileWaitingForTheKey : public LinuxBatchTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalWhileWaitingForTheKey, GivesTheTerminalBackThenEndsByThatSignal) {
  const SignalCase& c = GetParam();
  write_photo("IMG_0001.jpg");
  const auto before = snapshot_files(folder.path());
  ProgramRun run = batch();
  run.keys.clear();
  run.signal_while_waiting = c.number;

  const ProgramResult result = run_program(run);

  EXPECT_TRUE(result.terminal_mode_kept) << c.name << ": the terminal is left raw, without echo or line editing";
  EXPECT_EQ(result.end_signal, c.number) << c.name << ": the status must still tell how the run ended";
  EXPECT_EQ(snapshot_files(folder.path()), before);
}

TEST_F(LinuxBatchTest, KeyGivesTheTerminalBack) {
  ProgramRun run = batch();
  run.keys = {TestKey::letter_x};
  const ProgramResult result = run_program(run);
  EXPECT_TRUE(result.terminal_mode_kept);
  EXPECT_EQ(result.end_signal, 0);
}

// Enter sends CR, which a terminal in raw mode passes on as it is. Typed
// ahead of the prompt, or sent the instant it shows, it comes in while the
// terminal still has its usual mode, whose ICRNL makes it LF: a user who
// pressed Enter meant Enter. Ctrl+J, LF in raw mode, is another key.
TEST_F(LinuxBatchTest, EnterTypedAheadOfThePromptIsStillEnter) {
  const std::string declined = "\r\n" + std::string(kDeclinedText) + "\r\n";
  const struct {
    const char* title;
    TestKey key;
    bool typed_ahead;
    bool goes_on;
  } cases[] = {
      {"Enter typed ahead", TestKey::enter, true, true},
      {"a letter typed ahead", TestKey::letter_x, true, false},
      {"Ctrl+J pressed at the prompt", TestKey::ctrl_j, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove_all(entry.path());
    write_photo("IMG_0001.jpg");
    const auto before = snapshot_files(folder.path());
    ProgramRun run = batch();
    run.keys = {c.key};
    run.keys_typed_ahead = c.typed_ahead;

    const ProgramResult result = run_program(run);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(result.terminal_mode_kept);
    const std::string& ending = c.goes_on ? kDoneEnding : declined;
    ASSERT_GE(result.output.size(), ending.size()) << result.output;
    EXPECT_EQ(result.output.substr(result.output.size() - ending.size()), ending);
    const std::map<std::string, std::string> renamed{{kStem, before.at("IMG_0001.jpg")}};
    EXPECT_EQ(snapshot_files(folder.path()), c.goes_on ? renamed : before);
  }
}

// Ctrl+Z at the prompt, then `fg`: the shell has put its own terminal mode
// back meanwhile, and the program sets its own again, so Enter still comes as
// the one key it is.
TEST_F(LinuxBatchTest, StoppedAndContinuedAtThePromptStillTakesTheKey) {
  write_photo("IMG_0001.jpg");
  ProgramRun run = batch();
  run.stop_and_continue_while_waiting = true;
  const ProgramResult result = run_program(run);
  EXPECT_TRUE(result.output.ends_with(kDoneEnding)) << result.output;
  EXPECT_TRUE(fs::exists(folder / kStem));
  EXPECT_TRUE(result.terminal_mode_kept);
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(LinuxBatchTest, SignalStartedIgnoredStaysIgnoredWhileWaiting) {
  ProgramRun run = batch();
  run.ignored_signals = {SIGHUP};
  run.signal_while_waiting = SIGHUP;
  run.keys = {TestKey::letter_x};
  const ProgramResult result = run_program(run);
  EXPECT_TRUE(result.terminal_mode_kept);
  EXPECT_EQ(result.end_signal, 0) << "started under nohup, a closed terminal must not end the run";
  EXPECT_EQ(result.exit_status, 0);
}

// `kill PID` of a batch run ends its runner too: once the shell has the
// terminal back, no photo is renamed behind it. The photo in flight may
// finish.
TEST_F(LinuxBatchTest, KilledBatchRunLeavesNoRunnerBehind) {
  constexpr int kPhotos = 2000;
  for (int i = 0; i < kPhotos; ++i) {
    char name[32];
    char capture[32];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
    std::snprintf(capture, sizeof capture, "2012:08:15 1%d:%02d:%02d", i / 3600, i / 60 % 60, i % 60);
    write_photo(name, {.capture = capture});
  }
  auto renamed_count = [this] {
    int renamed = 0;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      if (!entry.path().filename().string().starts_with("IMG_")) ++renamed;
    }
    return renamed;
  };
  ProgramRun run = batch();
  run.signal_once_output_holds = "IMG_0020.JPG";
  run.signal_on_output = SIGTERM;
  // The program leads its terminal's session here, and the end of a session
  // leader hangs up the terminal's foreground group, the runner with it.
  // Under a shell, which leads the session, nothing is hung up: so here the
  // hang-up is ignored.
  run.ignored_signals = {SIGHUP};

  const ProgramResult result = run_program(run);
  const int renamed_at_the_end = renamed_count();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  EXPECT_EQ(result.end_signal, SIGTERM);
  EXPECT_TRUE(result.terminal_mode_kept);
  EXPECT_LT(renamed_at_the_end, kPhotos) << "the runner went on after the batch run was killed";
  EXPECT_EQ(renamed_count(), renamed_at_the_end) << "photos renamed after the batch run ended";
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileWaitingForTheKey,
                         ::testing::Values(SignalCase{SIGINT, "SIGINT"}, SignalCase{SIGTERM, "SIGTERM"},
                                           SignalCase{SIGHUP, "SIGHUP"}, SignalCase{SIGQUIT, "SIGQUIT"}),
                         [](const auto& test) { return std::string(test.param.name); });

// An interpreter that a signal ends has still run: only an interpreter that
// cannot be started makes a failed run.
TEST_F(LinuxBatchTest, InterpreterEndedByASignalHasStillRun) {
  const fs::path interpreter = folder / "interpreter";
  write_file_bytes(interpreter, "#!/bin/sh\nkill -KILL $$\n");
  fs::permissions(interpreter, fs::perms::owner_all);
  ProgramRun run = batch();
  run.environment.back().second = interpreter.string();
  run.keys.push_back(TestKey::letter_x);  // a failed run would take it and end
  const ProgramResult result = run_program(run);
  EXPECT_TRUE(result.output.ends_with(kDoneEnding)) << result.output;
  EXPECT_EQ(result.exit_status, 0);
}

// A full disk under standard output stops the run at the first text, with
// the run-time error report of a failed console write.
TEST_F(LinuxBatchTest, FullDiskUnderTheOutputStopsWithRunTimeError6422) {
  ProgramRun run = batch();
  run.output_on_full_device = true;
  const ProgramResult result = run_program(run);
  EXPECT_EQ(result.error, "\r\nrun-time error F6422: WRITE(CON)\r\n- Disk full\r\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(result.terminal_mode_kept);
}

// ---- Long paths and folders the runner cannot open --------------------------

TEST_F(LinuxBatchTest, RenamesPhotosWhoseAbsolutePathsPass259Bytes) {
  const std::string deep = std::string(120, 'f') + "/" + std::string(120, 'g') + "/";
  write_photo(deep + "IMG_0001.JPG");
  const auto before = snapshot_files(folder.path());
  const std::size_t absolute = (fs::canonical(folder.path()) / deep / "IMG_0001.JPG").string().size();
  ASSERT_GT(absolute, 259u);
  ASSERT_LE(absolute, 500u);

  const ProgramResult result = run_program(batch());

  EXPECT_EQ(result.output.find("JPG file not found."), std::string::npos) << result.output;
  EXPECT_TRUE(result.output.ends_with(kDoneEnding)) << result.output;
  EXPECT_EQ(snapshot_files(folder.path()),
            (std::map<std::string, std::string>{{deep + kStem, before.at(deep + "IMG_0001.JPG")}}));
}

// One line on standard error names the folder and why it cannot be opened;
// the run goes on and ends as any other.
void expect_folder_reported(const ProgramResult& result, const std::string& folder_name, int error) {
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(result.output.ends_with(kDoneEnding)) << result.output;
  EXPECT_EQ(std::count(result.error.begin(), result.error.end(), '\n'), 1) << "one line: " << result.error;
  EXPECT_TRUE(result.error.ends_with("\r\n")) << result.error;
  EXPECT_NE(result.error.find(folder_name), std::string::npos) << result.error;
  EXPECT_NE(result.error.find(std::strerror(error)), std::string::npos) << result.error;
}

// An unprivileged run must own the photos to set their times.
void hand_over_to_nobody(const fs::path& top) {
  if (::geteuid() != 0) return;
  ::lchown(top.c_str(), kNobodyId, kNobodyId);
  for (const auto& entry : fs::recursive_directory_iterator(top)) ::lchown(entry.path().c_str(), kNobodyId, kNobodyId);
}

TEST_F(LinuxBatchTest, FolderWithoutPermissionIsNamedAndTheRunGoesOn) {
  write_photo("a locked/IMG_0001.jpg");
  write_photo("z after/IMG_0002.jpg");
  const auto before = snapshot_files(folder.path());
  hand_over_to_nobody(folder.path());
  fs::permissions(folder / "a locked", fs::perms::none);
  ProgramRun run = batch();
  run.unprivileged = true;  // permission bits do not stop root
  // The build tree may lie in a folder that nobody cannot enter: the run
  // starts a copy of the program that nobody can reach.
  const ScratchFolder program_folder;
  const fs::path program_copy = program_folder / "shotname";
  fs::copy_file(kShotname, program_copy);
  fs::permissions(program_folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
  run.program = program_copy.string();

  const ProgramResult result = run_program(run);
  fs::permissions(folder / "a locked", fs::perms::owner_all);

  expect_folder_reported(result, "a locked", EACCES);
  EXPECT_EQ(snapshot_files(folder.path()),
            (std::map<std::string, std::string>{{"a locked/IMG_0001.jpg", before.at("a locked/IMG_0001.jpg")},
                                                {"z after/" + kStem, before.at("z after/IMG_0002.jpg")}}));
}

// Removes a folder and all in it through descriptors, however long its path.
void remove_tree_at(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* directory = ::fdopendir(fd);
  if (directory == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(directory)) {
    const std::string child = entry->d_name;
    if (child == "." || child == "..") continue;
    if (entry->d_type == DT_DIR) remove_tree_at(fd, child.c_str());
    else ::unlinkat(fd, child.c_str(), 0);
  }
  ::closedir(directory);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

// Folders each inside the one before, made through descriptors since their
// paths pass what the system accepts; a photo in the innermost one.
class NestedFolders {
 public:
  NestedFolders(const fs::path& base, const std::vector<std::string>& names) : base_(base), top_(names.front()) {
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& name : names) {
      if (fd < 0 || ::mkdirat(fd, name.c_str(), 0755) != 0) throw std::runtime_error("mkdirat " + name);
      const int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = inner;
    }
    const std::string photo = make_jpeg({});
    const int file = ::openat(fd, "IMG_0001.JPG", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool written = file >= 0 && ::write(file, photo.data(), photo.size()) == static_cast<ssize_t>(photo.size());
    if (file >= 0) ::close(file);
    ::close(fd);
    if (!written) throw std::runtime_error("photo in the nested folders");
  }
  ~NestedFolders() {
    const int fd = ::open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    remove_tree_at(fd, top_.c_str());
    ::close(fd);
  }
  NestedFolders(const NestedFolders&) = delete;
  NestedFolders& operator=(const NestedFolders&) = delete;

 private:
  fs::path base_;
  std::string top_;
};

TEST_F(LinuxBatchTest, FolderBeyondThePathLimitIsNamedAndTheRunGoesOn) {
  write_photo("z after/IMG_0002.jpg");
  const std::string after = read_file_bytes(folder / "z after/IMG_0002.jpg");
  // Names of 200 bytes, until the path of one reaches PATH_MAX; one more inside it.
  std::vector<std::string> names{"a deep"};
  std::size_t length = (fs::canonical(folder.path()) / names.front()).string().size();
  std::string first_beyond;
  while (first_beyond.empty()) {
    std::string name = "level " + std::to_string(names.size()) + " ";
    name.resize(200, 'x');
    length += 1 + name.size();
    if (length >= PATH_MAX) first_beyond = name;
    names.push_back(std::move(name));
  }
  names.push_back("innermost");
  const NestedFolders nested(folder.path(), names);

  const ProgramResult result = run_program(batch());

  expect_folder_reported(result, first_beyond, ENAMETOOLONG);
  EXPECT_FALSE(fs::exists(folder / "z after/IMG_0002.jpg"));
  ASSERT_TRUE(fs::exists(folder / "z after" / kStem));
  EXPECT_EQ(read_file_bytes(folder / "z after" / kStem), after);
}

// ---- File systems that refuse calls, and runs killed half way ---------------

// The run as `tool` starts it, with the tool's own words first.
ProgramRun run_under(ProgramRun run, const char* tool, std::vector<std::string> words) {
  words.emplace_back("--");
  words.push_back(run.program);
  words.insert(words.end(), run.arguments.begin(), run.arguments.end());
  run.program = tool;
  run.arguments = std::move(words);
  return run;
}

// The run as call_faults starts it: each rule makes some system calls fail
// with an error, or kills the program when it makes one (see the tool).
ProgramRun with_faults(ProgramRun run, std::vector<std::string> rules) {
  return run_under(std::move(run), kCallFaults.c_str(), std::move(rules));
}

// The run under strace, which acts at the `when`-th call of `call` ("2"; "1+"
// for every call): `call` names system calls, such as "unlink,renameat" (the
// plain rename is renameat; renameat2 is the one with flags); `action` is
// "signal=KILL" to kill the run there, or "delay_enter=MICROSECONDS" to hold
// it just before the call.
ProgramRun with_strace(ProgramRun run, const std::string& call, const std::string& when, const std::string& action) {
  return run_under(
      std::move(run), STRACE,
      {"-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e", "inject=" + call + ":" + action + ":when=" + when});
}

// The names in a folder that a run puts a photo under while it moves it.
std::vector<std::string> transient_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("shotname-") && name.ends_with(".JPG")) names.push_back(name);
  }
  return names;
}

// Tests that make system calls fail: skipped, with the reason, only where
// the kernel takes no seccomp filter at all.
class FaultsTest : public ShotnameTest {
 protected:
  void SetUp() override {
    static const ProgramResult probe = [] {
      ProgramRun run;
      run.program = "/bin/true";
      return run_program(with_faults(run, {"link=EIO"}));
    }();
    if (probe.exit_status != 0) GTEST_SKIP() << "system calls cannot be made to fail here: " << probe.error;
  }
};

struct NoLinkCase {
  const char* rename_flags_error;  // renameat2 with RENAME_NOREPLACE
  const char* link_error;
};

std::ostream& operator<<(std::ostream& out, const NoLinkCase& c) {
  return out << "renameat2 with flags: " << c.rename_flags_error << ", link: " << c.link_error;
}

class FileSystemWithoutLinks : public FaultsTest, public ::testing::WithParamInterface<NoLinkCase> {};

// Neither renameat2 with flags nor link works: the photo still gets its name,
// without ever replacing another file.
TEST_P(FileSystemWithoutLinks, StillRenamesThePhoto) {
  const NoLinkCase& c = GetParam();
  write_photo("IMG_0001.jpg");
  const auto before = snapshot_files(folder.path());

  const ProgramResult result = run_program(with_faults(
      in_folder({"IMG_0001.jpg"}),
      {std::string("rename-flags=") + c.rename_flags_error, std::string("link=") + c.link_error}));

  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.exit_status, 0);
  if (fs::exists(folder / kStem)) {
    EXPECT_EQ(file_times(folder / kStem), (FileTimes{kCaptureInstant, kCaptureInstant}));
  }
  EXPECT_EQ(snapshot_files(folder.path()), (std::map<std::string, std::string>{{kStem, before.at("IMG_0001.jpg")}}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileSystemWithoutLinks,
    ::testing::Values(NoLinkCase{"EINVAL", "ENOSYS"}, NoLinkCase{"ENOSYS", "EIO"}, NoLinkCase{"EOPNOTSUPP", "EXDEV"},
                      NoLinkCase{"EINVAL", "EMLINK"}, NoLinkCase{"EINVAL", "EPERM"},
                      NoLinkCase{"ENOSYS", "EOPNOTSUPP"}),
    [](const auto& test) { return std::string(test.param.rename_flags_error) + "_" + test.param.link_error; });

// A folder where names can be added but none removed (append-only, or a
// policy that refuses renames): the photo keeps its name, and no count adds
// a name to it.
TEST_F(FaultsTest, FolderThatRefusesRenamesGetsNoExtraNames) {
  write_photo("IMG_0001.jpg");
  const auto before = snapshot_files(folder.path());

  const ProgramResult result =
      run_program(with_faults(in_folder({"IMG_0001.jpg"}), {"rename-flags=EPERM", "rename=EPERM", "unlink=EPERM"}));

  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(snapshot_files(folder.path()), before);
}

// A network share says "busy" while another program has the file open for a
// moment: the transient name is removed all the same, a moment later.
TEST_F(FaultsTest, BusyShareStillLetsTheTransientNameGo) {
  write_photo("IMG_0001.jpg");
  const auto before = snapshot_files(folder.path());

  const ProgramResult result = run_program(
      with_faults(with_strace(in_folder({"IMG_0001.jpg"}), "unlink", "1", "error=EBUSY"), {"rename-flags=EINVAL"}));

  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(snapshot_files(folder.path()), (std::map<std::string, std::string>{{kStem, before.at("IMG_0001.jpg")}}));
}

// The smallest photo there is, of 10000 bytes, moves on the way through a
// transient name like any other.
TEST_F(FaultsTest, SmallestPhotoIsRenamedWithoutTheFlag) {
  JpegPhoto smallest;
  smallest.size = 10000;
  write_photo("IMG_0001.jpg", smallest);
  const auto before = snapshot_files(folder.path());

  const ProgramResult result = run_program(with_faults(in_folder({"IMG_0001.jpg"}), {"rename-flags=EINVAL"}));

  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(snapshot_files(folder.path()), (std::map<std::string, std::string>{{kStem, before.at("IMG_0001.jpg")}}));
}

TEST_F(FaultsTest, FailedMoveOntoTheClaimedNameLeavesNoClaim) {
  for (const std::string link_error : {"EPERM", "ENOSYS"}) {
    write_photo(link_error + "/IMG_0001.jpg");
    const auto before = snapshot_files(folder / link_error);

    const ProgramResult result = run_program(with_faults(
        in_folder({link_error + "/IMG_0001.jpg"}), {"rename-flags=EINVAL", "link=" + link_error, "rename=EIO"}));

    EXPECT_EQ(result.exit_status, 0) << link_error;
    EXPECT_EQ(file_times(folder / link_error / "IMG_0001.jpg"), (FileTimes{kCaptureInstant, kCaptureInstant}))
        << link_error;
    EXPECT_EQ(snapshot_files(folder / link_error), before) << link_error << ": every name tried is free again";
  }
}

// A claim: the file a run creates under a free name, when nothing better is
// to be had, before it moves the photo onto it. It says who made it, so that
// a claim left by a killed run can be proven stale: made on this boot, in
// this process id namespace, by a process that no longer runs (no process of
// that id, or one that started at another time).
struct ClaimOwner {
  std::string boot;                      // /proc/sys/kernel/random/boot_id
  unsigned long long pid_namespace = 0;  // inode of /proc/self/ns/pid
  long long pid = 0;
  unsigned long long start = 0;  // start time, field 22 of /proc/PID/stat
};

std::string claim_text(const ClaimOwner& owner) {
  return "shotname claim\nboot " + owner.boot + "\npidns " + std::to_string(owner.pid_namespace) + "\npid " +
         std::to_string(owner.pid) + "\nstart " + std::to_string(owner.start) + "\n";
}

std::optional<ClaimOwner> parse_claim(const std::string& text) {
  std::istringstream in(text);
  std::string marker, boot_key, pidns_key, pid_key, start_key;
  ClaimOwner owner;
  std::getline(in, marker);
  if (marker != "shotname claim") return std::nullopt;
  if (!(in >> boot_key >> owner.boot >> pidns_key >> owner.pid_namespace >> pid_key >> owner.pid >> start_key >>
        owner.start) ||
      boot_key != "boot" || pidns_key != "pidns" || pid_key != "pid" || start_key != "start") {
    return std::nullopt;
  }
  return owner;
}

std::string this_boot() {
  std::string boot = read_file_bytes("/proc/sys/kernel/random/boot_id");
  while (!boot.empty() && boot.back() == '\n') boot.pop_back();
  return boot;
}

unsigned long long this_pid_namespace() {
  struct stat status {};
  if (::stat("/proc/self/ns/pid", &status) != 0) throw std::runtime_error("stat /proc/self/ns/pid");
  return status.st_ino;
}

// The fields of /proc/PID/stat from the third, the process's state, on.
std::string stat_from_field_3(pid_t pid) {
  const std::string stat = read_file_bytes("/proc/" + std::to_string(pid) + "/stat");
  return stat.substr(stat.rfind(')') + 2);
}

unsigned long long start_time_of(pid_t pid) {
  std::istringstream fields(stat_from_field_3(pid));
  std::string field;
  for (int i = 3; i < 22; ++i) fields >> field;
  unsigned long long start = 0;
  fields >> start;
  return start;
}

ClaimOwner this_process() { return {this_boot(), this_pid_namespace(), ::getpid(), start_time_of(::getpid())}; }

// The id of a process that has ended.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// A photo of the default capture time, its bytes its own.
JpegPhoto photo_number(int number) {
  JpegPhoto photo;
  photo.modified = "2013:01:" + std::string(number < 9 ? "0" : "") + std::to_string(number + 1) + " 12:00:00";
  return photo;
}

// The file systems a re-run may meet after a killed run: each way of taking a
// name without replacing a file must put the debris right.
struct FileSystemCase {
  const char* name;
  std::vector<std::string> rules;
};

std::ostream& operator<<(std::ostream& out, const FileSystemCase& c) { return out << c.name; }

class AfterAKilledRun : public FaultsTest, public ::testing::WithParamInterface<FileSystemCase> {
 protected:
  ProgramResult rerun(const std::string& photo) const {
    return run_program(with_faults(in_folder({photo}), GetParam().rules));
  }
};

TEST_P(AfterAKilledRun, PhotoWithTwoNamesKeepsOnlyItsNewOne) {
  write_photo("killed/IMG_0001.jpg");
  write_photo("by hand/IMG_0001.jpg");
  const auto before = snapshot_files(folder / "killed");
  // Killed once the new name was linked, before the name the photo was
  // moved under on the way was removed.
  const ProgramResult killed =
      run_program(with_faults(in_folder({"killed/IMG_0001.jpg"}), {"rename-flags=EINVAL", "unlink=kill"}));
  ASSERT_EQ(killed.end_signal, SIGSYS);
  const std::vector<std::string> left = transient_names(folder / "killed");
  ASSERT_EQ(left.size(), 1u);
  ASSERT_TRUE(fs::equivalent(folder / "killed" / left[0], folder / "killed" / kStem));
  // The same photo under its old name and its new one, as a link made by hand
  // (or by an earlier version) leaves it.
  fs::create_hard_link(folder / "by hand/IMG_0001.jpg", folder / "by hand" / kStem);

  for (const std::string& photo : {"killed/" + left[0], std::string("by hand/IMG_0001.jpg")}) {
    const ProgramResult result = rerun(photo);
    EXPECT_EQ(result.output, "") << photo;
    EXPECT_EQ(result.exit_status, 0) << photo;
  }

  for (const std::string sub : {"killed", "by hand"}) {
    EXPECT_EQ(snapshot_files(folder / sub), (std::map<std::string, std::string>{{kStem, before.at("IMG_0001.jpg")}}))
        << sub;
    if (fs::exists(folder / sub / kStem)) {
      EXPECT_EQ(fs::hard_link_count(folder / sub / kStem), 1u) << sub;
    }
  }
}

TEST_P(AfterAKilledRun, NameHeldByAnotherFileIsNeverRemoved) {
  // Under the name the photo would get: a copy of it, and a symbolic link to
  // it; and a copy under the name a run moves a photo to on the way, which
  // this file system shows to be another file: another photo.
  const std::string transient = "transient/shotname-0123456789abcdef.JPG";
  write_photo("copy/IMG_0001.jpg");
  fs::copy_file(folder / "copy/IMG_0001.jpg", folder / "copy" / kStem);
  write_photo("symlink/IMG_0001.jpg");
  fs::create_symlink("IMG_0001.jpg", folder / "symlink" / kStem);
  write_photo(transient);
  fs::copy_file(folder / transient, folder / "transient" / kStem);
  const auto before = snapshot_files(folder.path());

  for (const std::string photo : {"copy/IMG_0001.jpg", "symlink/IMG_0001.jpg", transient.c_str()}) {
    EXPECT_EQ(rerun(photo).exit_status, 0) << photo;
  }

  EXPECT_TRUE(fs::is_symlink(folder / "symlink" / kStem));
  EXPECT_EQ(snapshot_files(folder.path()),
            (std::map<std::string, std::string>{
                {"copy/" + kStem, before.at("copy/" + kStem)},
                {"copy/" + kNextStem, before.at("copy/IMG_0001.jpg")},
                {"symlink/" + kNextStem, before.at("symlink/IMG_0001.jpg")},
                {"transient/" + kStem, before.at("transient/" + kStem)},
                {"transient/" + kNextStem, before.at(transient)}}));
}

TEST_P(AfterAKilledRun, ItsRecognisableClaimIsTakenOver) {
  write_photo("IMG_0001.jpg");
  const auto before = snapshot_files(folder.path());
  // Killed after the claim, before the photo was moved onto it: the first
  // plain rename moves the photo off its old name, the second onto the claim.
  const ProgramResult killed = run_program(with_faults(
      with_strace(in_folder({"IMG_0001.jpg"}), "renameat", "2", "signal=KILL"), {"rename-flags=EINVAL", "link=EPERM"}));
  ASSERT_EQ(killed.exit_status, 137) << killed.error;  // strace ends as its program did
  const std::vector<std::string> left = transient_names(folder.path());
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(read_file_bytes(folder / left[0]), make_jpeg({}));
  ASSERT_TRUE(fs::exists(folder / kStem));
  const std::string claim = read_file_bytes(folder / kStem);
  const std::optional<ClaimOwner> owner = parse_claim(claim);
  EXPECT_TRUE(owner.has_value()) << "not recognisable as a claim: \"" << claim << "\"";
  if (owner) {
    EXPECT_EQ(claim, claim_text(*owner));
    EXPECT_EQ(owner->boot, this_boot());
    EXPECT_EQ(owner->pid_namespace, this_pid_namespace());
  }

  const ProgramResult result = rerun(left[0]);

  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(snapshot_files(folder.path()), (std::map<std::string, std::string>{{kStem, before.at("IMG_0001.jpg")}}));
}

// A child that has ended and that this process has not collected yet: a
// zombie, as a killed run's process stays under an init that reaps late.
pid_t zombie_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  for (int i = 0; i < 500; ++i) {
    if (stat_from_field_3(child).starts_with('Z')) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return child;
}

TEST_P(AfterAKilledRun, ClaimProvenStaleIsTakenOver) {
  ClaimOwner ended = this_process();
  ended.pid = ended_process();
  ClaimOwner reused = this_process();  // its id now belongs to another process
  reused.start += 1;
  ClaimOwner zombie = this_process();
  zombie.pid = zombie_process();
  zombie.start = start_time_of(static_cast<pid_t>(zombie.pid));
  for (const auto& [what, owner] :
       {std::pair{"ended", ended}, std::pair{"id reused", reused}, std::pair{"ended, not collected", zombie}}) {
    const std::string sub = std::string(what) + "/";
    write_photo(sub + "IMG_0001.jpg");
    write_file_bytes(folder / sub / kStem, claim_text(owner));
    const auto before = snapshot_files(folder / sub);

    EXPECT_EQ(rerun(sub + "IMG_0001.jpg").exit_status, 0) << what;

    EXPECT_EQ(snapshot_files(folder / sub), (std::map<std::string, std::string>{{kStem, before.at("IMG_0001.jpg")}}))
        << what << ": the photo takes the name of the stale claim";
  }
  ::waitpid(static_cast<pid_t>(zombie.pid), nullptr, 0);
}

// A photo already under an eight-letter name, one above a stale claim's:
// it takes the claim's name where it can move; where there are neither hard
// links nor a rename that refuses taken names it keeps its own, and the claim
// goes all the same.
TEST_P(AfterAKilledRun, StaleClaimBelowARenamedPhotoGoes) {
  ClaimOwner ended = this_process();
  ended.pid = ended_process();
  write_photo(kNextStem);
  const std::string photo = snapshot_files(folder.path()).at(kNextStem);
  write_file_bytes(folder / kStem, claim_text(ended));

  EXPECT_EQ(rerun(kNextStem).exit_status, 0);

  const bool moves = GetParam().rules.size() < 2;
  EXPECT_EQ(snapshot_files(folder.path()), (std::map<std::string, std::string>{{moves ? kStem : kNextStem, photo}}));
}

TEST_P(AfterAKilledRun, ClaimNotProvenStaleIsNeverTakenOver) {
  ClaimOwner other_boot = this_process();
  other_boot.boot = "00000000-0000-4000-8000-000000000000";
  other_boot.pid = ended_process();
  ClaimOwner other_namespace = this_process();
  other_namespace.pid_namespace += 1;
  other_namespace.pid = ended_process();
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"no claim", "a file of the user's own\n"},
      {"cut short", "shotname claim\n"},
      {"running", claim_text(this_process())},
      {"other boot", claim_text(other_boot)},
      {"other pid namespace", claim_text(other_namespace)}};
  for (const auto& [what, content] : cases) {
    const std::string sub = std::string(what) + "/";
    write_photo(sub + "IMG_0001.jpg");
    write_file_bytes(folder / sub / kStem, content);
    const auto before = snapshot_files(folder / sub);

    EXPECT_EQ(rerun(sub + "IMG_0001.jpg").exit_status, 0) << what;

    EXPECT_EQ(snapshot_files(folder / sub),
              (std::map<std::string, std::string>{{kStem, before.at(kStem)}, {kNextStem, before.at("IMG_0001.jpg")}}))
        << what;
  }
}

TEST_P(AfterAKilledRun, RunsAtOnceOverAStaleClaimGiveEachPhotoItsOwnName) {
  constexpr int kRuns = 6;
  ClaimOwner ended = this_process();
  ended.pid = ended_process();
  write_file_bytes(folder / kStem, claim_text(ended));
  std::multiset<std::string> photos;
  for (int i = 0; i < kRuns; ++i) {
    // Same capture time, different contents.
    write_photo("IMG_000" + std::to_string(i) + ".jpg", photo_number(i));
    photos.insert(read_file_bytes(folder / ("IMG_000" + std::to_string(i) + ".jpg")));
  }

  std::vector<std::thread> runs;
  runs.reserve(kRuns);
  for (int i = 0; i < kRuns; ++i) runs.emplace_back([this, i] { rerun("IMG_000" + std::to_string(i) + ".jpg"); });
  for (auto& run : runs) run.join();

  std::set<std::string> names;
  std::multiset<std::string> contents;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    names.insert(entry.path().filename().string());
    contents.insert(read_file_bytes(entry.path()));
  }
  std::set<std::string> expected_names;
  for (int i = 0; i < kRuns; ++i) expected_names.insert(photo_name_for(kCaptureInstant + i));
  EXPECT_EQ(names, expected_names);
  EXPECT_TRUE(contents == photos) << "a photo was lost, or a claim is left";
}

// ---- Runs at once, one held at a chosen system call --------------------------

void wait_until(const std::function<bool()>& condition) {
  for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(condition()) << "the held run never got there";
}

// The run is held 3 s at each such call; others act once it is there (at
// least 1.5 s after its start).
constexpr const char* kHold = "delay_enter=3000000";

class RunsAtOnce : public FaultsTest {
 protected:
  ProgramRun on(const std::string& photo, const std::vector<std::string>& rules) const {
    return with_faults(in_folder({photo}), rules);
  }
};

// Photo P sits at Y+1 with Y free, photo R under a name of its own, both of
// one capture second. Run 1 moves P to Y and is held before it removes the
// name it moved P under on the way; run 2 on P finds nothing at Y+1, and run
// 3 gives R the name Y+1, now free. Run 1 then must not touch Y+1. (Every
// unlink of run 1 is held: the one that matters comes once Y is taken.)
TEST_F(RunsAtOnce, LinkWayPhotoGivenTheOldNameOfAHeldRunKeepsIt) {
  const std::vector<std::string> rules = {"rename-flags=EINVAL"};
  write_photo(kNextStem, photo_number(1));
  write_photo("IMG_R.jpg", photo_number(2));
  const auto before = snapshot_files(folder.path());
  std::thread first([&] { run_program(with_strace(on(kNextStem, rules), "unlink", "1+", kHold)); });
  wait_until([&] { return fs::exists(folder / kStem); });

  run_program(on(kNextStem, rules));
  run_program(on("IMG_R.jpg", rules));
  first.join();

  EXPECT_EQ(snapshot_files(folder.path()),
            (std::map<std::string, std::string>{{kStem, before.at(kNextStem)}, {kNextStem, before.at("IMG_R.jpg")}}));
}

// P under both Y and Y+1 (a killed run's link), R under a name of its own.
// Run 1 on Y+1 is to drop that name and is held at its first step on it;
// run 2 on Y+1 drops it first, and run 3 gives R the name Y+1. What run 1
// then moves off is R, which goes back.
TEST_F(RunsAtOnce, SecondNameGivenToAnotherPhotoWhileARunIsHeldIsNeverDropped) {
  const std::vector<std::string> rules = {"rename-flags=EINVAL"};
  write_photo(kStem, photo_number(1));
  fs::create_hard_link(folder / kStem, folder / kNextStem);
  write_photo("IMG_R.jpg", photo_number(2));
  const auto before = snapshot_files(folder.path());
  std::thread first([&] { run_program(with_strace(on(kNextStem, rules), "unlink,renameat", "1", kHold)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  run_program(on(kNextStem, rules));
  ASSERT_FALSE(fs::exists(folder / kNextStem)) << "the second run drops the second name";
  run_program(on("IMG_R.jpg", rules));
  ASSERT_TRUE(fs::exists(folder / kNextStem));
  first.join();

  EXPECT_EQ(snapshot_files(folder.path()),
            (std::map<std::string, std::string>{{kStem, before.at(kStem)}, {kNextStem, before.at("IMG_R.jpg")}}));
  EXPECT_EQ(fs::hard_link_count(folder / kStem), 1u);
}

// Without hard links: run 1 has claimed Y for photo R and is held before it
// moves R onto the claim; run 2, on photo P already named Y+2, finds Y
// claimed and Y+1 free, and keeps the eight-letter name it has: moving it off
// that name could carry off a claim another run made on it.
TEST_F(RunsAtOnce, ClaimWayEightLetterPhotoKeepsItsNameBesideAHeldClaim) {
  const std::vector<std::string> rules = {"rename-flags=EINVAL", "link=EPERM"};
  const std::string y2 = photo_name_for(kCaptureInstant + 2);
  write_photo(y2, photo_number(1));
  write_photo("IMG_R.jpg", photo_number(2));
  const auto before = snapshot_files(folder.path());
  std::thread first([&] { run_program(with_strace(on("IMG_R.jpg", rules), "renameat", "2", kHold)); });
  wait_until([&] { return fs::exists(folder / kStem); });

  const ProgramResult second = run_program(on(y2, rules));
  EXPECT_EQ(second.output, "");
  first.join();

  EXPECT_EQ(snapshot_files(folder.path()),
            (std::map<std::string, std::string>{{kStem, before.at("IMG_R.jpg")}, {y2, before.at(y2)}}));
}

struct PoorFileSystem {
  const char* name;
  std::vector<std::string> rules;
};

std::ostream& operator<<(std::ostream& out, const PoorFileSystem& c) { return out << c.name; }

class ManyRunsAtOnce : public FaultsTest, public ::testing::WithParamInterface<PoorFileSystem> {};

// Four runs walk one partly renamed folder at once, each in an order of its
// own: groups of photos of one second, some already under eight-letter names
// with names free between them. Every photo ends under one name of its
// count's run, and nothing else is left.
TEST_P(ManyRunsAtOnce, LeaveEveryPhotoOnceAndNoDebris) {
  constexpr int kGroups = 4;
  constexpr int kPerGroup = 6;
  std::multiset<std::string> photos;
  std::vector<std::string> names;
  for (int group = 0; group < kGroups; ++group) {
    for (int i = 0; i < kPerGroup; ++i) {
      JpegPhoto photo = photo_number(i);
      photo.capture = "2012:08:15 09:3" + std::to_string(group) + ":00";
      // Every third photo already has a name of its group's run, with gaps.
      const std::string name = i % 3 == 0 ? photo_name_for(kCaptureInstant + 60LL * group + i + 1)
                                          : "IMG_" + std::to_string(group) + std::to_string(i) + ".jpg";
      write_photo(name, photo);
      photos.insert(read_file_bytes(folder / name));
      names.push_back(name);
    }
  }

  std::vector<std::thread> runs;
  for (int run = 0; run < 4; ++run) {
    std::vector<std::string> order = names;
    std::rotate(order.begin(), order.begin() + std::ptrdiff_t{run} * 5, order.end());
    if (run % 2 == 1) std::reverse(order.begin(), order.end());
    runs.emplace_back([this, order] {
      for (const std::string& name : order) run_program(with_faults(in_folder({name}), GetParam().rules));
    });
  }
  for (auto& run : runs) run.join();

  std::multiset<std::string> contents;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    contents.insert(read_file_bytes(entry.path()));
    EXPECT_EQ(name.size(), 12u) << name << ": not an eight-letter name";
    EXPECT_TRUE(name.ends_with(".JPG")) << name;
  }
  EXPECT_TRUE(contents == photos) << "a photo lost or left twice, or a claim or lock left";
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, ManyRunsAtOnce,
    ::testing::Values(PoorFileSystem{"no_rename_flags", {"rename-flags=EINVAL"}},
                      PoorFileSystem{"no_rename_flags_no_links", {"rename-flags=EINVAL", "link=EPERM"}}),
    [](const auto& test) { return std::string(test.param.name); });

INSTANTIATE_TEST_SUITE_P(
    FileSystems, AfterAKilledRun,
    ::testing::Values(FileSystemCase{"every_call", {}}, FileSystemCase{"no_rename_flags", {"rename-flags=EINVAL"}},
                      FileSystemCase{"no_rename_flags_no_links", {"rename-flags=EINVAL", "link=EPERM"}}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace

#endif  // _WIN32
