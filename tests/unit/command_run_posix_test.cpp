// run_command on POSIX: a program named by COMSPEC, else the built-in runner
// of the recursive loop, both on a real tree of files.
#ifndef _WIN32

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/console/command_internal.h"
#include "services/process/environment_internal.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

// Splits on '\n' without keeping the separators; a final newline yields no empty last line because
// the loop ends once start reaches the size, so "a\nb\n" gives {"a", "b"} and "" gives no lines.
Strings lines_of(const std::string& text) {
  Strings lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Prepends the "#!/bin/sh" line so exec starts the body under the shell, then sets the permissions
// outright to rwxr--r--, making the owner able to execute it whatever the file had before.
void write_script(const fs::path& file, const std::string& body) {
  write_file_bytes(file, "#!/bin/sh\n" + body);
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// ok is run_command's own result; out and err hold everything written to descriptors 1 and 2
// during the run, by this process and by any program it started.
struct Outcome {
  bool ok = false;
  std::string out;
  std::string err;
};

// Each test runs with the current directory inside the scratch tree and with no COMSPEC set in any
// spelling, so run_command takes the built-in runner unless the test sets the variable itself.
class CommandRun : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_directory_ = fs::current_path();
    // Every spelling of COMSPEC goes for the test, and comes back after it.
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (environment_entry_value(text, "COMSPEC")) {
        const std::size_t equals = text.find('=');
        // The name is kept as spelled before the first '=', so TearDown sets back exactly the
        // entries that were removed.
        saved_comspec_.emplace_back(text.substr(0, equals), text.substr(equals + 1));
      }
    }
    // Unsetting waits until the walk over environ is done, because unsetenv rearranges the very
    // array being walked.
    for (const auto& [name, value] : saved_comspec_) ::unsetenv(name.c_str());
    if (const char* path = std::getenv("PATH")) saved_path_ = path;

    fs::create_directories(tree());
    fs::current_path(tree());
    root_ = fs::current_path().string();  // as the system spells it, links resolved
    // The canonical folder gives bin_ and log_ the spelling that the started programs report, so
    // paths in logs compare equal to root_ even when the scratch folder lies under a symbolic
    // link.
    bin_ = fs::canonical(folder_.path()).string() + "/bin";
    log_ = fs::canonical(folder_.path()).string() + "/log.txt";
    fs::create_directories(bin_);
    // The fake photo program: records its argument, says so on standard output.
    write_script(bin_ + "/fake", "printf '%s\\n' \"$1\" >> '" + log_ + "'\necho \"ran $1\"\n");
  }

  void TearDown() override {
    // The old directory comes back before anything else, so the scratch tree is no longer the
    // current directory once the test is over.
    fs::current_path(saved_directory_);
    ::unsetenv("COMSPEC");
    ::unsetenv("ComSpec");
    // Both spellings the tests use are cleared first; only the entries found in SetUp are set
    // again, and PATH is put back only when it was set before.
    for (const auto& [name, value] : saved_comspec_) ::setenv(name.c_str(), value.c_str(), 1);
    if (saved_path_) ::setenv("PATH", saved_path_->c_str(), 1);
  }

  fs::path tree() const { return folder_ / "tree"; }

  std::string loop_over(const std::string& program) const {
    // For program "/x/fake" this gives: for /r %1 in (*.JPG) do "/x/fake" "%1".
    return "for /r %1 in (*.JPG) do \"" + program + "\" \"%1\"";
  }

  // Runs the command with standard output and error caught in files.
  Outcome run(const std::string& command) {
    const std::string out_file = folder_.path().string() + "/stdout";
    const std::string err_file = folder_.path().string() + "/stderr";
    // Flushing first keeps output that the test process has buffered out of the capture files, and
    // keeps captured bytes from reaching the terminal later.
    std::fflush(stdout);
    std::fflush(stderr);
    // Copies of the original descriptors, so dup2 can put the terminal or the test runner's output
    // back after the run.
    const int saved_out = ::dup(1);
    const int saved_err = ::dup(2);
    redirect(1, out_file);
    redirect(2, err_file);
    Outcome outcome;
    // Programs started by run_command inherit descriptors 1 and 2, so their output lands in the
    // same files as the runner's own lines.
    outcome.ok = run_command(command);
    ::dup2(saved_out, 1);
    ::dup2(saved_err, 2);
    ::close(saved_out);
    ::close(saved_err);
    // Read only after the descriptors are restored and closed, so the files hold every byte
    // written.
    outcome.out = read_file_bytes(out_file);
    outcome.err = read_file_bytes(err_file);
    return outcome;
  }

  static void redirect(int target, const std::string& file) {
    // O_TRUNC empties the file left by an earlier run in the same test. A failed ASSERT returns
    // from redirect only, and the run then goes on with the descriptor unchanged.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << file;
    ::dup2(fd, target);
    ::close(fd);
  }

  // An empty list when no program ever wrote the log, as when nothing was run.
  Strings logged() const { return fs::exists(log_) ? lines_of(read_file_bytes(log_)) : Strings{}; }

  // Only the name and place matter to the runner; the bytes are never read.
  void photo(const std::string& relative) { write_file_bytes(tree() / relative, "photo"); }

  ScratchFolder folder_;
  fs::path saved_directory_;
  std::vector<std::pair<std::string, std::string>> saved_comspec_;
  std::optional<std::string> saved_path_;
  std::string root_;
  std::string bin_;
  std::string log_;
};

