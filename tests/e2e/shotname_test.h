// Runs the built program in a scratch folder, as a user would.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/jpeg_fixture.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"

inline constexpr const char* kShotname = SHOTNAME_PROGRAM;

// Standard time eight hours east of Greenwich, as on the machines the tool was made for.
inline constexpr const char* kChinaTime = "CST-8";

// The default fixture photo's capture time, 2012-08-15 09:30:00 in China: 2012-08-15 01:30:00 UTC.
inline constexpr long long kCaptureInstant = 1344994200;

// The name a photo gets for a count of seconds: eight letters in base 26 and ".JPG".
inline std::string photo_name_for(long long count) {
  std::string stem(8, 'A');
  for (long long t = count, j = 7; j >= 0; --j, t /= 26)
    stem[static_cast<std::size_t>(j)] = static_cast<char>('A' + t % 26);
  return stem + ".JPG";
}

class ShotnameTest : public ::testing::Test {
 protected:
  ScratchFolder folder;

  ProgramRun in_folder(std::vector<std::string> arguments) const {
    ProgramRun run;
    run.program = kShotname;
    run.arguments = std::move(arguments);
    run.working_directory = folder.path();
    run.environment = {{"TZ", std::string(kChinaTime)}};
    return run;
  }

  ProgramResult shotname(std::vector<std::string> arguments) const {
    return run_program(in_folder(std::move(arguments)));
  }

  void write_photo(const std::string& name, const JpegPhoto& photo = {}) const {
    write_file_bytes(folder / name, make_jpeg(photo));
  }

  std::string path_of(const std::string& name) const { return (folder / name).string(); }
};
