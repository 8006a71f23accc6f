/*
 * Tests for the JPEG test builder: make_jpeg must place the three date-time strings where its EXIF
 * directories point, in both byte orders, pad the file to the requested size, leave out what is
 * switched off and throw when asked for less than its natural size. bytes_with_date_pair must put
 * a NUL-ended pair of strings at a 1-based position in filler that contains no colon.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/jpeg_fixture.h"

namespace {

TEST(JpegFixture, WritesTheDateTimesWhereTheExifDirectoriesPointAndPadsToTheSize) {
  for (bool big_endian : {false, true}) {
    JpegPhoto photo;
    photo.capture = "2001:02:03 04:05:06";
    photo.modified = "2009:09:09 09:09:09";
    photo.big_endian = big_endian;
    const std::string jpeg = make_jpeg(photo);

    EXPECT_EQ(jpeg.size(), photo.size);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
    // Bytes 12 and 13 carry the byte-order mark, "II" for little-endian and "MM" for big-endian.
    EXPECT_EQ(jpeg.substr(12, 2), big_endian ? "MM" : "II");

    // Positions are 1-based, with 0 meaning the tag is absent, hence the -1 before each substr.
    const std::size_t original = exif_value_position(jpeg, kTagDateTimeOriginal);
    const std::size_t digitized = exif_value_position(jpeg, kTagDateTimeDigitized);
    const std::size_t modified = exif_value_position(jpeg, kTagDateTime);
    ASSERT_GT(original, 0u);
    EXPECT_EQ(jpeg.substr(original - 1, 20), std::string("2001:02:03 04:05:06") + '\0');
    // 20 bytes apart: a 19-character date and its NUL.
    EXPECT_EQ(digitized, original + 20) << "stored back to back";
    EXPECT_EQ(jpeg.substr(digitized - 1, 20), std::string("2001:02:03 04:05:06") + '\0');
    ASSERT_GT(modified, 0u);
    EXPECT_EQ(jpeg.substr(modified - 1, 20), std::string("2009:09:09 09:09:09") + '\0');
    EXPECT_GT(exif_value_position(jpeg, kTagMakerNote), 0u);
  }
}

TEST(JpegFixture, LeavesOutWhatIsSwitchedOff) {
  JpegPhoto photo;
  photo.maker_note = false;
  EXPECT_EQ(exif_value_position(make_jpeg(photo), kTagMakerNote), 0u);
  EXPECT_GT(exif_value_position(make_jpeg(photo), kTagDateTimeOriginal), 0u);

  photo.exif = false;
  const std::string plain = make_jpeg(photo);
  EXPECT_EQ(plain.size(), photo.size);
  EXPECT_EQ(exif_value_position(plain, kTagDateTimeOriginal), 0u);
  // Without EXIF no date is written, so the whole file has no colon.
  EXPECT_EQ(plain.find(':'), std::string::npos);
}

TEST(JpegFixture, PadsToAnySizeFromItsOwnUpAndRefusesLess) {
  JpegPhoto photo;
  photo.size = 0;
  // Size 0 gives the builder's natural size, the floor for padding.
  const std::size_t natural = make_jpeg(photo).size();
  for (std::size_t extra : {0u, 1u, 3u, 4u, 5u, 65537u, 65539u, 200000u}) {
    photo.size = natural + extra;
    const std::string jpeg = make_jpeg(photo);
    EXPECT_EQ(jpeg.size(), photo.size) << extra;
    EXPECT_GT(exif_value_position(jpeg, kTagDateTimeOriginal), 0u) << extra;
  }
  photo.size = natural - 1;
  // One byte below the natural size is refused with invalid_argument.
  EXPECT_THROW(make_jpeg(photo), std::invalid_argument);
}

TEST(BytesWithDatePair, PlacesThePairInColonFreeBytes) {
  const std::string bytes = bytes_with_date_pair(100, 5, "ab:c", "d:e");
  EXPECT_EQ(bytes.size(), 100u);
  // Position 5 is index 4: each string is followed by its NUL.
  EXPECT_EQ(bytes.substr(4, 9), std::string("ab:c\0d:e\0", 9));
  // The only colons are the pair's own two, so the filler has none.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), ':'), 2);
  // What does not fit is dropped.
  EXPECT_EQ(bytes_with_date_pair(10, 8, "abcd", "").substr(7), "abc");
}

}  // namespace
