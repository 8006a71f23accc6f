/*
 * Builds JPEG files in memory for tests and finds where a given EXIF tag's value sits in them.
 * make_jpeg writes SOI, an optional APP1 "Exif" segment, optional comment padding to reach a
 * requested size, and then a tiny grey baseline image. tiff() lays the APP1 body out as IFD0, the
 * EXIF directory, and optionally IFD1 with a thumbnail. It first sums each Ifd's size() to fix
 * every offset, then patches the pointer entries, and only then writes. ByteOrder serves both the
 * writer and the reader exif_value_position, whose positions are 1-based, with 0 for not found.
 */
#include "support/jpeg_fixture.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

// TIFF field types.
constexpr std::uint16_t kAscii = 2;
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;
constexpr std::uint16_t kRational = 5;
constexpr std::uint16_t kUndefined = 7;

constexpr std::uint16_t kTagExifIfd = 0x8769;
constexpr std::uint16_t kTagThumbnailOffset = 0x0201;
constexpr std::uint16_t kTagThumbnailLength = 0x0202;

// 0xFFFF is the largest length field, and that field counts its own 2 bytes.
constexpr std::size_t kSegmentPayloadLimit = 65533;

// Keeps only the low 16 bits, so 0x12345 gives "\x23\x45"; u32 relies on this masking when it
// passes v unshifted.
std::string be16(std::uint32_t v) { return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }

struct ByteOrder {
  // True writes Motorola order ("MM" in the header), false writes Intel order ("II").
  bool big = false;

  std::string u16(std::uint32_t v) const {
    std::string bytes = be16(v);
    if (!big) std::swap(bytes[0], bytes[1]);
    return bytes;
  }
  // The two halves are swapped for little-endian, so 0x01020304 becomes 04 03 02 01.
  std::string u32(std::uint32_t v) const { return big ? u16(v >> 16) + u16(v) : u16(v) + u16(v >> 16); }
  std::string rational(std::uint32_t numerator, std::uint32_t denominator) const {
    return u32(numerator) + u32(denominator);
  }
  std::uint32_t read16(const std::string& s, std::size_t at) const {
    // s.at() makes a read past the end throw std::out_of_range instead of reading garbage.
    const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s.at(at + i))); };
    return big ? (b(0) << 8) | b(1) : (b(1) << 8) | b(0);
  }
  std::uint32_t read32(const std::string& s, std::size_t at) const {
    return big ? (read16(s, at) << 16) | read16(s, at + 2) : (read16(s, at + 2) << 16) | read16(s, at);
  }
};

// One directory entry; `value` already in the file's byte order. Values of
// more than 4 bytes go to the directory's value area, the others inline.
struct Entry {
  std::uint16_t tag = 0;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::string value;
};

Entry ascii(std::uint16_t tag, std::string_view text) {
  std::string value(text);
  value.push_back('\0');
  // The count includes the NUL, so "Canon" has count 6 and, being over 4 bytes, goes to the value
  // area.
  return {tag, kAscii, static_cast<std::uint32_t>(value.size()), value};
}

// A date-time value: 19 characters and a NUL.
std::string date_time_value(std::string_view text) {
  // Longer text is cut at 19 characters and shorter text is NUL-padded, so the value is always
  // exactly 20 bytes.
  std::string value(text.substr(0, 19));
  value.resize(20, '\0');
  return value;
}

struct Ifd {
  std::vector<Entry> entries;
  // The tags whose values lead the value area, in this order; the rest follow by tag.
  std::vector<std::uint16_t> value_order;

  // Only values over 4 bytes are returned. Tags listed in value_order come first in that order,
  // and the rest follow in the order of entries, not sorted by tag.
  std::vector<const Entry*> values_in_order() const {
    std::vector<const Entry*> ordered;
    for (std::uint16_t tag : value_order) {
      for (const Entry& e : entries)
        if (e.tag == tag && e.value.size() > 4) ordered.push_back(&e);
    }
    for (const Entry& e : entries) {
      const bool placed = std::ranges::find(value_order, e.tag) != value_order.end();
      if (!placed && e.value.size() > 4) ordered.push_back(&e);
    }
    return ordered;
  }

  std::size_t size() const {
    std::size_t total = 2 + 12 * entries.size() + 4;
    // Each out-of-line value is rounded up to an even length, as write() pads it, so a 7-byte
    // value takes 8.
    for (const Entry* e : values_in_order()) total += (e->value.size() + 1) & ~std::size_t{1};
    return total;
  }

