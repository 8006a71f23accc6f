/*
 * Tests for the routines that stamp a photo's access and modification times, rename it, and
 * convert second counts (set_file_time, rename_file, wall_clock_of, stamped_instant,
 * fits_packed_time). Each fixture writes known bytes into a scratch folder, calls the routine with
 * a PhotoFileState and, for stamping, a TimeZoneState, then reads back times, bytes and folder
 * listings to see what changed. Platform helpers read the creation time and the UTC offset in
 * force now, so the expected stamp is computed independently of the code under test. Off Windows,
 * PinnedPhoto opens the photo through the header reader and pins it, showing that stamping and
 * renaming act on the held file, not on whatever later carries its name.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <time.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "services/files/file_ops_internal.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
// FILETIME counts 100-nanosecond ticks from 1601-01-01 UTC, so dividing by 10^7 gives seconds and
// subtracting 11644473600, the seconds from 1601 to 1970, moves the origin to the Unix epoch; the
// integer division drops any fraction of a second.
std::int64_t unix_seconds(const FILETIME& time) {
  // The two 32-bit halves are joined into one unsigned 64-bit tick count, the high half shifted up
  // by 32.
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000) - 11644473600;
}

// Seconds since 1970 UTC.
std::int64_t creation_time(const fs::path& file) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // EXPECT rather than ASSERT because the function returns a value; if the call fails, the zeroed
  // data yields the converted zero FILETIME and the test is already marked failed.
  EXPECT_TRUE(::GetFileAttributesExA(file.string().c_str(), GetFileExInfoStandard, &data));
  return unix_seconds(data.ftCreationTime);
}

// Wine keeps no creation time of its own on Linux file systems.
bool creation_time_kept() { return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr; }

// Seconds east of UTC that the system applies now.
std::int64_t local_offset_now() {
  // The offset is the current UTC file time converted to local time, minus the unconverted time,
  // both in whole seconds; a zone 8 hours east gives 28800, and any daylight shift in force now is
  // included.
  FILETIME utc{};
  FILETIME local{};
  ::GetSystemTimeAsFileTime(&utc);
  ::FileTimeToLocalFileTime(&utc, &local);
  return unix_seconds(local) - unix_seconds(utc);
}
#else
// No creation time is read here; the 0 is never compared, because creation_time_kept returns false
// on this branch.
std::int64_t creation_time(const fs::path&) { return 0; }

bool creation_time_kept() { return false; }

// tzset reloads the zone from the environment first, so tm_gmtoff follows the TZ setting at the
// moment of the test, daylight time included.
std::int64_t local_offset_now() {
  ::tzset();
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  // tm_gmtoff is seconds east of UTC, the same sign as the Windows branch.
  return local.tm_gmtoff;
}
#endif

// Fixture for stamping one plain photo; SetUp rewrites its fixed bytes before each test.
class SetFileTime : public ::testing::Test {
 protected:
  void SetUp() override { write_file_bytes(photo_, contents_); }

  TimeZoneState zone_;
  PhotoFileState photo_file_;
  ScratchFolder folder_;
  // folder_ must stay declared before photo_: members are built in declaration order, and photo_
  // is computed from folder_.
  const fs::path photo_ = folder_ / "IMG_0001.jpg";
  // The explicit length of 17 keeps the trailing NUL as part of the contents; without it the
  // string would stop at that NUL.
  const std::string contents_ = std::string("\xFF\xD8\xFF\xE1 photo bytes\0", 17);
};

TEST_F(SetFileTime, StampsBothTimesAndLeavesTheRestAlone) {
  // Read before stamping, so the test can show that set_file_time leaves the creation time as it
  // was.
  const std::int64_t created = creation_time(photo_);
  ASSERT_TRUE(set_file_time(photo_file_, zone_, photo_.string(), 1344994200));
  // The capture wall clock as local standard time, under the offset in force now.
  const std::int64_t expected = 1344994200 - std::int64_t{time_zone_bias(zone_)} - local_offset_now();
  // Worked example: a bias of -28800 and a current offset of 28800 give 1344994200 + 28800 - 28800
  // = 1344994200; with daylight time in force (offset 32400) the stamp is 3600 seconds earlier.
  const FileTimes after = file_times(photo_);
  EXPECT_EQ(after.access, expected);
  EXPECT_EQ(after.modification, expected);
  // Under Wine the creation time is not stored separately, so the check runs only where it is
  // kept, and never off Windows.
  if (creation_time_kept()) {
    EXPECT_EQ(creation_time(photo_), created);
  }
  // Stamping changes only metadata: every byte, the embedded NUL included, must read back
  // unchanged.
  EXPECT_EQ(read_file_bytes(photo_), contents_);
}

TEST_F(SetFileTime, UsesTheNameAsGivenLeadingBlankIncluded) {
  std::string leading_blank(1, ' ');
  leading_blank += photo_.string();
  // The name is not trimmed, so a leading blank names a different, missing file and the call
  // fails.
  EXPECT_FALSE(set_file_time(photo_file_, zone_, leading_blank, 1000000000));
}

TEST_F(SetFileTime, MinusOneMeansNow) {
  // A fixed old stamp first, so a current time afterwards can only come from the -1 call.
  ASSERT_TRUE(set_file_time(photo_file_, zone_, photo_.string(), 1000000000));
  const std::int64_t earliest = std::time(nullptr);
  ASSERT_TRUE(set_file_time(photo_file_, zone_, photo_.string(), -1));
  // Both std::time and file_times work in whole seconds, so a current-time stamp must fall within
  // [earliest, latest].
  const std::int64_t latest = std::time(nullptr);
  const FileTimes after = file_times(photo_);
  EXPECT_EQ(after.access, after.modification);
  EXPECT_GE(after.modification, earliest);
  EXPECT_LE(after.modification, latest);
}

TEST_F(SetFileTime, RefusesWhatIsNoWritableFile) {
  fs::create_directory(folder_ / "folder");
  // A missing file, a directory and an empty name must each give false; the streamed name labels
  // the failing case.
  for (const std::string& name : {(folder_ / "missing.jpg").string(), (folder_ / "folder").string(), std::string()}) {
    EXPECT_FALSE(set_file_time(photo_file_, zone_, name, 1344994200)) << "'" << name << "'";
  }
  // A name with an embedded NUL would name the real photo if cut at the NUL; the call must refuse
  // it instead.
  EXPECT_FALSE(set_file_time(photo_file_, zone_, photo_.string() + std::string(1, '\0') + "x", 1344994200));
}

TEST_F(SetFileTime, RefusesAReadOnlyFileEvenForAnAdministrator) {
  // A known stamp first, so before.modification is a fixed value to compare against.
  ASSERT_TRUE(set_file_time(photo_file_, zone_, photo_.string(), 1000000000));
  fs::permissions(
      photo_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
  const FileTimes before = file_times(photo_);
  // Every write bit is removed; the call must return false and the time must stay, even when the
  // test runs with privileges that could change the times anyway.
  EXPECT_FALSE(set_file_time(photo_file_, zone_, photo_.string(), 1344994200));
  EXPECT_EQ(file_times(photo_).modification, before.modification);
  EXPECT_EQ(read_file_bytes(photo_), contents_);
}

#ifndef _WIN32
TEST_F(SetFileTime, NeverOpensAPipe) {
  const fs::path pipe = folder_ / "pipe.jpg";
  // An open of a FIFO with no writer would block, so a routine that opened it would hang instead
  // of returning false.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(set_file_time(photo_file_, zone_, pipe.string(), 1344994200));
}
#endif

class RenameFile : public ::testing::Test {
 protected:
  // Two files with different contents, so a move can be told from a copy or a swap by the bytes.
  void SetUp() override {
    write_file_bytes(folder_ / "IMG_0001.jpg", "first");
    write_file_bytes(folder_ / "AEJFGMKE.JPG", "second");
  }
  std::string name(const std::string& relative) const { return (folder_ / relative).string(); }

  ScratchFolder folder_;
  PhotoFileState state_;
};

TEST_F(RenameFile, NeverReplacesAnExistingFile) {
  const auto before = snapshot_files(folder_.path());
  // The target exists; the listing before and after must be identical, so neither file was
  // replaced or moved.
  EXPECT_FALSE(rename_file(state_, name("IMG_0001.jpg"), name("AEJFGMKE.JPG")));
  EXPECT_EQ(snapshot_files(folder_.path()), before);
}

TEST_F(RenameFile, GivesAFreeName) {
  EXPECT_TRUE(rename_file(state_, name("IMG_0001.jpg"), name("AEJFGMKF.JPG")));
  EXPECT_FALSE(fs::exists(folder_ / "IMG_0001.jpg"));
  EXPECT_EQ(read_file_bytes(folder_ / "AEJFGMKF.JPG"), "first");
}

TEST_F(RenameFile, MovesIntoAnotherFolder) {
  fs::create_directory(folder_ / "other");
  EXPECT_TRUE(rename_file(state_, name("IMG_0001.jpg"), name("other/AEJFGMKF.JPG")));
  EXPECT_EQ(read_file_bytes(folder_ / "other" / "AEJFGMKF.JPG"), "first");
}

TEST_F(RenameFile, KeepsTheNameAFileAlreadyHas) {
  const auto before = snapshot_files(folder_.path());
  // Renaming to its own current name counts as success and changes nothing, unlike a target held
  // by another file.
  EXPECT_TRUE(rename_file(state_, name("AEJFGMKE.JPG"), name("AEJFGMKE.JPG")));
  EXPECT_EQ(snapshot_files(folder_.path()), before);
}

// A missing source or an empty source or target name fails and leaves the folder untouched.
TEST_F(RenameFile, FailsForAMissingFileOrEmptyNames) {
  const auto before = snapshot_files(folder_.path());
  EXPECT_FALSE(rename_file(state_, name("missing.jpg"), name("AEJFGMKF.JPG")));
  EXPECT_FALSE(rename_file(state_, "", name("AEJFGMKF.JPG")));
  EXPECT_FALSE(rename_file(state_, name("IMG_0001.jpg"), ""));
  EXPECT_EQ(snapshot_files(folder_.path()), before);
}

#ifndef _WIN32
// The photo read, held open from its header read on: it is the file stamped
// and renamed, whatever has its name by then.
class PinnedPhoto : public ::testing::Test {
 protected:
  // The photo holds kHeaderSize bytes of 'p', so it can be told from other.jpg by content after
  // names are swapped.
  void SetUp() override {
    write_file_bytes(photo_, std::string(kHeaderSize, 'p'));
    write_file_bytes(folder_ / "other.jpg", "another photo");
  }
  // Releases the pin even when a test fails before its rename, so no handle outlives the test.
  void TearDown() override { release_photo_file(pinned_); }
  // Opens the photo as the header reader does, then hands that open state to pin_photo_file;
  // afterwards pinned_ must hold a real handle.
  void pin() {
    HeaderFileState header;
    ASSERT_EQ(open_header_file(header, photo_.string()), 0);
    pin_photo_file(pinned_, header, photo_.string());
    ASSERT_NE(pinned_.handle, kNoHeaderHandle);
  }
  std::string name(const std::string& relative) const { return (folder_ / relative).string(); }

  TimeZoneState zone_;
  PhotoFileState pinned_;
  ScratchFolder folder_;
  const fs::path photo_ = folder_ / "IMG_0001.jpg";
};

TEST_F(PinnedPhoto, AnotherFileUnderItsNameIsNeitherStampedNorRenamed) {
  pin();
  // Another run renames the photo, and another file takes its old name.
  fs::rename(photo_, folder_ / "AEJFGMKE.JPG");
  fs::rename(folder_ / "other.jpg", photo_);
  const FileTimes other_times{1000000000, 1000000000};
  set_file_times(photo_, other_times);

  // The call reports success, yet the file now under the old name keeps other_times, while the
  // moved photo no longer has them.
  EXPECT_TRUE(set_file_time(pinned_, zone_, photo_.string(), 1344994200));
  EXPECT_EQ(file_times(photo_), other_times);
  EXPECT_NE(file_times(folder_ / "AEJFGMKE.JPG"), other_times);
  // The old name no longer belongs to the pinned file, so renaming by it fails; the second attempt
  // shows the first failure did not drop that check.
  EXPECT_FALSE(rename_file(pinned_, photo_.string(), name("AEJFGMKF.JPG")));
  EXPECT_FALSE(rename_file(pinned_, photo_.string(), name("AEJFGMKG.JPG")));
  EXPECT_EQ(read_file_bytes(photo_), "another photo");
  // Still two files: nothing was created, removed or renamed.
  EXPECT_EQ(snapshot_files(folder_.path()).size(), 2u);
}

TEST_F(PinnedPhoto, ItselfIsStampedAndRenamed) {
  pin();
  EXPECT_TRUE(set_file_time(pinned_, zone_, photo_.string(), 1000000000));
  EXPECT_TRUE(rename_file(pinned_, photo_.string(), name("AEJFGMKF.JPG")));
  // A successful rename releases the handle it held.
  EXPECT_EQ(pinned_.handle, kNoHeaderHandle) << "held open only until the rename";
  EXPECT_EQ(read_file_bytes(folder_ / "AEJFGMKF.JPG"), std::string(kHeaderSize, 'p'));
  EXPECT_FALSE(fs::exists(photo_));
}

// As an open for writing would: a file without write permission is not
// stamped, even by an administrator.
TEST_F(PinnedPhoto, ReadOnlyPhotoIsNotStamped) {
  // Read-only for everyone before pinning: the pin needs only read access and succeeds, but
  // stamping must still fail.
  fs::permissions(photo_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  pin();
  const FileTimes before = file_times(photo_);
  EXPECT_FALSE(set_file_time(pinned_, zone_, photo_.string(), 1344994200));
  EXPECT_EQ(file_times(photo_).modification, before.modification);
}
#endif

// One second count and the UTC date and time it must convert to.
struct WallClockCase {
  std::int64_t seconds;
  WallClock wall;
};

// Cases cover a negative count (-28800 gives 1969-12-31 16:00), the first day after a leap day in
// 2000, and 2147483647, the largest signed 32-bit count.
TEST(WallClockOf, ReadsTheCountAsUtc) {
  for (const WallClockCase& c :
       {WallClockCase{1344994200 + 28800, {2012, 8, 15, 9, 30, 0}}, WallClockCase{-28800, {1969, 12, 31, 16, 0, 0}},
        WallClockCase{951868800, {2000, 3, 1, 0, 0, 0}}, WallClockCase{2147483647, {2038, 1, 19, 3, 14, 7}}}) {
    const WallClock wall = wall_clock_of(c.seconds);
    EXPECT_EQ((std::vector<int>{wall.year, wall.month, wall.day, wall.hour, wall.minute, wall.second}),
              (std::vector<int>{c.wall.year, c.wall.month, c.wall.day, c.wall.hour, c.wall.minute, c.wall.second}))
        << c.seconds;
  }
}

// The three cases fit stamped_instant(s, bias, offset) = s - bias - offset: 1344994200 + 28800 -
// 28800, then 32400 gives 3600 less, then a bias of 0 subtracts the whole 28800.
TEST(StampedInstant, ShiftsByTheDifferenceOfBiasAndCurrentOffset) {
  // Standard time 8 hours east, bias from the system: exactly the packed count.
  EXPECT_EQ(stamped_instant(1344994200, -28800, 28800), 1344994200);
  // Daylight time in force at the run: one hour earlier.
  EXPECT_EQ(stamped_instant(1344994200, -28800, 32400), 1344994200 - 3600);
  // A TZ bias of 0 on a system 8 hours east.
  EXPECT_EQ(stamped_instant(1345023000, 0, 28800), 1345023000 - 28800);
}

// The range runs from 0 through 2^31 - 1: -1 and 2^31 are both rejected.
TEST(FitsPackedTime, HoldsNineteenSeventyToJanuary2038) {
  EXPECT_FALSE(fits_packed_time(-1));
  EXPECT_TRUE(fits_packed_time(0));
  EXPECT_TRUE(fits_packed_time(2147483647));
  EXPECT_FALSE(fits_packed_time(2147483648));
}

}  // namespace
