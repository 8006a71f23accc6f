#include <algorithm>
#include <limits>

#include "renamer/program.h"
#include "services/console/arguments.h"
#include "services/process/process.h"

namespace {

void run_photo(ProgramState& state) {
  // A path longer than the buffer would be a different, cut-off name: such a
  // photo is treated as one that cannot be opened.
  if (state.photo_path_length > kPathCapacity) stop_with_message(kPhotoNotFoundText);
  state.capture_time = read_capture_time(state);
  stamp_and_rename(state, state.capture_time);
}

}  // namespace

void program_entry(ProgramState& state) {
  if (argument_count() == 1) {
    run_batch_mode(state);
  } else {
    run_single_file_mode(state);
  }
}

void run_single_file_mode(ProgramState& state) {
  get_argument(1, state.photo_path.span(), &state.photo_path_length);
  run_photo(state);
}

void run_single_file_mode(ProgramState& state, std::string_view photo) {
  state.photo_path.assign(photo);
  state.photo_path_length =
      static_cast<std::int16_t>(std::min<std::size_t>(photo.size(), std::numeric_limits<std::int16_t>::max()));
  run_photo(state);
}
