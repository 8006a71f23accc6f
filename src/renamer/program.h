// The program state and the procedures of both modes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "renamer/fixed_text.h"
#include "services/files/header_file.h"
#include "services/files/time_pack.h"
#include "services/process/lead_bytes.h"

inline constexpr std::int16_t kPathCapacity = 500;
inline constexpr std::int16_t kScanLimit = 9960;
inline constexpr std::int16_t kCaptureTextLength = 19;
inline constexpr int kRenameAttempts = 120;
inline constexpr std::int32_t kPauseSeconds = 2;

// The stop texts of single-file mode.
inline constexpr std::string_view kPhotoNotFoundText = "JPG file not found.";
inline constexpr std::string_view kPhotoTooSmallText = "JPG file too small.";
inline constexpr std::string_view kExifNotFoundText = "Exif data not found.";
inline constexpr std::string_view kCanNotResetTimeText = "Can not reset file time.";

// A path buffer holds kPathCapacity bytes of the system's own code page, in
// the form the program is handed them (Windows: UTF-8).
using PathText = FixedText<kPathCapacity * kBytesPerAnsiByte>;
using NameStem = FixedText<8>;
using HeaderBuffer = std::array<char, kHeaderSize>;

struct CaptureTime {
  std::int16_t year = 0;
  std::int16_t month = 0;
  std::int16_t day = 0;
  std::int16_t hour = 0;
  std::int16_t minute = 0;
  std::int16_t second = 0;
};

// The program state: what one step of single-file mode hands the next.
// `main` owns the one of the process; a fresh one is a fresh run. Every other
// value of a mode lives in the step that makes and uses it.
struct ProgramState {
  PathText photo_path;                 // argument 1, the photo
  std::int16_t photo_path_length = 0;  // its length as get_argument reported it
  CaptureTime capture_time;            // read from the photo, then stamped on it
};

// The rename attempt that gave the photo its new name.
struct RenameAttempt {
  PackedTime count = 0;
  NameStem stem;
  int attempt = 0;  // 1 to kRenameAttempts
};

class Services;
struct PhotoFileState;

// Whether the first `length` bytes of a path buffer hold a whole path that
// fits kPathCapacity bytes of the system's own code page.
bool path_fits(const PathText& buffer, std::int16_t length);

void program_entry(Services& services, ProgramState& state);
void run_batch_mode(Services& services);
// Single-file mode on argument 1.
void run_single_file_mode(Services& services, ProgramState& state);

// The capture time of the photo at `path` (the path as given, its trailing
// blanks dropped); ends the run with a message when the photo cannot be read
// or holds none.
CaptureTime read_capture_time(Services& services, std::string_view path);
std::int16_t locate_capture_time(const HeaderBuffer& header_bytes);

// Stamps the photo at `path` with the capture time and renames it after it
// within its folder; ends the run with a message when the times cannot be
// set. Gives the winning rename attempt, or nothing when all of them failed;
// either way, the photo's file steps are over and the other runs may go on.
std::optional<RenameAttempt> stamp_and_rename(Services& services, std::string_view path, const CaptureTime& time);
NameStem encode_name_stem(PackedTime count);
// Renames the photo at `path` within its folder (the first `dir_length`
// bytes of the path) to the stem of `base_time`, then of the counts after it.
std::optional<RenameAttempt> rename_with_retries(PhotoFileState& photo, std::string_view path, std::int16_t dir_length,
                                                 PackedTime base_time);
