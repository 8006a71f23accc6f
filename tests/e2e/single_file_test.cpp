// Single-file mode of the built program: stops, reports, stamps and renames.
#include <chrono>
#include <filesystem>

#include "shotname_test.h"

namespace fs = std::filesystem;

namespace {

// One row of the table below: a case where the program must print exactly one line to standard
// output, nothing to standard error, end with status 0 and leave every file of the folder as it
// was.
struct StopCase {
  const char* what;
  std::string photo_bytes;  // written as photo.jpg unless empty
  std::string argument;     // relative to the folder
  std::string expected_output;
};

// Joins the scratch-folder fixture with the StopCase rows, so each row runs in its own fresh
// folder.
class SingleFileStops : public ShotnameTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(SingleFileStops, WriteOneLineEndWithZeroAndChangeNothing) {
  const StopCase& c = GetParam();
  // An empty photo_bytes writes no photo.jpg, so the missing-file row names nothing. The
  // folder.jpg directory is made in every row so the directory row can name it.
  if (!c.photo_bytes.empty()) write_file_bytes(folder / "photo.jpg", c.photo_bytes);
  fs::create_directory(folder / "folder.jpg");
  // Taken after all setup, so the comparison at the end sees only what the program itself changed.
  const auto before = snapshot_files(folder.path());

  const ProgramResult result = shotname({c.argument});

  EXPECT_EQ(result.output, c.expected_output) << c.what;
  EXPECT_EQ(result.error, "") << c.what;
  EXPECT_EQ(result.exit_status, 0) << c.what;
  EXPECT_EQ(snapshot_files(folder.path()), before) << c.what;
}

// Shared by three rows: a missing name, a directory, and a name of 501 'p' characters.
const std::string kNotFound = "JPG file not found.\r\n";

// The size and scan limits come in pairs with the tests below. PairAtTheEdgeOfTheScan accepts
// 10000 bytes, so 9999 is the largest size reported as too small. It finds a pair starting at
// 9960, so a pair at 9961 is outside the scan. A lone date-time whose second text is not a date
// counts as no EXIF.
INSTANTIATE_TEST_SUITE_P(
    Table, SingleFileStops,
    ::testing::Values(
        StopCase{"missing file", "", "nothing.jpg", kNotFound}, StopCase{"a directory", "", "folder.jpg", kNotFound},
        StopCase{"longer than the path buffer", make_jpeg({}), std::string(501, 'p'), kNotFound},
        StopCase{"9999 bytes holding a pair",
                 bytes_with_date_pair(9999, 100, "2012:08:15 09:30:00", "2012:08:15 09:30:00"), "photo.jpg",
                 "JPG file too small.\r\n"},
        StopCase{"no EXIF", make_jpeg({.exif = false}), "photo.jpg", "Exif data not found.\r\n"},
        StopCase{"a single date-time", bytes_with_date_pair(20000, 9000, "2012:08:15 09:30:00", "no date here......."),
                 "photo.jpg", "Exif data not found.\r\n"},
        StopCase{"pair beyond the scan",
                 bytes_with_date_pair(20000, 9961, "2012:08:15 09:30:00", "2012:08:15 09:30:00"), "photo.jpg",
                 "Exif data not found.\r\n"}));

// With broken_output set, the not-found line cannot reach a reader. The process must still end
// with status 0 and write nothing to standard error.
TEST_F(ShotnameTest, BrokenOutputNeverKillsTheProcess) {
  ProgramRun run = in_folder({"nothing.jpg"});
  run.broken_output = true;
  const ProgramResult result = run_program(run);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.error, "");
}

