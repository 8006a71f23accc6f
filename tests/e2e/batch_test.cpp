// Batch mode of the built program: banner, one key, the tree, the outcome.
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "batch_transcript.h"
#include "shotname_test.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// Wine's interpreter cannot run the photo loop; a stand-in named by COMSPEC does.
const std::optional<std::string> kInterpreter = test_program(FAKE_INTERPRETER);

// The stand-in ends with status -1, which counts as an interpreter that could not run.
void make_interpreter_fail(ProgramRun& run, const ScratchFolder&) {
  run.environment.emplace_back("FAKE_INTERPRETER_STATUS", "4294967295");
}
#else
// No COMSPEC: the built-in runner walks the tree.
const std::optional<std::string> kInterpreter = std::nullopt;

// COMSPEC names a file that exists but is no program.
void make_interpreter_fail(ProgramRun& run, const ScratchFolder& folder) {
  const fs::path garbage = folder / "not a program";
  write_file_bytes(garbage, "\x01\x02 not a program");
  fs::permissions(garbage, fs::perms::owner_exec, fs::perm_options::add);
  run.environment.emplace_back("COMSPEC", garbage.string());
}
#endif

class BatchTest : public ShotnameTest {
 protected:
  ProgramRun batch(std::vector<TestKey> keys) const {
    ProgramRun run = in_folder({});
    run.terminal = true;
    run.keys = std::move(keys);
    run.environment.emplace_back("COMSPEC", kInterpreter);
    return run;
  }

  void write_tree() const {
    write_photo("IMG_0001.JPG");
    write_photo("2012 trip/day one/my photo.jpg", {.capture = "2012:08:15 09:30:01", .big_endian = true});
    write_photo("2012 trip/IMG_0002.Jpg", {.capture = "2012:08:16 10:00:00"});
    write_photo("2012 trip/no exif.jpg", {.exif = false});
    write_file_bytes(folder / "tiny.jpg", bytes_with_date_pair(5000, 10, "2012:08:15 09:30:00", "2012:08:15 09:30:00"));
    write_file_bytes(folder / "notes.txt", "not a photo");
  }
};

TEST(BatchTexts, HaveTheirByteCounts) {
  EXPECT_EQ(kTitleText.size(), 39u);
  EXPECT_EQ(kContactText.size(), 39u);
  EXPECT_EQ(kWarningHeadText.size(), 6u);
  EXPECT_EQ(kWarningText.size(), 60u);
  EXPECT_EQ(kEnterPromptText.size(), 35u);
  EXPECT_EQ(kDoneText.size(), 18u);
  EXPECT_EQ(kFailedText.size(), 22u);
  EXPECT_EQ(kDeclinedText.size(), 18u);
  EXPECT_EQ(kCommonPart.size(), 192u);
  EXPECT_EQ(kDeclined.size(), 214u);
  EXPECT_EQ(kFailed.size(), 218u);
}

TEST_F(BatchTest, AnyOtherKeyDeclinesAndChangesNothing) {
  write_tree();
  const auto before = snapshot_files(folder.path());
  for (TestKey key : {TestKey::letter_x, TestKey::escape, TestKey::cursor_up, TestKey::ctrl_c}) {
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult result = run_program(batch({key}));
    EXPECT_EQ(result.output, kDeclined) << static_cast<int>(key);
    EXPECT_EQ(result.exit_status, 0) << static_cast<int>(key);
    EXPECT_EQ(result.keys_unread, 0) << static_cast<int>(key);
    EXPECT_TRUE(result.terminal_mode_kept) << static_cast<int>(key);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900)) << "the closing pause";
  }
  EXPECT_EQ(snapshot_files(folder.path()), before);
}

TEST_F(BatchTest, NoTerminalDeclinesAtOnce) {
  write_tree();
  const auto before = snapshot_files(folder.path());
  ProgramRun run = batch({});
  run.terminal = false;
  run.standard_input = "\r\n";  // a key cannot come through standard input
  const ProgramResult result = run_program(run);
  EXPECT_EQ(result.output, kDeclined);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(snapshot_files(folder.path()), before);
}