  // The directory at TIFF offset `offset`, followed by its value area.
  std::string write(const ByteOrder& order, std::uint32_t offset, std::uint32_t next) const {
    std::vector<Entry> sorted = entries;
    // Directory entries must be sorted by tag, but the value area keeps values_in_order(), so the
    // two orders can differ.
    std::ranges::sort(sorted, {}, &Entry::tag);
    std::string area;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> value_offsets;
    // Must equal the directory part of size(); otherwise the offsets written here and those tiff()
    // computed would disagree.
    const std::uint32_t area_start = offset + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    for (const Entry* e : values_in_order()) {
      value_offsets.emplace_back(e->tag, area_start + static_cast<std::uint32_t>(area.size()));
      area += e->value;
      if (area.size() % 2 != 0) area.push_back('\0');
    }
    std::string out = order.u16(static_cast<std::uint32_t>(sorted.size()));
    for (const Entry& e : sorted) {
      out += order.u16(e.tag) + order.u16(e.type) + order.u32(e.count);
      if (e.value.size() > 4) {
        const auto found = std::ranges::find(value_offsets, e.tag, &std::pair<std::uint16_t, std::uint32_t>::first);
        out += order.u32(found->second);
      } else {
        // Short values sit left-justified in the 4-byte field, so a little-endian SHORT 1 is
        // written as 01 00 00 00.
        std::string inline_value = e.value;
        inline_value.resize(4, '\0');
        out += inline_value;
      }
    }
    out += order.u32(next);
    return out + area;
  }
};

std::string segment(unsigned char marker, const std::string& payload) {
  if (payload.size() > kSegmentPayloadLimit) throw std::invalid_argument("JPEG segment too long");
  // The length covers itself, so a 65-byte payload is stored with length 67.
  return std::string{'\xFF', static_cast<char>(marker)} + be16(static_cast<std::uint32_t>(payload.size() + 2)) +
         payload;
}

// The image after the metadata: an 8x8 grey baseline picture, from the
// quantisation table to EOI. One Huffman code of length 1 for DC category 0
// and one for the end of block make the whole scan two bits.
std::string image_body() {
  // Table 0 with 8-bit precision; all 64 quantisers are 1.
  std::string body = segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
  // 8-bit samples, height 8, width 8, one component with id 1, sampling 1x1 and quantisation table
  // 0.
  body += segment(0xC0, std::string("\x08\x00\x08\x00\x08\x01\x01\x11\x00", 9));
  std::string one_code_table(16, '\0');
  one_code_table[0] = 1;
  body += segment(0xC4, std::string(1, '\x00') + one_code_table + std::string(1, '\0'));
  // The same one-code table as AC table 0, where symbol 0 is the end of block.
  body += segment(0xC4, std::string(1, '\x10') + one_code_table + std::string(1, '\0'));
  body += segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
  // Scan byte 0x3F reads 0 for DC category 0, then 0 for end of block, with the six 1s as padding;
  // FF D9 is EOI.
  body += "\x3F\xFF\xD9";
  return body;
}

// The thumbnail is a whole JPEG without metadata.
std::string thumbnail_jpeg() { return "\xFF\xD8" + image_body(); }

// A maker note as Canon writes it: a directory of its own whose offsets
// count from the TIFF header. Its texts are full of colons and hold lone
// date-times, but never two date-times 20 bytes apart.
Ifd maker_note(const ByteOrder& order) {
  // 21 bytes apart; then 20 apart, but the second without colons.
  std::string dates = date_time_value("2011:01:01 00:00:00") + "#" + date_time_value("2011:01:02 00:00:00");
  // dates totals 92 bytes: 20+1+20, then 11+20+20.
  dates += "Shots:0042;" + date_time_value("2011:01:03 00:00:00") + date_time_value("2011-01-03 00-00-00");
  Ifd note;
  note.entries = {
      ascii(0x0006, "Canon EOS 600D"),
      ascii(0x0007, "Firmware Version 1.0.2"),
      ascii(0x0009, "Owner:A:B:C"),
      {0x000C, kLong, 1, order.u32(123456789)},
      ascii(0x0095, "EF-S18-55mm f/3.5-5.6 IS II"),
      {0x00F0, kUndefined, static_cast<std::uint32_t>(dates.size()), dates},
      ascii(0x00F1, "Clock:12:34:56;Mode::Auto;Serial:0123:4567:89"),
  };
  return note;
}

