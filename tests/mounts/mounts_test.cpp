// The built Linux program on real mounts: sshfs, SMB through smbnetfs,
// exfat-fuse on a loop device, bindfs, mergerfs, and rclone mounts of a local
// folder and of an SFTP server, each with rclone's file cache off and for
// writes, each kind with servers of its own on 127.0.0.1
// (tests/mounts/real_mounts_posix.cpp), checked on the server side: every
// photo made is there once, with its bytes, under an eight-letter name near
// its capture count, with its capture time, and after a clean run nothing
// else at all (no claim, lock, transient name or empty file).
//
// As root (without root, /dev/fuse or loop devices the tests skip). The test
// program puts itself into a mount and process name space of its own: no other
// program sees its mounts, and they, its servers and its loop device go with
// it, even when it is killed (mounts_vanish_when_killed shows it). ctest runs
// one test program per kind (`mounts_<kind>`), which mounts its kind once for
// all its tests; the kinds run side by side (about 3 minutes for the label
// with -j2 on the 2-core build machine):
//   cmake --preset linux && cmake --build --preset linux --target mount_tests shotname
//   ctest --preset linux -L mounts -j2                 # every kind
//   ctest --preset linux -R mounts_smbnetfs            # one kind
//   build/linux/tests/mount_tests --gtest_filter='*/sshfs'   # the same, directly
// Another build of the program:  SHOTNAME_UNDER_TEST=/path/to/shotname ctest --preset linux -L mounts -j2
// The kill delays of a failed run again:  SHOTNAME_MOUNTS_SEED=<seed the test printed>
// Runs at once in N rounds (1 unless set), each on a tree of its own:  SHOTNAME_MOUNTS_ROUNDS=N
// Two machines on one SMB share (off unless asked for):
//   SHOTNAME_TWO_MACHINES=1 build/linux/tests/mount_tests --gtest_filter='*TwoMachines*'
// Each check prints a line "audit <test>/<kind> <stage>: ..." with its counts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mounts/real_mounts.h"
#include "support/jpeg_fixture.h"
#include "support/photo_names.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"
#include "support/sha256.h"

namespace fs = std::filesystem;

