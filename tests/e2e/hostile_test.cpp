// Names a user would not expect to matter: the photo whose header is read is
// the photo that is stamped and renamed, never a neighbour whose name the
// path merely resembles.
#include <filesystem>
#include <ostream>
#include <utility>

#include "shotname_test.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr long long kNamedInstant = 1345082400;  // 2012-08-16 10:00:00 in China
constexpr FileTimes kOldTimes{1000000000, 1000000000};

// Two photos of different capture times whose paths differ only in what the
// program might cut off: the one the argument names, and its neighbour. Both
// get old times after the snapshot, since reading a file counts as an access.
class TwoPhotosTest : public ShotnameTest {
 protected:
  std::map<std::string, std::string> write_pair(const std::string& named, const std::string& other) const {
    write_photo(named, {.capture = "2012:08:16 10:00:00"});
    write_photo(other, {.capture = "2012:08:15 09:30:00"});
    auto snapshot = snapshot_files(folder.path());
    set_file_times(folder / named, kOldTimes);
    set_file_times(folder / other, kOldTimes);
    return snapshot;
  }
};

// Gives a folder a long name for the run only, so that the test's own walks
// over the folder stay within what every platform's library can walk.
class LongName {
 public:
  LongName(fs::path short_path, fs::path long_path) : short_(std::move(short_path)), long_(std::move(long_path)) {
    fs::rename(short_, long_);
  }
  ~LongName() {
    std::error_code ignored;
    fs::rename(long_, short_, ignored);
  }
  LongName(const LongName&) = delete;
  LongName& operator=(const LongName&) = delete;

 private:
  fs::path short_;
  fs::path long_;
};

TEST_F(TwoPhotosTest, PathBeyond259CharactersNeverReadsTheNeighbourItsCutWouldName) {
  // The first 259 characters of the named path spell the neighbour's path.
  const std::string inner = std::string(125, 'b') + "/";
  const std::string long_top = std::string(120, 'a') + "/";
  const std::string other = "IMG_0001.JPG";
  const std::string named = other + ".JPG";
  ASSERT_EQ((long_top + inner + other).size(), 259u);
  const auto before = write_pair("short/" + inner + named, "short/" + inner + other);
  const std::string renamed = photo_name_for(kNamedInstant);

  ProgramResult result;
  {
    const LongName long_name(folder / "short", folder / long_top);
    result = shotname({fs::path(long_top + inner + named).make_preferred().string()});
    // Not even read: its access time is as it was.
    EXPECT_EQ(file_times(folder / long_top / inner / other), kOldTimes);
#ifdef _WIN32
    EXPECT_EQ(file_times(folder / long_top / inner / named), kOldTimes);
#else
    if (fs::exists(folder / long_top / inner / renamed)) {
      EXPECT_EQ(file_times(folder / long_top / inner / renamed), (FileTimes{kNamedInstant, kNamedInstant}));
    }
#endif
  }

  EXPECT_EQ(result.exit_status, 0);
#ifdef _WIN32
  // The ANSI file calls cannot open a longer path: the run stops before
  // anything is touched.
  EXPECT_EQ(result.output, "JPG file not found.\r\n");
  EXPECT_EQ(snapshot_files(folder.path()), before);
#else
  // The whole path is opened, stamped and renamed.
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(snapshot_files(folder.path()),
            (std::map<std::string, std::string>{{"short/" + inner + other, before.at("short/" + inner + other)},
                                                {"short/" + inner + renamed, before.at("short/" + inner + named)}}));
#endif
}

// The longest path the program takes, and one more character, whose cut
// would name the neighbour: the photo path's buffer holds 500 characters, and
// on Windows the ANSI file calls take no more than 259.
struct PathLimitCase {
  std::size_t length;
  bool opened;
};

std::ostream& operator<<(std::ostream& out, const PathLimitCase& c) { return out << c.length << " characters"; }

class PathAtTheLimit : public TwoPhotosTest, public ::testing::WithParamInterface<PathLimitCase> {};

TEST_P(PathAtTheLimit, IsTakenWholeOrRefusedAndNeverCut) {
  const PathLimitCase& c = GetParam();
  // "./" repeated, then the name; the name without its last character is the
  // neighbour's.
  const std::string suffix = c.length % 2 == 0 ? "xy" : "x";
  const std::string named = "IMG_0001.JPG" + suffix;
  const std::string other = named.substr(0, named.size() - 1);
  std::string path;
  while (path.size() + named.size() < c.length) path += "./";
  path += named;
  ASSERT_EQ(path.size(), c.length);
  const auto before = write_pair(named, other);

  const ProgramResult result = shotname({path});

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(file_times(folder / other), kOldTimes);
  if (c.opened) {
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(snapshot_files(folder.path()),
              (std::map<std::string, std::string>{
                  {other, before.at(other)}, {photo_name_for(kNamedInstant), before.at(named)}}));
  } else {
    EXPECT_EQ(result.output, "JPG file not found.\r\n");
    EXPECT_EQ(snapshot_files(folder.path()), before);
  }
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Table, PathAtTheLimit, ::testing::Values(PathLimitCase{259, true}, PathLimitCase{260, false}));
#else
INSTANTIATE_TEST_SUITE_P(Table, PathAtTheLimit, ::testing::Values(PathLimitCase{500, true}, PathLimitCase{501, false}));
#endif

#ifdef _WIN32
// An output the system refuses to write to stops the run at the first text,
// with the run-time error report of a failed console write.
TEST_F(ShotnameTest, OutputThatRefusesWritesStopsWithRunTimeError6421) {
  ProgramRun run = in_folder({});
  run.terminal = true;
  run.keys = {TestKey::letter_x};
  run.output_read_only = true;
  const ProgramResult result = run_program(run);
  EXPECT_EQ(result.error, "\r\nrun-time error F6421: WRITE(CON)\r\n- Access denied\r\n");
  EXPECT_EQ(result.exit_status, 1);
}
#endif

struct BlankCase {
  const char* argument;
  const char* named;  // the photo the argument stands for; the other one stays as it is
};

std::ostream& operator<<(std::ostream& out, const BlankCase& c) { return out << '"' << c.argument << '"'; }

class BlanksAroundTheName : public TwoPhotosTest, public ::testing::WithParamInterface<BlankCase> {};

// Leading blanks are part of the name; trailing blanks are not.
TEST_P(BlanksAroundTheName, NameOnePhotoForReadStampAndRename) {
  const BlankCase& c = GetParam();
  const std::string named = c.named;
  const std::string other = named == " a.JPG" ? "a.JPG" : " a.JPG";
  const auto before = write_pair(named, other);

  const ProgramResult result = shotname({c.argument});

  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(file_times(folder / other), kOldTimes);
  const std::string renamed = photo_name_for(kNamedInstant);
  if (fs::exists(folder / renamed)) {
    EXPECT_EQ(file_times(folder / renamed), (FileTimes{kNamedInstant, kNamedInstant}));
  }
  EXPECT_EQ(snapshot_files(folder.path()),
            (std::map<std::string, std::string>{{other, before.at(other)}, {renamed, before.at(named)}}));
}

INSTANTIATE_TEST_SUITE_P(Table, BlanksAroundTheName,
                         ::testing::Values(BlankCase{" a.JPG", " a.JPG"}, BlankCase{" a.JPG   ", " a.JPG"},
                                           BlankCase{"a.JPG  ", "a.JPG"}));

}  // namespace
