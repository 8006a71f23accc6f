#include "services/files/rename_posix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "services/ascii_case.h"

namespace {

// A folder in memory whose abilities a case switches off, to walk the ways a
// rename can be made without replacing; and other runs (on other machines,
// or without the lock) that act before a chosen step of this one.
class FakeDisk final : public RenameSteps {
 public:
  std::map<std::string, int> names;  // name -> file
  bool refuses_taken_names = true;
  bool hard_links = true;
  bool identity_shown = true;
  bool case_blind = false;  // names that differ only in case lead to one entry (exFAT, vfat)
  std::vector<std::string> calls;
  // Before the step of this name (as `calls` records it) is taken for the
  // `at`-th time, another run acts.
  struct Interleaving {
    std::string step;
    int at = 1;
    std::function<void(FakeDisk&)> act;
  };
  std::vector<Interleaving> others;

  std::optional<NameSeen> look(const char* name) override {
    step("look");
    if (!has(name)) return std::nullopt;
    const int file = file_of(name);
    const auto links = std::ranges::count_if(names, [&](const auto& entry) { return entry.second == file; });
    return NameSeen{true, {0, static_cast<std::uint64_t>(file)}, static_cast<std::uint64_t>(links)};
  }
  // No symbolic links here: the photo's name is looked at like any other.
  std::optional<NameSeen> look_at_photo(const char* name) override { return look(name); }

  StepResult move_if_free(const char* from, const char* to) override {
    step("move_if_free");
    if (!refuses_taken_names) return StepResult::not_supported;
    if (!has(from)) return StepResult::failed;
    if (has(to)) return StepResult::name_taken;
    move(from, to);
    return StepResult::done;
  }

  StepResult add_link(const char* from, const char* to) override {
    step("link");
    if (!hard_links) return StepResult::not_supported;
    if (!has(from)) return StepResult::failed;
    if (has(to)) return StepResult::name_taken;
    names[to] = file_of(from);
    return StepResult::done;
  }

  StepResult remove_name(const char* name) override {
    step("unlink");
    if (!has(name)) return StepResult::failed;
    names.erase(*entry_of(name));
    return StepResult::done;
  }

  StepResult move_onto(const char* from, const char* to) override {
    step("rename");
    if (!has(from)) return StepResult::failed;
    if (has(to)) names.erase(*entry_of(to));
    move(from, to);
    return StepResult::done;
  }

  bool shows_identity(const char*) override {
    step("statfs");
    return identity_shown;
  }

 private:
  std::map<std::string, int> steps_taken;

