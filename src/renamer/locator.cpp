// STUB
#include "renamer/program.h"
CaptureTime read_capture_time(const PathText&, std::int16_t) { return {}; }
std::int16_t locate_capture_time(const HeaderBuffer&) { return kScanLimit + 1; }