std::string tiff(const JpegPhoto& photo) {
  const ByteOrder order{photo.big_endian};
  const std::string thumbnail = thumbnail_jpeg();

  Ifd ifd0;
  ifd0.entries = {
      ascii(0x010F, "Canon"),
      ascii(0x0110, "Canon EOS 600D"),
      {0x0112, kShort, 1, order.u16(1)},
      {0x011A, kRational, 1, order.rational(72, 1)},
      {0x011B, kRational, 1, order.rational(72, 1)},
      {0x0128, kShort, 1, order.u16(2)},
      {kTagDateTime, kAscii, 20, date_time_value(photo.modified)},
      {0x0213, kShort, 1, order.u16(2)},
      {kTagExifIfd, kLong, 1, order.u32(0)},  // set below
  };

  Ifd exif;
  exif.entries = {
      {0x829A, kRational, 1, order.rational(1, 125)},
      {0x829D, kRational, 1, order.rational(56, 10)},
      {0x8827, kShort, 1, order.u16(200)},
      {0x9000, kUndefined, 4, "0230"},
      {kTagDateTimeOriginal, kAscii, 20, date_time_value(photo.capture)},
      {kTagDateTimeDigitized, kAscii, 20, date_time_value(photo.capture)},
      {0x9101, kUndefined, 4, std::string("\x01\x02\x03\x00", 4)},
      {0x920A, kRational, 1, order.rational(18, 1)},
      {0xA000, kUndefined, 4, "0100"},
      {0xA001, kShort, 1, order.u16(1)},
      {0xA002, kLong, 1, order.u32(8)},
      {0xA003, kLong, 1, order.u32(8)},
  };
  // The maker note lies before the date-times here, as some cameras store
  // it; the three rationals keep it clear of the pair.
  exif.value_order = {kTagMakerNote, 0x829A, 0x829D, 0x920A, kTagDateTimeOriginal, kTagDateTimeDigitized};
  const Ifd note = maker_note(order);
  if (photo.maker_note) {
    // Its place is fixed below, once the offsets are known; its size is not.
    exif.entries.push_back(
        {kTagMakerNote, kUndefined, static_cast<std::uint32_t>(note.size()), std::string(note.size(), '\0')});
  }

  Ifd ifd1;
  ifd1.entries = {
      {0x0103, kShort, 1, order.u16(6)},
      {0x011A, kRational, 1, order.rational(72, 1)},
      {0x011B, kRational, 1, order.rational(72, 1)},
      {0x0128, kShort, 1, order.u16(2)},
      {kTagThumbnailOffset, kLong, 1, order.u32(0)},  // set below
      {kTagThumbnailLength, kLong, 1, order.u32(static_cast<std::uint32_t>(thumbnail.size()))},
  };

  // The 8-byte TIFF header is followed by IFD0, EXIF, IFD1 and the thumbnail back to back, each
  // starting where the previous one's size ends.
  const std::uint32_t ifd0_offset = 8;
  const std::uint32_t exif_offset = ifd0_offset + static_cast<std::uint32_t>(ifd0.size());
  const std::uint32_t ifd1_offset = exif_offset + static_cast<std::uint32_t>(exif.size());
  const std::uint32_t thumbnail_offset = ifd1_offset + static_cast<std::uint32_t>(ifd1.size());
  ifd0.entries.back().value = order.u32(exif_offset);
  ifd1.entries[4].value = order.u32(thumbnail_offset);
  if (photo.maker_note) {
    // The first value of the EXIF directory's value area.
    const auto note_offset = exif_offset + 2 + 12 * static_cast<std::uint32_t>(exif.entries.size()) + 4;
    exif.entries.back().value = note.write(order, note_offset, 0);
  }

  std::string out = photo.big_endian ? std::string("MM") : std::string("II");
  out += order.u16(42) + order.u32(ifd0_offset);
  // IFD0 links to IFD1 only when a thumbnail is written; otherwise its next offset is 0.
  out += ifd0.write(order, ifd0_offset, photo.thumbnail ? ifd1_offset : 0);
  out += exif.write(order, exif_offset, 0);
  if (photo.thumbnail) out += ifd1.write(order, ifd1_offset, 0) + thumbnail;
  return out;
}

// Comment segments (and up to three fill bytes) of exactly `count` bytes, without colons.
std::string padding(std::size_t count) {
  static const std::string kText = "shotname test padding, no date here. ";
  std::string out;
  // Each comment segment costs 4 bytes beyond its payload. For example, 10 gives one segment with
  // a 6-byte payload, 3 gives three fill bytes, and 65540 gives a 65533-byte payload plus 3 fill
  // bytes.
  while (count >= 4) {
    const std::size_t payload_size = std::min(count - 4, kSegmentPayloadLimit);
    std::string payload;
    payload.reserve(payload_size);
    while (payload.size() < payload_size) payload += kText.substr(0, payload_size - payload.size());
    out += segment(0xFE, payload);
    count -= payload_size + 4;
  }
  // Any marker may be preceded by fill bytes 0xFF.
  return out + std::string(count, '\xFF');
}

}  // namespace

