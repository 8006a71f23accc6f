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
std::int64_t unix_seconds(const FILETIME& time) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000) - 11644473600;
}

// Seconds since 1970 UTC.
std::int64_t creation_time(const fs::path& file) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(::GetFileAttributesExA(file.string().c_str(), GetFileExInfoStandard, &data));
  return unix_seconds(data.ftCreationTime);
}

// Wine keeps no creation time of its own on Linux file systems.
bool creation_time_kept() { return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") == nullptr; }

// Seconds east of UTC that the system applies now.
std::int64_t local_offset_now() {
  FILETIME utc{};
  FILETIME local{};
  ::GetSystemTimeAsFileTime(&utc);
  ::FileTimeToLocalFileTime(&utc, &local);
  return unix_seconds(local) - unix_seconds(utc);
}
#else
std::int64_t creation_time(const fs::path&) { return 0; }

bool creation_time_kept() { return false; }

std::int64_t local_offset_now() {
  ::tzset();
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  return local.tm_gmtoff;
}
#endif

class SetFileTime : public ::testing::Test {
 protected:
  void SetUp() override { write_file_bytes(photo_, contents_); }

  TimeZoneState zone_;
  ScratchFolder folder_;
  const fs::path photo_ = folder_ / "IMG_0001.jpg";
  const std::string contents_ = std::string("\xFF\xD8\xFF\xE1 photo bytes", 17);
};

TEST_F(SetFileTime, StampsBothTimesAndLeavesTheRestAlone) {
  const std::int64_t created = creation_time(photo_);
  ASSERT_TRUE(set_file_time(zone_, photo_.string(), 1344994200));
  // The capture wall clock as local standard time, under the offset in force now.
  const std::int64_t expected = 1344994200 - std::int64_t{time_zone_bias(zone_)} - local_offset_now();
  const FileTimes after = file_times(photo_);
  EXPECT_EQ(after.access, expected);
  EXPECT_EQ(after.modification, expected);
  if (creation_time_kept()) {
    EXPECT_EQ(creation_time(photo_), created);
  }
  EXPECT_EQ(read_file_bytes(photo_), contents_);
}

TEST_F(SetFileTime, UsesTheNameAsGivenLeadingBlankIncluded) {
  std::string leading_blank(1, ' ');
  leading_blank += photo_.string();
  EXPECT_FALSE(set_file_time(zone_, leading_blank, 1000000000));
}

TEST_F(SetFileTime, MinusOneMeansNow) {
  ASSERT_TRUE(set_file_time(zone_, photo_.string(), 1000000000));
  const std::int64_t earliest = std::time(nullptr);
  ASSERT_TRUE(set_file_time(zone_, photo_.string(), -1));
  const std::int64_t latest = std::time(nullptr);
  const FileTimes after = file_times(photo_);
  EXPECT_EQ(after.access, after.modification);
  EXPECT_GE(after.modification, earliest);
  EXPECT_LE(after.modification, latest);
}

TEST_F(SetFileTime, RefusesWhatIsNoWritableFile) {
  fs::create_directory(folder_ / "folder");
  for (const std::string& name : {(folder_ / "missing.jpg").string(), (folder_ / "folder").string(), std::string()}) {
    EXPECT_FALSE(set_file_time(zone_, name, 1344994200)) << "'" << name << "'";
  }
  EXPECT_FALSE(set_file_time(zone_, photo_.string() + std::string(1, '\0') + "x", 1344994200));
}

TEST_F(SetFileTime, RefusesAReadOnlyFileEvenForAnAdministrator) {
  ASSERT_TRUE(set_file_time(zone_, photo_.string(), 1000000000));
  fs::permissions(
      photo_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
  const FileTimes before = file_times(photo_);
  EXPECT_FALSE(set_file_time(zone_, photo_.string(), 1344994200));
  EXPECT_EQ(file_times(photo_).modification, before.modification);
  EXPECT_EQ(read_file_bytes(photo_), contents_);
}

#ifndef _WIN32
TEST_F(SetFileTime, NeverOpensAPipe) {
  const fs::path pipe = folder_ / "pipe.jpg";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(set_file_time(zone_, pipe.string(), 1344994200));
}
#endif

class RenameFile : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file_bytes(folder_ / "IMG_0001.jpg", "first");
    write_file_bytes(folder_ / "AEJFGMKE.JPG", "second");
  }
  std::string name(const std::string& relative) const { return (folder_ / relative).string(); }

  ScratchFolder folder_;
};

