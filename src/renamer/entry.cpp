#include "renamer/program.h"
#include "services/console/arguments.h"
#include "services/console/process.h"

PathText own_path;
std::int16_t own_path_length = 0;
FixedText<1> key;
bool call_ok = false;
PathText photo_path;
std::int16_t photo_path_length = 0;
std::int32_t io_status = 0;
HeaderBuffer header;
FixedText<kCaptureTextLength> capture_text;
CaptureTime capture_time;
PackedTime packed_time = 0;
PackedTime base_time = 0;
NameStem name_stem;
std::int16_t scan_position = 0;
std::int16_t dir_length = 0;

void program_entry() {
  if (argument_count() == 1) {
    run_batch_mode();
  } else {
    run_single_file_mode();
  }
}

void run_single_file_mode() {
  get_argument(1, photo_path.span(), &photo_path_length);
  // A path longer than the buffer would be a different, cut-off name: such a
  // photo is treated as one that cannot be opened.
  if (photo_path_length > kPathCapacity) stop_with_message(kPhotoNotFoundText);
  capture_time = read_capture_time(photo_path, photo_path_length);
  stamp_and_rename(photo_path, photo_path_length, capture_time);
}