// Every character of every text, in each of the three outcomes.
TEST_F(BatchTest, TerminalShowsTheTextsInItsOwnCharacterSet) {
  struct Outcome {
    std::vector<TestKey> keys;
    bool interpreter_fails;
    std::vector<const char*> shown;
  };
  const std::vector<Outcome> outcomes = {
      {{TestKey::letter_x},
       false,
       {"按拍摄时间对JPG照片文件重新命名的小程序", "Docs and updates: shotname.example.org/", "警告：",
        "本程序所在目录及其子目录内含有exif数据的照片文件名将被修改！", "按Enter键继续，按其它键退出程序 ...",
        "未作修改，程序结束"}},
      {{TestKey::enter}, false, {"照片文件名修改完毕"}},
      {{TestKey::enter, TestKey::letter_x}, true, {"程序出错，按任意键结束"}}};
  for (const Outcome& outcome : outcomes) {
    ProgramRun run = batch(outcome.keys);
    run.output_on_terminal = true;
    run.environment.emplace_back("LANG", "C.UTF-8");
    run.environment.emplace_back("LC_ALL", std::nullopt);
    if (outcome.interpreter_fails) make_interpreter_fail(run, folder);
    const ProgramResult result = run_program(run);
    EXPECT_EQ(result.exit_status, 0);
    for (const char* shown : outcome.shown) {
      EXPECT_NE(result.output.find(shown), std::string::npos) << shown << " in " << result.output;
    }
  }
}

#ifndef _WIN32
// LC_ALL wins over LANG: a terminal of the C locale is shown the bytes as they are.
TEST_F(BatchTest, TerminalOfTheCLocaleIsShownTheBytes) {
  ProgramRun run = batch({TestKey::letter_x});
  run.output_on_terminal = true;
  run.environment.emplace_back("LANG", "C.UTF-8");
  run.environment.emplace_back("LC_ALL", "C");
  const ProgramResult result = run_program(run);
  EXPECT_EQ(result.exit_status, 0);
  for (std::string_view shown : {kTitleText, kWarningText, kEnterPromptText, kDeclinedText}) {
    EXPECT_NE(result.output.find(shown), std::string::npos) << shown << " in " << result.output;
  }
}
#endif

TEST_F(BatchTest, BrokenOutputNeverEndsTheRunEarly) {
  ProgramRun run = batch({TestKey::letter_x});
  run.broken_output = true;
  EXPECT_EQ(run_program(run).exit_status, 0);
}

TEST_F(BatchTest, EnterRenamesEveryPhotoOfTheTreeInItsOwnFolder) {
  write_tree();
  const auto before = snapshot_files(folder.path());

  const ProgramResult result = run_program(batch({TestKey::enter}));

  EXPECT_EQ(result.exit_status, 0);
  ASSERT_GE(result.output.size(), kCommonPart.size() + kDoneEnding.size());
  EXPECT_EQ(result.output.substr(0, kCommonPart.size()), kCommonPart);
  EXPECT_EQ(result.output.substr(result.output.size() - kDoneEnding.size()), kDoneEnding);
  const std::string children = result.output.substr(kCommonPart.size());
  EXPECT_NE(children.find("JPG file too small.\r\n"), std::string::npos) << children;
  EXPECT_NE(children.find("Exif data not found.\r\n"), std::string::npos) << children;

  EXPECT_EQ(snapshot_files(folder.path()),
            (std::map<std::string, std::string>{
                {"AEJFGMKE.JPG", before.at("IMG_0001.JPG")},
                {"2012 trip/day one/AEJFGMKF.JPG", before.at("2012 trip/day one/my photo.jpg")},
                {"2012 trip/AEJFLMWM.JPG", before.at("2012 trip/IMG_0002.Jpg")},
                {"2012 trip/no exif.jpg", before.at("2012 trip/no exif.jpg")},
                {"tiny.jpg", before.at("tiny.jpg")},
                {"notes.txt", before.at("notes.txt")}}));
}

