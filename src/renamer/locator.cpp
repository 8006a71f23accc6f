// Single-file mode, first half: the capture time from the photo's header.
#include "renamer/program.h"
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

CaptureTime read_capture_time(ProgramState& state) {
  state.io_status = open_header_file(state.photo_path.first(state.photo_path_length));
  if (state.io_status != 0) stop_with_message(kPhotoNotFoundText);
  state.io_status = read_header_record(state.header);
  if (state.io_status != 0) stop_with_message(kPhotoTooSmallText);
  close_header_file();

  state.scan_position = locate_capture_time(state.header);
  if (state.scan_position > kScanLimit) stop_with_message(kExifNotFoundText);
  auto& text = state.capture_text;
  text.assign({state.header.data() + state.scan_position - 1, static_cast<std::size_t>(kCaptureTextLength)});

  CaptureTime time;
  time.year = parse_int_field(text.sub<1, 4>());
  time.month = parse_int_field(text.sub<6, 7>());
  time.day = parse_int_field(text.sub<9, 10>());
  time.hour = parse_int_field(text.sub<12, 13>());
  time.minute = parse_int_field(text.sub<15, 16>());
  time.second = parse_int_field(text.sub<18, 19>());
  return time;
}

std::int16_t locate_capture_time(const HeaderBuffer& header_bytes) {
  for (std::int16_t position = 1; position <= kScanLimit; ++position) {
    if (pair_starts_at(header_bytes, position)) return position;
  }
  return kScanLimit + 1;
}
