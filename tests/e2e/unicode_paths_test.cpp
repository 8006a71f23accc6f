// Photos whose folders and names hold characters of every script, on a
// Chinese system (code page 936) and on a Western one (1252): each photo is
// renamed in single-file and in batch mode, and the path limits stay where
// they were for the names the system's own code page can spell.
//
// Run by the tests that tests/CMakeLists.txt registers for each code page;
// elsewhere they are skipped, as Wine then may not write such names at all.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "batch_transcript.h"
#include "shotname_test.h"

namespace fs = std::filesystem;

namespace {

std::string utf8_of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

std::string generic_utf8_of(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return {text.begin(), text.end()};
}

fs::path path_of_utf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// How many bytes a text takes in the system's ANSI code page: the measure of
// every path limit of the program before it read names as UTF-8.
std::size_t ansi_bytes(const std::string& utf8) {
  const std::wstring wide = path_of_utf8(utf8).wstring();
  return static_cast<std::size_t>(
      ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr));
}

// The bytes of a text in the system's ANSI code page.
std::string ansi_of(const std::string& utf8) {
  const std::wstring wide = path_of_utf8(utf8).wstring();
  std::string bytes(ansi_bytes(utf8), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                        static_cast<int>(bytes.size()), nullptr, nullptr);
  return bytes;
}

// Every file below a folder by relative UTF-8 path, with its contents.
std::map<std::string, std::string> files_below(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      files[generic_utf8_of(entry.path().lexically_relative(folder))] = read_file_bytes(entry.path());
  }
  return files;
}

// A photo of the tree and the seconds its capture time lies after the default one.
struct TreePhoto {
  std::string path;  // relative, UTF-8, "/" between folders
  int second;
};

const std::vector<TreePhoto> kTree = {
    {"旅行📷/IMG_0001.JPG", 0},  // a folder with an emoji
    {"사진.JPG", 1},            // Korean
    {"𠀀字.JPG", 2},            // CJK Extension B, beyond the 16-bit characters
    {"乗/乗.JPG", 3},           // GBK 81 5C: a trail byte that is a backslash
    {"IMG_0005.JPG", 4},        // ASCII
};

std::string folder_of(const std::string& relative) {
  const std::size_t slash = relative.rfind('/');
  return slash == std::string::npos ? std::string() : relative.substr(0, slash + 1);
}

class UnicodePathsTest : public ShotnameTest {
 protected:
  void SetUp() override {
    const char* code_page = std::getenv("SHOTNAME_SYSTEM_CODE_PAGE");
    if (code_page == nullptr) GTEST_SKIP() << "run by the code-page tests of tests/CMakeLists.txt";
    ASSERT_EQ(::GetACP(), static_cast<UINT>(std::strtoul(code_page, nullptr, 10))) << "the system's code page";
  }

  // A character of the system's own code page that UTF-8 spells with three
  // bytes: 中 (two bytes in 936), € (one byte, 0x80, in 1252).
  static std::string wide_character() { return ::GetACP() == 936 ? "中" : "€"; }

  ProgramRun run_utf8(const std::string& program, std::vector<std::string> arguments) const {
    ProgramRun run = in_folder(std::move(arguments));
    run.program = program;
    run.utf8_words = true;
    return run;
  }

  // Batch mode of the program at `program`, on the console, Enter pressed,
  // the loop run by the stand-in interpreter.
  ProgramRun batch_run_of(const fs::path& program) const {
    ProgramRun run = run_utf8(utf8_of(program), {});
    run.terminal = true;
    run.keys = {TestKey::enter, TestKey::letter_x};  // a second key for a run that fails
    run.environment.emplace_back("COMSPEC", std::string(FAKE_INTERPRETER));
    return run;
  }

