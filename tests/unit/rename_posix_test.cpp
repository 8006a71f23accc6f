#include "services/files/rename_posix.h"

#include <gtest/gtest.h>

#include "services/ascii_case.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// A folder in memory whose abilities a case switches off, to walk the ways a
// rename can be made without replacing; the processes a claim names; and
// other runs that act at a chosen step of this one.
class FakeDisk final : public RenameSteps {
 public:
  std::map<std::string, int> names;        // name -> file
  std::map<int, std::string> contents;     // file -> its bytes; a file not listed is a photo
  std::map<int, std::string> photo_bytes;  // a photo -> its bytes, where they matter
  // A client that keeps no exclusive create exclusive: another machine
  // writes its own claim into this name as soon as it is created.
  std::string other_machine_writes;
  bool refuses_taken_names = true;
  bool hard_links = true;
  bool identity_shown = true;
  bool case_blind = false;     // names that differ only in case lead to one entry (exFAT, vfat)
  std::string stuck_name;      // a name that cannot be removed
  std::string refused_target;  // a name no rename may go onto (no permission, busy)
  std::vector<std::string> calls;
  std::optional<ClaimOwner> me;
  std::map<std::int64_t, std::uint64_t> running;  // pid -> start
  // Before the step of this name (as `calls` records it) is taken for the
  // `at`-th time, another run acts.
  struct Interleaving {
    std::string step;
    int at = 1;
    std::function<void(FakeDisk&)> act;
  };
  std::vector<Interleaving> others;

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
    names[to] = names[from];
    return StepResult::done;
  }

  StepResult remove_name(const char* name) override {
    step("unlink");
    if (!has(name) || stuck_name == name) return StepResult::failed;
    names.erase(name);
    return StepResult::done;
  }

  StepResult create_new(const char* name, std::string_view text) override {
    step("create");
    if (has(name)) return StepResult::name_taken;
    const int file = next_file++;
    names[name] = file;
    contents[file] = text;
    if (other_machine_writes == name) contents[file] = "shotname claim\nboot other\npidns 1\npid 7\nstart 8\n";
    return StepResult::done;
  }

  StepResult move_onto(const char* from, const char* to) override {
    step("rename");
    if (!has(from) || refused_target == to) return StepResult::failed;
    move(from, to);
    return StepResult::done;
  }

  bool name_exists(const char* name) override { return has(name); }

  NameHolder holder_of(const char* photo, const char* name) override {
    if (!has(photo) || !has(name) || !identity_shown || file_of(photo) != file_of(name)) return NameHolder::other_file;
    const auto entries =
        std::ranges::count_if(names, [&](const auto& entry) { return entry.second == file_of(photo); });
    return entries == 1 ? NameHolder::same_entry : NameHolder::second_name;
  }

  bool shows_identity(const char*) override { return identity_shown; }

  bool same_bytes(const char* first, const char* second) override {
    return has(first) && has(second) && bytes_of_file(file_of(first)) == bytes_of_file(file_of(second));
  }

  bool holds_a_photo(const char* name) override { return has(name) && contents.count(file_of(name)) == 0; }

  std::optional<SmallFile> read_claim_file(const char* name) override {
    if (!has(name) || contents.count(file_of(name)) == 0) return std::nullopt;
    return SmallFile{{0, static_cast<std::uint64_t>(file_of(name))}, contents[file_of(name)]};
  }

  std::uint64_t random_bits() override { return ++random; }

  std::optional<ClaimOwner> this_run() override { return me; }

  ProcessSeen process(std::int64_t pid) override {
    const auto found = running.find(pid);
    if (found == running.end()) return {ProcessState::gone, 0};
    return {ProcessState::running, found->second};
  }

  std::string bytes_of_file(int file) const {
    if (const auto found = contents.find(file); found != contents.end()) return found->second;
    if (const auto found = photo_bytes.find(file); found != photo_bytes.end()) return found->second;
    return "photo " + std::to_string(file);
  }

 private:
  int next_file = 100;
  std::uint64_t random = 0;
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
    names[to] = names[from];
    names.erase(from);
  }
};