// The second key is awaited and taken, and no third one.
TEST_F(BatchTest, FailedInterpreterReportsAndAwaitsASecondKey) {
  write_tree();
  ProgramRun run = batch({TestKey::enter, TestKey::letter_x, TestKey::letter_x});
  make_interpreter_fail(run, folder);
  const auto before = snapshot_files(folder.path());

  const ProgramResult result = run_program(run);

  EXPECT_EQ(result.output, kFailed);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.keys_unread, 1);
  EXPECT_TRUE(result.terminal_mode_kept);
  EXPECT_EQ(snapshot_files(folder.path()), before);
}

// The loop names the program in quotation marks and hands it each photo in
// place of %1: an own path holding either would have the loop start some
// other program. Such a run fails as a run whose interpreter cannot start.
TEST_F(BatchTest, OwnPathTheLoopCannotNameFails) {
  std::vector<std::string> folder_names = {"bin %1"};
#ifndef _WIN32
  folder_names.push_back("bin \"quoted\"");  // no Windows name holds a quotation mark
#endif
  write_tree();
  const auto before = snapshot_files(folder.path());
  for (const std::string& folder_name : folder_names) {
    SCOPED_TRACE(folder_name);
    const ScratchFolder programs;
    const fs::path copy = programs / folder_name / fs::path(kShotname).filename();
    fs::create_directories(copy.parent_path());
    fs::copy_file(kShotname, copy);
    fs::permissions(copy, fs::perms::owner_all, fs::perm_options::add);
    ProgramRun run = batch({TestKey::enter, TestKey::letter_x});
    run.program = copy.string();

    const ProgramResult result = run_program(run);

    EXPECT_EQ(result.output, kFailed);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(snapshot_files(folder.path()), before);
  }
}

// Started from a command prompt, the program finds the release of the Enter
// that started it in the console's input: a key going up is no key.
TEST_F(BatchTest, ReleaseOfTheStartingEnterIsNoKey) {
  write_tree();
  const auto before = snapshot_files(folder.path());
  const ProgramResult result = run_program(batch({TestKey::enter_released, TestKey::letter_x}));
  EXPECT_EQ(result.output, kDeclined);
  EXPECT_EQ(result.keys_unread, 0);
  EXPECT_EQ(snapshot_files(folder.path()), before);

  ProgramRun failing = batch({TestKey::enter, TestKey::enter_released, TestKey::letter_x});
  make_interpreter_fail(failing, folder);
  const ProgramResult failed = run_program(failing);
  EXPECT_EQ(failed.output, kFailed);
  EXPECT_EQ(failed.keys_unread, 0) << "the second key is a key going down";
}

// Keys typed as a user types them: on Windows through the terminal that
// Wine's console reads, which makes a key-down and a key-up event of each.
class TypedKeysTest : public BatchTest {
 protected:
  void SetUp() override {
    if (!typing_terminal_available()) GTEST_SKIP() << "run under cmake/wine-in-terminal.sh --typing";
  }
  ProgramRun typed(std::vector<TestKey> keys) const {
    ProgramRun run = batch(std::move(keys));
    run.keys_typed = true;
    return run;
  }
};

TEST_F(TypedKeysTest, EnterRenamesTheTree) {
  write_tree();
  const auto before = snapshot_files(folder.path());
  const ProgramResult result = run_program(typed({TestKey::enter}));
  EXPECT_EQ(result.exit_status, 0);
  ASSERT_GE(result.output.size(), kCommonPart.size() + kDoneEnding.size());
  EXPECT_EQ(result.output.substr(0, kCommonPart.size()), kCommonPart);
  EXPECT_EQ(result.output.substr(result.output.size() - kDoneEnding.size()), kDoneEnding);
  EXPECT_EQ(snapshot_files(folder.path()).at("AEJFGMKE.JPG"), before.at("IMG_0001.JPG"));
  EXPECT_TRUE(result.terminal_mode_kept);
}

