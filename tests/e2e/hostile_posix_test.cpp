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
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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
// moment: the photo's old name is removed all the same, a moment later.
TEST_F(FaultsTest, BusyShareStillLetsTheOldNameGo) {
  write_photo("IMG_0001.jpg");
  const auto before = snapshot_files(folder.path());

  const ProgramResult result = run_program(
      with_faults(with_strace(in_folder({"IMG_0001.jpg"}), "unlink", "1", "error=EBUSY"), {"rename-flags=EINVAL"}));

  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(snapshot_files(folder.path()), (std::map<std::string, std::string>{{kStem, before.at("IMG_0001.jpg")}}));
}

// The smallest photo there is, of 10000 bytes, is renamed on the link way
// like any other.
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

// A rename that fails on the last way leaves the photo under its old name,
// stamped, and nothing beside it.
TEST_F(FaultsTest, FailedRenameLeavesThePhotoStampedUnderItsName) {
  for (const std::string link_error : {"EPERM", "ENOSYS"}) {
    write_photo(link_error + "/IMG_0001.jpg");
    const auto before = snapshot_files(folder / link_error);

    const ProgramResult result = run_program(with_faults(
        in_folder({link_error + "/IMG_0001.jpg"}), {"rename-flags=EINVAL", "link=" + link_error, "rename=EIO"}));

    EXPECT_EQ(result.exit_status, 0) << link_error;
    EXPECT_EQ(file_times(folder / link_error / "IMG_0001.jpg"), (FileTimes{kCaptureInstant, kCaptureInstant}))
        << link_error;
    EXPECT_EQ(snapshot_files(folder / link_error), before) << link_error;
  }
}

// A photo of the default capture time, its bytes its own.
JpegPhoto photo_number(int number) {
  JpegPhoto photo;
  photo.modified = "2013:01:" + std::string(number < 9 ? "0" : "") + std::to_string(number + 1) + " 12:00:00";
  return photo;
}

// The ways a file system offers to take a name without replacing a file, as
// seccomp makes a local folder show them: a rename that refuses taken names;
// hard links (no such rename); neither (a plain rename, under the lock).
struct FileSystemCase {
  const char* name;
  std::vector<std::string> rules;
};

std::ostream& operator<<(std::ostream& out, const FileSystemCase& c) { return out << c.name; }

const auto kEachWay =
    ::testing::Values(FileSystemCase{"no_replace", {}}, FileSystemCase{"links", {"rename-flags=EINVAL"}},
                      FileSystemCase{"plain_rename", {"rename-flags=EINVAL", "link=EPERM"}});

std::string way_name(const ::testing::TestParamInfo<FileSystemCase>& info) { return info.param.name; }

class OnEachWay : public FaultsTest, public ::testing::WithParamInterface<FileSystemCase> {
 protected:
  ProgramRun on(const std::string& photo) const { return with_faults(in_folder({photo}), GetParam().rules); }
  // One clean run over every photo of the folder, as batch mode makes them.
  void run_over(const fs::path& sub) const {
    std::vector<std::string> photos;
    for (const auto& entry : fs::directory_iterator(folder / sub)) photos.push_back(entry.path().filename().string());
    for (const std::string& name : photos) {
      if (fs::exists(folder / sub / name)) run_program(on((sub / name).string()));
    }
  }
};