// Names within a folder come in byte order, so "B.JPG" precedes "a.jpg", and a folder's files come
// before its subfolders. The match ignores case but not the extension, so "d.jpeg" and "c.txt" are
// skipped. A link to a file counts as a photo, while links to folders ("linked", the looping
// "loop") are not entered and the dangling link is not visited.
TEST_F(CommandRun, RunnerVisitsEveryMatchingFileOnceInTreeOrder) {
  photo("a.jpg");
  photo("B.JPG");
  photo("c.txt");
  photo("d.jpeg");
  photo("My Photos/x y.Jpg");
  photo("My Photos/deeper/z.jpg");
  photo("dir.jpg/inner.jpg");  // a directory is never taken for a photo
  photo("sub2/q.JPG");
  write_file_bytes(folder_ / "outside/o.jpg", "photo");
  fs::create_directory_symlink(folder_ / "outside", tree() / "linked");
  fs::create_directory_symlink(tree(), tree() / "My Photos/loop");
  fs::create_symlink(folder_ / "outside/o.jpg", tree() / "photo-link.JPG");
  fs::create_symlink(folder_ / "nowhere.jpg", tree() / "dangling.jpg");

  const Outcome outcome = run(loop_over(bin_ + "/fake"));
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(
      logged(), (Strings{root_ + "/B.JPG", root_ + "/a.jpg", root_ + "/photo-link.JPG", root_ + "/My Photos/x y.Jpg",
                         root_ + "/My Photos/deeper/z.jpg", root_ + "/dir.jpg/inner.jpg", root_ + "/sub2/q.JPG"}));
}

TEST_F(CommandRun, RunnerShowsEachCommandBeforeItsOutput) {
  photo("a.jpg");
  photo("s/b.jpg");
  const std::string fake = bin_ + "/fake";
  const Outcome outcome = run(loop_over(fake));
  EXPECT_TRUE(outcome.ok);
  // Before each program the runner writes CRLF, the command with "%1" replaced, and CRLF; the
  // program's own "ran ..." line then follows with a plain newline.
  EXPECT_EQ(outcome.out, "\r\n\"" + fake + "\" \"" + root_ + "/a.jpg\"\r\n" +  //
                             "ran " + root_ + "/a.jpg\n" +                     //
                             "\r\n\"" + fake + "\" \"" + root_ + "/s/b.jpg\"\r\n" + "ran " + root_ + "/s/b.jpg\n");
}

// With no match nothing is echoed at all, not even a blank line.
TEST_F(CommandRun, RunnerWritesNothingForATreeWithoutPhotos) {
  photo("notes.txt");
  const Outcome outcome = run(loop_over(bin_ + "/fake"));
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
}

