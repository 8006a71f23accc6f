#include <cstdint>
#include <string>

#include "renamer/program.h"
#include "services/console/process.h"
#include "services/files/file_ops.h"

void stamp_and_rename(const PathText& path, std::int16_t path_length, const CaptureTime& time) {
  packed_time = pack_time(time.year, time.month, time.day, time.hour, time.minute, time.second);
  base_time = packed_time;
  call_ok = set_file_time(path.first(path_length), packed_time);
  if (!call_ok) stop_with_message(kCanNotResetTimeText);
  // The new name stays in the photo's own folder.
  dir_length = directory_part_length(path.view());
  rename_with_retries(path, path_length, dir_length, base_time);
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

void rename_with_retries(const PathText& path, std::int16_t path_length, std::int16_t directory_length,
                         PackedTime first_count) {
  base_time = first_count;
  for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
    packed_time = base_time;
    name_stem = encode_name_stem(packed_time);
    // The stems of counts below -26 can hold a "/", which would send the photo
    // into another folder: such a name counts as taken.
    call_ok = name_stem.view().find('/') == std::string_view::npos &&
              rename_file(path.first(path_length),
                          join_texts({path.first(directory_length), name_stem.view(), ".JPG"}));
    if (call_ok) return;
    // Consecutive counts, wrapping like 32-bit two's complement.
    base_time = static_cast<PackedTime>(static_cast<std::uint32_t>(base_time) + 1u);
  }
}