// One attempt of a photo's run of attempts.
bool rename_once(const char* old_name, const char* new_name, FakeDisk& disk) {
  RenameState state;
  return rename_without_replacing(old_name, new_name, disk, state);
}

using Names = std::map<std::string, int>;
using Calls = std::vector<std::string>;

std::string transient(std::uint64_t n) { return transient_name_beside("", n); }

// The file systems Linux meets, by the first way each offers.
enum class Way { rename_flags, links, claims };

std::ostream& operator<<(std::ostream& out, Way way) {
  constexpr const char* kNames[] = {"rename_with_flags", "hard_links", "claims"};
  return out << kNames[static_cast<int>(way)];
}

FakeDisk disk_for(Way way, Names names) {
  FakeDisk disk;
  disk.names = std::move(names);
  disk.refuses_taken_names = way == Way::rename_flags;
  disk.hard_links = way != Way::claims;
  return disk;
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
};

std::ostream& operator<<(std::ostream& out, const WayCase& c) { return out << c.what; }

class RenameWithoutReplacing : public ::testing::TestWithParam<WayCase> {};

TEST_P(RenameWithoutReplacing, TakesTheFirstWayTheFileSystemOffers) {
  const WayCase& c = GetParam();
  FakeDisk disk = disk_for(c.way, {{"a.jpg", 1}, {"b.jpg", 2}});
  EXPECT_EQ(rename_once(c.old_name, c.new_name, disk), c.renamed);
  EXPECT_EQ(disk.names, c.after);
  EXPECT_EQ(disk.calls, c.calls);
}

const Names kUnchanged{{"a.jpg", 1}, {"b.jpg", 2}};
const Names kMoved{{"b.jpg", 2}, {"c.jpg", 1}};