TEST_F(RenameFile, NeverReplacesAnExistingFile) {
  const auto before = snapshot_files(folder_.path());
  EXPECT_FALSE(rename_file(name("IMG_0001.jpg"), name("AEJFGMKE.JPG")));
  EXPECT_EQ(snapshot_files(folder_.path()), before);
}

TEST_F(RenameFile, GivesAFreeName) {
  EXPECT_TRUE(rename_file(name("IMG_0001.jpg"), name("AEJFGMKF.JPG")));
  EXPECT_FALSE(fs::exists(folder_ / "IMG_0001.jpg"));
  EXPECT_EQ(read_file_bytes(folder_ / "AEJFGMKF.JPG"), "first");
}

TEST_F(RenameFile, MovesIntoAnotherFolder) {
  fs::create_directory(folder_ / "other");
  EXPECT_TRUE(rename_file(name("IMG_0001.jpg"), name("other/AEJFGMKF.JPG")));
  EXPECT_EQ(read_file_bytes(folder_ / "other" / "AEJFGMKF.JPG"), "first");
}

TEST_F(RenameFile, KeepsTheNameAFileAlreadyHas) {
  const auto before = snapshot_files(folder_.path());
  EXPECT_TRUE(rename_file(name("AEJFGMKE.JPG"), name("AEJFGMKE.JPG")));
  EXPECT_EQ(snapshot_files(folder_.path()), before);
}

TEST_F(RenameFile, FailsForAMissingFileOrEmptyNames) {
  const auto before = snapshot_files(folder_.path());
  EXPECT_FALSE(rename_file(name("missing.jpg"), name("AEJFGMKF.JPG")));
  EXPECT_FALSE(rename_file("", name("AEJFGMKF.JPG")));
  EXPECT_FALSE(rename_file(name("IMG_0001.jpg"), ""));
  EXPECT_EQ(snapshot_files(folder_.path()), before);
}

// A file system in memory whose abilities a case switches off, to walk the
// ways a rename can be made without replacing; and the processes a claim
// names.
class FakeDisk final : public RenameSteps {
 public:
  std::map<std::string, int> names;     // name -> file
  std::map<int, std::string> contents;  // file -> its bytes, where they matter
  bool refuses_taken_names = true;
  bool hard_links = true;
  std::string stuck_name;    // a name that cannot be removed
  bool append_only = false;  // no name can be removed
  // Another run removes this name as soon as a link is made.
  std::string removed_by_another_run;
  // When a lock is created, another run has just put its photo under this name.
  std::string taken_while_locking;
  std::vector<std::string> calls;
  std::optional<ClaimOwner> me;
  std::map<std::int64_t, std::uint64_t> running;  // pid -> start

  StepResult move_if_free(const char* from, const char* to) override {
    calls.push_back("move_if_free");
    if (!refuses_taken_names) return StepResult::not_supported;
    if (!has(from)) return StepResult::failed;
    if (has(to)) return StepResult::name_taken;
    move(from, to);
    return StepResult::done;
  }

  StepResult add_link(const char* from, const char* to) override {
    calls.push_back("link");
    if (!hard_links) return StepResult::not_supported;
    if (!has(from)) return StepResult::failed;
    if (has(to)) return StepResult::name_taken;
    names[to] = names[from];
    names.erase(removed_by_another_run);
    return StepResult::done;
  }

  StepResult remove_name(const char* name) override {
    calls.push_back("unlink");
    if (!has(name) || stuck_name == name || append_only) return StepResult::failed;
    names.erase(name);
    return StepResult::done;
  }

  StepResult create_new(const char* name, std::string_view text) override {
    calls.push_back("create");
    if (has(name)) return StepResult::name_taken;
    const int file = 100 + static_cast<int>(contents.size());
    names[name] = file;
    contents[file] = text;
    if (!taken_while_locking.empty() && std::string_view(name).ends_with(kTakeoverSuffix)) {
      names[taken_while_locking] = 99;
    }
    return StepResult::done;
  }

