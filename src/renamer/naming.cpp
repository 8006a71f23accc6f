#include <algorithm>
#include <cstdint>
#include <string>

#include "renamer/program.h"
#include "renamer/services.h"
#include "services/files/file_ops.h"

std::optional<RenameAttempt> stamp_and_rename(Services& services, std::string_view path, const CaptureTime& time) {
  const PackedTime packed_time =
      pack_time(services.time_zone, time.year, time.month, time.day, time.hour, time.minute, time.second);
  const PackedTime base_time = packed_time;
  const bool call_ok = set_file_time(services.photo_file, services.time_zone, path, packed_time);
  if (!call_ok) stop_with_message(kCanNotResetTimeText);
  // The new name stays in the photo's own folder.
  const std::int16_t dir_length = folder_part_length(path);
  std::optional<RenameAttempt> won = rename_with_retries(services.photo_file, path, dir_length, base_time);
  // The photo's last step: the other runs may go on.
  release_photo_file(services.photo_file);
  return won;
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

std::optional<RenameAttempt> rename_with_retries(PhotoFileState& photo, std::string_view path, std::int16_t dir_length,
                                                 PackedTime base_time) {
  const std::string_view folder = path.substr(0, static_cast<std::size_t>(std::max<std::int16_t>(dir_length, 0)));
  for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
    const PackedTime packed_time = base_time;
    const NameStem name_stem = encode_name_stem(packed_time);
    // The stems of counts below -26 can hold a "/", which would send the photo
    // into another folder: such a name counts as taken.
    const bool call_ok = name_stem.view().find('/') == std::string_view::npos &&
                         rename_file(photo, path, join_texts({folder, name_stem.view(), ".JPG"}));
    if (call_ok) return RenameAttempt{packed_time, name_stem, attempt};
    // Consecutive counts, wrapping like 32-bit two's complement.
    base_time = static_cast<PackedTime>(static_cast<std::uint32_t>(base_time) + 1u);
  }
  return std::nullopt;
}