namespace {

std::string program() {
  const char* chosen = std::getenv("SHOTNAME_UNDER_TEST");
  return chosen != nullptr && *chosen != '\0' ? chosen : SHOTNAME_PROGRAM;
}

bool asked_for(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' && std::string(value) != "0";
}

// Photos are taken in China's standard time, eight hours east of Greenwich.
constexpr long long kChinaOffset = 8LL * 3600;

// An eight-letter name: eight capital letters and ".JPG".
bool is_photo_name(const std::string& name) {
  return name.size() == 12 && name.ends_with(".JPG") &&
         std::all_of(name.begin(), name.begin() + 8, [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::optional<long long> count_of(const std::string& name) {
  if (!is_photo_name(name)) return std::nullopt;
  long long count = 0;
  for (int j = 0; j < 8; ++j) count = count * 26 + (name[static_cast<std::size_t>(j)] - 'A');
  return count;
}

struct Photo {
  std::string folder;  // relative to the tree, "" for its top
  std::string name;    // the name it was written under
  long long count;     // its capture time, in seconds since 1970 UTC
  int group_size;      // photos taken in the same second, in the same folder
  std::string sha256;
};

// A tree of `total` photos in four folders, in groups taken in the same
// second (1 to 8 photos), each photo's bytes its own. Partly renamed: as after
// an earlier run and a few photos deleted, in each group the photos 1, 4, 7
// still have their camera names and the others eight-letter names with gaps
// between them (count + 0, + 2, + 4, + 6, ...), so that photos sit above free
// names of their own second.
std::vector<Photo> write_tree(const fs::path& top, int total, bool partly_renamed) {
  using namespace std::chrono;
  const std::string folders[] = {"", "2019", "2019/summer", "cards/DCIM/100CANON"};
  const int sizes[] = {1, 3, 1, 5, 2, 8, 1, 4, 6, 1, 2, 7};
  const sys_seconds first = sys_days{year{2019} / June / 1} + hours{8};
  std::vector<Photo> photos;
  for (int group = 0; static_cast<int>(photos.size()) < total; ++group) {
    const int size = std::min(sizes[group % 12], total - static_cast<int>(photos.size()));
    const sys_seconds taken = first + seconds{group * 100 + group % 7};  // wall-clock time in China
    const auto day = floor<days>(taken);
    const year_month_day date{day};
    const hh_mm_ss clock{taken - day};
    char capture[32];
    std::snprintf(capture, sizeof capture, "%04d:%02u:%02u %02ld:%02ld:%02lld", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<long>(clock.hours().count()), static_cast<long>(clock.minutes().count()),
                  static_cast<long long>(clock.seconds().count()));
    const long long count = taken.time_since_epoch().count() - kChinaOffset;
    for (int i = 0; i < size; ++i) {
      const int n = static_cast<int>(photos.size());
      JpegPhoto photo;
      photo.capture = capture;
      char modified[32];  // a time of its own: no two photos have the same bytes
      std::snprintf(
          modified, sizeof modified, "2020:01:%02d %02d:%02d:%02d", 1 + n / 86400, n / 3600 % 24, n / 60 % 60, n % 60);
      photo.modified = modified;
      photo.size = 12000;
      char camera_name[32];
      std::snprintf(camera_name, sizeof camera_name, "IMG_%05d.JPG", n);
      const std::string name = partly_renamed && i % 3 != 1 ? photo_name_for(count + i + i / 3) : camera_name;
      const std::string& folder = folders[group % 4];
      const std::string bytes = make_jpeg(photo);
      write_file_bytes(top / folder / name, bytes);
      photos.push_back({folder, name, count, size, sha256_hex(bytes)});
    }
  }
  return photos;
}

// What a tree holds, as the server keeps it, against the photos made.
struct Audit {
  std::size_t files = 0;
  std::vector<std::string> lost;       // photos found under no name
  std::vector<std::string> two_names;  // photos found under more than one name
  std::vector<std::string> unknown;    // files that are no photo made, no claim, no lock: altered photos, debris
  std::vector<std::string> claims;     // small files that begin "shotname claim"
  std::vector<std::string> empty;      // empty files under eight-letter names
  std::vector<std::string> locks;      // NAME.JPG.takeover
  std::vector<std::string> misnamed;   // not an eight-letter name near the capture count, or in another folder
  std::vector<std::string> untimed;    // modification time not the capture time
};

std::string relative_name(const fs::path& file, const fs::path& top) {
  return fs::relative(file, top).generic_string();
}

Audit audit(const fs::path& top, const std::vector<Photo>& photos, bool renamed) {
  std::map<std::string, std::size_t> made;
  for (std::size_t i = 0; i < photos.size(); ++i) made[photos[i].sha256] = i;
  std::map<std::size_t, std::vector<fs::path>> found;
  Audit result;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    if (!entry.is_regular_file()) continue;
    ++result.files;
    struct stat status {};
    ::stat(entry.path().c_str(), &status);  // before the read, which may change the access time
    const std::string bytes = read_file_bytes(entry.path());
    const std::string name = relative_name(entry.path(), top);
    const auto photo = made.find(sha256_hex(bytes));
    if (photo != made.end()) {
      found[photo->second].push_back(entry.path());
      const Photo& p = photos[photo->second];
      if (renamed && status.st_mtim.tv_sec != p.count) {
        result.untimed.push_back(
            name + " modified at " + std::to_string(status.st_mtim.tv_sec) + ", taken at " + std::to_string(p.count));
      }
    } else if (bytes.starts_with("shotname claim\n") && bytes.size() < 1000) {
      result.claims.push_back(name);
    } else if (name.ends_with(".takeover")) {
      result.locks.push_back(name);
    } else if (bytes.empty() && is_photo_name(entry.path().filename().string())) {
      result.empty.push_back(name);
    } else {
      result.unknown.push_back(name + " (" + std::to_string(bytes.size()) + " bytes)");
    }
  }
  for (std::size_t i = 0; i < photos.size(); ++i) {
    const Photo& p = photos[i];
    const std::string made_as = (fs::path(p.folder) / p.name).generic_string();
    const auto names = found.find(i);
    if (names == found.end()) {
      result.lost.push_back(made_as);
      continue;
    }
    if (names->second.size() > 1) {
      std::string all = made_as + " as";
      for (const auto& name : names->second) all += " " + relative_name(name, top);
      result.two_names.push_back(all);
    }
    if (!renamed) continue;
    for (const auto& name : names->second) {
      // Its capture count, or a little above: past the other photos of its
      // second, the gaps they leave and the claims of runs at work.
      const std::optional<long long> count = count_of(name.filename().string());
      const bool near = count && *count >= p.count && *count < p.count + 2LL * p.group_size + 4;
      if (!near || relative_name(name.parent_path(), top) != (p.folder.empty() ? "." : p.folder)) {
        result.misnamed.push_back(made_as + " as " + relative_name(name, top) + " (taken at count " +
                                  std::to_string(p.count) + ", " + photo_name_for(p.count) + ")");
      }
    }
  }
  return result;
}

std::string some(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size() && i < 8; ++i) text += "\n  " + items[i];
  if (items.size() > 8) text += "\n  ... " + std::to_string(items.size() - 8) + " more";
  return text;
}

// What went before an audit.
enum class After {
  runs,       // runs at once that nobody disturbed: nothing lost, nothing left beside the photos
  kills,      // runs killed at random: nothing lost or altered (a photo may have two names, debris may be left)
  clean_run,  // then one run alone, to its end: exactly the photos, each once, named and timed
};

// A line for the report, and the checks.
void check(const Audit& a, const std::string& stage, std::size_t photos, After after) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::cout << "audit " << test->test_suite_name() << "." << test->name() << " " << stage << ": " << photos
            << " photos, " << a.files << " files, lost " << a.lost.size() << ", two names " << a.two_names.size()
            << ", unknown " << a.unknown.size() << ", claims " << a.claims.size() << ", empty " << a.empty.size()
            << ", locks " << a.locks.size() << ", misnamed " << a.misnamed.size() << ", untimed " << a.untimed.size()
            << std::endl;
  EXPECT_TRUE(a.lost.empty()) << stage << ": photos lost:" << some(a.lost);
  EXPECT_TRUE(a.unknown.empty()) << stage << ": files that are no photo made (altered, or debris):" << some(a.unknown);
  if (after == After::kills) return;
  EXPECT_TRUE(a.two_names.empty()) << stage << ": photos under two names:" << some(a.two_names);
  EXPECT_TRUE(a.claims.empty()) << stage << ": claims left:" << some(a.claims);
  EXPECT_TRUE(a.locks.empty()) << stage << ": locks left:" << some(a.locks);
  EXPECT_TRUE(a.empty.empty()) << stage << ": empty files left:" << some(a.empty);
  if (after == After::runs) return;
  EXPECT_TRUE(a.misnamed.empty()) << stage
                                  << ": photos without the name of their count or a little above:" << some(a.misnamed);
  EXPECT_TRUE(a.untimed.empty()) << stage << ": photos without their capture time:" << some(a.untimed);
  EXPECT_EQ(a.files, photos) << stage << ": the files are exactly the photos made";
}

// Batch mode in a terminal, Enter pressed, with the built-in runner.
ProgramRun batch_in(const fs::path& folder) {
  ProgramRun run;
  run.program = program();
  run.working_directory = folder;
  run.terminal = true;
  run.keys = {TestKey::enter};
  run.environment = {{"TZ", std::string(kChinaTime)}, {"COMSPEC", std::nullopt}};
  return run;
}

void expect_batch_done(const ProgramResult& result, const std::string& what) {
  EXPECT_EQ(result.end_signal, 0) << what;
  EXPECT_EQ(result.exit_status, 0) << what << "\n" << result.error;
}

// Runs at once, and what each ended with.
std::vector<ProgramResult> runs_at_once(const std::vector<ProgramRun>& runs) {
  std::vector<ProgramResult> results(runs.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    threads.emplace_back([&results, &runs, i] { results[i] = run_program(runs[i]); });
  }
  for (auto& thread : threads) thread.join();
  return results;
}

// Batch runs at once, each in one of `folders` in turn.
std::vector<ProgramResult> batch_runs_at_once(const std::vector<fs::path>& folders, int runs) {
  std::vector<ProgramRun> batch_runs;
  batch_runs.reserve(static_cast<std::size_t>(runs));
  for (int i = 0; i < runs; ++i) batch_runs.push_back(batch_in(folders[static_cast<std::size_t>(i) % folders.size()]));
  return runs_at_once(batch_runs);
}

constexpr int kPhotos = 300;
constexpr int kRunsAtOnce = 4;

// One mount of each kind (and number of clients) for all the tests of that
// kind in this process: made when a test first needs it, undone when the
// tests end. Each test works in a folder of its own on it.
class SharedMounts {
 public:
  void use_scratch(fs::path scratch) { scratch_ = std::move(scratch); }
  // Throws, for every test of it, why the mount could not be made.
  RealMount& of(const std::string& kind, int clients) {
    const std::string key = kind + "_" + std::to_string(clients);
    if (const auto failed = failures_.find(key); failed != failures_.end()) throw std::runtime_error(failed->second);
    std::unique_ptr<RealMount>& mount = mounts_[key];
    if (!mount) {
      try {
        mount = mount_real(kind, scratch_ / key, clients);
      } catch (const std::exception& failure) {
        mounts_.erase(key);
        failures_[key] = failure.what();
        throw;
      }
    }
    return *mount;
  }
  void unmount_all() { mounts_.clear(); }