// Killed once the new name was linked, before the old one was removed: the
// photo is under both, as a link made by hand leaves it too. The next run
// sees one file under two names and keeps only the new one.
TEST_P(OnEachWay, PhotoWithTwoNamesKeepsOnlyItsNewOne) {
  write_photo("killed/IMG_0001.jpg");
  write_photo("by hand/IMG_0001.jpg");
  const auto before = snapshot_files(folder / "killed");
  const ProgramResult killed =
      run_program(with_faults(in_folder({"killed/IMG_0001.jpg"}), {"rename-flags=EINVAL", "unlink=kill"}));
  ASSERT_EQ(killed.end_signal, SIGSYS);
  ASSERT_TRUE(fs::equivalent(folder / "killed/IMG_0001.jpg", folder / "killed" / kStem));
  fs::create_hard_link(folder / "by hand/IMG_0001.jpg", folder / "by hand" / kStem);

  for (const std::string sub : {"killed", "by hand"}) {
    const ProgramResult result = run_program(on(sub + "/IMG_0001.jpg"));
    EXPECT_EQ(result.output, "") << sub;
    EXPECT_EQ(result.exit_status, 0) << sub;
    EXPECT_EQ(snapshot_files(folder / sub), (std::map<std::string, std::string>{{kStem, before.at("IMG_0001.jpg")}}))
        << sub;
    if (fs::exists(folder / sub / kStem)) {
      EXPECT_EQ(fs::hard_link_count(folder / sub / kStem), 1u) << sub;
    }
  }
}

// Under the name the photo would get: a copy of it, and a symbolic link to
// it. Neither is the photo: both stay, and the photo takes the next name.
TEST_P(OnEachWay, NameHeldByAnotherFileIsNeverRemoved) {
  write_photo("copy/IMG_0001.jpg");
  fs::copy_file(folder / "copy/IMG_0001.jpg", folder / "copy" / kStem);
  write_photo("symlink/IMG_0001.jpg");
  fs::create_symlink("IMG_0001.jpg", folder / "symlink" / kStem);
  const auto before = snapshot_files(folder.path());

  for (const std::string photo : {"copy/IMG_0001.jpg", "symlink/IMG_0001.jpg"}) {
    EXPECT_EQ(run_program(on(photo)).exit_status, 0) << photo;
  }

  EXPECT_TRUE(fs::is_symlink(folder / "symlink" / kStem));
  EXPECT_EQ(snapshot_files(folder.path()),
            (std::map<std::string, std::string>{{"copy/" + kStem, before.at("copy/" + kStem)},
                                                {"copy/" + kNextStem, before.at("copy/IMG_0001.jpg")},
                                                {"symlink/" + kNextStem, before.at("symlink/IMG_0001.jpg")}}));
}

// Eight capital letters are a name like any other: a photo a user named so
// takes its capture time's name, and a photo under the name of the next
// count takes its own count's name once that is free again.
TEST_P(OnEachWay, PhotoUnderAnotherEightLetterNameTakesItsOwn) {
  write_photo("own/HOLIDAYS.JPG");
  write_photo("freed/" + kNextStem);
  const auto before = snapshot_files(folder.path());

  for (const std::string& photo : {std::string("own/HOLIDAYS.JPG"), "freed/" + kNextStem}) {
    const ProgramResult result = run_program(on(photo));
    EXPECT_EQ(result.output, "") << photo;
    EXPECT_EQ(result.exit_status, 0) << photo;
  }

  EXPECT_EQ(snapshot_files(folder.path()),
            (std::map<std::string, std::string>{
                {"own/" + kStem, before.at("own/HOLIDAYS.JPG")}, {"freed/" + kStem, before.at("freed/" + kNextStem)}}));
}

// A photo named by a symbolic link: the file it leads to is read and
// stamped, and the link is what gets the new name, as a rename of that name
// does everywhere.
TEST_P(OnEachWay, PhotoNamedByASymbolicLinkIsRenamedAndItsFileStamped) {
  write_photo("store/PHOTO.DAT");
  fs::create_directories(folder / "linked");
  fs::create_symlink("../store/PHOTO.DAT", folder / "linked/IMG_0001.jpg");
  const auto before = snapshot_files(folder.path());

  const ProgramResult result = run_program(on("linked/IMG_0001.jpg"));

  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(fs::is_symlink(folder / "linked" / kStem));
  EXPECT_EQ(fs::read_symlink(folder / "linked" / kStem), fs::path("../store/PHOTO.DAT"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "linked/IMG_0001.jpg")));
  EXPECT_EQ(file_times(folder / "store/PHOTO.DAT"), (FileTimes{kCaptureInstant, kCaptureInstant}));
  EXPECT_EQ(snapshot_files(folder / "store"),
            (std::map<std::string, std::string>{{"PHOTO.DAT", before.at("store/PHOTO.DAT")}}));
}

