// Writes a few sample photos for trying the program out:
//   make_sample_photos <folder>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_sample_photos <folder>\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  try {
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