 private:
  fs::path scratch_;
  std::map<std::string, std::unique_ptr<RealMount>> mounts_;
  std::map<std::string, std::string> failures_;
};

SharedMounts& shared_mounts() {
  static SharedMounts mounts;
  return mounts;
}

class UnmountWhenDone : public ::testing::Environment {
 public:
  void TearDown() override { shared_mounts().unmount_all(); }
};

class RealMountTest : public ::testing::TestWithParam<std::string> {
 protected:
  void mount(int clients = 1) {
    const std::string reason = why_it_cannot_mount(GetParam());
    if (!reason.empty()) GTEST_SKIP() << GetParam() << " cannot be mounted here: " << reason;
    try {
      mount_ = &shared_mounts().of(GetParam(), clients);
    } catch (const std::exception& failure) {
      FAIL() << "mounting " << GetParam() << ": " << failure.what();
    }
  }
  void SetUp() override { mount(); }
  void TearDown() override {
    if (HasFailure() && mount_ != nullptr) std::cout << "What the servers and helpers said:\n" << mount_->logs();
  }

  // This test's folder on the mount, as machine `client` sees it, and as the
  // server keeps it.
  fs::path folder(int client = 0) const { return mount_->work(client) / test_folder_; }
  fs::path server_folder() const { return mount_->server_side() / test_folder_; }
  fs::path tree(int client = 0) const { return folder(client) / tree_; }
  Audit audit_server_side(const std::vector<Photo>& photos, bool renamed) {
    return audit(server_folder() / tree_, photos, renamed);
  }
  // Runs at once go wrong by chance: each scenario runs in one round, or in
  // as many as SHOTNAME_MOUNTS_ROUNDS says, each on a tree of its own.
  template <typename Round>
  void in_rounds(const Round& round) {
    const char* chosen = std::getenv("SHOTNAME_MOUNTS_ROUNDS");
    const int rounds = chosen != nullptr ? std::max(1, std::atoi(chosen)) : 1;
    for (int i = 1; i <= rounds; ++i) {
      tree_ = "tree" + std::to_string(i);
      round("round " + std::to_string(i) + ", ");
    }
  }