// ---- Runs at once, one held at a chosen system call --------------------------

// Waits until the run working in `folder` is held at the entry of the system
// call `number` (strace keeps it stopped there), so that what a test does
// next happens while it is held, however slowly a loaded machine starts it.
void wait_until_held(const fs::path& folder, long number) {
  const fs::path canonical = fs::canonical(folder);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
      std::error_code unreadable;
      if (fs::read_symlink(process.path() / "cwd", unreadable) != canonical || unreadable) continue;
      std::ifstream call(process.path() / "syscall");
      long current = -1;
      if (call >> current && current == number) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  FAIL() << "no run in " << folder << " was held at system call " << number;
}

// Run 1 on photo P is held between its header read and its rename (when it
// sets the times). Runs on this machine wait for it, but others do not:
// meanwhile P is given its name from elsewhere (a run on another machine, a
// user's move), and another photo Q is put under the name P had. Run 1 then
// stamps and renames nothing but P, which it read: Q keeps its name and its
// times.
TEST_P(OnEachWay, PhotoPutUnderTheNameOfAHeldRunsPhotoKeepsItsNameAndTimes) {
  write_photo("IMG_P.jpg", photo_number(1));
  write_photo("elsewhere/IMG_Q.jpg", photo_number(2));
  const auto before = snapshot_files(folder.path());
  const FileTimes q_times{1000000000, 1000000000};
  set_file_times(folder / "elsewhere/IMG_Q.jpg", q_times);
  std::thread first([&] { run_program(with_strace(on("IMG_P.jpg"), "utimensat", "1", "delay_enter=2500000")); });
  wait_until_held(folder.path(), SYS_utimensat);

  fs::rename(folder / "IMG_P.jpg", folder / kStem);
  fs::rename(folder / "elsewhere/IMG_Q.jpg", folder / "IMG_P.jpg");
  first.join();

  EXPECT_EQ(file_times(folder / "IMG_P.jpg"), q_times);
  EXPECT_EQ(file_times(folder / kStem), (FileTimes{kCaptureInstant, kCaptureInstant}));
  EXPECT_EQ(snapshot_files(folder.path()),
            (std::map<std::string, std::string>{
                {kStem, before.at("IMG_P.jpg")}, {"IMG_P.jpg", before.at("elsewhere/IMG_Q.jpg")}}));
}

// Run 1 is held with photo P open (when it sets the times). A second run on
// P waits for it, and finds P gone once run 1 has renamed it: no run on this
// machine has a photo open while another stamps or renames it (a share
// refuses to rename a file another client holds open, a FUSE cache may lose
// a file renamed under an open one).
TEST_F(FaultsTest, SecondRunOnAPhotoHeldOpenWaitsUntilItIsRenamed) {
  write_photo("IMG_P.jpg");
  const auto before = snapshot_files(folder.path());
  std::thread first([&] {
    run_program(with_strace(in_folder({"IMG_P.jpg"}), "utimensat", "1", "delay_enter=2000000"));
  });
  wait_until_held(folder.path(), SYS_utimensat);

  const ProgramResult second = run_program(in_folder({"IMG_P.jpg"}));
  first.join();

  EXPECT_EQ(second.output, "JPG file not found.\r\n");
  EXPECT_EQ(file_times(folder / kStem), (FileTimes{kCaptureInstant, kCaptureInstant}));
  EXPECT_EQ(snapshot_files(folder.path()), (std::map<std::string, std::string>{{kStem, before.at("IMG_P.jpg")}}));
}

