// The program state and the procedures of both modes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "renamer/fixed_text.h"
#include "services/files/header_file.h"
#include "services/files/time_pack.h"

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

using PathText = FixedText<kPathCapacity>;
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

// The program state: the buffers and integers both modes work on. `main`
// owns the one of the process; a fresh one is a fresh run.
struct ProgramState {
  PathText own_path;                   // batch: argument 0, this program's path
  std::int16_t own_path_length = 0;    // its length as get_argument reported it
  FixedText<1> key;                    // batch: the last key read
  bool call_ok = false;                // result of the last run_command, set_file_time or rename_file
  PathText photo_path;                 // single-file: argument 1, the photo
  std::int16_t photo_path_length = 0;  // its length as get_argument reported it
  std::int32_t io_status = 0;          // status of the last header open or read step
  HeaderBuffer header{};               // the first kHeaderSize bytes of the photo
  FixedText<kCaptureTextLength> capture_text;
  CaptureTime capture_time;
  PackedTime packed_time = 0;  // the packed capture time; then the count of the current rename attempt
  PackedTime base_time = 0;    // the count of the current rename attempt
  NameStem name_stem;          // the stem of the current rename attempt
  std::int16_t scan_position = 0;
  std::int16_t dir_length = 0;  // the folder part of photo_path, 0 when there is none
};

// The rename attempt that gave the photo its new name.
struct RenameAttempt {
  PackedTime count = 0;
  NameStem stem;
  int attempt = 0;  // 1 to kRenameAttempts
};

// Start-up, in this order: process settings, the command-line words, the
// console devices, the end-of-run slots.
void start_services(int argc, char** argv);
// Every service's state back to what start-up leaves: the console line
// fresh, no header file open, no key byte waiting, no end under way, the
// time-zone bias not yet determined. With a fresh ProgramState, what follows
// runs as in a process of its own.
void reset_service_states();
// Start-up once more, in a copy of a running process of this program: the
// process settings and every service's state as a started program has them.
// The command-line words and the console devices stay those of the copy.
void restart_services();

void program_entry(ProgramState& state);
void run_batch_mode(ProgramState& state);
// Single-file mode on argument 1.
void run_single_file_mode(ProgramState& state);
// Single-file mode on the photo named by `photo`, as argument 1 would name it.
void run_single_file_mode(ProgramState& state, std::string_view photo);

// The capture time of the photo named by state.photo_path; ends the run
// with a message when the photo cannot be read or holds none.
CaptureTime read_capture_time(ProgramState& state);
std::int16_t locate_capture_time(const HeaderBuffer& header_bytes);

// Stamps the photo with the capture time and renames it after it; ends the
// run with a message when the times cannot be set. Gives the winning rename
// attempt, or nothing when all of them failed.
std::optional<RenameAttempt> stamp_and_rename(ProgramState& state, const CaptureTime& time);
NameStem encode_name_stem(PackedTime count);
// Renames the photo within its folder (the first state.dir_length bytes of
// its path) to the stem of `first_count`, then of the counts after it.
std::optional<RenameAttempt> rename_with_retries(ProgramState& state, PackedTime first_count);