// With SIGCHLD ignored the system reaps children by itself, so waiting would find no status; the
// test checks that the photo is still processed and reported as a success.
TEST_F(CommandRun, AStarterThatIgnoresChildSignalsStillGetsTheOutcome) {
  photo("a.jpg");
  ::signal(SIGCHLD, SIG_IGN);  // inherited through exec from whoever started the program
  const Outcome outcome = run(loop_over(bin_ + "/fake"));
  // Read before setting SIG_DFL, so the value is what the run left in place.
  struct sigaction after {};
  ::sigaction(SIGCHLD, nullptr, &after);
  ::signal(SIGCHLD, SIG_DFL);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(logged(), (Strings{root_ + "/a.jpg"}));
  EXPECT_EQ(after.sa_handler, SIG_IGN) << "the disposition the run found is put back";
}

// A loop that names its root walks that folder, wherever the current
// directory is; a relative root is taken from the current directory.
TEST_F(CommandRun, RunnerWalksTheRootTheLoopNames) {
  photo("here.jpg");
  write_file_bytes(folder_ / "elsewhere/my photos/a.jpg", "photo");
  write_file_bytes(folder_ / "elsewhere/my photos/s/b.jpg", "photo");
  const std::string elsewhere = fs::canonical(folder_.path()).string() + "/elsewhere/my photos";
  const std::string body = " %1 in (*.JPG) do \"" + bin_ + "/fake\" \"%1\"";
  // An absolute root, the same with a trailing slash, and a root relative to the tree that is the
  // current directory.
  for (const std::string& root : {elsewhere, elsewhere + "/", std::string("../elsewhere/my photos")}) {
    SCOPED_TRACE(root);
    fs::remove(log_);
    const Outcome outcome = run("for /r \"" + root + "\"" + body);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.err, "");
    // A relative root appears in the logged paths as written, e.g. root_ + "/../elsewhere/my
    // photos/a.jpg", while the trailing slash does not double the separator.
    const std::string walked = root.starts_with("..") ? root_ + "/" + root : elsewhere;
    EXPECT_EQ(logged(), (Strings{walked + "/a.jpg", walked + "/s/b.jpg"}));
  }
}

// A started program gets SIGPIPE, which this program ignores for its own
// writes, at its default; a signal the program was started to ignore (as
// nohup leaves SIGHUP) stays ignored, and the signal mask is passed on.
TEST_F(CommandRun, StartedProgramGetsSigpipeBackAndKeepsWhatTheStarterWasGiven) {
  photo("a.jpg");
  struct sigaction pipe_before {};
  struct sigaction hangup_before {};
  ::sigaction(SIGPIPE, nullptr, &pipe_before);
  ::sigaction(SIGHUP, nullptr, &hangup_before);
  sigset_t blocked;
  sigset_t mask_before;
  // SIGUSR1 is blocked here only, so a set bit in the child's SigBlk can come only from the mask
  // being passed on.
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
  ::sigprocmask(SIG_BLOCK, &blocked, &mask_before);
  // The program itself reports, as a shell would reset its own mask.
  const Outcome outcome = run("for /r %1 in (*.JPG) do grep -E ^Sig(Blk|Ign) /proc/self/status");
  ::sigprocmask(SIG_SETMASK, &mask_before, nullptr);
  ::sigaction(SIGPIPE, &pipe_before, nullptr);
  ::sigaction(SIGHUP, &hangup_before, nullptr);

  EXPECT_TRUE(outcome.ok);
  Strings lines;
  // The runner's echoed command lines share the output, so only lines from /proc/self/status are
  // kept.
  for (const std::string& line : lines_of(outcome.out)) {
    if (line.starts_with("Sig")) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 2u) << outcome.out << outcome.err;
  // bits reads the hexadecimal mask after the colon; bit(n) is 1 << (n - 1), so signal 1 maps to
  // 0x1 and signal 13 to 0x1000.
  const auto bits = [](const std::string& line) { return std::stoull(line.substr(line.find(':') + 1), nullptr, 16); };
  const auto bit = [](int number) { return 1ull << (number - 1); };
  // grep prints in file order, and SigBlk precedes SigIgn in that file, so lines[0] is the blocked
  // mask.
  EXPECT_EQ(bits(lines[0]) & bit(SIGUSR1), bit(SIGUSR1)) << lines[0];  // SigBlk
  EXPECT_EQ(bits(lines[1]) & bit(SIGPIPE), 0u) << lines[1];            // SigIgn
  EXPECT_EQ(bits(lines[1]) & bit(SIGHUP), bit(SIGHUP)) << lines[1];
}