  StepResult move_onto(const char* from, const char* to) override {
    calls.push_back("move");
    if (!has(from)) return StepResult::failed;
    move(from, to);
    return StepResult::done;
  }

  NameHolder holder_of(const char* photo, const char* name) override {
    if (!has(photo) || !has(name) || names[photo] != names[name]) return NameHolder::other_file;
    const auto entries = std::ranges::count_if(names, [&](const auto& entry) { return entry.second == names[photo]; });
    return entries == 1 ? NameHolder::same_entry : NameHolder::second_name;
  }

  std::optional<SmallFile> read_claim_file(const char* name) override {
    if (!has(name) || contents.count(names[name]) == 0) return std::nullopt;
    return SmallFile{{0, static_cast<std::uint64_t>(names[name])}, contents[names[name]]};
  }

  std::optional<ClaimOwner> this_run() override { return me; }

  ProcessSeen process(std::int64_t pid) override {
    const auto found = running.find(pid);
    if (found == running.end()) return {ProcessState::gone, 0};
    return {ProcessState::running, found->second};
  }

 private:
  bool has(const char* name) const { return names.count(name) != 0; }
  void move(const char* from, const char* to) {
    names[to] = names[from];
    names.erase(from);
  }
};

using Names = std::map<std::string, int>;
using Calls = std::vector<std::string>;

struct ChainCase {
  const char* what;
  bool refuses_taken_names;
  bool hard_links;
  const char* stuck_name;
  const char* old_name;
  const char* new_name;
  bool renamed;
  Names after;
  Calls calls;
};

class RenameWithoutReplacing : public ::testing::TestWithParam<ChainCase> {};

TEST_P(RenameWithoutReplacing, UsesWhatTheFileSystemOffers) {
  const ChainCase& c = GetParam();
  FakeDisk disk;
  disk.names = {{"a.jpg", 1}, {"b.jpg", 2}};
  disk.refuses_taken_names = c.refuses_taken_names;
  disk.hard_links = c.hard_links;
  disk.stuck_name = c.stuck_name;
  EXPECT_EQ(rename_without_replacing(c.old_name, c.new_name, disk), c.renamed) << c.what;
  EXPECT_EQ(disk.names, c.after) << c.what;
  EXPECT_EQ(disk.calls, c.calls) << c.what;
}

const Names kUnchanged{{"a.jpg", 1}, {"b.jpg", 2}};
const Names kMoved{{"b.jpg", 2}, {"c.jpg", 1}};

INSTANTIATE_TEST_SUITE_P(
    Cases, RenameWithoutReplacing,
    ::testing::Values(
        ChainCase{"free name", true, true, "", "a.jpg", "c.jpg", true, kMoved, {"move_if_free"}},
        ChainCase{"taken name", true, true, "", "a.jpg", "b.jpg", false, kUnchanged, {"move_if_free"}},
        ChainCase{"own name", true, true, "", "a.jpg", "a.jpg", true, kUnchanged, {"move_if_free"}},
        ChainCase{"missing file", true, true, "", "x.jpg", "c.jpg", false, kUnchanged, {"move_if_free"}},
        ChainCase{
            "link, free name", false, true, "", "a.jpg", "c.jpg", true, kMoved, {"move_if_free", "link", "unlink"}},
        ChainCase{"link, taken name", false, true, "", "a.jpg", "b.jpg", false, kUnchanged, {"move_if_free", "link"}},
        ChainCase{"link, own name", false, true, "", "a.jpg", "a.jpg", true, kUnchanged, {"move_if_free", "link"}},
        ChainCase{"link, old name cannot go",
                  false,
                  true,
                  "a.jpg",
                  "a.jpg",
                  "c.jpg",
                  false,
                  kUnchanged,
                  {"move_if_free", "link", "unlink", "unlink"}},
        ChainCase{"claim, free name",
                  false,
                  false,
                  "",
                  "a.jpg",
                  "c.jpg",
                  true,
                  kMoved,
                  {"move_if_free", "link", "create", "move"}},
        ChainCase{"claim, taken name",
                  false,
                  false,
                  "",
                  "a.jpg",
                  "b.jpg",
                  false,
                  kUnchanged,
                  {"move_if_free", "link", "create"}},
        ChainCase{"claim, own name",
                  false,
                  false,
                  "",
                  "a.jpg",
                  "a.jpg",
                  true,
                  kUnchanged,
                  {"move_if_free", "link", "create"}},
        ChainCase{"claim, move fails and the claim goes",
                  false,
                  false,
                  "",
                  "x.jpg",
                  "c.jpg",
                  false,
                  kUnchanged,
                  {"move_if_free", "link", "create", "move", "unlink"}}));