INSTANTIATE_TEST_SUITE_P(
    Cases, RenameWithoutReplacing,
    ::testing::Values(
        WayCase{"free name", Way::rename_flags, "a.jpg", "c.jpg", true, kMoved, {"move_if_free"}},
        WayCase{"taken name", Way::rename_flags, "a.jpg", "b.jpg", false, kUnchanged, {"move_if_free"}},
        WayCase{"own name", Way::rename_flags, "a.jpg", "a.jpg", true, kUnchanged, {}},
        WayCase{"missing file", Way::rename_flags, "x.jpg", "c.jpg", false, kUnchanged, {"move_if_free"}},
        // Off its old name first, then linked, and the transient name goes.
        WayCase{"link, free name",
                Way::links,
                "a.jpg",
                "c.jpg",
                true,
                kMoved,
                {"move_if_free", "rename", "link", "unlink"}},
        // A taken name is seen before the photo moves at all.
        WayCase{"link, taken name", Way::links, "a.jpg", "b.jpg", false, kUnchanged, {"move_if_free"}},
        WayCase{"link, own name", Way::links, "a.jpg", "a.jpg", true, kUnchanged, {}},
        WayCase{"link, missing file", Way::links, "x.jpg", "c.jpg", false, kUnchanged, {"move_if_free"}},
        WayCase{"claim, free name",
                Way::claims,
                "a.jpg",
                "c.jpg",
                true,
                kMoved,
                {"move_if_free", "rename", "link", "create", "rename"}},
        WayCase{"claim, taken name", Way::claims, "a.jpg", "b.jpg", false, kUnchanged, {"move_if_free"}},
        WayCase{"claim, missing file", Way::claims, "x.jpg", "c.jpg", false, kUnchanged, {"move_if_free"}}),
    [](const auto& test) {
      std::string name = test.param.what;
      std::ranges::replace_if(
          name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return name;
    });

// ---- Runs at once: another run acts at each step of this one -----------------

// Whatever other runs do between two steps of this one, every photo keeps a
// name, and no name ever leads to two photos' worth of loss: the multiset of
// photos under all names, counted once per file, is what it was.
std::multiset<int> files_named(const FakeDisk& disk) {
  std::multiset<int> files;
  std::set<int> seen;
  for (const auto& [name, file] : disk.names) {
    if (seen.insert(file).second && disk.contents.count(file) == 0) files.insert(file);
  }
  return files;
}

struct RaceCase {
  const char* what;
  Way way;
  Names before;
  const char* old_name;
  const char* new_name;
  std::string step;  // the step of this run before which the others act
  int at;
  std::function<void(FakeDisk&)> others;
  Names after;
};

std::ostream& operator<<(std::ostream& out, const RaceCase& c) { return out << c.what; }

class RunsAtOnce : public ::testing::TestWithParam<RaceCase> {};

TEST_P(RunsAtOnce, NeverCostAPhotoItsName) {
  const RaceCase& c = GetParam();
  FakeDisk disk = disk_for(c.way, c.before);
  disk.others.push_back({c.step, c.at, c.others});
  const std::multiset<int> photos = files_named(disk);
  rename_once(c.old_name, c.new_name, disk);
  EXPECT_EQ(files_named(disk), photos) << "a photo lost its every name";
  EXPECT_EQ(disk.names, c.after);
}

// Another run renames a photo the way this program does, with the ways the
// file system offers, from start to end.
std::function<void(FakeDisk&)> another_run(const std::string& old_name, const std::string& new_name) {
  return [old_name, new_name](FakeDisk& disk) { rename_once(old_name.c_str(), new_name.c_str(), disk); };
}

std::function<void(FakeDisk&)> both(const std::function<void(FakeDisk&)>& first,
                                    const std::function<void(FakeDisk&)>& second) {
  return [first, second](FakeDisk& disk) {
    first(disk);
    second(disk);
  };
}

INSTANTIATE_TEST_SUITE_P(
    Interleavings, RunsAtOnce,
    ::testing::Values(
        // Photo 1 sits at Y+1 with Y free. This run moves it to Y and is held
        // before it gives up its transient name; another run on photo 1 finds
        // nothing at Y+1, and a third gives photo 2 the free name Y+1.
        RaceCase{"link way: a photo given the old name while this run is held",
                 Way::links,
                 {{"Y1.jpg", 1}, {"R.jpg", 2}},
                 "Y1.jpg",
                 "Y.jpg",
                 "unlink",
                 1,
                 both(another_run("Y1.jpg", "Y.jpg"), another_run("R.jpg", "Y1.jpg")),
                 {{"Y.jpg", 1}, {"Y1.jpg", 2}}},
        // This run looked at photo 1 under Y+1 (stale): by its first step,
        // another run has moved photo 1 on to Y and a third has given photo 2
        // the name Y+1. This run moves photo 2 instead, to a free name.
        RaceCase{"link way: the old name holds another photo by now",
                 Way::links,
                 {{"Y1.jpg", 1}, {"R.jpg", 2}},
                 "Y1.jpg",
                 "Y2.jpg",
                 "move_if_free",
                 1,
                 both(another_run("Y1.jpg", "Y.jpg"), another_run("R.jpg", "Y1.jpg")),
                 {{"Y.jpg", 1}, {"Y2.jpg", 2}}},
        // The photo under both names (a killed run's link): this run is to
        // drop the old name, and is held before it moves it off; meanwhile
        // another run drops it first and a third gives the free name to
        // photo 2. What this run moves off is photo 2, which goes back.
        RaceCase{"two names: the old one given to another photo meanwhile",
                 Way::links,
                 {{"Y1.jpg", 1}, {"Y.jpg", 1}, {"R.jpg", 2}},
                 "Y1.jpg",
                 "Y.jpg",
                 "rename",
                 1,
                 both(another_run("Y1.jpg", "Y.jpg"), another_run("R.jpg", "Y1.jpg")),
                 {{"Y.jpg", 1}, {"Y1.jpg", 2}}},
        // Claim way: the photo is off its name when another run makes its
        // claim on the free name: this run takes the next way round, and the
        // other run's claim is never carried off.
        RaceCase{"claim way: another run's claim on the name",
                 Way::claims,
                 {{"a.jpg", 1}},
                 "a.jpg",
                 "Y.jpg",
                 "link",
                 1,
                 [](FakeDisk& disk) { disk.create_new("Y.jpg", "shotname claim\n"); },
                 {{"a.jpg", 1}, {"Y.jpg", 100}}},
        // Claim way with an eight-letter name: moving the photo off it could
        // carry off a claim made on it since; it stays.
        RaceCase{"claim way: an eight-letter photo keeps its name",
                 Way::claims,
                 {{"AEJFGMKF.JPG", 1}},
                 "AEJFGMKF.JPG",
                 "AEJFGMKE.JPG",
                 "link",
                 1,
                 nullptr,
                 {{"AEJFGMKF.JPG", 1}}}),
    [](const auto& test) { return "case_" + std::to_string(test.index); });

TEST(RunsAtOnce, ClaimMovedOffAnOldNameGoesBackOrGoes) {
  // Another run holding this photo put it back under its old name through a
  // claim. This run moves that claim off the old name, just before the other
  // run moves the photo onto it; the name is taken again when this run would
  // put the claim back. The claim is no photo: it goes. An empty file (a run
  // killed before it wrote its claim) is not known to be a claim: it keeps
  // the transient name.
  const struct {
    std::string bytes;
    Names after;
  } cases[] = {{"shotname claim\n", {{"a.jpg", 1}}}, {"", {{"a.jpg", 1}, {transient(1), 50}}}};
  for (const auto& c : cases) {
    FakeDisk disk = disk_for(Way::claims, {{"a.jpg", 1}});
    disk.contents[50] = c.bytes;
    disk.others.push_back({"rename", 1, [](FakeDisk& d) { d.names["a.jpg"] = 50; }});
    disk.others.push_back({"create", 1, [](FakeDisk& d) { d.names["a.jpg"] = 1; }});
    EXPECT_FALSE(rename_once("a.jpg", "c.jpg", disk));
    EXPECT_EQ(disk.names, c.after) << '"' << c.bytes << '"';
  }
}

TEST(RunsAtOnce, PhotoThatLeftItsNameIsNotLookedForAgain) {
  // Another run holds the photo under a transient name while this run makes
  // its first attempt; by the next attempt it has put the photo back. This
  // run leaves it to the other: it would take a count far above its own.
  for (const Way way : {Way::links, Way::claims}) {
    FakeDisk disk = disk_for(way, {{transient(99), 1}});
    RenameState state;
    EXPECT_FALSE(rename_without_replacing("a.jpg", "c.jpg", disk, state)) << way;
    disk.names = {{"a.jpg", 1}};
    EXPECT_FALSE(rename_without_replacing("a.jpg", "d.jpg", disk, state)) << way;
    EXPECT_EQ(disk.names, (Names{{"a.jpg", 1}})) << way;
  }
}

TEST(RunsAtOnce, ClaimWrittenOverByAnotherMachineIsLeftAlone) {
  // A client that lets two machines create one file "exclusively": the other
  // machine's text is in the claim by the time this run looks again.
  FakeDisk disk = disk_for(Way::claims, {{"a.jpg", 1}});
  disk.other_machine_writes = "Y.jpg";
  EXPECT_FALSE(rename_once("a.jpg", "Y.jpg", disk));
  EXPECT_EQ(disk.names, (Names{{"a.jpg", 1}, {"Y.jpg", 100}}));
}

// ---- What a run killed half way left under the new name ----------------------

const ClaimOwner kThisRun{"9a1c-boot", 4026531836, 4242, 777};

ClaimOwner claim_by(std::int64_t pid, std::uint64_t start) {
  return {kThisRun.boot, kThisRun.pid_namespace, pid, start};
}

struct TakenCase {
  const char* what;
  Names before;                      // a.jpg is the photo, c.jpg the name it is to get
  std::map<int, std::string> bytes;  // what the files that are no photos hold
  bool renamed;
  Names after;
};

std::ostream& operator<<(std::ostream& out, const TakenCase& c) { return out << c.what; }

class TakenNewName : public ::testing::TestWithParam<std::tuple<TakenCase, Way>> {};

TEST_P(TakenNewName, PutsRightOnlyWhatIsProvenDebris) {
  const auto& [c, way] = GetParam();
  FakeDisk disk = disk_for(way, c.before);
  disk.contents = c.bytes;
  disk.me = kThisRun;
  disk.running = {{kThisRun.pid, kThisRun.start}, {500, 600}};
  EXPECT_EQ(rename_once("a.jpg", "c.jpg", disk), c.renamed);
  EXPECT_EQ(disk.names, c.after);
}

const std::string kStaleClaim = claim_text(claim_by(31, 1));
const std::string kLiveClaim = claim_text(claim_by(500, 600));

INSTANTIATE_TEST_SUITE_P(
    Cases, TakenNewName,
    ::testing::Combine(
        ::testing::Values(
            TakenCase{"the photo under both names", {{"a.jpg", 1}, {"c.jpg", 1}}, {}, true, {{"c.jpg", 1}}},
            TakenCase{"another photo", {{"a.jpg", 1}, {"c.jpg", 2}}, {}, false, {{"a.jpg", 1}, {"c.jpg", 2}}},
            TakenCase{"another file", {{"a.jpg", 1}, {"c.jpg", 2}}, {{2, "x"}}, false, {{"a.jpg", 1}, {"c.jpg", 2}}},
            TakenCase{"a stale claim", {{"a.jpg", 1}, {"c.jpg", 2}}, {{2, kStaleClaim}}, true, {{"c.jpg", 1}}},
            TakenCase{"a claim of a running process",
                      {{"a.jpg", 1}, {"c.jpg", 2}},
                      {{2, kLiveClaim}},
                      false,
                      {{"a.jpg", 1}, {"c.jpg", 2}}},
            TakenCase{"a claim whose maker cannot be told",
                      {{"a.jpg", 1}, {"c.jpg", 2}},
                      {{2, "shotname claim\n"}},
                      false,
                      {{"a.jpg", 1}, {"c.jpg", 2}}},
            TakenCase{"a stale claim whose lock a killed run left",
                      {{"a.jpg", 1}, {"c.jpg", 2}, {"c.jpg.takeover", 3}},
                      {{2, kStaleClaim}, {3, ""}},
                      false,
                      {{"a.jpg", 1}, {"c.jpg", 2}, {"c.jpg.takeover", 3}}}),
        ::testing::Values(Way::rename_flags, Way::links, Way::claims)),
    [](const auto& test) {
      std::string name = std::get<0>(test.param).what;
      std::ranges::replace_if(
          name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return name + "_" +
             std::to_string(std::get<1>(test.param) == Way::rename_flags ? 0
                            : std::get<1>(test.param) == Way::links      ? 1
                                                                         : 2);
    });

TEST(TakenNewName, PhotoGoesBackWhenItCannotBeMovedOntoAStaleClaim) {
  for (const Way way : {Way::rename_flags, Way::links, Way::claims}) {
    FakeDisk disk = disk_for(way, {{"a.jpg", 1}, {"c.jpg", 2}});
    disk.contents = {{2, kStaleClaim}};
    disk.me = kThisRun;
    disk.running = {{kThisRun.pid, kThisRun.start}};
    disk.refused_target = "c.jpg";
    EXPECT_FALSE(rename_once("a.jpg", "c.jpg", disk)) << way;
    EXPECT_EQ(disk.names, (Names{{"a.jpg", 1}, {"c.jpg", 2}})) << way;
  }
}

// A photo that keeps its eight-letter name (no hard links, no rename that
// refuses taken names) cannot take a stale claim's name; the claim still goes,
// and only it: another run's claim found there once it is moved off goes back.
TEST(TakenNewName, StaleClaimGoesWhereThePhotoKeepsItsName) {
  for (const bool replaced : {false, true}) {
    FakeDisk disk = disk_for(Way::claims, {{"AAAAAAAC.JPG", 1}, {"AAAAAAAA.JPG", 2}});
    disk.contents = {{2, kStaleClaim}};
    disk.me = kThisRun;
    disk.running = {{kThisRun.pid, kThisRun.start}, {500, 600}};
    if (replaced) {
      // Between the look under the lock and the move off, the name holds a live claim.
      disk.others.push_back({"rename", 1, [](FakeDisk& d) {
                               d.names["AAAAAAAA.JPG"] = 3;
                               d.contents[3] = kLiveClaim;
                             }});
    }
    EXPECT_FALSE(rename_once("AAAAAAAC.JPG", "AAAAAAAA.JPG", disk)) << replaced;
    const Names after = replaced ? Names{{"AAAAAAAC.JPG", 1}, {"AAAAAAAA.JPG", 3}} : Names{{"AAAAAAAC.JPG", 1}};
    EXPECT_EQ(disk.names, after) << replaced;
  }
}

TEST(TakenNewName, NamesThatDifferOnlyInCaseAreNeverRemoved) {
  // One entry under two spellings, on a file system that ignores case.
  for (const Way way : {Way::rename_flags, Way::links}) {
    FakeDisk disk = disk_for(way, {{"aejfgmke.jpg", 1}, {"AEJFGMKE.JPG", 1}});
    EXPECT_TRUE(rename_once("aejfgmke.jpg", "AEJFGMKE.JPG", disk)) << way;
    EXPECT_EQ(disk.names, (Names{{"aejfgmke.jpg", 1}, {"AEJFGMKE.JPG", 1}})) << way;
  }
  // Where both spellings lead to one entry, the photo has its new name already.
  for (const Way way : {Way::rename_flags, Way::links, Way::claims}) {
    FakeDisk disk = disk_for(way, {{"aejfgmke.jpg", 1}});
    disk.case_blind = true;
    EXPECT_TRUE(rename_once("aejfgmke.jpg", "AEJFGMKE.JPG", disk)) << way;
    EXPECT_EQ(disk.names, (Names{{"aejfgmke.jpg", 1}})) << way;
  }
}

TEST(TransientName, KilledRunsPhotoIsNamedAndItsSecondNameGoes) {
  const std::string left = transient(7);
  // Killed while the photo was off its old name: it is a photo like any other.
  FakeDisk alone = disk_for(Way::links, {{left, 1}});
  EXPECT_TRUE(rename_once(left.c_str(), "c.jpg", alone));
  EXPECT_EQ(alone.names, (Names{{"c.jpg", 1}}));
  // Killed after the link: on a file system that numbers each name on its
  // own, the same bytes under the new name tell it is the same photo.
  FakeDisk twice = disk_for(Way::links, {{left, 1}, {"c.jpg", 2}});
  twice.identity_shown = false;
  twice.photo_bytes = {{1, "photo"}, {2, "photo"}};
  EXPECT_TRUE(rename_once(left.c_str(), "c.jpg", twice));
  EXPECT_EQ(twice.names, (Names{{"c.jpg", 2}}));
}

TEST(TransientName, SameBytesUnderAnotherNameAreAnotherPhoto) {
  // A copy of a photo is a photo of its own, whatever the file system shows.
  FakeDisk disk = disk_for(Way::links, {{"copy.jpg", 1}, {"c.jpg", 2}});
  disk.identity_shown = false;
  disk.photo_bytes = {{1, "photo"}, {2, "photo"}};
  EXPECT_FALSE(rename_once("copy.jpg", "c.jpg", disk));
  EXPECT_EQ(disk.names, (Names{{"copy.jpg", 1}, {"c.jpg", 2}}));
}

TEST(TransientName, PhotoStaysUnderItWhenItsOldNameIsTakenMeanwhile) {
  // The new name is taken by the time the link is made, and the old name by
  // the time the photo would go back: the photo keeps the transient name.
  FakeDisk disk = disk_for(Way::links, {{"a.jpg", 1}});
  disk.others.push_back({"link", 1, [](FakeDisk& d) {
                           d.names["c.jpg"] = 2;
                           d.names["a.jpg"] = 3;
                         }});
  EXPECT_FALSE(rename_once("a.jpg", "c.jpg", disk));
  EXPECT_EQ(disk.names, (Names{{"a.jpg", 3}, {"c.jpg", 2}, {transient(1), 1}}));
}

TEST(TakenNewName, ClaimedByThisRunItsClaimGoesWhenTheMoveFails) {
  FakeDisk disk = disk_for(Way::claims, {{"a.jpg", 1}});
  disk.me = kThisRun;
  disk.others.push_back({"rename", 2, [](FakeDisk& d) { d.names.erase(transient(1)); }});
  EXPECT_FALSE(rename_once("a.jpg", "c.jpg", disk));
  EXPECT_TRUE(disk.names.empty()) << "the photo went away; nothing of this run stays";
}

TEST(NameTests, StemAndTransientNames) {
  EXPECT_TRUE(is_stem_name("AEJFGMKE.JPG"));
  EXPECT_TRUE(is_stem_name("dir/aejfgmke.jpg"));
  EXPECT_TRUE(is_stem_name("AAAAAAA@.JPG"));
  EXPECT_FALSE(is_stem_name("AEJFGMK.JPG"));
  EXPECT_FALSE(is_stem_name("IMG_0001.JPG"));
  EXPECT_FALSE(is_stem_name("AEJFGMKE.JPEG"));
  EXPECT_EQ(transient_name_beside("dir/sub/IMG.JPG", 0x0123456789abcdefu), "dir/sub/shotname-0123456789abcdef.JPG");
  EXPECT_TRUE(is_transient_name("dir/shotname-0123456789abcdef.JPG"));
  EXPECT_FALSE(is_transient_name("shotname-0123456789ABCDEF.JPG"));
  EXPECT_FALSE(is_transient_name("shotname-0123456789abcde.JPG"));
  EXPECT_FALSE(is_stem_name("shotname-0123456789abcdef.JPG"));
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

// What /proc/PID/stat says of a process: its start time (field 22, after a
// command name that may hold anything), or that it has ended though nobody
// has collected it yet.
TEST(ProcessInStat, RunningSinceField22OrGoneOnceEnded) {
  const auto stat = [](const std::string& command, char state) {
    std::string text = "1234 (" + command + ") " + state;
    for (int field = 4; field <= 52; ++field) text.append(" ").append(std::to_string(field == 22 ? 98765 : field));
    return text + "\n";
  };
  for (const char state : {'R', 'S', 'D', 'T', 't', 'I'}) {
    const auto seen = process_in_stat(stat("shotname", state));
    ASSERT_TRUE(seen.has_value()) << state;
    EXPECT_EQ(seen->state, ProcessState::running) << state;
    EXPECT_EQ(seen->start, 98765u) << state;
  }
  EXPECT_EQ(process_in_stat(stat("a) b (c) d", 'S'))->start, 98765u) << "the name may hold parentheses and blanks";
  for (const char state : {'Z', 'X', 'x'}) {
    EXPECT_EQ(process_in_stat(stat("shotname", state))->state, ProcessState::gone) << state;
  }
  EXPECT_EQ(process_in_stat("1234 (shotname) S 1 2"), std::nullopt);
  EXPECT_EQ(process_in_stat("1234 (shotname) SZ 4 5"), std::nullopt);
  EXPECT_EQ(process_in_stat("no command name"), std::nullopt);
}

struct StaleCase {
  const char* what;
  std::string text;
  bool stale;
};

// The processes alone, as a claim sees them.
class FakeProcesses final : public ProcessTable {
 public:
  std::optional<ClaimOwner> me;
  std::map<std::int64_t, std::uint64_t> running;  // pid -> start

  std::optional<ClaimOwner> this_run() override { return me; }
  ProcessSeen process(std::int64_t pid) override {
    const auto found = running.find(pid);
    if (found == running.end()) return {ProcessState::gone, 0};
    return {ProcessState::running, found->second};
  }
};

TEST(ClaimProvenStale, OnlyWhenItsProcessOfThisBootAndNamespaceHasEnded) {
  FakeProcesses system;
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
  // refuse every other way too.
  for (int error : {EPERM, EACCES, EROFS, ENOENT, EIO}) {
    EXPECT_EQ(no_replace_rename_result(error), StepResult::failed) << error;
  }
}

}  // namespace