// A program file without "#!" that the system cannot execute runs through
// the shell, as it would from a shell's own search.
TEST_F(CommandRun, ScriptWithoutInterpreterLineRunsThroughTheShell) {
  photo("a.jpg");
  // No "#!" line, only owner execute permission: exec refuses such a file, and the log shows the
  // shell ran it anyway.
  write_file_bytes(bin_ + "/plain", "printf '%s\\n' \"$1\" >> '" + log_ + "'\n");
  fs::permissions(bin_ + "/plain", fs::perms::owner_all);
  const Outcome outcome = run(loop_over(bin_ + "/plain"));
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(logged(), (Strings{root_ + "/a.jpg"}));
}

TEST_F(CommandRun, RenamedPhotoIsNotVisitedAgain) {
  write_script(bin_ + "/renamer",
               "printf '%s\\n' \"$1\" >> '" + log_ + "'\n" + "mv \"$1\" \"$(dirname \"$1\")/zz_$(basename \"$1\")\"\n");
  photo("a.jpg");
  photo("b.JPG");
  photo("s/c.jpg");
  const Outcome outcome = run(loop_over(bin_ + "/renamer"));
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(logged(), (Strings{root_ + "/a.jpg", root_ + "/b.JPG", root_ + "/s/c.jpg"}));
  EXPECT_TRUE(fs::exists(tree() / "zz_a.jpg"));
  EXPECT_TRUE(fs::exists(tree() / "zz_b.JPG"));
  EXPECT_TRUE(fs::exists(tree() / "s/zz_c.jpg"));
}

TEST_F(CommandRun, ProgramFoundOnPathAndFailingPhotosDoNotStopTheLoop) {
  // The script exits with 3 on every photo, and both photos are still logged, with the run
  // reported as a success.
  write_script(bin_ + "/failing", "printf '%s\\n' \"$1\" >> '" + log_ + "'\nexit 3\n");
  ::setenv("PATH", (bin_ + ":" + saved_path_.value_or("/usr/bin:/bin")).c_str(), 1);
  photo("a.jpg");
  photo("b.jpg");
  const Outcome outcome = run("for /r %1 in (*.JPG) do failing \"%1\"");
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(logged(), (Strings{root_ + "/a.jpg", root_ + "/b.jpg"}));
}

TEST_F(CommandRun, MissingProgramStopsTheRunnerWithOneLine) {
  photo("a.jpg");
  photo("b.jpg");
  const std::string missing = bin_ + "/nothing";
  const Outcome outcome = run(loop_over(missing));
  EXPECT_TRUE(outcome.ok);  // the runner itself ran
  // Only the first command is echoed: after the failed start, b.jpg is never tried.
  EXPECT_EQ(outcome.out, "\r\n\"" + missing + "\" \"" + root_ + "/a.jpg\"\r\n");
  EXPECT_EQ(outcome.err, "Cannot start \"" + missing + "\": " + std::strerror(ENOENT) + "\r\n");
}

TEST_F(CommandRun, OtherCommandsAreRefusedWithOneLine) {
  photo("a.jpg");
  // The trailing blanks are gone from the quoted command in the message.
  const Outcome outcome = run("echo hi  ");
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "Cannot run \"echo hi\": not a loop of the form for /r %V in (PATTERN) do COMMAND\r\n");
}

TEST_F(CommandRun, UnreadableDirectoryIsSkipped) {
  // The superuser reads the closed folder regardless, and b.jpg would be logged.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  photo("a.jpg");
  photo("closed/b.jpg");
  photo("open/c.jpg");
  fs::permissions(tree() / "closed", fs::perms::none);
  const Outcome outcome = run(loop_over(bin_ + "/fake"));
  // Access comes back right after the run, before any check, so the folder can be read and removed
  // later whatever the results.
  fs::permissions(tree() / "closed", fs::perms::owner_all);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(logged(), (Strings{root_ + "/a.jpg", root_ + "/open/c.jpg"}));
}