// ---- What a run killed half way left under the new name ----------------------

const ClaimOwner kThisRun{"9a1c-boot", 4026531836, 4242, 777};

ClaimOwner claim_by(std::int64_t pid, std::uint64_t start) {
  return {kThisRun.boot, kThisRun.pid_namespace, pid, start};
}

struct TakenCase {
  const char* what;
  Names before;                      // a.jpg is the photo, c.jpg the name it is to get
  std::map<int, std::string> bytes;  // what the files hold
  std::string taken_while_locking;
  bool renamed;
  Names after;
};

std::ostream& operator<<(std::ostream& out, const TakenCase& c) { return out << c.what; }

// Each file system's way of taking a name meets the same debris.
enum class Way { rename_flags, links, claims };

std::ostream& operator<<(std::ostream& out, Way way) {
  constexpr const char* kNames[] = {"rename with flags", "hard links", "claims"};
  return out << kNames[static_cast<int>(way)];
}

class TakenNewName : public ::testing::TestWithParam<std::tuple<TakenCase, Way>> {};

TEST_P(TakenNewName, PutsRightOnlyWhatIsProvenDebris) {
  const auto& [c, way] = GetParam();
  FakeDisk disk;
  disk.names = c.before;
  disk.contents = c.bytes;
  disk.refuses_taken_names = way == Way::rename_flags;
  disk.hard_links = way != Way::claims;
  disk.taken_while_locking = c.taken_while_locking;
  disk.me = kThisRun;
  disk.running = {{kThisRun.pid, kThisRun.start}, {500, 600}};
  EXPECT_EQ(rename_without_replacing("a.jpg", "c.jpg", disk), c.renamed);
  EXPECT_EQ(disk.names, c.after);
}

const std::string kStaleClaim = claim_text(claim_by(31, 1));
const std::string kLiveClaim = claim_text(claim_by(500, 600));