TEST_F(TypedKeysTest, OtherKeyDeclines) {
  const ProgramResult result = run_program(typed({TestKey::letter_x}));
  EXPECT_EQ(result.output, kDeclined);
  EXPECT_EQ(result.keys_unread, 0);
}

TEST_F(TypedKeysTest, FailedInterpreterTakesTheNextKeyPressNotTheRelease) {
  ProgramRun run = typed({TestKey::enter, TestKey::letter_x, TestKey::letter_x});
  make_interpreter_fail(run, folder);
  const ProgramResult result = run_program(run);
  EXPECT_EQ(result.output, kFailed);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.keys_unread, 1);
}

// The own path is the loop's program: 500 characters fit the buffer, one
// more would be cut and could name another program.
struct OwnPathCase {
  std::size_t length;
  bool runs;
};

class OwnPathLength : public BatchTest, public ::testing::WithParamInterface<OwnPathCase> {};

TEST_P(OwnPathLength, UpTo500CharactersTheLoopRuns) {
  const OwnPathCase& c = GetParam();
  // The program's own path, padded with "./" after its first separator.
  const std::string program = kShotname;
  const std::size_t separator = program.find_first_of("/\\") + 1;
  ASSERT_LE(program.size(), c.length);
  std::string padded = program.substr(0, separator);
  while (padded.size() + (program.size() - separator) + 2 <= c.length) padded += "./";
  padded += program.substr(separator);
  if (padded.size() < c.length) padded.insert(separator, "/");
  ASSERT_EQ(padded.size(), c.length);
  ProgramRun run = batch({TestKey::enter, TestKey::letter_x});
  run.argument0 = padded;

  const ProgramResult result = run_program(run);

  EXPECT_EQ(result.exit_status, 0);
  if (c.runs) {
    ASSERT_GE(result.output.size(), kDoneEnding.size());
    EXPECT_EQ(result.output.substr(result.output.size() - kDoneEnding.size()), kDoneEnding);
  } else {
    EXPECT_EQ(result.output, kFailed);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OwnPathLength, ::testing::Values(OwnPathCase{500, true}, OwnPathCase{501, false}));

TEST_F(BatchTest, EnterInATreeWithoutPhotosStillReportsDone) {
  const ProgramResult result = run_program(batch({TestKey::enter}));
  EXPECT_EQ(result.output.substr(0, kCommonPart.size()), kCommonPart);
  EXPECT_EQ(result.output.substr(result.output.size() - kDoneEnding.size()), kDoneEnding);
  EXPECT_EQ(result.exit_status, 0);
}

#ifdef _WIN32
TEST_F(BatchTest, InterpreterGetsTheLoopOverTheOwnPath) {
  ProgramRun run = batch({TestKey::enter});
  const fs::path log = folder / "interpreter.log";
  run.environment.emplace_back("FAKE_INTERPRETER_LOG", log.string());

  EXPECT_EQ(run_program(run).exit_status, 0);

  EXPECT_EQ(read_file_bytes(log),
            test_program(FAKE_INTERPRETER) + " /c for /r %1 in (*.JPG) do \"" + kShotname + "\" \"%1\"\n");
}

// A folder of its own below the Windows directory, removed at the end.
class WindowsDirectoryFolder {
 public:
  WindowsDirectoryFolder() {
    char windows[MAX_PATH + 1] = {};
    ::GetWindowsDirectoryA(windows, sizeof windows);
    path_ = fs::path(windows) / ("shotname-canary-" + std::to_string(::GetCurrentProcessId()));
    fs::create_directories(path_);
  }
  ~WindowsDirectoryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  WindowsDirectoryFolder(const WindowsDirectoryFolder&) = delete;
  WindowsDirectoryFolder& operator=(const WindowsDirectoryFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A network share under Wine: each folder dosdevices\unc\SERVER\SHARE of
// Wine's prefix is the share \\SERVER\SHARE. Removed at the end.
class WineNetworkShare {
 public:
  WineNetworkShare() {
    const std::string share = "share-" + std::to_string(::GetCurrentProcessId());
    unc_ = "\\\\shotname-test\\" + share;
    if (const std::optional<fs::path> prefix = wine_prefix()) {
      local_ = *prefix / "dosdevices" / "unc" / "shotname-test" / share;
      fs::create_directories(local_);
    }
  }
  ~WineNetworkShare() {
    std::error_code ignored;
    if (local_.empty()) return;
    fs::remove_all(local_, ignored);
    fs::remove(local_.parent_path(), ignored);  // the server, once no share of it is left
  }
  WineNetworkShare(const WineNetworkShare&) = delete;
  WineNetworkShare& operator=(const WineNetworkShare&) = delete;

  bool available() const { return !local_.empty(); }
  const fs::path& local() const { return local_; }  // the share's folder, by its local path
  const std::string& unc() const { return unc_; }   // \\SERVER\SHARE

 private:
  // Wine names its prefix to its programs as WINECONFIGDIR (\??\Z:\...).
  static std::optional<fs::path> wine_prefix() {
    const char* config = std::getenv("WINECONFIGDIR");
    if (config == nullptr) return std::nullopt;
    std::string path = config;
    if (path.starts_with("\\??\\")) path.erase(0, 4);
    return fs::path(path);
  }

  std::string unc_;
  fs::path local_;
};

// The interpreter cannot start in a network folder and falls back to the
// Windows directory: the loop still walks the folder the user started in,
// and nothing of the Windows directory.
TEST_F(BatchTest, NetworkFolderIsWalkedAndNothingOutsideIt) {
  const WineNetworkShare share;
  if (!share.available()) GTEST_SKIP() << "Wine names no prefix (WINECONFIGDIR), so no share can be made";
  const WindowsDirectoryFolder canary;
  write_file_bytes(canary.path() / "IMG_0009.JPG", make_jpeg({}));
  const auto canary_before = snapshot_files(canary.path());
  const fs::path photos = share.local() / "photos";
  write_file_bytes(photos / "IMG_0001.JPG", make_jpeg({}));
  write_file_bytes(photos / "sub" / "IMG_0002.JPG", make_jpeg({.capture = "2012:08:15 09:30:01"}));
  const auto before = snapshot_files(photos);
  const std::string folder_by_unc = share.unc() + "\\photos";
  ProgramRun run = batch({TestKey::enter});
  run.working_directory = folder_by_unc;
  const fs::path log = folder / "interpreter.log";
  run.environment.emplace_back("FAKE_INTERPRETER_LOG", log.string());

  const ProgramResult result = run_program(run);

  EXPECT_EQ(result.exit_status, 0);
  ASSERT_GE(result.output.size(), kDoneEnding.size());
  EXPECT_EQ(result.output.substr(result.output.size() - kDoneEnding.size()), kDoneEnding);
  EXPECT_EQ(read_file_bytes(log), test_program(FAKE_INTERPRETER) + " /c for /r \"" + folder_by_unc +
                                      "\" %1 in (*.JPG) do \"" + kShotname + "\" \"%1\"\n");
  EXPECT_EQ(snapshot_files(photos),
            (std::map<std::string, std::string>{
                {"AEJFGMKE.JPG", before.at("IMG_0001.JPG")}, {"sub/AEJFGMKF.JPG", before.at("sub/IMG_0002.JPG")}}));
  EXPECT_EQ(snapshot_files(canary.path()), canary_before);
}

TEST_F(BatchTest, MissingComspecFallsBackToTheSystemInterpreter) {
  ProgramRun run = batch({TestKey::enter});
  run.environment.back().second = "C:\\no such folder\\cmd.exe";
  const ProgramResult result = run_program(run);
  ASSERT_GE(result.output.size(), kDoneEnding.size());
  EXPECT_EQ(result.output.substr(result.output.size() - kDoneEnding.size()), kDoneEnding);
  EXPECT_EQ(result.exit_status, 0);
}
#endif

#ifndef _WIN32
// A terminal whose usual mode drops CR (stty igncr) passes LF on as it is:
// Ctrl+J typed ahead of the prompt is Ctrl+J there, another key, while
// Enter pressed at the prompt still comes, in raw mode, as Enter.
TEST_F(BatchTest, TerminalThatDropsCarriageReturnsStillTellsEnterFromCtrlJ) {
  const struct {
    const char* title;
    TestKey key;
    bool typed_ahead;
    bool goes_on;
  } cases[] = {
      {"Ctrl+J typed ahead", TestKey::ctrl_j, true, false},
      {"Enter pressed at the prompt", TestKey::enter, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(folder / "photos");
    write_photo("photos/IMG_0001.JPG");
    const auto before = snapshot_files(folder.path());
    ProgramRun run = batch({c.key});
    run.working_directory = folder / "photos";
    run.keys_typed_ahead = c.typed_ahead;
    run.terminal_ignores_cr = true;

    const ProgramResult result = run_program(run);

    const std::string photo = (fs::canonical(folder.path()) / "photos/IMG_0001.JPG").string();
    const std::string ran = "\r\n\"" + std::string(kShotname) + "\" \"" + photo + "\"\r\n";
    EXPECT_EQ(result.output, c.goes_on ? kCommonPart + ran + kDoneEnding : kDeclined);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(result.terminal_mode_kept);
    using Files = std::map<std::string, std::string>;
    const Files renamed{{"photos/AEJFGMKE.JPG", before.at("photos/IMG_0001.JPG")}};
    EXPECT_EQ(snapshot_files(folder.path()), c.goes_on ? renamed : before);
  }
}

// Each two-byte character of a text as a terminal whose character set has
// none of them shows it: one question mark.
std::string with_question_marks(std::string_view gbk) {
  std::string shown;
  for (std::size_t i = 0; i < gbk.size(); ++i) {
    const bool two_bytes = static_cast<unsigned char>(gbk[i]) >= 0x81 && i + 1 < gbk.size();
    shown += two_bytes ? '?' : gbk[i];
    if (two_bytes) ++i;
  }
  return shown;
}

// A terminal of another character set than the texts' own, one that holds
// none of their Chinese characters (Latin-1, whose locale the test makes), is
// shown each of them as a question mark and every other character as it is.
TEST_F(BatchTest, TerminalOfACharacterSetWithoutTheCharactersShowsQuestionMarks) {
  const ScratchFolder locales;
  const fs::path latin1 = locales / "en_US.ISO-8859-1";
  const std::string make = "localedef -i en_US -f ISO-8859-1 '" + latin1.string() + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) < 0 || !fs::exists(latin1 / "LC_CTYPE")) GTEST_SKIP() << "localedef made no locale";
  ProgramRun run = batch({TestKey::letter_x});
  run.output_on_terminal = true;
  run.environment.emplace_back("LOCPATH", locales.path().string());
  run.environment.emplace_back("LANG", "en_US.ISO-8859-1");
  run.environment.emplace_back("LC_ALL", std::nullopt);
  run.environment.emplace_back("LC_CTYPE", std::nullopt);

  const ProgramResult result = run_program(run);

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(with_question_marks(kTitleText), "??????JPG????????????");
  for (std::string_view text : {kTitleText, kContactText, kWarningText, kEnterPromptText, kDeclinedText}) {
    EXPECT_NE(result.output.find(with_question_marks(text)), std::string::npos) << text << " in " << result.output;
  }
}
#endif

}  // namespace
