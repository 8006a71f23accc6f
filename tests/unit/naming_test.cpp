/*
 * Checks how a photo gets its new name. encode_name_stem spells a PackedTime count as eight
 * base-26 characters. folder_part_length measures a path's folder part under given separators, a
 * drive-letter rule and a lead-byte table. rename_with_retries renames a photo within its folder
 * to the stem of the first count not taken, trying at most 120 counts. stamp_and_rename and
 * run_single_file_mode lead from a capture time or a photo path to that rename, with pack_time
 * using the services' time zone.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "renamer/program.h"
#include "renamer/services.h"
#include "services/files/file_ops_internal.h"
#include "services/process/lead_bytes.h"
#include "support/jpeg_fixture.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

struct StemCase {
  PackedTime count;
  std::string_view stem;
};

class EncodeNameStem : public ::testing::TestWithParam<StemCase> {};

TEST_P(EncodeNameStem, SpellsTheCountInBase26) {
  EXPECT_EQ(encode_name_stem(GetParam().count).view(), GetParam().stem) << GetParam().count;
}

// Each character is 'A' plus one base-26 digit, most significant first: 26 is "AAAAAABA", and 676
// = 26² is "AAAAABAA". For negative counts the digits are negative, as C++ division truncating
// toward zero gives them: -1 ends in '@', one below 'A', and -26 is a 0 digit, then -1. The lowest
// count reaches characters such as '.' and '/'.
INSTANTIATE_TEST_SUITE_P(
    WorkedValues, EncodeNameStem,
    ::testing::Values(StemCase{0, "AAAAAAAA"}, StemCase{1, "AAAAAAAB"}, StemCase{25, "AAAAAAAZ"},
                      StemCase{26, "AAAAAABA"}, StemCase{676, "AAAAABAA"}, StemCase{1344994200, "AEJFGMKE"},
                      StemCase{1344994201, "AEJFGMKF"}, StemCase{2147483647, "AGYTISYX"}, StemCase{-1, "AAAAAAA@"},
                      StemCase{-25, "AAAAAAA("}, StemCase{-26, "AAAAAA@A"}, StemCase{-2147483647 - 1, "A;).9/))"}));

// The folder part under both systems' rules, whatever this build runs on.
struct FolderCase {
  const char* what;
  std::string path;
  // Expected folder-part length in bytes, up to and including the last separator or a drive's
  // colon, under Windows and then POSIX rules; 0 means no folder part.
  std::int16_t windows;
  std::int16_t posix;
};

class FolderPartLength : public ::testing::TestWithParam<FolderCase> {};

// Round-trips the path through a PathText buffer, so the bytes measured are exactly the buffer's
// view.
std::string path_buffer(const std::string& path) {
  PathText buffer;
  buffer.assign(path);
  return std::string(buffer.view());
}

// Windows rules: both slashes separate, a letter before ':' is a drive, and GBK lead bytes hide
// the byte after them. POSIX rules: only '/', with no drive and no lead bytes.
TEST_P(FolderPartLength, EndsAtTheLastSeparatorOfTheSystem) {
  const FolderCase& c = GetParam();
  const std::string buffer = path_buffer(c.path);
  EXPECT_EQ(folder_part_length(buffer, "\\/", true, gbk_lead_bytes()), c.windows) << c.what;
  EXPECT_EQ(folder_part_length(buffer, "/", false, no_lead_bytes()), c.posix) << c.what;
}

// Worked lengths: "C:\Photos\" is 10 bytes. In "D:\a/b\c\IMG.jpg", Windows stops after "c\" (9)
// and POSIX after "a/" (5). The share "\\server\share\" is 2 + 6 + 1 + 5 + 1 = 15. After lead byte
// 0x95 or 0x81 the 0x5C belongs to the character, so "C:\" with 0x95 0x5C and "\" ends at 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderPartLength,
    ::testing::Values(
        FolderCase{"Windows folder", "C:\\Photos\\IMG_0001.jpg", 10, 0}, FolderCase{"bare name", "IMG_0001.jpg", 0, 0},
        FolderCase{"drive and bare name", "C:IMG_0001.jpg", 2, 0},
        FolderCase{"lower-case drive", "d:IMG_0001.jpg", 2, 0},
        FolderCase{"no drive without a letter", "1:IMG_0001.jpg", 0, 0},
        FolderCase{"drive root", "C:\\IMG_0001.jpg", 3, 0},
        FolderCase{"POSIX folder", "/home/me/photos/IMG_0001.jpg", 16, 16},
        FolderCase{"relative POSIX folder", "./IMG_0001.jpg", 2, 2},
        FolderCase{"mixed separators", "D:\\a/b\\c\\IMG.jpg", 9, 5},
        FolderCase{"backslash is a name byte on POSIX", "dir\\IMG.jpg", 4, 0},
        FolderCase{"network share", "\\\\server\\share\\IMG.jpg", 15, 0},
        FolderCase{"GBK trail byte 0x5C is no separator", "C:\\Photos\\\x95\x5C.jpg", 10, 0},
        FolderCase{"GBK character before a real backslash", "C:\\\x95\x5C\\IMG.jpg", 6, 0},
        FolderCase{"two-byte characters in a row", "\x81\x5C\x81\x5C\\x.jpg", 5, 0},
        FolderCase{"empty path", "", 0, 0}));

TEST(FolderPartLength, FollowsTheLeadByteTableGiven) {
  // Without lead bytes, the trail byte of the GBK character is taken as a
  // backslash, as a single-byte code page would have it.
  const std::string buffer = path_buffer("C:\\Photos\\\x95\x5C.jpg");
  // 12 reaches through the 0x5C that follows 0x95, as if that byte were a separator.
  EXPECT_EQ(folder_part_length(buffer, "\\/", true, no_lead_bytes()), 12);
}

// The scan reaches the buffer's last byte: a '/' there gives the full length, 7 for "IMG.jpg".
TEST(FolderPartLength, CoversTheWholeBuffer) {
  std::string buffer = path_buffer("IMG.jpg");
  const auto last = static_cast<std::int16_t>(buffer.size());
  buffer[last - 1] = '/';
  EXPECT_EQ(folder_part_length(buffer, "/", false, no_lead_bytes()), last);
  // The byte after a lead byte is its second byte, even at the very end.
  buffer[last - 2] = '\x95';
  EXPECT_EQ(folder_part_length(buffer, "/", false, gbk_lead_bytes()), 0);
  // A lead byte in the last position has no second byte to hide.
  buffer[last - 2] = '/';
  buffer[last - 1] = '\x95';
  // The '/' just before the final lead byte counts, giving last - 1.
  EXPECT_EQ(folder_part_length(buffer, "/", false, gbk_lead_bytes()), last - 1);
}

// The one-argument form uses the build's own rules, so a backslash path has no folder part outside
// Windows.
TEST(FolderPartLength, UsesThisSystemsSeparators) {
#ifdef _WIN32
  EXPECT_EQ(folder_part_length(path_buffer("C:\\Photos\\IMG.jpg")), 10);
  EXPECT_EQ(folder_part_length(path_buffer("C:/Photos/IMG.jpg")), 10);
  EXPECT_EQ(folder_part_length(path_buffer("C:IMG.jpg")), 2);
#else
  EXPECT_EQ(folder_part_length(path_buffer("/photos/IMG.jpg")), 8);
  EXPECT_EQ(folder_part_length(path_buffer("C:\\Photos\\IMG.jpg")), 0);
#endif
}

// A photo in a scratch folder, as single-file mode holds it.
class RenameInFolder : public ::testing::Test {
 protected:
  // Each test starts with one photo, IMG_0001.jpg holding "photo", whose path is held for
  // renaming.
  void SetUp() override {
    write_file_bytes(folder_ / "IMG_0001.jpg", "photo");
    hold_photo("IMG_0001.jpg");
  }

  void hold_photo(const std::string& name) { photo_ = (folder_ / name).string(); }

  // Occupies the name of a count with a file holding "taken", so the rename must move past that
  // count, and the content shows the file was left alone.
  void take(PackedTime count) { write_file_bytes(folder_ / stem_name(count), "taken"); }
  // The file name a count leads to: its stem followed by ".JPG".
  static std::string stem_name(PackedTime count) { return std::string(encode_name_stem(count).view()) + ".JPG"; }
  // A fresh PhotoFileState per call, with the folder part taken from the held path, starting at
  // count.
  std::optional<RenameAttempt> rename_from(PackedTime count) const {
    PhotoFileState photo;
    return rename_with_retries(photo, photo_, folder_part_length(photo_), count);
  }
  bool exists(const std::string& name) const { return fs::exists(folder_ / name); }

  ScratchFolder folder_;
  std::string photo_;
  // Used by the tests that stamp or run single-file mode; its time_zone also feeds pack_time for
  // the expected counts.
  Services services_{ArgumentsState{{"shotname"}}, open_console_devices()};
};

// Count 1344994200 (stem "AEJFGMKE") is taken, so attempt 2 wins with the next count, "AEJFGMKF".
// Attempts are numbered from 1, the photo's content moves, and the taken file keeps its own
// content.
TEST_F(RenameInFolder, TakesTheFirstFreeCountInTheSameFolder) {
  take(1344994200);
  const std::optional<RenameAttempt> won = rename_from(1344994200);
  ASSERT_TRUE(won.has_value());
  EXPECT_EQ(won->count, 1344994201);
  EXPECT_EQ(won->stem.view(), "AEJFGMKF");
  EXPECT_EQ(won->attempt, 2);
  EXPECT_FALSE(exists("IMG_0001.jpg"));
  EXPECT_EQ(read_file_bytes(folder_ / "AEJFGMKF.JPG"), "photo");
  EXPECT_EQ(read_file_bytes(folder_ / "AEJFGMKE.JPG"), "taken");
}

// Counts 1000 to 1118, 119 of them, are taken, so the 120th attempt, at 1119, succeeds.
TEST_F(RenameInFolder, MakesTheHundredTwentiethAttempt) {
  for (PackedTime count = 1000; count < 1000 + 119; ++count) take(count);
  const std::optional<RenameAttempt> won = rename_from(1000);
  ASSERT_TRUE(won.has_value());
  EXPECT_EQ(won->attempt, 120);
  EXPECT_EQ(won->count, 1000 + 119);
  EXPECT_FALSE(exists("IMG_0001.jpg"));
  EXPECT_EQ(read_file_bytes(folder_ / stem_name(1000 + 119)), "photo");
}

// With 120 counts taken, every attempt fails: the result is nullopt, the folder snapshot is
// unchanged, and no file for count 1120 appears.
TEST_F(RenameInFolder, GivesUpSilentlyAfterOneHundredTwentyAttempts) {
  for (PackedTime count = 1000; count < 1000 + 120; ++count) take(count);
  const auto before = snapshot_files(folder_.path());
  EXPECT_EQ(rename_from(1000), std::nullopt);
  EXPECT_EQ(snapshot_files(folder_.path()), before);
  EXPECT_FALSE(exists(stem_name(1000 + 120)));
}

// When the photo already bears its count's name, the first attempt keeps it and no next name is
// made.
TEST_F(RenameInFolder, KeepsANameThatIsAlreadyItsOwn) {
  fs::rename(folder_ / "IMG_0001.jpg", folder_ / "AEJFGMKE.JPG");
  hold_photo("AEJFGMKE.JPG");
  const std::optional<RenameAttempt> won = rename_from(1344994200);
  ASSERT_TRUE(won.has_value());
  EXPECT_EQ(won->attempt, 1);
  EXPECT_EQ(read_file_bytes(folder_ / "AEJFGMKE.JPG"), "photo");
  EXPECT_FALSE(exists("AEJFGMKF.JPG"));
}

TEST_F(RenameInFolder, CountsWrapLike32BitIntegers) {
  // Past the highest count come the lowest, whose stems hold a "/": every
  // later attempt counts as taken, and the photo keeps its name.
  for (PackedTime k = 5; k >= 0; --k) take(2147483647 - k);
  const auto before = snapshot_files(folder_.path());
  EXPECT_EQ(rename_from(2147483647 - 5), std::nullopt);
  EXPECT_EQ(snapshot_files(folder_.path()), before);
}

TEST_F(RenameInFolder, NeverMovesThePhotoIntoAnotherFolder) {
  // The stem of the lowest count is "A;).9/))": a folder "A;).9" and a name in it.
  fs::create_directory(folder_ / "A;).9");
  // Starting at the lowest count, the result itself is not checked; the test checks only that
  // nothing landed in the subfolder and that no listed name holds a '/'.
  rename_from(-2147483647 - 1);
  EXPECT_TRUE(fs::is_empty(folder_ / "A;).9"));
  EXPECT_EQ(snapshot_files(folder_.path()).size(), 1u);
  for (const auto& [name, checksum] : snapshot_files(folder_.path())) EXPECT_EQ(name.find('/'), std::string::npos);
}

// The capture time packed in the services' time zone is the first count tried; nothing is taken,
// so the first attempt wins.
TEST_F(RenameInFolder, StampsThenRenamesAfterTheCaptureTime) {
  const CaptureTime capture{2012, 8, 15, 9, 30, 0};
  const std::optional<RenameAttempt> won = stamp_and_rename(services_, photo_, capture);
  const PackedTime count = pack_time(services_.time_zone, 2012, 8, 15, 9, 30, 0);
  ASSERT_TRUE(won.has_value());
  EXPECT_EQ(won->count, count);
  EXPECT_EQ(won->attempt, 1);
  EXPECT_FALSE(exists("IMG_0001.jpg"));
  EXPECT_EQ(read_file_bytes(folder_ / stem_name(count)), "photo");
}

TEST_F(RenameInFolder, SingleFileModeRunsOnAPhotoNamedDirectlyFromAFreshState) {
  // Two photos, each from a state of its own, as a run per photo would have it.
  JpegPhoto photo;
  photo.capture = "2012:08:15 09:30:00";
  write_file_bytes(folder_ / "first.jpg", make_jpeg(photo));
  write_file_bytes(folder_ / "second.jpg", make_jpeg(photo));
  const PackedTime count = pack_time(services_.time_zone, 2012, 8, 15, 9, 30, 0);
  for (const char* name : {"first.jpg", "second.jpg"}) {
    // A fresh ProgramState per photo, with argument words of program name and photo path; both
    // photos share one capture time.
    ProgramState fresh;
    services_.arguments.words = {"shotname", (folder_ / name).string()};
    run_single_file_mode(services_, fresh);
    EXPECT_FALSE(exists(name));
  }
  EXPECT_TRUE(exists(stem_name(count)));
  EXPECT_TRUE(exists(stem_name(count + 1))) << "the second photo takes the next count";
}

// The held photo is removed first; stamp_and_rename must then end the process with exit status 0,
// which EXPECT_EXIT checks in a child process, accepting any output.
TEST_F(RenameInFolder, PhotoWithoutTimesStopsTheRun) {
  fs::remove(folder_ / "IMG_0001.jpg");
  const CaptureTime capture{2012, 8, 15, 9, 30, 0};
  EXPECT_EXIT(stamp_and_rename(services_, photo_, capture), ::testing::ExitedWithCode(0), "");
}

}  // namespace