  RealMount* mount_ = nullptr;
  std::string test_folder_ = std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
                             "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::string tree_ = "tree";
};

// The worked example: 2012-08-15 09:30:00 in China is 1344994200 seconds,
// the name AEJFGMKE.JPG; the next count's name is AEJFGMKF.JPG.
TEST_P(RealMountTest, SingleFileRunsGiveTheNameAndTimesAndMovePastATakenName) {
  JpegPhoto first;
  first.capture = "2012:08:15 09:30:00";
  JpegPhoto second = first;
  second.modified = "2013:01:01 12:00:00";
  write_file_bytes(folder() / "IMG_0001.JPG", make_jpeg(first));
  write_file_bytes(folder() / "IMG_0002.jpg", make_jpeg(second));

  for (const char* photo : {"IMG_0001.JPG", "IMG_0002.jpg"}) {
    ProgramRun run;
    run.program = program();
    run.arguments = {photo};
    run.working_directory = folder();
    run.environment = {{"TZ", std::string(kChinaTime)}};
    const ProgramResult result = run_program(run);
    EXPECT_EQ(result.output, "") << photo;
    EXPECT_EQ(result.error, "") << photo;
    EXPECT_EQ(result.exit_status, 0) << photo;
  }

  EXPECT_TRUE(fs::exists(folder() / "AEJFGMKE.JPG")) << "as the mount shows it";
  std::map<std::string, std::string> expected = {
      {"AEJFGMKE.JPG", sha256_hex(make_jpeg(first))}, {"AEJFGMKF.JPG", sha256_hex(make_jpeg(second))}};
  std::map<std::string, std::string> on_server;
  for (const auto& entry : fs::directory_iterator(server_folder())) {
    const std::string name = entry.path().filename().string();
    const FileTimes times = file_times(entry.path());
    EXPECT_EQ(times, (FileTimes{1344994200, 1344994200})) << name << ": access and modification time";
    on_server[name] = sha256_hex(read_file_bytes(entry.path()));
  }
  EXPECT_EQ(on_server, expected);
}

TEST_P(RealMountTest, BatchRunOverAFreshTree) {
  const auto photos = write_tree(tree(), kPhotos, false);
  expect_batch_done(run_program(batch_in(tree())), "the batch run");
  const Audit a = audit_server_side(photos, true);
  check(a, "after the run", photos.size(), After::clean_run);
  // Alone over a fresh tree, the photos of a second take the counts from
  // their capture count on, with no gap.
  const fs::path server = server_folder() / tree_;
  std::map<std::string, std::set<long long>> taken, expected;
  for (const auto& entry : fs::recursive_directory_iterator(server)) {
    if (const auto count = count_of(entry.path().filename().string())) {
      taken[relative_name(entry.path().parent_path(), server)].insert(*count);
    }
  }
  for (const Photo& p : photos) {
    for (int i = 0; i < p.group_size; ++i) expected[p.folder.empty() ? "." : p.folder].insert(p.count + i);
  }
  EXPECT_EQ(taken, expected);
}

TEST_P(RealMountTest, BatchRunOverAPartlyRenamedTree) {
  const auto photos = write_tree(tree(), kPhotos, true);
  expect_batch_done(run_program(batch_in(tree())), "the batch run");
  check(audit_server_side(photos, true), "after the run", photos.size(), After::clean_run);
}

class RunsAtOnce : public RealMountTest {
 protected:
  void runs_then_rerun(bool partly_renamed) {
    in_rounds([&](const std::string& round) {
      const auto photos = write_tree(tree(), kPhotos, partly_renamed);
      const auto results = batch_runs_at_once({tree()}, kRunsAtOnce);
      for (std::size_t i = 0; i < results.size(); ++i) expect_batch_done(results[i], "run " + std::to_string(i + 1));
      check(audit_server_side(photos, false), round + "after " + std::to_string(kRunsAtOnce) + " runs at once",
            photos.size(), After::runs);
      clean_rerun(photos, round);
    });
  }

