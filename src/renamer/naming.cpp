#include <cstdint>
#include <string>

#include "renamer/program.h"
#include "services/files/file_ops.h"
#include "services/process/process.h"

std::optional<RenameAttempt> stamp_and_rename(ProgramState& state, const CaptureTime& time) {
  state.packed_time = pack_time(time.year, time.month, time.day, time.hour, time.minute, time.second);
  state.base_time = state.packed_time;
  state.call_ok = set_file_time(state.photo_path.first(state.photo_path_length), state.packed_time);
  if (!state.call_ok) stop_with_message(kCanNotResetTimeText);
  // The new name stays in the photo's own folder.
  state.dir_length = folder_part_length(state.photo_path.view());
  return rename_with_retries(state, state.base_time);
}

NameStem encode_name_stem(PackedTime count) {
  NameStem stem;
  PackedTime rest = count;
  for (std::size_t position = stem.bytes.size(); position >= 1; --position) {
    const PackedTime quotient = rest / 26;
    const PackedTime remainder = rest - 26 * quotient;  // -25 to 25
    stem.bytes[position - 1] = static_cast<char>(65 + remainder);
    rest = quotient;
  }
  return stem;
}

std::optional<RenameAttempt> rename_with_retries(ProgramState& state, PackedTime first_count) {
  state.base_time = first_count;
  for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
    state.packed_time = state.base_time;
    state.name_stem = encode_name_stem(state.packed_time);
    // The stems of counts below -26 can hold a "/", which would send the photo
    // into another folder: such a name counts as taken.
    state.call_ok = state.name_stem.view().find('/') == std::string_view::npos &&
                    rename_file(state.photo_path.first(state.photo_path_length),
                                join_texts({state.photo_path.first(state.dir_length), state.name_stem.view(), ".JPG"}));
    if (state.call_ok) return RenameAttempt{state.packed_time, state.name_stem, attempt};
    // Consecutive counts, wrapping like 32-bit two's complement.
    state.base_time = static_cast<PackedTime>(static_cast<std::uint32_t>(state.base_time) + 1u);
  }
  return std::nullopt;
}
