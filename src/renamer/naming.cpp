// STUB
#include "renamer/program.h"
void stamp_and_rename(const PathText&, std::int16_t, const CaptureTime&) {}
NameStem encode_name_stem(PackedTime) { return {}; }
void rename_with_retries(const PathText&, std::int16_t, std::int16_t, PackedTime) {}