// Where only a plain rename is to be had, the lock is all that keeps runs
// apart: run 1 has seen the name Y free and is held at its rename; run 2, on
// another photo of the same second, waits for the lock (before it opens its
// photo), then finds Y taken and takes the next name. Without the lock, run 2 would name its photo Y
// and run 1's rename would then replace it.
TEST_F(FaultsTest, PlainRenameWaitsForTheRunThatHoldsTheLock) {
  const std::vector<std::string> rules = {"rename-flags=EINVAL", "link=EPERM"};
  write_photo("IMG_P.jpg", photo_number(1));
  write_photo("IMG_R.jpg", photo_number(2));
  const auto before = snapshot_files(folder.path());
  std::thread first([&] {
    run_program(with_strace(with_faults(in_folder({"IMG_P.jpg"}), rules), "renameat", "1", "delay_enter=2000000"));
  });
  wait_until_held(folder.path(), SYS_renameat);

  run_program(with_faults(in_folder({"IMG_R.jpg"}), rules));
  first.join();

  EXPECT_EQ(snapshot_files(folder.path()),
            (std::map<std::string, std::string>{{kStem, before.at("IMG_P.jpg")}, {kNextStem, before.at("IMG_R.jpg")}}));
}

// The run in a mount namespace of its own whose /run/lock holds, under the
// lock's name, what another user could have put there: `make` is the shell
// command that puts it there.
ProgramRun with_lock_folder(ProgramRun run, const std::string& make) {
  return run_under(std::move(run), "/usr/bin/unshare",
                   {"-m", "--propagation", "private", "sh", "-c",
                    "mount -t tmpfs none /run/lock && " + make + " && shift && exec \"$@\"", "sh"});
}

// A lock file that cannot be used (a FIFO or a symbolic link in its place):
// the run never waits on it, and gives names only by the steps that refuse a
// taken name by themselves; where only a plain rename is to be had, the
// photo keeps its name, stamped.
TEST_F(FaultsTest, UnusableLockFileLeavesOnlyTheWaysThatNeverReplace) {
  ProgramRun probe;
  probe.program = "/bin/true";
  if (run_program(with_lock_folder(probe, "true")).exit_status != 0) {
    GTEST_SKIP() << "no private mount namespace with a folder of its own here";
  }
  for (const std::string make : {"mkfifo /run/lock/shotname.lock", "ln -s /etc/passwd /run/lock/shotname.lock"}) {
    for (const bool links : {true, false}) {
      const std::string sub = make.substr(0, 2) + (links ? " links" : " plain");
      write_photo(sub + "/IMG_0001.jpg");
      const auto before = snapshot_files(folder / sub);
      std::vector<std::string> rules = {"rename-flags=EINVAL"};
      if (!links) rules.emplace_back("link=EPERM");

      const ProgramResult result =
          run_program(with_lock_folder(with_faults(in_folder({sub + "/IMG_0001.jpg"}), rules), make));

      EXPECT_EQ(result.exit_status, 0) << sub << ": " << result.error;
      const std::string name = links ? kStem : "IMG_0001.jpg";
      EXPECT_EQ(file_times(folder / sub / name), (FileTimes{kCaptureInstant, kCaptureInstant})) << sub;
      EXPECT_EQ(snapshot_files(folder / sub), (std::map<std::string, std::string>{{name, before.at("IMG_0001.jpg")}}))
          << sub;
    }
  }
}

