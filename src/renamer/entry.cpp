#include "renamer/program.h"
#include "renamer/services.h"
#include "services/trailing_blanks.h"

namespace {

void run_photo(Services& services, ProgramState& state) {
  // A path longer than the buffer would be a different, cut-off name: such a
  // photo is treated as one that cannot be opened.
  if (!path_fits(state.photo_path, state.photo_path_length)) stop_with_message(kPhotoNotFoundText);
  // The path every service is handed: its trailing blanks dropped, here once.
  const std::string_view path = trim_trailing_blanks(state.photo_path.first(state.photo_path_length));
  state.capture_time = read_capture_time(services, path);
  stamp_and_rename(services, path, state.capture_time);
}

}  // namespace

bool path_fits(const PathText& buffer, std::int16_t length) {
  if (length > static_cast<std::int32_t>(buffer.bytes.size())) return false;
  return ansi_length(buffer.first(length)) <= kPathCapacity;
}

void program_entry(Services& services, ProgramState& state) {
  if (argument_count(services.arguments) == 1) {
    run_batch_mode(services);
  } else {
    run_single_file_mode(services, state);
  }
}

void run_single_file_mode(Services& services, ProgramState& state) {
  get_argument(services.arguments, 1, state.photo_path.span(), &state.photo_path_length);
  run_photo(services, state);
}
