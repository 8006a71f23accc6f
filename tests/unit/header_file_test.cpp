/*
 * Tests for the header reader: reserved device names, the loop that fills a fixed-size header
 * record by read requests, reading answer lines from standard input, prompting for a missing file
 * name, and opening, reading and closing real files. Fakes stand in for HeaderReader, ByteInput
 * and NamePrompt so the logic runs without the operating system. The on-disk tests call
 * open_header_file, read_header_record and close_header_file in that order, as open_read_close
 * does, and read results as 0 for success, kHeaderEndOfFile for a file shorter than kHeaderSize,
 * kHeaderDeviceName for a reserved name on Windows, and other nonzero values for other failures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "services/files/header_file_internal.h"
#include "support/jpeg_fixture.h"
#include "support/scratch_folder.h"

#ifndef _WIN32
#include <sys/stat.h>
#else
#include <windows.h>
#endif

namespace {

using Header = std::array<char, kHeaderSize>;

// --- Reserved device names ----------------------------------------------------

struct DeviceCase {
  // The name as given to the check, with any directory part.
  const char* name;
  // Whether the check must call the name a device.
  bool device;
};

class ReservedDeviceName : public ::testing::TestWithParam<DeviceCase> {};

// The cases show the rule: the part before the first dot, in any case, must match a device stem
// exactly; stems starting with E, L or U stay devices only with no or an empty extension, others
// with any single extension; a second dot, a leading dot, a trailing blank, a separator or a drive
// prefix makes it a file.
TEST_P(ReservedDeviceName, FollowsTheStemAndFirstLetterRule) {
  EXPECT_EQ(is_reserved_device_name(GetParam().name), GetParam().device) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReservedDeviceName,
    ::testing::Values(
        DeviceCase{"nul", true}, DeviceCase{"CON", true}, DeviceCase{"con.jpg", true}, DeviceCase{"COM1.JPG", true},
        DeviceCase{"Aux.txt", true}, DeviceCase{"prn.x", true}, DeviceCase{"com4", true}, DeviceCase{"lpt3", true},
        DeviceCase{"ERR", true}, DeviceCase{"line", true}, DeviceCase{"User", true},
        // A dot with nothing after it leaves the name a device.
        DeviceCase{"err.", true}, DeviceCase{"LPT1.", true},
        // E, L and U names with something after the dot are files.
        DeviceCase{"lpt1.jpg", false}, DeviceCase{"err.jpg", false}, DeviceCase{"LINE.x", false},
        DeviceCase{"user.x", false}, DeviceCase{"LPT4.JPG", false},
        // Other stems.
        DeviceCase{"COM5", false}, DeviceCase{"LPT0.jpg", false}, DeviceCase{"CONS", false}, DeviceCase{"CO", false},
        DeviceCase{"console.jpg", false}, DeviceCase{"con.x.jpg", false}, DeviceCase{".con", false},
        DeviceCase{"IMG_0001.JPG", false}, DeviceCase{"", false}, DeviceCase{"CON ", false},
        // A directory part (or drive) never is a device.
        DeviceCase{"photos\\con", false}, DeviceCase{"photos/nul.jpg", false}, DeviceCase{".\\CON", false},
        DeviceCase{"C:nul", false}));

// --- The request loop -----------------------------------------------------------

// A file of `content` served by read requests that return at most `most`
// bytes each; request number `failing` (1-based) reports status 5.
class FakeFile final : public HeaderReader {
 public:
  // The default limit of 2^30 lets each request deliver all it asks for.
  explicit FakeFile(std::string bytes, std::int32_t most_per_request = 1 << 30)
      : content(std::move(bytes)), most(most_per_request) {}

  // Records each asked count; the failing-th request returns status 5 and fills nothing; otherwise
  // it copies the smallest of the count, the limit and the bytes left, so at the end of content it
  // reports 0 bytes with status 0.
  std::int32_t read(char* into, std::int32_t count, std::int32_t* arrived) override {
    asked.push_back(count);
    // With failing at 0 this never matches, because asked already holds at least one entry here.
    if (static_cast<int>(asked.size()) == failing) return 5;
    const std::size_t n =
        std::min({static_cast<std::size_t>(count), static_cast<std::size_t>(most), content.size() - position});
    std::copy_n(content.data() + position, n, into);
    position += n;
    *arrived = static_cast<std::int32_t>(n);
    return 0;
  }

  std::string content;
  std::int32_t most;
  int failing = 0;
  std::size_t position = 0;
  std::vector<std::int32_t> asked;
};

// Supplies a request buffer of kHeaderRequestSize bytes, as the reading loop requires.
std::int32_t read_fake(FakeFile& file, Header& header) {
  std::array<char, kHeaderRequestSize> buffer{};
  return read_record_by_requests(header, buffer, file);
}

TEST(ReadRecordByRequests, AsksNineFullRequestsAndOneOf784AndNothingBeyond) {
  // Worked numbers: 10000 = 9 × 1024 + 784, and a larger file must not be asked for a single byte
  // more than that.
  for (std::size_t size : {10000u, 10001u, 50000u}) {
    FakeFile file{bytes_with_date_pair(size, 1, "", "")};
    Header header{};
    ASSERT_EQ(read_fake(file, header), 0) << size;
    EXPECT_EQ(file.asked, (std::vector<std::int32_t>{1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 784}));
    EXPECT_EQ(std::string(header.data(), kHeaderSize), file.content.substr(0, kHeaderSize));
  }
}

// Each request delivers at most 1000 bytes; after nine of them 9000 have arrived, 1000 are
// outstanding, and the tenth asks for just 1000 rather than 1024.
TEST(ReadRecordByRequests, AcceptsShortReadsAndAsksOnlyForWhatIsOutstanding) {
  FakeFile file{bytes_with_date_pair(10500, 1, "", ""), 1000};
  Header header{};
  ASSERT_EQ(read_fake(file, header), 0);
  EXPECT_EQ(std::string(header.data(), kHeaderSize), file.content.substr(0, kHeaderSize));
  EXPECT_EQ(file.asked.size(), 10u);
  EXPECT_EQ(file.asked.back(), 1000) << "9000 bytes had arrived";
}

TEST(ReadRecordByRequests, FailsWithMinusOneWhenTheFileEndsFirst) {
  // From an empty file to one byte short, a read of 0 bytes must end the loop with
  // kHeaderEndOfFile rather than ask forever.
  for (std::size_t size : {0u, 1u, 5000u, 9999u}) {
    FakeFile file{std::string(size, 'x')};
    Header header{};
    EXPECT_EQ(read_fake(file, header), kHeaderEndOfFile) << size;
  }
}

TEST(ReadRecordByRequests, PassesOnTheStatusOfAFailedRequest) {
  FakeFile file{std::string(20000, 'x')};
  // The third request fails: its status 5 is returned and no fourth request is made.
  file.failing = 3;
  Header header{};
  EXPECT_EQ(read_fake(file, header), 5);
  EXPECT_EQ(file.asked.size(), 3u) << "no retry after a failure";
}

// --- Reading answer lines -------------------------------------------------------

// Standard input that serves `bytes`; asked for a byte beyond them, it has
// ended, or fails the test when `beyond_is_a_fault`.
class ScriptedInput final : public ByteInput {
 public:
  explicit ScriptedInput(std::string bytes, bool beyond_is_a_fault = false)
      : bytes_(std::move(bytes)), beyond_is_a_fault_(beyond_is_a_fault) {}

  // Returns false at the end of the script, which the reader treats as the input having ended.
  bool read_byte(char* byte) override {
    if (next_ >= bytes_.size()) {
      if (beyond_is_a_fault_) ADD_FAILURE() << "read beyond the input";
      return false;
    }
    *byte = bytes_[next_++];
    return true;
  }

 private:
  std::string bytes_;
  bool beyond_is_a_fault_;
  std::size_t next_ = 0;
};

// Passes pending_line_feed from call to call, as a real caller must, so an LF following a CR at
// the end of the previous line is skipped rather than read as an empty line.
std::vector<std::string> lines_of(const std::string& input) {
  ScriptedInput bytes(input);
  bool pending_line_feed = false;
  std::vector<std::string> lines;
  while (const std::optional<std::string> line = read_input_line(bytes, pending_line_feed)) lines.push_back(*line);
  return lines;
}

TEST(ReadInputLine, EndsALineAtCrLfOrCrLf) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(lines_of("a.jpg\n"), Lines{"a.jpg"});
  EXPECT_EQ(lines_of("a.jpg\r\n"), Lines{"a.jpg"});
  EXPECT_EQ(lines_of("a.jpg\r"), Lines{"a.jpg"});
  EXPECT_EQ(lines_of("a\r\nb\rc\nd"), (Lines{"a", "b", "c", "d"})) << "a last line without its end counts";
  // Split as CR LF, CR LF, LF, CR, CR: five empty lines.
  EXPECT_EQ(lines_of("\r\n\r\n\n\r\r"), (Lines{"", "", "", "", ""}));
  EXPECT_EQ(lines_of("\n\r"), (Lines{"", ""})) << "LF CR is two line ends";
  EXPECT_EQ(lines_of(""), Lines{});
  // A NUL does not end a line; it stays inside the text.
  EXPECT_EQ(lines_of(std::string("a\0b\n", 4)), Lines{std::string("a\0b", 3)});
}

TEST(ReadInputLine, NeverWaitsForTheByteAfterACr) {
  // The input fails the test if asked for more than the line it serves.
  ScriptedInput input("photo.jpg\r", true);
  bool pending_line_feed = false;
  EXPECT_EQ(read_input_line(input, pending_line_feed), "photo.jpg");
  EXPECT_TRUE(pending_line_feed);
}

// --- The prompt for a missing name ----------------------------------------------

struct PromptRun {
  // The name returned, or nullopt when the input ended first.
  std::optional<std::string> name;
  // Every byte the prompt wrote, to compare with the expected prompts.
  std::string written;
};

// Answers the prompt with its answers in turn; after them standard input has ended.
class ScriptedPrompt final : public NamePrompt {
 public:
  explicit ScriptedPrompt(std::vector<std::string> answers) : answers_(std::move(answers)) {}

  void write(std::string_view bytes) override { written.append(bytes); }
  // After the last scripted answer, every further read reports the end of standard input.
  std::optional<std::string> read_line() override {
    if (lines_read_ == answers_.size()) return std::nullopt;
    return answers_[lines_read_++];
  }

  std::string written;

 private:
  std::vector<std::string> answers_;
  std::size_t lines_read_ = 0;
};

PromptRun prompt_with(std::vector<std::string> answers) {
  ScriptedPrompt prompt(std::move(answers));
  PromptRun run;
  run.name = ask_for_file_name(prompt);
  run.written = prompt.written;
  return run;
}

std::string prompts(int count) {
  std::string bytes;
  // One prompt per attempt: the message, CR LF, then the unit prompt without a line end.
  for (int i = 0; i < count; ++i) bytes += "File name missing or blank - please enter file name\r\nUNIT 1? ";
  return bytes;
}

TEST(AskForFileName, PromptsAgainWhileTheAnswerIsBlank) {
  // Two blank answers are rejected; the third is trimmed at both ends while its inner blank is
  // kept, after three prompts.
  const PromptRun run = prompt_with({"", "    ", "  photo 1.jpg  "});
  EXPECT_EQ(run.name, "photo 1.jpg");
  EXPECT_EQ(run.written, prompts(3));
}

TEST(AskForFileName, GivesUpWhenStandardInputEnds) {
  EXPECT_EQ(prompt_with({}).name, std::nullopt);
  // With no answers: one prompt, then nullopt; two blank answers then the end take three prompts.
  EXPECT_EQ(prompt_with({}).written, prompts(1));
  const PromptRun run = prompt_with({"", " "});
  EXPECT_EQ(run.name, std::nullopt);
  EXPECT_EQ(run.written, prompts(3));
}

TEST(AskForFileName, TrimsALongAnswerButNeverCutsIt) {
  const std::string long_name = std::string(300, 'a') + " b";
  // A 302-character answer comes back whole, only its outer blanks removed.
  EXPECT_EQ(prompt_with({"   " + long_name + "  "}).name, long_name);
}

// --- Opening and reading real files --------------------------------------------

struct Outcome {
  // 99 marks a step that never ran: read stays 99 when the open fails.
  std::int32_t open = 99;
  std::int32_t read = 99;
};

// Opens, reads (when the open succeeded) and closes, as the photo renamer does.
Outcome open_read_close(std::string_view path, Header* header = nullptr) {
  // Used when the caller does not want the bytes.
  Header scratch{};
  HeaderFileState file;
  Outcome outcome;
  outcome.open = open_header_file(file, path);
  // The read runs only after a successful open; the close runs either way.
  if (outcome.open == 0) outcome.read = read_header_record(file, header != nullptr ? *header : scratch);
  close_header_file(file);
  return outcome;
}

class HeaderFileOnDisk : public ::testing::Test {
 protected:
  // Writes a file of exactly `size` filler bytes and returns its path.
  std::string file(const std::string& name, std::size_t size) {
    const std::filesystem::path path = folder_ / name;
    write_file_bytes(path, bytes_with_date_pair(size, 1, "", ""));
    return path.string();
  }
  ScratchFolder folder_;
};

TEST_F(HeaderFileOnDisk, ReadsTheFirst10000BytesOfAFileOfAtLeastThatSize) {
  // Even a 3,000,000-byte file yields exactly its first kHeaderSize bytes.
  for (std::size_t size : {10000u, 10001u, 3000000u}) {
    const std::string path = file("photo.jpg", size);
    Header header{};
    const Outcome outcome = open_read_close(path, &header);
    EXPECT_EQ(outcome.open, 0) << size;
    EXPECT_EQ(outcome.read, 0) << size;
    EXPECT_EQ(std::string(header.data(), kHeaderSize), read_file_bytes(path).substr(0, kHeaderSize)) << size;
  }
}

TEST_F(HeaderFileOnDisk, AShorterFileOpensButFailsToReadWithMinusOne) {
  // Opening succeeds at any size, empty included; only the read notices a short file.
  for (std::size_t size : {9999u, 1u, 0u}) {
    const Outcome outcome = open_read_close(file("short.jpg", size));
    EXPECT_EQ(outcome.open, 0) << size;
    EXPECT_EQ(outcome.read, kHeaderEndOfFile) << size;
  }
}

TEST_F(HeaderFileOnDisk, FailsToOpenWhatIsNoReadableFile) {
  std::filesystem::create_directory(folder_ / "folder.jpg");
  file("real.jpg", 10000);
  const std::string base = folder_.path().string();
  // A directory, a missing file, a missing parent folder, the folder itself and a name with an
  // embedded NUL must each fail at open.
  for (const std::string& path : {base + "/folder.jpg", base + "/missing.jpg", base + "/missing/real.jpg", base,
                                  std::string("real.jpg\0", 9) + "x"}) {
    EXPECT_NE(open_read_close(path).open, 0) << path;
  }
  // Nothing stays open after a failed open, not even the file open before it.
  HeaderFileState file_state;
  ASSERT_EQ(open_header_file(file_state, base + "/real.jpg"), 0);
  // The failed second open also closes the file the first open left open, so the read fails and
  // the state shows nothing open.
  EXPECT_NE(open_header_file(file_state, base + "/missing.jpg"), 0);
  Header header{};
  EXPECT_NE(read_header_record(file_state, header), 0);
  EXPECT_FALSE(file_state.open);
}

TEST_F(HeaderFileOnDisk, UsesTheNameAsGivenLeadingBlanksIncluded) {
  const std::string path = file("photo.jpg", 12000);
  EXPECT_EQ(open_read_close(path).read, 0);
  // The name is not trimmed: leading blanks name a file that does not exist.
  EXPECT_NE(open_read_close("   " + path).open, 0);
}

TEST_F(HeaderFileOnDisk, ReadsAReadOnlyFileAndAFileOthersHaveOpenAndChangesNothing) {
  const std::string path = file("photo.jpg", 20000);
  // With owner write removed, the read still succeeds and leaves the listing, the modification
  // time and the permission bits as they were.
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  const auto before = snapshot_files(folder_.path());
  const auto written_before = std::filesystem::last_write_time(path);
  EXPECT_EQ(open_read_close(path).read, 0);
  EXPECT_EQ(snapshot_files(folder_.path()), before);
  EXPECT_EQ(std::filesystem::last_write_time(path), written_before);
  EXPECT_EQ(
      std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write, std::filesystem::perms::none);

  const std::string busy = file("busy.jpg", 10000);
  // Another stream holds busy.jpg open for appending during the read, which must still succeed.
  std::ofstream writer(busy, std::ios::binary | std::ios::app);
  ASSERT_TRUE(writer.is_open());
  EXPECT_EQ(open_read_close(busy).read, 0);
}

TEST_F(HeaderFileOnDisk, CloseIsHarmlessWhenNothingIsOpenAndASecondOpenReplacesTheFirst) {
  HeaderFileState file_state;
  // Closing with nothing open, even twice, does nothing.
  close_header_file(file_state);
  close_header_file(file_state);
  const std::string first = file("first.jpg", 10000);
  const std::string second = file("second.jpg", 10000);
  // The second file is rewritten with 'b' bytes so its header cannot be mistaken for the first's.
  write_file_bytes(second, std::string(10000, 'b'));
  ASSERT_EQ(open_header_file(file_state, first), 0);
  ASSERT_EQ(open_header_file(file_state, second), 0);
  Header header{};
  // The second open replaced the first, so the bytes read are the second file's.
  EXPECT_EQ(read_header_record(file_state, header), 0);
  close_header_file(file_state);
  EXPECT_EQ(std::string(header.data(), kHeaderSize), std::string(10000, 'b'));
  EXPECT_NE(read_header_record(file_state, header), 0) << "read after close";
}

#ifndef _WIN32

TEST_F(HeaderFileOnDisk, AcceptsOnlyRegularFilesAndNeverWaitsAtOpen) {
  const std::string fifo = (folder_ / "pipe.jpg").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Without a writer, a blocking open of the FIFO would never return.
  EXPECT_NE(open_read_close(fifo).open, 0);
  EXPECT_NE(open_read_close("/dev/null").open, 0);
  EXPECT_NE(open_read_close("/dev/zero").open, 0);
}

TEST_F(HeaderFileOnDisk, KnowsNoDeviceNamesOnThisSystem) {
  const std::filesystem::path previous = std::filesystem::current_path();
  // Bare names are resolved in the scratch folder, so the working folder is switched there and
  // restored at the end.
  std::filesystem::current_path(folder_.path());
  for (const char* name : {"nul", "CON", "con.jpg", "COM1.JPG"}) {
    file(name, 10000);
    EXPECT_EQ(open_read_close(name).read, 0) << name;
  }
  std::filesystem::current_path(previous);
}

#else

TEST_F(HeaderFileOnDisk, RefusesTheReservedDeviceNames) {
  for (const char* name : {"nul", "CON", "con.jpg", "COM1.JPG", "aux"}) {
    // On Windows each reserved name is refused at the open with kHeaderDeviceName, whatever the
    // case or extension.
    EXPECT_EQ(open_read_close(name).open, kHeaderDeviceName) << name;
  }
}

TEST_F(HeaderFileOnDisk, FailsOnASharingViolation) {
  const std::string path = file("locked.jpg", 10000);
  // Share mode 0 locks the file: the open must fail while this handle is held, and succeed once it
  // is closed.
  HANDLE exclusive =
      ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  EXPECT_NE(open_read_close(path).open, 0);
  ::CloseHandle(exclusive);
  EXPECT_EQ(open_read_close(path).read, 0);
}

#endif

}  // namespace