  void step(const std::string& name) {
    calls.push_back(name);
    const int count = ++steps_taken[name];
    std::vector<std::function<void(FakeDisk&)>> due;
    for (auto& other : others) {
      if (other.step == name && other.at == count && other.act) due.push_back(std::exchange(other.act, nullptr));
    }
    for (auto& act : due) act(*this);
  }
  // The entry a name leads to, if any.
  const std::string* entry_of(std::string_view name) const {
    if (const auto found = names.find(std::string(name)); found != names.end()) return &found->first;
    if (!case_blind) return nullptr;
    for (const auto& [entry, file] : names) {
      if (equal_ignoring_case(entry, name)) return &entry;
    }
    return nullptr;
  }
  bool has(const char* name) const { return entry_of(name) != nullptr; }
  int file_of(const char* name) const { return names.at(*entry_of(name)); }
  void move(const char* from, const char* to) {
    const int file = file_of(from);
    names.erase(*entry_of(from));
    names[to] = file;
  }
};

using Names = std::map<std::string, int>;
using Calls = std::vector<std::string>;

// The file systems Linux meets, by the first way each offers.
enum class Way { rename_flags, links, plain };

std::ostream& operator<<(std::ostream& out, Way way) {
  constexpr const char* kNames[] = {"rename_with_flags", "hard_links", "plain_rename"};
  return out << kNames[static_cast<int>(way)];
}

FakeDisk disk_for(Way way, Names names) {
  FakeDisk disk;
  disk.names = std::move(names);
  disk.refuses_taken_names = way == Way::rename_flags;
  disk.hard_links = way != Way::plain;
  return disk;
}

// One attempt, under the lock, of a photo's run of attempts.
bool rename_once(const char* old_name, const char* new_name, FakeDisk& disk, bool locked = true) {
  RenameState state;
  return rename_without_replacing(old_name, new_name, locked, disk, state);
}

// ---- The way each file system offers -------------------------------------------

struct WayCase {
  const char* what;
  Way way;
  const char* old_name;
  const char* new_name;
  bool renamed;
  Names after;
  Calls calls;
  bool identity_shown = true;
  bool locked = true;
};

std::ostream& operator<<(std::ostream& out, const WayCase& c) { return out << c.what; }

class RenameWithoutReplacing : public ::testing::TestWithParam<WayCase> {};

TEST_P(RenameWithoutReplacing, TakesTheFirstWayTheFileSystemOffers) {
  const WayCase& c = GetParam();
  FakeDisk disk = disk_for(c.way, {{"a.jpg", 1}, {"b.jpg", 2}, {"AEJFGMKF.JPG", 3}});
  disk.identity_shown = c.identity_shown;
  EXPECT_EQ(rename_once(c.old_name, c.new_name, disk, c.locked), c.renamed);
  EXPECT_EQ(disk.names, c.after);
  EXPECT_EQ(disk.calls, c.calls);
}

const Names kUnchanged{{"a.jpg", 1}, {"b.jpg", 2}, {"AEJFGMKF.JPG", 3}};
const Names kMoved{{"b.jpg", 2}, {"c.jpg", 1}, {"AEJFGMKF.JPG", 3}};
const Calls kSeen{"look"};
const Calls kNoFlag{"look", "move_if_free", "look"};

Calls then(Calls calls, const Calls& more) {
  calls.insert(calls.end(), more.begin(), more.end());
  return calls;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenameWithoutReplacing,
    ::testing::Values(
        WayCase{"free name", Way::rename_flags, "a.jpg", "c.jpg", true, kMoved, then(kSeen, {"move_if_free"})},
        WayCase{"taken name", Way::rename_flags, "a.jpg", "b.jpg", false, kUnchanged,
                then(kSeen, {"move_if_free", "look"})},
        WayCase{"own name", Way::rename_flags, "a.jpg", "a.jpg", true, kUnchanged, kSeen},
        WayCase{"missing file", Way::rename_flags, "x.jpg", "c.jpg", false, kUnchanged, {"look"}},
        // An eight-letter name is a name like any other: the photo takes the
        // lower count when it is free (a photo of that second was removed),
        // and a user's own capitals make no exception.
        WayCase{"eight letters",
                Way::rename_flags,
                "AEJFGMKF.JPG",
                "AEJFGMKE.JPG",
                true,
                {{"a.jpg", 1}, {"b.jpg", 2}, {"AEJFGMKE.JPG", 3}},
                then(kSeen, {"move_if_free"})},
        WayCase{"eight letters, plain",
                Way::plain,
                "AEJFGMKF.JPG",
                "AEJFGMKE.JPG",
                true,
                {{"a.jpg", 1}, {"b.jpg", 2}, {"AEJFGMKE.JPG", 3}},
                then(kNoFlag, {"statfs", "link", "rename"})},
        WayCase{"eight letters, its own", Way::plain, "AEJFGMKF.JPG", "AEJFGMKF.JPG", true, kUnchanged, kSeen},
        // The photo goes to the new name by a link, and its old name goes.
        WayCase{
            "link, free name", Way::links, "a.jpg", "c.jpg", true, kMoved, then(kNoFlag, {"statfs", "link", "unlink"})},
        WayCase{"link, taken name", Way::links, "a.jpg", "b.jpg", false, kUnchanged, kNoFlag},
        WayCase{"link, no lock", Way::links, "a.jpg", "c.jpg", true, kMoved,
                then(kNoFlag, {"statfs", "link", "unlink"}), true, false},
        // FUSE: links could not be told from other files; the plain rename.
        WayCase{
            "fuse, free name", Way::links, "a.jpg", "c.jpg", true, kMoved, then(kNoFlag, {"statfs", "rename"}), false},
        WayCase{"plain, free name", Way::plain, "a.jpg", "c.jpg", true, kMoved,
                then(kNoFlag, {"statfs", "link", "rename"})},
        WayCase{"plain, taken name", Way::plain, "a.jpg", "b.jpg", false, kUnchanged, kNoFlag},
        // Without the lock, never a step that could replace a file.
        WayCase{"plain, no lock", Way::plain, "a.jpg", "c.jpg", false, kUnchanged, then(kNoFlag, {"statfs", "link"}),
                true, false},
        WayCase{
            "fuse, no lock", Way::plain, "a.jpg", "c.jpg", false, kUnchanged, then(kNoFlag, {"statfs"}), false, false}),
    [](const auto& test) {
      std::string name = test.param.what;
      std::ranges::replace_if(
          name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return name;
    });

// ---- The photo read is the photo renamed ----------------------------------------

// Another run renamed the photo and another file took its old name since it
// was read: no name is given to that file, now or at a later attempt.
TEST(PhotoRead, AnotherFileUnderItsOldNameGetsNoName) {
  for (const Way way : {Way::rename_flags, Way::links, Way::plain}) {
    FakeDisk disk = disk_for(way, {{"a.jpg", 2}, {"Y.JPG", 1}});
    RenameState state{FileIdentity{0, 1}};
    EXPECT_FALSE(rename_without_replacing("a.jpg", "Y1.JPG", true, disk, state)) << way;
    EXPECT_TRUE(state.photo_left) << way;
    EXPECT_FALSE(rename_without_replacing("a.jpg", "Y2.JPG", true, disk, state)) << way;
    EXPECT_EQ(disk.names, (Names{{"a.jpg", 2}, {"Y.JPG", 1}})) << way;
    EXPECT_EQ(disk.calls, Calls{"look"}) << way;
  }
}

// Not known beforehand (no file was held open), the photo is whatever had the
// old name at the first attempt; later attempts rename only that file.
TEST(PhotoRead, FirstAttemptFixesThePhotoWhenItWasNotHeld) {
  FakeDisk disk = disk_for(Way::rename_flags, {{"a.jpg", 1}, {"Y.JPG", 3}});
  disk.others.push_back({"look", 3, [](FakeDisk& d) {
                           d.names.erase("a.jpg");
                           d.names["Z.JPG"] = 1;
                           d.names["a.jpg"] = 2;
                         }});
  RenameState state;
  EXPECT_FALSE(rename_without_replacing("a.jpg", "Y.JPG", true, disk, state));
  EXPECT_FALSE(rename_without_replacing("a.jpg", "Y1.JPG", true, disk, state));
  EXPECT_EQ(disk.names, (Names{{"a.jpg", 2}, {"Y.JPG", 3}, {"Z.JPG", 1}}));
}

// ---- The photo under two names ---------------------------------------------------

// A run killed between the link and the removal of the old name leaves the
// photo under both: the next run sees one file, and the old name goes. A
// name that differs only in case on a file system that ignores case is the
// photo's one entry: it counts as the name given, and nothing goes.
TEST(TwoNames, OldNameOfAPhotoThatHasTheNewOneGoes) {
  for (const Way way : {Way::rename_flags, Way::links, Way::plain}) {
    FakeDisk disk = disk_for(way, {{"a.jpg", 1}, {"Y.JPG", 1}, {"b.jpg", 2}});
    EXPECT_TRUE(rename_once("a.jpg", "Y.JPG", disk)) << way;
    EXPECT_EQ(disk.names, (Names{{"Y.JPG", 1}, {"b.jpg", 2}})) << way;
  }
}

TEST(TwoNames, OneEntryUnderANameSpelledOtherwiseStays) {
  FakeDisk disk = disk_for(Way::plain, {{"img.jpg", 1}, {"x/IMG.JPG", 1}});
  disk.case_blind = true;
  EXPECT_TRUE(rename_once("img.jpg", "IMG.JPG", disk));
  EXPECT_EQ(disk.names, (Names{{"img.jpg", 1}, {"x/IMG.JPG", 1}}));
}

TEST(TwoNames, AnotherFileUnderTheNewNameStays) {
  for (const Way way : {Way::rename_flags, Way::links, Way::plain}) {
    FakeDisk disk = disk_for(way, {{"a.jpg", 1}, {"Y.JPG", 2}, {"c.jpg", 2}});
    EXPECT_FALSE(rename_once("a.jpg", "Y.JPG", disk)) << way;
    EXPECT_EQ(disk.names, (Names{{"a.jpg", 1}, {"Y.JPG", 2}, {"c.jpg", 2}})) << way;
  }
}

// ---- Runs at once: another machine acts at each step of this one ---------------

// Runs on this machine never act between the steps of one holding the lock.
// Another machine may, on a file system whose rename refuses taken names or
// that has hard links: whatever it does there between two steps of this run,
// every photo keeps a name and no file is ever replaced.
std::set<int> files_named(const FakeDisk& disk) {
  std::set<int> files;
  for (const auto& [name, file] : disk.names) files.insert(file);
  return files;
}

// Another run renames a photo the way this program does, from start to end.
std::function<void(FakeDisk&)> another_run(const std::string& old_name, const std::string& new_name) {
  return [old_name, new_name](FakeDisk& disk) { rename_once(old_name.c_str(), new_name.c_str(), disk); };
}

struct MachineCase {
  Way way;
  std::string step;
  int at;
};

std::ostream& operator<<(std::ostream& out, const MachineCase& c) { return out << c.way << " " << c.step << c.at; }

class AnotherMachine : public ::testing::TestWithParam<MachineCase> {};

TEST_P(AnotherMachine, NeverCostsAPhotoItsName) {
  const MachineCase& c = GetParam();
  // Both machines give photo 1 and photo 2 the one free name Y; photo 3
  // already has it on the third pass.
  for (const bool taken : {false, true}) {
    Names before{{"a.jpg", 1}, {"b.jpg", 2}};
    if (taken) before["Y.JPG"] = 3;
    FakeDisk disk = disk_for(c.way, before);
    disk.others.push_back({c.step, c.at, another_run("b.jpg", "Y.JPG")});
    const std::set<int> photos = files_named(disk);
    rename_once("a.jpg", "Y.JPG", disk);
    EXPECT_EQ(files_named(disk), photos) << "a photo lost its every name";
    EXPECT_EQ(disk.names.count("Y.JPG"), 1u);
    if (taken) {
      EXPECT_EQ(disk.names.at("Y.JPG"), 3);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AnotherMachine,
    ::testing::Values(MachineCase{Way::rename_flags, "look", 1}, MachineCase{Way::rename_flags, "move_if_free", 1},
                      MachineCase{Way::rename_flags, "look", 2}, MachineCase{Way::links, "look", 1},
                      MachineCase{Way::links, "move_if_free", 1}, MachineCase{Way::links, "look", 2},
                      MachineCase{Way::links, "statfs", 1}, MachineCase{Way::links, "link", 1},
                      MachineCase{Way::links, "unlink", 1}));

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
  // refuse every other way too.
  for (int error : {EPERM, EACCES, EROFS, ENOENT, EIO}) {
    EXPECT_EQ(no_replace_rename_result(error), StepResult::failed) << error;
  }
}

}  // namespace
