// Runs the built program in a scratch folder, as a user would.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/jpeg_fixture.h"
#include "support/photo_names.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"

// A program the tests start: where the build put it or, when the folder
// SHOTNAME_TEST_PROGRAMS is set (the tests run as a user who cannot reach the
// build tree, from copies that user can), its copy of the same name there.
inline std::string test_program(const char* built) {
  const char* copies = std::getenv("SHOTNAME_TEST_PROGRAMS");
  if (copies == nullptr || *copies == '\0') return built;
  return (std::filesystem::path(copies) / std::filesystem::path(built).filename()).string();
}

inline const std::string kShotname = test_program(SHOTNAME_PROGRAM);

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
