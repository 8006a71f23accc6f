/*
 * Checks how a capture time is found and read from a photo's header. locate_capture_time scans a
 * NUL-padded header buffer for two date-time texts whose colons sit where "YYYY:MM:DD hh:mm:ss"
 * has them, the second starting exactly 20 bytes after the first. It returns the 1-based start of
 * the first text, or kScanLimit + 1 when no pair is in reach. read_capture_time opens a file
 * through Services and converts the six fields of the text found. Test bytes come from
 * bytes_with_date_pair and put; camera-style JPEGs come from make_jpeg.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "renamer/program.h"
#include "renamer/services.h"
#include "support/jpeg_fixture.h"
#include "support/scratch_folder.h"

namespace {

// Two different date-times, so a test can tell which text was taken; each is 19 bytes with colons
// at offsets 4, 7, 13 and 16.
constexpr std::string_view kCapture = "2012:08:15 09:30:07";
constexpr std::string_view kOther = "2019:01:02 03:04:05";

// Copies at most kHeaderSize bytes into a NUL-filled buffer: longer input is cut off, shorter
// input is padded with zeros.
HeaderBuffer header_from(const std::string& bytes) {
  HeaderBuffer buffer;
  buffer.fill('\0');
  std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), kHeaderSize), buffer.begin());
  return buffer;
}

// Overwrites text in place at a 1-based position, the same numbering locate_capture_time returns;
// the length stays the same while the text fits.
void put(std::string& bytes, std::size_t position, std::string_view text) {
  bytes.replace(position - 1, text.size(), text);
}

// --- locate_capture_time on plain bytes ------------------------------------

class LocatePairAt : public ::testing::TestWithParam<std::size_t> {};

// Each parameter is a 1-based start, and the result must be that same number.
TEST_P(LocatePairAt, FindsThePairWhereverItStartsUpToTheScanLimit) {
  const std::size_t position = GetParam();
  const HeaderBuffer header_bytes = header_from(bytes_with_date_pair(kHeaderSize, position, kCapture, kCapture));
  EXPECT_EQ(locate_capture_time(header_bytes), position);
}

// 1 is the first byte, and 9960 the last start still found, as the next test shows.
INSTANTIATE_TEST_SUITE_P(Positions, LocatePairAt, ::testing::Values(1, 2, 21, 4711, 9959, 9960));

TEST(LocateCaptureTime, APairBeyondTheScanLimitIsNotFound) {
  // Starting at 9961 the pair still fits the header (its last byte is the
  // 10000th), but it is out of reach.
  for (std::size_t position : {9961u, 9962u, 9980u}) {
    const HeaderBuffer header_bytes = header_from(bytes_with_date_pair(kHeaderSize, position, kCapture, kCapture));
    EXPECT_EQ(locate_capture_time(header_bytes), kScanLimit + 1) << position;
  }
}

// Breaking any one of the eight colons, in either text, leaves no pair anywhere in the buffer.
TEST(LocateCaptureTime, NeedsAllEightColons) {
  // The colons of both texts, counted from the first text's first byte (0-based).
  for (std::size_t colon : {4u, 7u, 13u, 16u, 24u, 27u, 33u, 36u}) {
    std::string bytes = bytes_with_date_pair(kHeaderSize, 100, kCapture, kOther);
    // The pair starts at position 100, which is index 99; the assertion makes sure each offset
    // hits a colon before it becomes '-'.
    ASSERT_EQ(bytes[99 + colon], ':');
    bytes[99 + colon] = '-';
    EXPECT_EQ(locate_capture_time(header_from(bytes)), kScanLimit + 1) << "colon at +" << colon;
  }
}

// The base buffer, built with empty texts, holds no pair. One date-time alone is not found, and
// neither is a second text 19, 21 or 40 bytes after the first instead of 20.
TEST(LocateCaptureTime, NeedsTheSecondTextExactly20BytesAfterTheFirst) {
  std::string lone = bytes_with_date_pair(kHeaderSize, 1, "", "");
  put(lone, 500, kCapture);
  EXPECT_EQ(locate_capture_time(header_from(lone)), kScanLimit + 1) << "a single date-time";

  for (std::size_t gap : {19u, 21u, 40u}) {
    std::string bytes = bytes_with_date_pair(kHeaderSize, 1, "", "");
    put(bytes, 500, kCapture);
    put(bytes, 500 + gap, kOther);
    EXPECT_EQ(locate_capture_time(header_from(bytes)), kScanLimit + 1) << "second text " << gap << " bytes later";
  }
}

TEST(LocateCaptureTime, TheLowerOfTwoPairsWins) {
  std::string bytes = bytes_with_date_pair(kHeaderSize, 3000, kOther, kOther);
  // kCapture, a NUL and kCapture make 39 bytes, with the second text 20 bytes after the first; the
  // pair at 3000 comes later.
  put(bytes, 700, std::string(kCapture) + '\0' + std::string(kCapture));
  EXPECT_EQ(locate_capture_time(header_from(bytes)), 700);
}

TEST(LocateCaptureTime, TestsOnlyTheColons) {
  // Letters, blanks and no NUL between the texts: the colons alone decide.
  std::string bytes = bytes_with_date_pair(kHeaderSize, 1, "", "");
  // Colons at 250 + 4, 7, 13 and 16; the other bytes are letters and a '-'.
  put(bytes, 250, "ABCD:EF:GH-IJ:KL:MN");
  // Byte 269 sits between the two texts and is '!' here instead of a NUL.
  put(bytes, 269, "!");
  // The second text starts at 270 = 250 + 20 and has only its colons in place.
  put(bytes, 270, "    :  :     :  :  ");
  EXPECT_EQ(locate_capture_time(header_from(bytes)), 250);

  // A buffer of nothing but colons matches at once, at position 1.
  EXPECT_EQ(locate_capture_time(header_from(std::string(kHeaderSize, ':'))), 1);
}

// --- locate_capture_time on photos as cameras write them --------------------

struct PhotoCase {
  // Layout switches for make_jpeg: byte order, and whether a maker note and a thumbnail are
  // written.
  const char* label;
  bool big_endian;
  bool maker_note;
  bool thumbnail;
};

class LocateInCameraPhoto : public ::testing::TestWithParam<PhotoCase> {};

// The located start must be the 1-based spot where make_jpeg stored the DateTimeOriginal value,
// must hold kCapture there, and must differ from the DateTime value, which holds kOther. When a
// maker note is written, it lies before that spot, so the scan went past it without a match.
TEST_P(LocateInCameraPhoto, FindsDateTimeOriginalNotTheModifiedTimeNorTheMakerNote) {
  JpegPhoto photo;
  photo.capture = std::string(kCapture);
  photo.modified = std::string(kOther);
  photo.big_endian = GetParam().big_endian;
  photo.maker_note = GetParam().maker_note;
  photo.thumbnail = GetParam().thumbnail;
  const std::string jpeg = make_jpeg(photo);

  const std::size_t original = exif_value_position(jpeg, kTagDateTimeOriginal);
  ASSERT_GT(original, 0u);
  EXPECT_EQ(locate_capture_time(header_from(jpeg)), original);
  EXPECT_EQ(jpeg.substr(original - 1, kCapture.size()), kCapture);
  EXPECT_NE(exif_value_position(jpeg, kTagDateTime), original);
  if (photo.maker_note) {
    EXPECT_LT(exif_value_position(jpeg, kTagMakerNote), original) << "the maker note should be passed over";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LocateInCameraPhoto,
    ::testing::Values(PhotoCase{"Intel", false, true, true}, PhotoCase{"Motorola", true, true, true},
                      PhotoCase{"IntelPlain", false, false, false}, PhotoCase{"MotorolaNoNote", true, false, true}),
    [](const auto& test) { return std::string(test.param.label); });

// Without an EXIF block the file holds no pair, so the not-found value comes back.
TEST(LocateCaptureTime, APhotoWithoutExifHasNoPair) {
  JpegPhoto photo;
  photo.exif = false;
  EXPECT_EQ(locate_capture_time(header_from(make_jpeg(photo))), kScanLimit + 1);
}

// --- read_capture_time on files ----------------------------------------------

CaptureTime read_from(const std::filesystem::path& file) {
  Services services(ArgumentsState{{"shotname"}}, open_console_devices());
  return read_capture_time(services, file.string());
}

// Compares the six fields as one array, so a failure shows them side by side.
void expect_time(const CaptureTime& time, std::array<int, 6> expected) {
  EXPECT_EQ((std::array<int, 6>{time.year, time.month, time.day, time.hour, time.minute, time.second}), expected);
}

// The pair starts at 9960, the last start still found, and the fields come from the first text,
// not the second.
TEST(ReadCaptureTime, ConvertsTheSixFieldsOfTheFirstText) {
  ScratchFolder folder;
  write_file_bytes(folder / "a.jpg", bytes_with_date_pair(kHeaderSize, 9960, kCapture, kOther));
  expect_time(read_from(folder / "a.jpg"), {2012, 8, 15, 9, 30, 7});
}

// The same file name is rewritten for each byte order.
TEST(ReadCaptureTime, ReadsACameraPhotoOfEitherByteOrder) {
  ScratchFolder folder;
  for (bool big_endian : {false, true}) {
    JpegPhoto photo;
    photo.capture = "2014:12:24 18:05:42";
    photo.modified = "2020:01:01 12:00:00";
    photo.big_endian = big_endian;
    write_file_bytes(folder / "photo.jpg", make_jpeg(photo));
    expect_time(read_from(folder / "photo.jpg"), {2014, 12, 24, 18, 5, 42});
  }
}

// Fields are not range-checked: zeros and all-blank fields come back as 0; month 13, day 0, hour
// 25 and minute 61 pass through; a 'T' in place of the blank and " 9" for the seconds still read
// as shown.
TEST(ReadCaptureTime, PassesOddValuesOnUnchecked) {
  ScratchFolder folder;
  write_file_bytes(folder / "zeros.jpg", bytes_with_date_pair(kHeaderSize, 40, "0000:00:00 00:00:00", kOther));
  expect_time(read_from(folder / "zeros.jpg"), {0, 0, 0, 0, 0, 0});
  write_file_bytes(folder / "blank.jpg", bytes_with_date_pair(kHeaderSize, 40, "    :  :     :  :  ", kOther));
  expect_time(read_from(folder / "blank.jpg"), {0, 0, 0, 0, 0, 0});
  write_file_bytes(folder / "odd.jpg", bytes_with_date_pair(kHeaderSize, 40, "2012:13:00T25:61: 9", kOther));
  expect_time(read_from(folder / "odd.jpg"), {2012, 13, 0, 25, 61, 9});
}

TEST(ReadCaptureTime, ClosesThePhotoAfterReading) {
  ScratchFolder folder;
  // The file runs five bytes past kHeaderSize, with its pair at the very start.
  write_file_bytes(folder / "a.jpg", bytes_with_date_pair(kHeaderSize + 5, 1, kCapture, kCapture));
  read_from(folder / "a.jpg");
  // A photo still open could not be removed on Windows.
  std::filesystem::remove(folder / "a.jpg");
  EXPECT_FALSE(std::filesystem::exists(folder / "a.jpg"));
}

}  // namespace
