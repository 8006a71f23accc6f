// The program state and the procedures of both modes.
#pragma once

#include <cstdint>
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

// Program state: one of each per process.
extern PathText own_path;
extern std::int16_t own_path_length;
extern FixedText<1> key;
extern bool call_ok;
extern PathText photo_path;
extern std::int16_t photo_path_length;
extern std::int32_t io_status;
extern HeaderBuffer header;
extern FixedText<kCaptureTextLength> capture_text;
extern CaptureTime capture_time;
extern PackedTime packed_time;
extern PackedTime base_time;
extern NameStem name_stem;
extern std::int16_t scan_position;
extern std::int16_t dir_length;

void program_entry();
void run_batch_mode();
void run_single_file_mode();

CaptureTime read_capture_time(const PathText& path, std::int16_t path_length);
std::int16_t locate_capture_time(const HeaderBuffer& header_bytes);

void stamp_and_rename(const PathText& path, std::int16_t path_length, const CaptureTime& time);
NameStem encode_name_stem(PackedTime count);
void rename_with_retries(const PathText& path, std::int16_t path_length, std::int16_t directory_length,
                         PackedTime first_count);
