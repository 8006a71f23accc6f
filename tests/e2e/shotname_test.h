// Runs the built program in a scratch folder, as a user would.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/jpeg_fixture.h"
#include "support/photo_names.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"

inline constexpr const char* kShotname = SHOTNAME_PROGRAM;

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
