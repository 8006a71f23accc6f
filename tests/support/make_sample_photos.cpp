// Writes a few sample photos for trying the program out:
//   make_sample_photos <folder>
// or a tree of `count` photos, each taken a minute after the one before, a
// hundred to a folder (for timing runs over many photos):
//   make_sample_photos <folder> <count>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/jpeg_fixture.h"
#include "support/scratch_folder.h"

namespace {

struct Sample {
  std::string name;
  JpegPhoto photo;
  std::string note;
};

JpegPhoto taken_at(std::string capture, bool big_endian = false) {
  JpegPhoto photo;
  photo.modified = "2020:01:01 12:00:00";  // edited later: not the capture time
  photo.capture = std::move(capture);
  photo.big_endian = big_endian;
  return photo;
}

std::vector<Sample> samples() {
  JpegPhoto no_exif;
  no_exif.exif = false;
  JpegPhoto tiny = taken_at("2012:08:15 09:30:00");
  tiny.size = 6000;
  return {
      {"IMG_0001.jpg", taken_at("2012:08:15 09:30:00"), "taken 2012-08-15 09:30:00"},
      {"IMG_0002.jpg", taken_at("2013:05:01 14:22:10"), "taken 2013-05-01 14:22:10"},
      {"IMG_0003.jpg", taken_at("2013:05:01 14:22:10"), "taken in the same second as IMG_0002.jpg"},
      {"IMG_0004.jpg", taken_at("2014:12:24 18:05:42", true), "taken 2014-12-24 18:05:42, big-endian EXIF"},
      {"no_exif.jpg", no_exif, "a JPEG without EXIF data"},
      {"tiny.jpg", tiny, "EXIF data, but fewer than 10000 bytes"},
      {"holiday/IMG_0101.jpg", taken_at("2015:07:04 12:00:00"), "taken 2015-07-04 12:00:00, in a subfolder"},
  };
}

// part0000/IMG_00000.jpg, taken 2012-01-01 00:00, and so on, a minute apart.
void write_photo_tree(const std::filesystem::path& folder, long count) {
  using namespace std::chrono;
  const sys_days first_day{year{2012} / January / 1};
  for (long i = 0; i < count; ++i) {
    const year_month_day day{first_day + days{i / 1440}};
    // Room for every value the types allow, so that no build sees a cut.
    char capture[96];
    std::snprintf(capture, sizeof capture, "%04d:%02u:%02u %02ld:%02ld:00", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()), i % 1440 / 60, i % 60);
    char name[96];
    std::snprintf(name, sizeof name, "part%04ld/IMG_%05ld.jpg", i / 100, i);
    write_file_bytes(folder / name, make_jpeg(taken_at(capture)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 0;
  if (argc < 2 || argc > 3 || (argc == 3 && (count < 1 || count > 1000000))) {
    std::cerr << "usage: make_sample_photos <folder> [count, 1 to 1000000]\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  try {
    if (count > 0) {
      write_photo_tree(folder, count);
      return 0;
    }
    for (const Sample& sample : samples()) {
      write_file_bytes(folder / sample.name, make_jpeg(sample.photo));
      std::cout << (folder / sample.name).string() << "  " << sample.note << '\n';
    }
  } catch (const std::exception& failure) {
    std::cerr << "make_sample_photos: " << failure.what() << '\n';
    return 1;
  }
  return 0;
}