  // Runs at once, each killed (SIGKILL to the batch process and the photo's
  // process) at a random moment of its own within five seconds (early or late
  // in a run, or after its end on the fastest mounts; the first run within
  // one second), then one clean run.
  void killed_runs_then_rerun(bool partly_renamed) {
    const char* chosen = std::getenv("SHOTNAME_MOUNTS_SEED");
    const unsigned seed =
        chosen != nullptr ? static_cast<unsigned>(std::strtoul(chosen, nullptr, 10)) : std::random_device{}();
    std::cout << "SHOTNAME_MOUNTS_SEED=" << seed << std::endl;
    std::mt19937 random(seed);
    in_rounds([&](const std::string& round) {
      const auto photos = write_tree(tree(), kPhotos, partly_renamed);
      std::vector<ProgramRun> runs;
      for (int i = 0; i < kRunsAtOnce; ++i) {
        runs.push_back(batch_in(tree()));
        const int latest = i == 0 ? 1000 : 5000;  // the first surely before its end
        runs.back().kill_after_keys = std::chrono::milliseconds(std::uniform_int_distribution<int>(5, latest)(random));
      }
      const auto results = runs_at_once(runs);
      const auto killed = std::count_if(
          results.begin(), results.end(), [](const ProgramResult& result) { return result.end_signal == SIGKILL; });
      std::cout << round << killed << " of " << kRunsAtOnce << " runs killed before their end" << std::endl;
      EXPECT_GT(killed, 0) << round << "no run was killed before its end";
      check(audit_server_side(photos, false), round + "after runs killed at random", photos.size(), After::kills);
      clean_rerun(photos, round);
    });
  }