// Four runs walk one folder at once, each in an order of its own: groups of
// photos of one second, fresh, or some already under eight-letter names with
// names free between them. Every photo ends under one name of its count's
// run, and nothing else is left.
TEST_P(OnEachWay, ManyRunsAtOnceLeaveEveryPhotoOnceAndNoDebris) {
  constexpr int kGroups = 4;
  constexpr int kPerGroup = 6;
  for (const std::string tree : {"fresh", "partly renamed"}) {
    std::multiset<std::string> photos;
    std::vector<std::string> names;
    for (int group = 0; group < kGroups; ++group) {
      for (int i = 0; i < kPerGroup; ++i) {
        JpegPhoto photo = photo_number(i);
        photo.capture = "2012:08:15 09:3" + std::to_string(group) + ":00";
        // In the partly renamed tree every third photo already has a name of
        // its group's run, with gaps.
        const std::string name =
            tree != "fresh" && i % 3 == 0 ? photo_name_for(kCaptureInstant + 60LL * group + i + 1)
                                          : "IMG_" + std::to_string(group) + std::to_string(i) + ".jpg";
        write_photo(tree + "/" + name, photo);
        photos.insert(read_file_bytes(folder / tree / name));
        names.push_back(tree + "/" + name);
      }
    }

    std::vector<std::thread> runs;
    for (int run = 0; run < 4; ++run) {
      std::vector<std::string> order = names;
      std::rotate(order.begin(), order.begin() + std::ptrdiff_t{run} * 5, order.end());
      if (run % 2 == 1) std::reverse(order.begin(), order.end());
      runs.emplace_back([this, order] {
        for (const std::string& name : order) run_program(on(name));
      });
    }
    for (auto& run : runs) run.join();

    std::multiset<std::string> contents;
    for (const auto& entry : fs::directory_iterator(folder / tree)) {
      const std::string name = entry.path().filename().string();
      contents.insert(read_file_bytes(entry.path()));
      EXPECT_TRUE(name.size() == 12 && name.ends_with(".JPG")) << tree << ": " << name;
    }
    EXPECT_TRUE(contents == photos) << tree << ": a photo lost or left twice, or something else left";
  }
}

// The system calls of one run, in order, by name (the run's own end
// excepted), and where its first call on `photo` (its start aside) stands
// among them.
struct Calls {
  std::vector<std::string> names;
  std::size_t first_on_photo = 0;
};

Calls calls_of(const ProgramRun& run, const std::string& photo, const fs::path& log) {
  run_program(run_under(run, STRACE, {"-qq", "-o", log.string()}));
  Calls calls;
  std::istringstream lines(read_file_bytes(log));
  fs::remove(log);
  for (std::string line; std::getline(lines, line);) {
    const std::string name = line.substr(0, line.find('('));
    if (name.empty() || name.find(' ') != std::string::npos || name == "exit_group") continue;
    if (calls.first_on_photo == 0 && name != "execve" && line.find(photo) != std::string::npos) {
      calls.first_on_photo = calls.names.size();
    }
    calls.names.push_back(name);
  }
  return calls;
}

// A run of one photo killed at each of its system calls in turn, from its
// first call on the photo on, each time followed by one clean run of its
// folder: the photo is named, and nothing else is left.
TEST_P(OnEachWay, KilledAtEveryCallThenOneCleanRunLeavesOnlyThePhotoNamed) {
  write_photo("probe/IMG_0001.jpg");
  const Calls calls = calls_of(on("probe/IMG_0001.jpg"), "IMG_0001.jpg", folder / "calls.log");
  fs::remove_all(folder / "probe");
  ASSERT_GT(calls.first_on_photo, 0u);
  // strace counts the calls of each name from the start of the run.
  std::map<std::string, int> seen;
  for (std::size_t i = 0; i < calls.names.size(); ++i) {
    const int occurrence = ++seen[calls.names[i]];
    if (i < calls.first_on_photo) continue;
    const std::string sub = "killed at " + std::to_string(i) + " " + calls.names[i];
    write_photo(sub + "/IMG_0001.jpg");
    const auto before = snapshot_files(folder / sub);

    const ProgramResult killed =
        run_program(with_strace(on(sub + "/IMG_0001.jpg"), calls.names[i], std::to_string(occurrence), "signal=KILL"));
    EXPECT_EQ(killed.exit_status, 137) << sub;  // strace ends as its program did
    run_over(sub);

    if (fs::exists(folder / sub / kStem)) {
      EXPECT_EQ(file_times(folder / sub / kStem), (FileTimes{kCaptureInstant, kCaptureInstant})) << sub;
    }
    EXPECT_EQ(snapshot_files(folder / sub), (std::map<std::string, std::string>{{kStem, before.at("IMG_0001.jpg")}}))
        << sub;
    fs::remove_all(folder / sub);
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, OnEachWay, kEachWay, way_name);

}  // namespace

#endif  // _WIN32
