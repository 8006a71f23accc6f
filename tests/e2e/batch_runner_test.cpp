// The built-in runner of batch mode on Linux: the same run whether the loop's
// program is this very program or another file, and one photo's end never
// touches the next.
#ifndef _WIN32

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "batch_transcript.h"
#include "shotname_test.h"

namespace fs = std::filesystem;

namespace {

// Times every file of a tree has before a run, so that untouched files compare
// equal; kOldStamp as `times_below` reports them.
constexpr FileTimes kOldTimes{1000000000, 1000000000};
constexpr FileTimes kOldStamp{0, 1000000000};

bool has_new_name(const fs::path& file) {
  const std::string name = file.filename().string();
  return name.size() == 12 && name.ends_with(".JPG") &&
         std::all_of(name.begin(), name.begin() + 8, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The times of every file below a folder; the access time only where the
// program set it (a renamed photo), as any read of a file may change it.
std::map<std::string, FileTimes> times_below(const fs::path& folder) {
  std::map<std::string, FileTimes> times;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    FileTimes stamp = file_times(entry.path());
    if (!has_new_name(entry.path())) stamp.access = 0;
    times[fs::relative(entry.path(), folder).generic_string()] = stamp;
  }
  return times;
}

// What standard output shows for one photo: the runner's echo of the command
// line, then what the photo's run wrote.
std::string photo_part(const std::string& own_path, const fs::path& photo, const std::string& written) {
  return "\r\n\"" + own_path + "\" \"" + photo.string() + "\"\r\n" + written;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

class BatchRunnerTest : public ShotnameTest {
 protected:
  // The photos lie below a folder of their own; the programs beside it.
  fs::path tree() const { return fs::canonical(folder.path()) / "photos"; }

  // Batch mode started from `own_path`: the loop body names that file.
  ProgramRun batch_as(const std::string& own_path) const {
    ProgramRun run = in_folder({});
    run.argument0 = own_path;
    run.working_directory = tree();
    run.terminal = true;
    run.keys = {TestKey::enter};
    run.environment.emplace_back("COMSPEC", std::nullopt);
    return run;
  }

  // A program file of the same content as the built one, under another name.
  std::string copy_of_program() const {
    const fs::path copy = folder / "bin copy" / "shotname";
    fs::create_directories(copy.parent_path());
    fs::copy_file(kShotname, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all);
    return copy.string();
  }

  // A tree with nested folders, blanks in names, two photos of the same
  // second, photos whose runs stop or fail, and a file that is no photo.
  void write_mixed_tree() const {
    fs::remove_all(tree());
    write_photo("photos/IMG_0001.JPG");
    write_photo("photos/IMG_0002.jpg", {.big_endian = true});  // the same second
    write_photo("photos/bad field.jpg", {.capture = "2O12:08:15 09:30:00"});
    write_photo("photos/2012 trip/day one/my photo.jpg", {.capture = "2012:08:15 09:30:01", .big_endian = true});
    write_photo("photos/2012 trip/IMG_0003.Jpg", {.capture = "2012:08:16 10:00:00"});
    write_photo("photos/2012 trip/no exif.jpg", {.exif = false});
    write_file_bytes(
        tree() / "2012 trip/a tiny.jpg", bytes_with_date_pair(5000, 10, "2012:08:15 09:30:00", "2012:08:15 09:30:00"));
    write_file_bytes(tree() / "notes.txt", "not a photo");
    for (const auto& entry : fs::recursive_directory_iterator(tree())) {
      if (entry.is_regular_file()) set_file_times(entry.path(), kOldTimes);
    }
  }

  struct Outcome {
    ProgramResult result;
    std::map<std::string, std::string> files;
    std::map<std::string, FileTimes> times;
  };

  Outcome run_tree(const ProgramRun& run) const {
    write_mixed_tree();
    Outcome outcome{run_program(run), {}, {}};
    outcome.times = times_below(tree());  // before reading the contents
    outcome.files = snapshot_files(tree());
    return outcome;
  }
};

// A runner that runs its own program in a forked child, without starting it
// again, must give exactly what a started program gives; naming a copy of
// the program forces the start.
TEST_F(BatchRunnerTest, OwnProgramAndACopyOfItGiveTheSameRun) {
  const std::string copy = copy_of_program();
  for (const bool output_on_terminal : {false, true}) {
    SCOPED_TRACE(output_on_terminal ? "output on the terminal" : "output to a pipe");
    ProgramRun own = batch_as(kShotname);
    ProgramRun other = batch_as(copy);
    for (ProgramRun* run : {&own, &other}) {
      run->output_on_terminal = output_on_terminal;
      // A terminal of another character set than the texts' own.
      run->environment.emplace_back("LANG", "C.UTF-8");
      run->environment.emplace_back("LC_ALL", std::nullopt);
    }

    const Outcome by_own = run_tree(own);
    Outcome by_copy = run_tree(other);

    // The echoed command lines name the program as the loop does.
    for (auto at = by_copy.result.output.find(copy); at != std::string::npos;
         at = by_copy.result.output.find(copy, at + 1)) {
      by_copy.result.output.replace(at, copy.size(), kShotname);
    }
    EXPECT_EQ(by_own.result.output, by_copy.result.output);
    EXPECT_EQ(by_own.result.error, by_copy.result.error);
    EXPECT_EQ(by_own.result.exit_status, by_copy.result.exit_status);
    EXPECT_EQ(by_own.files, by_copy.files);
    EXPECT_EQ(by_own.times, by_copy.times);

    // And that run is the right one.
    EXPECT_EQ(by_own.result.exit_status, 0);
    EXPECT_EQ(count_of(by_own.result.output, "\r\n\"" + std::string(kShotname) + "\" \""), 7u) << "one echo per photo";
    EXPECT_EQ(count_of(by_own.result.output, "JPG file too small."), 1u);
    EXPECT_EQ(count_of(by_own.result.output, "Exif data not found."), 1u);
    EXPECT_EQ(count_of(by_own.result.error, "run-time error F6101: READ(internal)\r\n"), 1u) << by_own.result.error;
    const std::map<std::string, FileTimes> expected_times{
        {photo_name_for(kCaptureInstant), {kCaptureInstant, kCaptureInstant}},
        {photo_name_for(kCaptureInstant + 1), {kCaptureInstant, kCaptureInstant}},
        {"bad field.jpg", kOldStamp},
        {"notes.txt", kOldStamp},
        {"2012 trip/day one/" + photo_name_for(kCaptureInstant + 1), {kCaptureInstant + 1, kCaptureInstant + 1}},
        {"2012 trip/" + photo_name_for(kCaptureInstant + 88200), {kCaptureInstant + 88200, kCaptureInstant + 88200}},
        {"2012 trip/no exif.jpg", kOldStamp},
        {"2012 trip/a tiny.jpg", kOldStamp}};
    EXPECT_EQ(by_own.times, expected_times);
  }
}

// What proves that the runner runs its own program without exec: with every
// exec refused once batch mode has started, the run through the program's own
// path is the same, while a copy of the program cannot even be started.
TEST_F(BatchRunnerTest, OwnProgramRunsWithoutAnyExec) {
  ProgramRun own = batch_as(kShotname);
  const Outcome started_freely = run_tree(own);
  own.exec_refused_after_start = true;
  const Outcome exec_refused = run_tree(own);
  ASSERT_NE(exec_refused.result.exit_status, 125) << "the system refuses to refuse exec";
  EXPECT_EQ(exec_refused.result.output, started_freely.result.output);
  EXPECT_EQ(exec_refused.result.error, started_freely.result.error);
  EXPECT_EQ(exec_refused.result.exit_status, 0);
  EXPECT_EQ(exec_refused.files, started_freely.files);
  EXPECT_EQ(exec_refused.times, started_freely.times);

  const std::string copy = copy_of_program();
  ProgramRun other = batch_as(copy);
  other.exec_refused_after_start = true;
  write_mixed_tree();
  const std::map<std::string, FileTimes> untouched = times_below(tree());
  const Outcome by_copy = run_tree(other);
  const std::string first_photo = (tree() / "IMG_0001.JPG").string();
  EXPECT_EQ(by_copy.result.output, kCommonPart + photo_part(copy, first_photo, "") + kDoneEnding);
  EXPECT_EQ(by_copy.result.error, "Cannot start \"" + copy + "\": " + std::strerror(EPERM) + "\r\n");
  EXPECT_EQ(by_copy.times, untouched);
  EXPECT_EQ(count_of(by_copy.result.output, "\r\n\""), 1u) << "stopped at the first photo";
}

// A loop body that stands in for the program: it kills itself for a photo
// whose name says so and hands every other photo to the program. Being
// another file than the program, it is always started by exec.
std::string write_killing_stand_in(const fs::path& file) {
  write_file_bytes(file, "#!/bin/sh\ncase \"$1\" in *killed*) kill -KILL $$ ;; esac\nexec '" + std::string(kShotname) +
                             "' \"$@\"\n");
  fs::permissions(file, fs::perms::owner_all);
  return file.string();
}

struct TreePhoto {
  std::string name;  // below the tree, in the order the runner visits them
  std::string bytes;
  std::string written;  // what its run writes on standard output
  long long new_count;  // the count it is named after, or 0: it keeps its name
};

TEST_F(BatchRunnerTest, PhotosAfterAStoppedFailedOrKilledRunAreStillRenamed) {
  auto taken = [](int second) { return make_jpeg({.capture = "2012:08:15 09:30:0" + std::to_string(second)}); };
  const std::vector<TreePhoto> photos{
      {"1 too small.jpg", bytes_with_date_pair(5000, 10, "2012:08:15 09:30:00", "2012:08:15 09:30:00"),
       "JPG file too small.\r\n", 0},
      {"2 after.jpg", taken(2), "", kCaptureInstant + 2},
      {"3 bad field.jpg", make_jpeg({.capture = "2O12:08:15 09:30:03"}), "", 0},
      {"4 after.jpg", taken(4), "", kCaptureInstant + 4},
      {"5 killed.jpg", taken(5), "", 0},
      {"6 after.jpg", taken(6), "", kCaptureInstant + 6},
      {"7 no exif.jpg", make_jpeg({.exif = false}), "Exif data not found.\r\n", 0},
      {"later/8 after.jpg", taken(8), "", kCaptureInstant + 8},
  };
  const std::string stand_in = write_killing_stand_in(folder / "bin" / "shotname stand-in");
  std::string expected_output = kCommonPart;
  std::map<std::string, FileTimes> expected_times;
  for (const TreePhoto& photo : photos) {
    write_file_bytes(tree() / photo.name, photo.bytes);
    set_file_times(tree() / photo.name, kOldTimes);
    expected_output += photo_part(stand_in, tree() / photo.name, photo.written);
    const fs::path renamed = fs::path(photo.name).parent_path() / photo_name_for(photo.new_count);
    if (photo.new_count == 0) {
      expected_times[photo.name] = kOldStamp;
    } else {
      expected_times[renamed.generic_string()] = {photo.new_count, photo.new_count};
    }
  }
  expected_output += kDoneEnding;

  const ProgramResult result = run_program(batch_as(stand_in));

  EXPECT_EQ(result.output, expected_output);
  const std::string report = "\r\nrun-time error F6101: READ(internal)\r\n- ";
  EXPECT_EQ(result.error.substr(0, report.size()), report);
  EXPECT_EQ(count_of(result.error, "\r\n"), 3u) << "one report: " << result.error;
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(times_below(tree()), expected_times);
}

// Batch mode started in a folder whose absolute path passes 255 bytes (here
// 90 Chinese characters in UTF-8 below the scratch folder): the loop walks
// it as any other, and only then reports done.
TEST_F(BatchRunnerTest, FolderWhosePathPasses255BytesIsWalked) {
  std::string name;
  for (int i = 0; i < 45; ++i) name += "\xE7\x85\xA7";  // 照
  const std::string deep = name + "/" + name;           // 2 x 135 bytes
  write_photo("photos/" + deep + "/IMG_0001.JPG");
  const fs::path start = tree() / deep;
  const auto before = snapshot_files(start);
  ASSERT_GT(start.string().size(), 255u);
  ProgramRun run = batch_as(kShotname);
  run.working_directory = start;

  const ProgramResult result = run_program(run);

  EXPECT_EQ(result.output, kCommonPart + photo_part(kShotname, start / "IMG_0001.JPG", "") + kDoneEnding);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(snapshot_files(start),
            (std::map<std::string, std::string>{{photo_name_for(kCaptureInstant), before.at("IMG_0001.JPG")}}));
}

// A symbolic link named like a photo that leads to a folder is no photo: the
// loop's set holds files only, as the command interpreter's does, to which
// such a link is a folder.
TEST_F(BatchRunnerTest, LinkNamedLikeAPhotoThatLeadsToAFolderIsNoPhoto) {
  write_photo("photos/IMG_0001.JPG");
  fs::create_directories(folder / "empty folder");
  fs::create_directory_symlink(folder / "empty folder", tree() / "ALBUM.JPG");
  const auto before = snapshot_files(tree());

  const ProgramResult result = run_program(batch_as(kShotname));

  EXPECT_EQ(result.output, kCommonPart + photo_part(kShotname, tree() / "IMG_0001.JPG", "") + kDoneEnding);
  EXPECT_EQ(result.error, "");
  EXPECT_TRUE(fs::is_symlink(tree() / "ALBUM.JPG"));
  EXPECT_EQ(fs::read_symlink(tree() / "ALBUM.JPG"), folder / "empty folder");
  EXPECT_EQ(snapshot_files(tree()),
            (std::map<std::string, std::string>{{photo_name_for(kCaptureInstant), before.at("IMG_0001.JPG")}}));
}

// The loop names the program as the command line gave it, not made absolute:
// a path relative to the current directory, or a bare name that the runner
// finds along PATH, where an empty element is the current directory.
TEST_F(BatchRunnerTest, ProgramNamedRelativeToTheStartFolderRunsForEachPhoto) {
  const struct {
    const char* own_path;
    std::optional<std::string> path;  // PATH, where the case sets it
  } cases[] = {{"./shotname", std::nullopt}, {"shotname", ":/usr/bin"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.own_path);
    fs::remove_all(tree());
    write_photo("photos/IMG_0001.JPG");
    const auto before = snapshot_files(tree());
    // Dropped into the photo folder, and started there.
    fs::copy_file(kShotname, tree() / "shotname");
    fs::permissions(tree() / "shotname", fs::perms::owner_all);
    ProgramRun run = batch_as(c.own_path);
    run.program = (tree() / "shotname").string();
    if (c.path) run.environment.emplace_back("PATH", *c.path);

    const ProgramResult result = run_program(run);

    EXPECT_EQ(result.output, kCommonPart + photo_part(c.own_path, tree() / "IMG_0001.JPG", "") + kDoneEnding);
    EXPECT_EQ(result.error, "");
    EXPECT_FALSE(fs::exists(tree() / "IMG_0001.JPG"));
    ASSERT_TRUE(fs::exists(tree() / photo_name_for(kCaptureInstant)));
    EXPECT_EQ(snapshot_files(tree()).at(photo_name_for(kCaptureInstant)), before.at("IMG_0001.JPG"));
  }
}

// A COMSPEC that names no program that can be started (nothing there, a path
// through a file, a name too long, a loop of links, a start the system
// refuses) leaves the loop to the built-in runner: the photos are renamed.
TEST_F(BatchRunnerTest, ComspecThatCannotBeStartedLeavesTheLoopToTheRunner) {
  write_file_bytes(folder / "a file", "not a folder");
  fs::create_directories(folder / "links");
  fs::create_symlink("loop", folder / "links/loop");
  const struct {
    const char* title;
    std::string comspec;
    bool exec_refused;
  } cases[] = {
      {"nothing there", (folder / "no such interpreter").string(), false},
      {"a path through a file", (folder / "a file/cmd").string(), false},
      {"a name too long", (folder / std::string(300, 'c')).string(), false},
      {"a loop of links", (folder / "links/loop").string(), false},
      {"a start the system refuses", "/bin/sh", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(tree());
    write_photo("photos/IMG_0001.JPG");
    const auto before = snapshot_files(tree());
    ProgramRun run = batch_as(kShotname);
    run.environment.back().second = c.comspec;
    run.exec_refused_after_start = c.exec_refused;
    run.keys.push_back(TestKey::letter_x);  // a failed run would take it and end

    const ProgramResult result = run_program(run);

    ASSERT_NE(result.exit_status, 125) << "the system refuses to refuse exec";
    EXPECT_EQ(result.output, kCommonPart + photo_part(kShotname, tree() / "IMG_0001.JPG", "") + kDoneEnding);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(snapshot_files(tree()),
              (std::map<std::string, std::string>{{photo_name_for(kCaptureInstant), before.at("IMG_0001.JPG")}}));
  }
}

}  // namespace

#endif  // _WIN32