  // Writes the tree, plus files that are no photos; gives all files below the folder.
  std::map<std::string, std::string> write_tree() const {
    for (const TreePhoto& photo : kTree) {
      const fs::path file = folder.path() / path_of_utf8(photo.path);
      fs::create_directories(file.parent_path());
      write_file_bytes(file, make_jpeg({.capture = "2012:08:15 09:30:0" + std::to_string(photo.second)}));
    }
    write_file_bytes(folder.path() / path_of_utf8("旅行📷/说明.txt"), "not a photo");
    return files_below(folder.path());
  }

  // Each photo under its new name in its own folder, with its capture time;
  // every other file as it was.
  void expect_tree_renamed(const std::map<std::string, std::string>& before) const {
    std::map<std::string, std::string> expected = before;
    for (const TreePhoto& photo : kTree) {
      const std::string renamed = folder_of(photo.path) + photo_name_for(kCaptureInstant + photo.second);
      expected[renamed] = before.at(photo.path);
      expected.erase(photo.path);
      const long long instant = kCaptureInstant + photo.second;
      EXPECT_EQ(file_times(folder.path() / path_of_utf8(renamed)), (FileTimes{instant, instant})) << renamed;
    }
    EXPECT_EQ(files_below(folder.path()), expected);
  }

  // A path below the folder of exactly `bytes` bytes in the system's code
  // page, made of wide characters (in folders of 40) and ending in a file name
  // of at least 12 characters and ".JPG".
  std::string path_of_ansi_length(std::size_t bytes) const {
    std::string path = utf8_of(folder.path()) + "\\";
    const std::string character = wide_character();
    const std::size_t width = ansi_bytes(character);
    std::size_t in_folder = 0;
    while (ansi_bytes(path) + width + 1 + 12 + 4 <= bytes) {
      if (in_folder == 40) {
        path += "\\";
        in_folder = 0;
      }
      path += character;
      ++in_folder;
    }
    while (ansi_bytes(path) + 4 < bytes) path += "a";
    return path + ".JPG";
  }

  // Writes a photo at a path made by path_of_ansi_length.
  static void write_photo_at(const std::string& path) {
    const fs::path file = path_of_utf8(path);
    fs::create_directories(file.parent_path());
    write_file_bytes(file, make_jpeg({}));
  }
};

TEST_F(UnicodePathsTest, SingleFileModeRenamesEveryPhotoOfTheTree) {
  const auto before = write_tree();
  for (const TreePhoto& photo : kTree) {
    const std::string path = utf8_of(folder.path() / path_of_utf8(photo.path));
    const ProgramResult result = run_program(run_utf8(kShotname, {path}));
    EXPECT_EQ(result.output, "") << photo.path;
    EXPECT_EQ(result.error, "") << photo.path;
    EXPECT_EQ(result.exit_status, 0) << photo.path;
  }
  expect_tree_renamed(before);
}

// The program itself lies in a folder whose name the system's code page
// cannot spell: the loop names it, and every photo of the tree is renamed.
TEST_F(UnicodePathsTest, BatchModeRenamesEveryPhotoOfTheTree) {
  const fs::path program = folder.path() / path_of_utf8("工具 사진📷/shotname.exe");
  fs::create_directories(program.parent_path());
  fs::copy_file(path_of_utf8(kShotname), program);
  const auto before = write_tree();
  const ProgramRun run = batch_run_of(program);

  const ProgramResult result = run_program(run);

  EXPECT_EQ(result.output, kCommonPart + kDoneEnding);
  EXPECT_EQ(result.exit_status, 0);
  expect_tree_renamed(before);
}

// The console shows the texts as Chinese whatever the program's own code
// page: on a Chinese system the console's code page is 936 and takes the GBK
// bytes as they are; on a Western one they reach it as characters.
TEST_F(UnicodePathsTest, BatchTextsShowAsChineseOnTheConsole) {
  write_photo("IMG_0001.JPG");
  for (const TestKey key : {TestKey::letter_x, TestKey::enter}) {
    ProgramRun run = run_utf8(kShotname, {});
    run.terminal = true;
    run.output_on_terminal = true;
    run.keys = {key};
    run.environment.emplace_back("COMSPEC", std::string(FAKE_INTERPRETER));
    const std::string shown = run_program(run).output;
    const std::string ending = key == TestKey::enter ? "照片文件名修改完毕" : "未作修改，程序结束";
    EXPECT_EQ(shown, "按拍摄时间对JPG照片文件重新命名的小程序\n" + std::string(kContactText) +
                         "\n\n警告：\n本程序所在目录及其子目录内含有exif数据的照片文件名将被修改！\n\n"
                         "按Enter键继续，按其它键退出程序 ...\n" +
                         ending + "\n\n");
  }
}