INSTANTIATE_TEST_SUITE_P(
    Cases, TakenNewName,
    ::testing::Combine(
        ::testing::Values(
            TakenCase{"the photo under both names", {{"a.jpg", 1}, {"c.jpg", 1}}, {}, "", true, {{"c.jpg", 1}}},
            TakenCase{
                "another file", {{"a.jpg", 1}, {"c.jpg", 2}}, {{2, "x"}}, "", false, {{"a.jpg", 1}, {"c.jpg", 2}}},
            TakenCase{"a stale claim", {{"a.jpg", 1}, {"c.jpg", 2}}, {{2, kStaleClaim}}, "", true, {{"c.jpg", 1}}},
            TakenCase{"a claim of a running process",
                      {{"a.jpg", 1}, {"c.jpg", 2}},
                      {{2, kLiveClaim}},
                      "",
                      false,
                      {{"a.jpg", 1}, {"c.jpg", 2}}},
            TakenCase{"a stale claim whose lock a killed run left",
                      {{"a.jpg", 1}, {"c.jpg", 2}, {"c.jpg.takeover", 3}},
                      {{2, kStaleClaim}},
                      "",
                      false,
                      {{"a.jpg", 1}, {"c.jpg", 2}, {"c.jpg.takeover", 3}}},
            TakenCase{"a stale claim another run takes over first",
                      {{"a.jpg", 1}, {"c.jpg", 2}},
                      {{2, kStaleClaim}},
                      "c.jpg",
                      false,
                      {{"a.jpg", 1}, {"c.jpg", 99}}}),
        ::testing::Values(Way::rename_flags, Way::links, Way::claims)),
    [](const auto& test) {
      std::string name = std::get<0>(test.param).what;
      std::ranges::replace_if(
          name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return name + "_" + std::to_string(test.index);
    });

TEST(TakenNewName, NamesThatDifferOnlyInCaseAreNeverRemoved) {
  // One entry under two spellings, on a file system that ignores case.
  FakeDisk disk;
  disk.names = {{"aejfgmke.jpg", 1}, {"AEJFGMKE.JPG", 1}};
  EXPECT_TRUE(rename_without_replacing("aejfgmke.jpg", "AEJFGMKE.JPG", disk));
  EXPECT_EQ(disk.names, (Names{{"aejfgmke.jpg", 1}, {"AEJFGMKE.JPG", 1}}));
}

TEST(LinkedNewName, StaysWhenAnotherRunRemovedTheOldNameFirst) {
  // Two runs on one photo: the other found it under both names and removed
  // the old one. The new name is now the photo's only name and must stay.
  FakeDisk disk;
  disk.names = {{"a.jpg", 1}, {"b.jpg", 2}};
  disk.refuses_taken_names = false;
  disk.removed_by_another_run = "a.jpg";
  EXPECT_TRUE(rename_without_replacing("a.jpg", "c.jpg", disk));
  EXPECT_EQ(disk.names, kMoved);
}

TEST(LinkedNewName, InAFolderWhereNoNameCanGoNoFurtherNameIsTried) {
  // An append-only folder: the photo keeps both names, and the rename counts
  // as done so that no further count adds a third.
  FakeDisk disk;
  disk.names = {{"a.jpg", 1}, {"b.jpg", 2}};
  disk.refuses_taken_names = false;
  disk.append_only = true;
  EXPECT_TRUE(rename_without_replacing("a.jpg", "c.jpg", disk));
  EXPECT_EQ(disk.names, (Names{{"a.jpg", 1}, {"b.jpg", 2}, {"c.jpg", 1}}));
}

TEST(TakenNewName, ClaimedByThisRunItsClaimGoesWhenTheMoveFails) {
  // The photo vanished after its times were set: nothing of the run stays.
  FakeDisk disk;
  disk.refuses_taken_names = false;
  disk.hard_links = false;
  disk.me = kThisRun;
  EXPECT_FALSE(rename_without_replacing("gone.jpg", "c.jpg", disk));
  EXPECT_TRUE(disk.names.empty());
}

TEST(ClaimText, SaysWhoMadeItAndReadsBack) {
  const std::string text = claim_text(kThisRun);
  EXPECT_EQ(text, "shotname claim\nboot 9a1c-boot\npidns 4026531836\npid 4242\nstart 777\n");
  EXPECT_EQ(parse_claim(text), kThisRun);
}

TEST(ClaimText, AnythingButAWholeClaimIsNone) {
  const std::string whole = claim_text(kThisRun);
  for (const std::string& text :
       {std::string(), std::string("shotname claim\n"), whole.substr(0, whole.size() - 1), whole + "\n",
        std::string("shotname claim\nboot \npidns 1\npid 2\nstart 3\n"),
        std::string("shotname claim\nboot b\npidns 1\npid 0\nstart 3\n"),
        std::string("shotname claim\nboot b\npidns 1\npid -2\nstart 3\n"),
        std::string("shotname claim\nboot b\npidns 1\npid 02\nstart 3\n"),
        std::string("shotname claim\nboot b\npidns 1\npid 2\nstart 99999999999999999999\n"),
        std::string("shotname claim\nboot b\npid 2\npidns 1\nstart 3\n"),
        std::string("Shotname claim\nboot b\npidns 1\npid 2\nstart 3\n")}) {
    EXPECT_EQ(parse_claim(text), std::nullopt) << text;
  }
}

TEST(StartTimeField, IsField22AfterTheCommandName) {
  std::string fields;
  for (int field = 3; field <= 52; ++field) fields.append(" ").append(std::to_string(field == 22 ? 98765 : field));
  EXPECT_EQ(start_time_field("1234 (shotname)" + fields + "\n"), 98765u);
  EXPECT_EQ(start_time_field("1234 (a) b (c) d)" + fields), 98765u) << "the name may hold parentheses and blanks";
  EXPECT_EQ(start_time_field("1234 (shotname) S 1 2"), std::nullopt);
  EXPECT_EQ(start_time_field("no command name"), std::nullopt);
}

struct StaleCase {
  const char* what;
  std::string text;
  bool stale;
};

TEST(ClaimProvenStale, OnlyWhenItsProcessOfThisBootAndNamespaceHasEnded) {
  FakeDisk system;
  system.me = kThisRun;
  system.running = {{kThisRun.pid, kThisRun.start}, {500, 600}};
  ClaimOwner other_boot = claim_by(31, 1);
  other_boot.boot = "another-boot";
  ClaimOwner other_namespace = claim_by(31, 1);
  other_namespace.pid_namespace += 1;
  for (const StaleCase& c :
       {StaleCase{"process gone", claim_text(claim_by(31, 1)), true},
        StaleCase{"its id now another process's", claim_text(claim_by(500, 599)), true},
        StaleCase{"process running", claim_text(claim_by(500, 600)), false},
        StaleCase{"this very run", claim_text(kThisRun), false},
        StaleCase{"another boot", claim_text(other_boot), false},
        StaleCase{"another pid namespace", claim_text(other_namespace), false},
        StaleCase{"no claim", "photo bytes", false}}) {
    EXPECT_EQ(claim_proven_stale(c.text, system), c.stale) << c.what;
  }
  system.me.reset();
  EXPECT_FALSE(claim_proven_stale(claim_text(claim_by(31, 1)), system)) << "this run cannot be told";
}

TEST(LinkResult, OnlyATakenNameOrAGonePhotoEndTheWayTried) {
  EXPECT_EQ(link_result(0), StepResult::done);
  EXPECT_EQ(link_result(EEXIST), StepResult::name_taken);
  EXPECT_EQ(link_result(ENOENT), StepResult::failed);
  // File systems without hard links answer with any of these.
  for (int error : {EPERM, EOPNOTSUPP, ENOSYS, EINVAL, EIO, EXDEV, EMLINK, EACCES}) {
    EXPECT_EQ(link_result(error), StepResult::not_supported) << error;
  }
}

TEST(NoReplaceRenameResult, OnlyAnUnknownFlagLeadsToTheNextWay) {
  EXPECT_EQ(no_replace_rename_result(0), StepResult::done);
  EXPECT_EQ(no_replace_rename_result(EEXIST), StepResult::name_taken);
  for (int error : {EINVAL, ENOSYS, EOPNOTSUPP}) {
    EXPECT_EQ(no_replace_rename_result(error), StepResult::not_supported) << error;
  }
  // A folder that refuses the rename (no permission, append-only) would
  // refuse the unlink of the link way too, and leave the photo a name more
  // at every count.
  for (int error : {EPERM, EACCES, EROFS, ENOENT, EIO}) {
    EXPECT_EQ(no_replace_rename_result(error), StepResult::failed) << error;
  }
}

struct WallClockCase {
  std::int64_t seconds;
  WallClock wall;
};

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

TEST(StampedInstant, ShiftsByTheDifferenceOfBiasAndCurrentOffset) {
  // Standard time 8 hours east, bias from the system: exactly the packed count.
  EXPECT_EQ(stamped_instant(1344994200, -28800, 28800), 1344994200);
  // Daylight time in force at the run: one hour earlier.
  EXPECT_EQ(stamped_instant(1344994200, -28800, 32400), 1344994200 - 3600);
  // A TZ bias of 0 on a system 8 hours east.
  EXPECT_EQ(stamped_instant(1345023000, 0, 28800), 1345023000 - 28800);
}

TEST(FitsPackedTime, HoldsNineteenSeventyToJanuary2038) {
  EXPECT_FALSE(fits_packed_time(-1));
  EXPECT_TRUE(fits_packed_time(0));
  EXPECT_TRUE(fits_packed_time(2147483647));
  EXPECT_FALSE(fits_packed_time(2147483648));
}

}  // namespace