std::string make_jpeg(const JpegPhoto& photo) {
  std::string head = "\xFF\xD8";
  // The 6-byte "Exif\0\0" header comes first, so the TIFF header starts 10 bytes after the APP1
  // marker.
  if (photo.exif) head += segment(0xE1, std::string("Exif\0\0", 6) + tiff(photo));
  const std::string body = image_body();
  const std::size_t natural = head.size() + body.size();
  // A size of 0 means no padding. Otherwise the padding goes between the metadata and the image,
  // so the Exif segment still follows SOI at once.
  if (photo.size == 0) return head + body;
  if (photo.size < natural) {
    throw std::invalid_argument("make_jpeg: size " + std::to_string(photo.size) + " is below the photo's own " +
                                std::to_string(natural) + " bytes");
  }
  return head + padding(photo.size - natural) + body;
}

std::string bytes_with_date_pair(std::size_t size, std::size_t position, std::string_view first,
                                 std::string_view second) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // Filler never contains a colon, so no accidental date can appear outside the pair.
    const char c = static_cast<char>((i * 7 + 3) % 256);
    bytes[i] = c == ':' ? ';' : c;
  }
  std::string pair(first);
  pair.push_back('\0');
  pair.append(second);
  pair.push_back('\0');
  // The position is 1-based; 0 or anything past size writes nothing. A pair that runs past the end
  // is cut, so size 30 at position 25 keeps only 6 bytes.
  if (position >= 1 && position <= size) {
    const std::size_t start = position - 1;
    bytes.replace(start, std::min(pair.size(), size - start), pair, 0, std::min(pair.size(), size - start));
  }
  return bytes;
}

std::size_t exif_value_position(const std::string& jpeg, std::uint16_t tag) {
  // Walk the segments from SOI to the APP1 that holds "Exif\0\0".
  std::size_t at = 2;
  std::size_t tiff_start = 0;
  // Scans only markers that start right where the previous segment ended; runs of 0xFF fill bytes
  // are skipped one at a time.
  while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    if (marker == 0xFF) {  // a fill byte
      ++at;
      continue;
    }
    const std::size_t length =
        (static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
    // Metadata never follows SOS or EOI, so the search stops there.
    if (marker == 0xDA || marker == 0xD9) break;
    if (marker == 0xE1 && jpeg.compare(at + 4, 6, std::string("Exif\0\0", 6)) == 0) {
      tiff_start = at + 10;
      break;
    }
    at += 2 + length;
  }
  if (tiff_start == 0) return 0;

  const ByteOrder order{jpeg.compare(tiff_start, 2, "MM") == 0};
  if (order.read16(jpeg, tiff_start + 2) != 42) return 0;
  // Only IFD0 and any EXIF directory it points to are searched. Next-IFD links, and so IFD1, are
  // not followed.
  std::vector<std::uint32_t> directories = {order.read32(jpeg, tiff_start + 4)};
  for (std::size_t d = 0; d < directories.size(); ++d) {
    const std::size_t ifd = tiff_start + directories[d];
    const std::uint32_t count = order.read16(jpeg, ifd);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t entry = ifd + 2 + std::size_t{12} * i;
      const std::uint32_t entry_tag = order.read16(jpeg, entry);
      const std::uint32_t type = order.read16(jpeg, entry + 2);
      const std::uint32_t values = order.read32(jpeg, entry + 4);
      if (entry_tag == kTagExifIfd) directories.push_back(order.read32(jpeg, entry + 8));
      if (entry_tag != tag) continue;
      // Per-value byte size by TIFF type: SHORT 2, LONG and type 9 4, RATIONAL and type 10 8,
      // everything else 1.
      const std::uint32_t unit =
          (type == kShort)               ? 2
          : (type == kLong || type == 9) ? 4
          : (type == kRational || type == 10)
              ? 8
              : 1;
      // Values of up to 4 bytes are read inline in the entry; larger ones are found at their
      // offset from the TIFF header. A 20-byte date-time is therefore found through its offset.
      const std::size_t value_at = unit * values <= 4 ? entry + 8 : tiff_start + order.read32(jpeg, entry + 8);
      // Returned 1-based, like the position that bytes_with_date_pair takes.
      return value_at + 1;
    }
  }
  return 0;
}