// An empty path asks for a name on standard input; a name written there in
// the system's code page, as before, still opens the photo (whose times are
// then set by the empty path, which fails as it always has).
TEST_F(UnicodePathsTest, NameGivenAtThePromptInTheSystemsCodePageStillOpensThePhoto) {
  const std::string name = ::GetACP() == 936 ? "照片 乗.JPG" : "café €.JPG";
  write_file_bytes(folder.path() / path_of_utf8(name), make_jpeg({}));
  const auto before = files_below(folder.path());
  ProgramRun run = run_utf8(kShotname, {""});
  run.standard_input = ansi_of(name) + "\r\n";

  const ProgramResult result = run_program(run);

  EXPECT_EQ(
      result.output, "File name missing or blank - please enter file name\r\nUNIT 1? Can not reset file time.\r\n");
  EXPECT_EQ(files_below(folder.path()), before);
}

// The header is opened by a name of at most 259 bytes of the system's code
// page: the longest such path works, one character more is not found.
TEST_F(UnicodePathsTest, LongestPathStillWorksAndOneCharacterMoreIsNotFound) {
  const std::string longest = path_of_ansi_length(259);
  ASSERT_EQ(ansi_bytes(longest), 259u);
  write_photo_at(longest);
  EXPECT_EQ(run_program(run_utf8(kShotname, {longest})).output, "");
  EXPECT_FALSE(fs::exists(path_of_utf8(longest)));
  EXPECT_TRUE(fs::exists(path_of_utf8(longest).parent_path() / photo_name_for(kCaptureInstant)));

  const std::string character = wide_character();
  std::string longer = longest;
  longer.insert(longer.size() - 4, character);
  write_photo_at(longer);
  const auto before = files_below(folder.path());
  EXPECT_EQ(run_program(run_utf8(kShotname, {longer})).output, "JPG file not found.\r\n");
  EXPECT_EQ(files_below(folder.path()), before);
}

// The path buffer holds 500 bytes of the system's code page, trailing blanks
// included: a path with blanks up to 500 works, one blank more does not.
TEST_F(UnicodePathsTest, PathBufferHoldsWhatItHeldInTheSystemsCodePage) {
  const std::string longest = path_of_ansi_length(259);
  write_photo_at(longest);
  const std::string blanks(500 - 259, ' ');
  const auto before = files_below(folder.path());
  EXPECT_EQ(run_program(run_utf8(kShotname, {longest + blanks + " "})).output, "JPG file not found.\r\n");
  EXPECT_EQ(files_below(folder.path()), before);
  EXPECT_EQ(run_program(run_utf8(kShotname, {longest + blanks})).output, "");
  EXPECT_TRUE(fs::exists(path_of_utf8(longest).parent_path() / photo_name_for(kCaptureInstant)));
}

// The program as a Windows older than 10 version 1903 runs it: the manifest's
// UTF-8 is not known there, and the program keeps the system's code page.
// A copy of the program whose manifest has blanks in place of that setting
// runs so under Wine.
std::string program_without_utf8(const fs::path& folder_path) {
  const fs::path copy = folder_path / "older.exe";
  std::string bytes = read_file_bytes(path_of_utf8(kShotname));
  const std::size_t start = bytes.find("<activeCodePage");
  const std::string end_tag = "</activeCodePage>";
  const std::size_t end = bytes.find(end_tag, start);
  if (start == std::string::npos || end == std::string::npos) return {};
  bytes.replace(start, end + end_tag.size() - start, end + end_tag.size() - start, ' ');
  write_file_bytes(copy, bytes);
  return utf8_of(copy);
}