  void clean_rerun(const std::vector<Photo>& photos, const std::string& round) {
    expect_batch_done(run_program(batch_in(tree())), round + "the rerun");
    check(audit_server_side(photos, true), round + "after a clean rerun", photos.size(), After::clean_run);
  }
};

TEST_P(RunsAtOnce, OverAFreshTree) { runs_then_rerun(false); }
TEST_P(RunsAtOnce, OverAPartlyRenamedTree) { runs_then_rerun(true); }
TEST_P(RunsAtOnce, KilledAtRandomOverAFreshTree) { killed_runs_then_rerun(false); }
TEST_P(RunsAtOnce, KilledAtRandomOverAPartlyRenamedTree) { killed_runs_then_rerun(true); }

std::string kind_name(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

INSTANTIATE_TEST_SUITE_P(Mounts, RealMountTest, ::testing::ValuesIn(mount_kinds()), kind_name);
INSTANTIATE_TEST_SUITE_P(Mounts, RunsAtOnce, ::testing::ValuesIn(mount_kinds()), kind_name);

// Two machines on one SMB share: two smbnetfs mounts of it, a batch run on
// each at once. These clients do not keep an exclusive create exclusive
// across machines; off unless SHOTNAME_TWO_MACHINES is set.
class TwoMachines : public RealMountTest {
 protected:
  void SetUp() override {
    if (!asked_for("SHOTNAME_TWO_MACHINES"))
      GTEST_SKIP() << "two machines on one SMB share: set SHOTNAME_TWO_MACHINES=1";
    mount(2);
  }
  void runs_on_both(bool partly_renamed) {
    in_rounds([&](const std::string& round) {
      const auto photos = write_tree(tree(0), kPhotos, partly_renamed);
      const auto results = batch_runs_at_once({tree(0), tree(1)}, 2);
      for (std::size_t i = 0; i < results.size(); ++i) {
        expect_batch_done(results[i], "the run on machine " + std::to_string(i + 1));
      }
      check(
          audit_server_side(photos, false), round + "after a run on each machine at once", photos.size(), After::runs);
      expect_batch_done(run_program(batch_in(tree(0))), round + "the rerun");
      check(audit_server_side(photos, true), round + "after a clean rerun", photos.size(), After::clean_run);
    });
  }
};

TEST_P(TwoMachines, OverAFreshTree) { runs_on_both(false); }
TEST_P(TwoMachines, OverAPartlyRenamedTree) { runs_on_both(true); }

INSTANTIATE_TEST_SUITE_P(OneSmbShare, TwoMachines, ::testing::Values("smbnetfs"), kind_name);

}  // namespace

int main(int argc, char** argv) {
  shared_mounts().use_scratch(run_in_private_namespaces());
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new UnmountWhenDone);
  return RUN_ALL_TESTS();
}
