// Photos that belong to another user, as a share's files or a family
// folder's do: the program meets them as a user who does not own them, in a
// folder that user may write.
//
// Linux, when the tests run as root: the photos stay root's and the program
// runs as the user nobody. Otherwise (a user's run, Linux or Wine) the files
// come from SHOTNAME_FOREIGN_FILES: a folder of empty files that belong to
// another user and that anyone may write, which the test moves into its
// scratch folder and fills. Without either the tests are skipped.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "batch_transcript.h"
#include "shotname_test.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoTimeText = "Can not reset file time.\r\n";

bool runs_as_root() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() == 0;
#endif
}

// Where the tests take another user's files from; empty when they are made here.
std::string foreign_files() {
  const char* folder = std::getenv("SHOTNAME_FOREIGN_FILES");
  return folder == nullptr ? std::string() : std::string(folder);
}

class ForeignOwnerTest : public ShotnameTest {
 protected:
  void SetUp() override {
    if (!runs_as_root() && foreign_files().empty()) {
      GTEST_SKIP() << "another user's files need root or SHOTNAME_FOREIGN_FILES";
    }
    if (runs_as_root()) {
#ifndef _WIN32
      // The folder and the photos written here belong to the user who runs
      // the program; what foreign_photo() writes stays root's.
      program_ = programs_.path() / fs::path(kShotname).filename();
      fs::copy_file(kShotname, program_);
      open_to_all(programs_.path());
      ASSERT_EQ(::chown(folder.path().c_str(), kNobodyId, kNobodyId), 0);
#endif
    }
  }

  // A photo of the user who runs the program.
  void own_photo(const std::string& name, const JpegPhoto& photo = {}) const {
    write_photo(name, photo);
#ifndef _WIN32
    if (runs_as_root()) {
      ASSERT_EQ(::chown((folder / name).c_str(), kNobodyId, kNobodyId), 0);
    }
#endif
  }

  // A photo of another user that anyone may write, as a share shows its files.
  void foreign_photo(const std::string& name, const JpegPhoto& photo = {}) const {
    if (!runs_as_root()) {
      bool taken = false;
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(foreign_files())) {
        fs::rename(entry.path(), folder / name, error);  // another test may take it first
        if (!error) {
          taken = true;
          break;
        }
      }
      ASSERT_TRUE(taken) << "no file left in " << foreign_files();
    }
    write_photo(name, photo);
    if (runs_as_root()) {
      fs::permissions(folder / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                         fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    }
  }

  ProgramRun as_the_user(std::vector<std::string> arguments) const {
    ProgramRun run = in_folder(std::move(arguments));
    run.unprivileged = true;
    if (!program_.empty()) run.program = program_.string();
    return run;
  }

  ProgramRun batch() const {
    ProgramRun run = as_the_user({});
    run.terminal = true;
    run.keys = {TestKey::enter};
#ifdef _WIN32
    run.environment.emplace_back("COMSPEC", test_program(FAKE_INTERPRETER));
#endif
    return run;
  }

 private:
  static void open_to_all(const fs::path& path) {
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }

  // The build tree may lie in a folder that nobody cannot enter.
  ScratchFolder programs_;
  fs::path program_;
};

TEST_F(ForeignOwnerTest, PhotoOfAnotherUserStopsAndKeepsNameAndTimes) {
  foreign_photo("IMG_0001.jpg");
  const FileTimes old_times = file_times(folder / "IMG_0001.jpg");
  const auto before = snapshot_files(folder.path());

  const ProgramResult result = run_program(as_the_user({"IMG_0001.jpg"}));

  EXPECT_EQ(result.output, kNoTimeText);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(file_times(folder / "IMG_0001.jpg").modification, old_times.modification);
  EXPECT_EQ(snapshot_files(folder.path()), before);
}

// The photo's name is taken by another user's photo of the same moment: the
// photo gets the next name, and the other one keeps its name and bytes.
TEST_F(ForeignOwnerTest, NameTakenByAnotherUsersPhotoGoesToTheNextName) {
  const std::string taken = photo_name_for(kCaptureInstant);
  foreign_photo(taken);
  own_photo("IMG_0001.jpg", {.capture = "2012:08:15 09:30:00", .big_endian = true});
  const auto before = snapshot_files(folder.path());

  const ProgramResult result = run_program(as_the_user({"IMG_0001.jpg"}));

  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(snapshot_files(folder.path()),
            (std::map<std::string, std::string>{
                {taken, before.at(taken)}, {photo_name_for(kCaptureInstant + 1), before.at("IMG_0001.jpg")}}));
  EXPECT_EQ(file_times(folder / photo_name_for(kCaptureInstant + 1)).modification, kCaptureInstant);
}

// A batch run over a folder of both: the user's photos get their names (past
// the other user's photo at the first one), each of the other user's photos
// says why it keeps its own, and the run ends as any other.
TEST_F(ForeignOwnerTest, BatchRenamesTheUsersPhotosAndReportsEachOfTheOthers) {
  foreign_photo(photo_name_for(kCaptureInstant));
  foreign_photo("IMG_0002.jpg", {.capture = "2012:08:16 10:00:00"});
  own_photo("IMG_0001.JPG", {.capture = "2012:08:15 09:30:00", .big_endian = true});
  own_photo("IMG_0003.JPG", {.capture = "2012:08:17 11:00:00"});
  const auto before = snapshot_files(folder.path());

  const ProgramResult result = run_program(batch());

  EXPECT_EQ(result.exit_status, 0);
  ASSERT_GE(result.output.size(), kCommonPart.size() + kDoneEnding.size());
  EXPECT_EQ(result.output.substr(0, kCommonPart.size()), kCommonPart);
  EXPECT_TRUE(result.output.ends_with(kDoneEnding)) << result.output;
  const std::string children = result.output.substr(kCommonPart.size());
  std::size_t reports = 0;
  for (auto at = children.find(kNoTimeText); at != std::string::npos; at = children.find(kNoTimeText, at + 1)) {
    ++reports;
  }
  EXPECT_EQ(reports, 2u) << "one for each of the other user's photos: " << children;
  EXPECT_EQ(snapshot_files(folder.path()),
            (std::map<std::string, std::string>{
                {photo_name_for(kCaptureInstant), before.at(photo_name_for(kCaptureInstant))},
                {"IMG_0002.jpg", before.at("IMG_0002.jpg")},
                {photo_name_for(kCaptureInstant + 1), before.at("IMG_0001.JPG")},
                {"AEJFQQAA.JPG", before.at("IMG_0003.JPG")}}));
}

}  // namespace