// On such a Windows a photo is renamed when the system's code page spells its
// path, the two-byte characters of 936 split by their lead bytes (乗 ends in
// the byte of a backslash); any other is not found, as before.
TEST_F(UnicodePathsTest, OlderWindowsRenameWhatTheSystemsCodePageSpells) {
  const fs::path bin = folder.path().parent_path() / (folder.path().filename().string() + "-bin");
  fs::create_directories(bin);
  const std::string older = program_without_utf8(bin);
  ASSERT_FALSE(older.empty()) << "no UTF-8 setting in the manifest";
  const auto before = write_tree();
  std::map<std::string, std::string> expected = before;
  for (const TreePhoto& photo : kTree) {
    const std::string path = utf8_of(folder.path() / path_of_utf8(photo.path));
    const bool spelled = photo.path == "IMG_0005.JPG" || (::GetACP() == 936 && photo.path == "乗/乗.JPG");
    const ProgramResult result = run_program(run_utf8(older, {path}));
    EXPECT_EQ(result.output, spelled ? "" : "JPG file not found.\r\n") << photo.path;
    if (spelled) {
      expected[folder_of(photo.path) + photo_name_for(kCaptureInstant + photo.second)] = before.at(photo.path);
      expected.erase(photo.path);
    }
  }
  EXPECT_EQ(files_below(folder.path()), expected);
  fs::remove_all(bin);
}

// With COMSPEC naming no file, the command interpreter is looked for on PATH,
// whose elements are measured in the system's code page as before: a folder
// of wide characters, longer than the search takes in UTF-8 but not in that
// code page, still holds the interpreter.
TEST_F(UnicodePathsTest, InterpreterIsFoundOnAPathOfWideCharacters) {
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += wide_character();
  const fs::path bin = folder.path() / path_of_utf8(forty) / path_of_utf8(forty);
  ASSERT_GE(utf8_of(bin).size(), 258u);
  ASSERT_LT(ansi_bytes(utf8_of(bin / "cmd.exe")), 259u);
  fs::create_directories(bin);
  fs::copy_file(FAKE_INTERPRETER, bin / "cmd.exe");
  write_photo("IMG_0001.JPG");
  ProgramRun run = run_utf8(kShotname, {});
  run.terminal = true;
  run.keys = {TestKey::enter, TestKey::letter_x};  // a second key for a run that fails
  run.environment.emplace_back("COMSPEC", "C:\\no such folder\\cmd.exe");
  run.environment.emplace_back("PATH", ansi_of(utf8_of(bin)));

  const ProgramResult result = run_program(run);

  EXPECT_EQ(result.output, kCommonPart + kDoneEnding);
  EXPECT_EQ(result.error, "");
  EXPECT_TRUE(fs::exists(folder / photo_name_for(kCaptureInstant)));
}

// A program in a folder of wide characters, its own path longer than 500
// bytes of UTF-8 but not of the system's code page, still starts itself.
TEST_F(UnicodePathsTest, OwnPathOfWideCharactersStillFitsTheLoop) {
  std::string folder_name;
  for (int i = 0; i < 40; ++i) folder_name += wide_character();
  fs::path program = folder.path();
  for (int level = 0; level < 4; ++level) program /= path_of_utf8(folder_name);
  program /= "shotname.exe";
  ASSERT_GT(utf8_of(program).size(), 500u);
  ASSERT_LE(ansi_bytes(utf8_of(program)), 500u);
  fs::create_directories(program.parent_path());
  fs::copy_file(path_of_utf8(kShotname), program);
  write_photo("IMG_0001.JPG");
  const ProgramRun run = batch_run_of(program);

  const ProgramResult result = run_program(run);

  EXPECT_EQ(result.output, kCommonPart + kDoneEnding);
  EXPECT_TRUE(fs::exists(folder / photo_name_for(kCaptureInstant)));
}

}  // namespace