// ---- COMSPEC

class CommandRunComspec : public CommandRun {
 protected:
  void SetUp() override {
    CommandRun::SetUp();
    recorder_ = bin_ + "/recorder";
    // Records its own name and arguments, one a line, then ends with status 7.
    write_script(recorder_, "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log_ + "'\nexit 7\n");
    photo("a.jpg");
  }
  std::string recorder_;
};

TEST_F(CommandRunComspec, StartsTheNamedProgramWithSlashC) {
  ::setenv("COMSPEC", recorder_.c_str(), 1);
  const std::string command = loop_over(bin_ + "/fake");
  // The recorder's status 7 still counts as success, and the trailing blanks are trimmed before
  // the command is passed after "/c".
  const Outcome outcome = run(command + "   ");
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(logged(), (Strings{recorder_, "/c", command}));
  EXPECT_EQ(outcome.out, "");
}

TEST_F(CommandRunComspec, KeepsLeadingBlanksAndTabs) {
  ::setenv("COMSPEC", recorder_.c_str(), 1);
  // Leading blanks and tabs are kept; only the trailing spaces go, and a command of blanks alone
  // becomes one empty argument.
  EXPECT_TRUE(run(" a\tb \t  ").ok);
  EXPECT_EQ(logged(), (Strings{recorder_, "/c", " a\tb \t"}));
  EXPECT_TRUE(run("    ").ok);
  EXPECT_EQ(logged(), (Strings{recorder_, "/c", ""}));
}

TEST_F(CommandRunComspec, IsFoundInAnyCase) {
  ::setenv("ComSpec", recorder_.c_str(), 1);
  EXPECT_TRUE(run("x").ok);
  EXPECT_EQ(logged(), (Strings{recorder_, "/c", "x"}));
}

TEST_F(CommandRunComspec, RelativeNameIsTakenFromTheCurrentDirectory) {
  // The copy keeps the recorder's body but not its permissions; fs::copy_file copies the
  // permission bits as well, so it stays executable.
  fs::copy_file(recorder_, tree() / "shell");
  ::setenv("COMSPEC", "shell", 1);
  EXPECT_TRUE(run("x").ok);
  // $0 is the name as COMSPEC gave it, not a resolved path.
  EXPECT_EQ(logged(), (Strings{"shell", "/c", "x"}));
}

TEST_F(CommandRunComspec, MissingOrDeniedFallsBackToTheRunner) {
  write_file_bytes(bin_ + "/not-executable", "#!/bin/sh\nexit 0\n");
  fs::permissions(bin_ + "/not-executable", fs::perms::owner_read | fs::perms::owner_write);
  // In order: a missing file, a path through a missing folder, a path through a regular file, an
  // empty value, a bare name not in the current directory, a file without execute permission, and
  // a folder. Each leads to the built-in runner.
  const std::string fallbacks[] = {
      bin_ + "/missing",
      bin_ + "/missing/below",
      bin_ + "/fake/below",
      "",
      "bare-missing",
      bin_ + "/not-executable",
      bin_};
  for (const std::string& comspec : fallbacks) {
    fs::remove(log_);
    ::setenv("COMSPEC", comspec.c_str(), 1);
    const Outcome outcome = run(loop_over(bin_ + "/fake"));
    EXPECT_TRUE(outcome.ok) << comspec;
    EXPECT_EQ(logged(), (Strings{root_ + "/a.jpg"})) << comspec;
  }
}

TEST_F(CommandRunComspec, ExistingFileThatIsNoProgramFails) {
  write_file_bytes(bin_ + "/garbage", "some notes, no program\n");
  fs::permissions(bin_ + "/garbage", fs::perms::owner_all);
  ::setenv("COMSPEC", (bin_ + "/garbage").c_str(), 1);
  const Outcome outcome = run(loop_over(bin_ + "/fake"));
  // The file exists and can be executed but ends in failure, and that failure is reported as the
  // result instead of falling back to the runner.
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(logged(), Strings{});  // no fallback ran the loop
}

}  // namespace

#endif  // _WIN32
