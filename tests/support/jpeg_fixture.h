// Photos for tests: JPEG files with EXIF data laid out as cameras write it,
// and plain byte strings holding a date-time pair at a chosen place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct JpegPhoto {
  // DateTimeOriginal and DateTimeDigitized, stored back to back (19 chars + NUL each).
  std::string capture = "2012:08:15 09:30:00";
  // IFD0 DateTime: a single date-time, never 20 bytes before another one.
  std::string modified = "2012:08:15 09:30:00";
  bool big_endian = false;  // TIFF byte order "MM" instead of "II"
  bool exif = true;         // false: a JPEG with no APP1 at all
  bool maker_note = true;   // maker-note bytes full of colons (and lone date-times) before the pair
  bool thumbnail = true;    // IFD1 with a small embedded JPEG thumbnail
  // The file is padded to exactly this size with comment segments after the
  // APP1 segment (no colons in them). A size below what the photo needs
  // without padding (about 1.1 KB with EXIF, 141 bytes without) is refused with
  // std::invalid_argument; 0 means no padding.
  std::size_t size = 24000;
};

// Date-time texts are stored as their first 19 characters (NUL-padded) and a NUL.
std::string make_jpeg(const JpegPhoto& photo);

// `size` bytes without any colon, holding `first`, NUL, `second`, NUL
// starting at the 1-based position `position`; what would lie beyond `size`
// is dropped.
std::string bytes_with_date_pair(std::size_t size, std::size_t position, std::string_view first,
                                 std::string_view second);

// EXIF tags the fixture writes that tests look for.
inline constexpr std::uint16_t kTagDateTime = 0x0132;           // IFD0
inline constexpr std::uint16_t kTagDateTimeOriginal = 0x9003;   // EXIF sub-IFD
inline constexpr std::uint16_t kTagDateTimeDigitized = 0x9004;  // EXIF sub-IFD
inline constexpr std::uint16_t kTagMakerNote = 0x927C;          // EXIF sub-IFD

// Reads the JPEG's EXIF structure (APP1, TIFF header, IFD0 and the EXIF
// sub-IFD) and gives the 1-based file position of the value of `tag`, or 0
// when the file has no such tag. Values of 4 bytes or less, which live
// inside their directory entry, are found as well.
std::size_t exif_value_position(const std::string& jpeg, std::uint16_t tag);