// The file exists, so an empty one fails the size check rather than the not-found check.
TEST_F(ShotnameTest, ZeroByteFileIsTooSmall) {
  write_file_bytes(folder / "photo.jpg", "");
  const ProgramResult result = shotname({"photo.jpg"});
  EXPECT_EQ(result.output, "JPG file too small.\r\n");
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(ShotnameTest, BadFieldReportsRunTimeErrorOnStandardError) {
  // The capture text has a letter O in place of the first digit, so reading the field as a number
  // fails.
  write_photo("photo.jpg", {.capture = "2O12:08:15 09:30:00"});
  const auto before = snapshot_files(folder.path());

  const ProgramResult result = shotname({"photo.jpg"});

  // The fixed start of the message. After it must come at least one character, then a single
  // "\r\n" that ends the text.
  const std::string head = "\r\nrun-time error F6101: READ(internal)\r\n- ";
  EXPECT_EQ(result.error.substr(0, head.size()), head);
  // Two more than the head: the "\r\n" plus at least one character of message.
  EXPECT_GT(result.error.size(), head.size() + 2);
  EXPECT_EQ(result.error.substr(result.error.size() - 2), "\r\n");
  // The first '\n' after the head is the last byte, so the message takes exactly one line.
  EXPECT_EQ(result.error.find('\n', head.size()), result.error.size() - 1) << "one message line";
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(snapshot_files(folder.path()), before);
}

// Printed again each time the name read is empty or all blanks.
const std::string kPrompt = "File name missing or blank - please enter file name\r\nUNIT 1? ";

// Standard input is empty: after one prompt, end of input is reported as a file not found.
TEST_F(ShotnameTest, EmptyArgumentPromptsAndEndOfInputMeansNotFound) {
  const ProgramResult result = shotname({""});
  EXPECT_EQ(result.output, kPrompt + "JPG file not found.\r\n");
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(ShotnameTest, EmptyArgumentPromptsAgainUntilANameComes) {
  write_photo("IMG_0001.jpg");
  const auto before = snapshot_files(folder.path());
  ProgramRun run = in_folder({""});
  // The first answer is only blanks and a CRLF, so the prompt comes a second time. The second
  // answer, padded with blanks, names the photo.
  run.standard_input = "   \r\n  IMG_0001.jpg  \n";
  const ProgramResult result = run_program(run);
  // The answer names the photo to read; the stamp still goes to the empty
  // path of the command line, which names no file.
  EXPECT_EQ(result.output, kPrompt + kPrompt + "Can not reset file time.\r\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(snapshot_files(folder.path()), before);
}

// The fixture's TZ and default capture time give the count kCaptureInstant, whose name is
// AEJFGMKE.JPG.
TEST_F(ShotnameTest, PhotoGetsItsCaptureTimeAndEightLetterName) {
  write_photo("IMG_0001.jpg");
  const std::string contents = read_file_bytes(folder / "IMG_0001.jpg");

  // Only the first argument is used; the extra words change nothing.
  const ProgramResult result = shotname({"IMG_0001.jpg", "ignored", "words"});

  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_FALSE(fs::exists(folder / "IMG_0001.jpg"));
  ASSERT_TRUE(fs::exists(folder / "AEJFGMKE.JPG"));
  // The times first: reading the contents counts as an access.
  EXPECT_EQ(file_times(folder / "AEJFGMKE.JPG"), (FileTimes{kCaptureInstant, kCaptureInstant}));
  EXPECT_EQ(read_file_bytes(folder / "AEJFGMKE.JPG"), contents);
}

// The first byte and the 9960th are the first and the last place where the
// pair is looked for; the second text differs, so the name tells which was read.
class PairAtTheEdgeOfTheScan : public ShotnameTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(PairAtTheEdgeOfTheScan, NamesAndStampsThePhotoAfterTheFirstText) {
  // The file is 10000 bytes, one more than the stop table's too-small case of 9999.
  write_file_bytes(
      folder / "photo.jpg", bytes_with_date_pair(10000, GetParam(), "2012:08:15 09:30:00", "2019:01:02 03:04:05"));
  const auto before = snapshot_files(folder.path());

  const ProgramResult result = shotname({"photo.jpg"});

  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.exit_status, 0);
  ASSERT_TRUE(fs::exists(folder / "AEJFGMKE.JPG"));
  // The times first: reading the contents counts as an access.
  EXPECT_EQ(file_times(folder / "AEJFGMKE.JPG"), (FileTimes{kCaptureInstant, kCaptureInstant}));
  // The photo's bytes now sit under the new name only; nothing else is in the folder.
  EXPECT_EQ(
      snapshot_files(folder.path()), (std::map<std::string, std::string>{{"AEJFGMKE.JPG", before.at("photo.jpg")}}));
}

// Together with the 9961 row of the stop table, these pin both ends of the scan.
INSTANTIATE_TEST_SUITE_P(Positions, PairAtTheEdgeOfTheScan, ::testing::Values(1, 9960));

// The two photos share a capture second: the first takes AEJFGMKE, finds no clash, and the second,
// finding it taken, moves on to AEJFGMKF. One is named by an absolute path and one by a relative
// path; both stay in "sub dir". The second photo's EXIF is big-endian.
TEST_F(ShotnameTest, PhotosOfTheSameSecondGetConsecutiveNamesInTheirOwnFolder) {
  write_photo("sub dir/IMG_0001.jpg");
  write_photo("sub dir/IMG_0002.jpg", {.big_endian = true});
  const auto before = snapshot_files(folder.path());

  EXPECT_EQ(shotname({path_of("sub dir/IMG_0001.jpg")}).exit_status, 0);
  EXPECT_EQ(shotname({"sub dir/IMG_0002.jpg"}).exit_status, 0);

  EXPECT_EQ(snapshot_files(folder.path()),
            (std::map<std::string, std::string>{{"sub dir/AEJFGMKE.JPG", before.at("sub dir/IMG_0001.jpg")},
                                                {"sub dir/AEJFGMKF.JPG", before.at("sub dir/IMG_0002.jpg")}}));
}

TEST_F(ShotnameTest, AllOneHundredTwentyNamesTakenKeepsTheNameButSetsTheTimes) {
  write_photo("IMG_0001.jpg");
  // The names of the counts 1344994200 (…KE) to 1344994319, all taken.
  for (long long count = kCaptureInstant; count < kCaptureInstant + 120; ++count) {
    const std::string name = photo_name_for(count);
    write_file_bytes(folder / name, "taken " + name.substr(0, 8));
  }
  const auto before = snapshot_files(folder.path());

  const ProgramResult result = shotname({"IMG_0001.jpg"});

  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(file_times(folder / "IMG_0001.jpg"), (FileTimes{kCaptureInstant, kCaptureInstant}));
  // No placeholder is overwritten and the photo keeps its old name; only its times changed.
  EXPECT_EQ(snapshot_files(folder.path()), before);
}

// A capture time before 1970 cannot be packed: the photo is stamped with the
// moment of the run, in the system's local time, and named after the count -1.
TEST_F(ShotnameTest, CaptureTimeBefore1970StampsNow) {
  write_photo("IMG_0001.jpg", {.capture = "1960:01:01 00:00:00"});
  const auto before = snapshot_files(folder.path());
  const auto seconds_now = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // start and end bracket the run; the check allows two seconds on either side.
  const long long start = seconds_now();

  const ProgramResult result = shotname({"IMG_0001.jpg"});

  const long long end = seconds_now();
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  const std::string renamed = photo_name_for(-1);
  // Pins the name of count -1 before the snapshot relies on it.
  ASSERT_EQ(renamed, "AAAAAAA@.JPG");
  EXPECT_EQ(snapshot_files(folder.path()), (std::map<std::string, std::string>{{renamed, before.at("IMG_0001.jpg")}}));
  const FileTimes times = file_times(folder / renamed);
  EXPECT_GE(times.modification, start - 2);
  EXPECT_LE(times.modification, end + 2);
}

// Only 119 names are taken, so the 120th, count kCaptureInstant + 119, is free and must be used.
TEST_F(ShotnameTest, TheLastOfTheOneHundredTwentyNamesIsStillTried) {
  write_photo("IMG_0001.jpg");
  for (long long count = kCaptureInstant; count < kCaptureInstant + 119; ++count) {
    const std::string name = photo_name_for(count);
    write_file_bytes(folder / name, "taken " + name.substr(0, 8));
  }
  auto expected = snapshot_files(folder.path());
  // The expected result moves the photo's contents to that last name.
  expected[photo_name_for(kCaptureInstant + 119)] = expected.at("IMG_0001.jpg");
  expected.erase("IMG_0001.jpg");

  const ProgramResult result = shotname({"IMG_0001.jpg"});

  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(snapshot_files(folder.path()), expected);
}

TEST_F(ShotnameTest, ReadOnlyPhotoStopsAndKeepsNameAndTimes) {
  write_photo("IMG_0001.jpg");
  const auto before = snapshot_files(folder.path());
  // A known old stamp, so any change to the write time would show.
  const FileTimes old_times{1000000000, 1000000000};
  set_file_times(folder / "IMG_0001.jpg", old_times);
  // Write permission is removed for owner, group and others. Setting the times then fails, and the
  // photo is neither stamped nor renamed.
  fs::permissions(folder / "IMG_0001.jpg", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);

  const ProgramResult result = shotname({"IMG_0001.jpg"});

  EXPECT_EQ(result.output, "Can not reset file time.\r\n");
  EXPECT_EQ(result.exit_status, 0);
  // Reading the header may count as an access; the write time is the photo's own.
  EXPECT_EQ(file_times(folder / "IMG_0001.jpg").modification, old_times.modification);
  EXPECT_EQ(snapshot_files(folder.path()), before);
}

TEST_F(ShotnameTest, SecondRunKeepsEveryName) {
  write_photo("IMG_0001.jpg");
  write_photo("IMG_0002.jpg");
  // The results of these two runs are not checked here. The size assertion below confirms they
  // left two distinct files.
  shotname({"IMG_0001.jpg"});
  shotname({"IMG_0002.jpg"});
  const auto renamed = snapshot_files(folder.path());
  ASSERT_EQ(renamed.size(), 2u);

  // Each photo is run again under its new name. The final snapshot shows that no name moves.
  for (const auto& [name, checksum] : renamed) EXPECT_EQ(shotname({name}).exit_status, 0);

  EXPECT_EQ(snapshot_files(folder.path()), renamed);
}

}  // namespace
