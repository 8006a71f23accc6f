// Single-file mode, first half: the capture time from the photo's header.
#include "renamer/program.h"
#include "renamer/services.h"
#include "services/files/file_ops.h"
#include "services/files/header_file.h"
#include "services/files/int_field.h"
#include "services/process/process.h"

namespace {

// Where the colons of two date-time texts stored back to back stand, counted
// from the first character of the first: each pair of entries is a colon of
// the first text and its partner 20 bytes later, tested in this order.
constexpr std::array<std::int16_t, 8> kColonOffsets = {4, 24, 7, 27, 13, 33, 16, 36};

bool pair_starts_at(const HeaderBuffer& header_bytes, std::int16_t position) {
  for (std::int16_t offset : kColonOffsets) {
    if (header_bytes[static_cast<std::size_t>(position + offset - 1)] != ':') return false;
  }
  return true;
}

}  // namespace

CaptureTime read_capture_time(Services& services, std::string_view path) {
  // No other run on this machine has the photo open, stamps or renames it
  // from here to its last step.
  lock_photo_steps(services.photo_file, path);
  std::int32_t io_status = open_header_file(services.header_file, path);
  if (io_status != 0) stop_with_message(kPhotoNotFoundText);
  HeaderBuffer header;  // filled whole by the read, or the run stops
  io_status = read_header_record(services.header_file, header);
  if (io_status != 0) stop_with_message(kPhotoTooSmallText);
  // The file read stays open as the photo to stamp and rename.
  pin_photo_file(services.photo_file, services.header_file, path);

  const std::int16_t scan_position = locate_capture_time(header);
  if (scan_position > kScanLimit) stop_with_message(kExifNotFoundText);
  FixedText<kCaptureTextLength> capture_text;
  capture_text.assign({header.data() + scan_position - 1, static_cast<std::size_t>(kCaptureTextLength)});

  CaptureTime capture_time;
  capture_time.year = parse_int_field(capture_text.sub<1, 4>());
  capture_time.month = parse_int_field(capture_text.sub<6, 7>());
  capture_time.day = parse_int_field(capture_text.sub<9, 10>());
  capture_time.hour = parse_int_field(capture_text.sub<12, 13>());
  capture_time.minute = parse_int_field(capture_text.sub<15, 16>());
  capture_time.second = parse_int_field(capture_text.sub<18, 19>());
  return capture_time;
}

std::int16_t locate_capture_time(const HeaderBuffer& header_bytes) {
  for (std::int16_t position = 1; position <= kScanLimit; ++position) {
    if (pair_starts_at(header_bytes, position)) return position;
  }
  return kScanLimit + 1;
}
