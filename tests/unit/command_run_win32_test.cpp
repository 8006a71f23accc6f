// run_command on Windows: the real command interpreter, and what happens
// when COMSPEC points elsewhere.
#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "services/console/command_internal.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

std::optional<std::string> environment_variable(const char* name) {
  char value[32768];
  const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
  if (length == 0 || length >= sizeof value) return std::nullopt;
  return std::string(value, length);
}

constexpr const char* kLogVariable = "SHOTNAME_TEST_INTERPRETER_LOG";
constexpr const char* kStatusVariable = "SHOTNAME_TEST_INTERPRETER_STATUS";

// Not a test of its own: when this test program is started as a stand-in
// interpreter (see CommandRunWindows::install_fake), it records the command
// line it was given and ends with the status asked for.
TEST(CommandFakeInterpreter, RecordsItsCommandLine) {
  const std::optional<std::string> log = environment_variable(kLogVariable);
  if (!log) GTEST_SKIP() << "runs only as a stand-in interpreter";
  write_file_bytes(*log, ::GetCommandLineA());
  const std::optional<std::string> status = environment_variable(kStatusVariable);
  ::ExitProcess(status ? static_cast<UINT>(std::stoul(*status)) : 0u);
}

class CommandRunWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_comspec_ = environment_variable("COMSPEC");
    saved_output_ = environment_variable("GTEST_OUTPUT");
    saved_directory_ = fs::current_path();
    fs::current_path(folder_.path());
    ::SetEnvironmentVariableA("COMSPEC", nullptr);
  }
  void TearDown() override {
    fs::current_path(saved_directory_);
    ::SetEnvironmentVariableA("COMSPEC", saved_comspec_ ? saved_comspec_->c_str() : nullptr);
    ::SetEnvironmentVariableA("GTEST_FILTER", nullptr);
    ::SetEnvironmentVariableA("GTEST_BRIEF", nullptr);
    ::SetEnvironmentVariableA("GTEST_OUTPUT", saved_output_ ? saved_output_->c_str() : nullptr);
    ::SetEnvironmentVariableA(kLogVariable, nullptr);
    ::SetEnvironmentVariableA(kStatusVariable, nullptr);
  }

  void set_comspec(const std::string& value) { ::SetEnvironmentVariableA("COMSPEC", value.c_str()); }

  // A copy of this test program under `name` in the scratch folder, which,
  // when started, runs only the recording stand-in above.
  fs::path install_fake(const std::string& name, std::uint32_t status = 0) {
    char self[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    fs::path copy = folder_ / name;
    fs::copy_file(std::string(self, length), copy);
    // The copy must neither run the other tests nor overwrite a report.
    ::SetEnvironmentVariableA("GTEST_FILTER", "CommandFakeInterpreter.*");
    ::SetEnvironmentVariableA("GTEST_BRIEF", "1");
    ::SetEnvironmentVariableA("GTEST_OUTPUT", nullptr);
    ::SetEnvironmentVariableA(kLogVariable, (folder_ / "interpreter.log").string().c_str());
    ::SetEnvironmentVariableA(kStatusVariable, std::to_string(status).c_str());
    return copy;
  }

  std::optional<std::string> recorded_line() const {
    const fs::path log = folder_ / "interpreter.log";
    if (!fs::exists(log)) return std::nullopt;
    return read_file_bytes(log);
  }

  // The interpreter ran the command when the file it was told to write exists.
  bool ran_and_wrote(const std::string& command, const std::string& file) {
    fs::remove(folder_ / file);
    const bool ok = run_command(command + " > " + file);
    return ok && fs::exists(folder_ / file);
  }

  ScratchFolder folder_;
  std::optional<std::string> saved_comspec_;
  std::optional<std::string> saved_output_;
  fs::path saved_directory_;
};

TEST_F(CommandRunWindows, SystemInterpreterRunsTheCommand) {
  EXPECT_TRUE(run_command("exit 3"));
  EXPECT_TRUE(ran_and_wrote("echo hello", "out.txt"));
  EXPECT_EQ(read_file_bytes(folder_ / "out.txt").substr(0, 5), "hello");
}

TEST_F(CommandRunWindows, ExitStatusMinusOneCountsAsFailure) { EXPECT_FALSE(run_command("exit -1")); }

TEST_F(CommandRunWindows, MissingComspecFallsBackToTheSystemInterpreter) {
  for (const auto& comspec : {std::string("C:\\nowhere\\cmd.exe"), std::string("noshell"), std::string()}) {
    set_comspec(comspec);
    EXPECT_TRUE(ran_and_wrote("echo hi", "a.txt")) << comspec;
  }
}

TEST_F(CommandRunWindows, ComspecThatIsNoProgramFails) {
  write_file_bytes(folder_ / "notes.txt", "hello\r\n");
  set_comspec((folder_ / "notes.txt").string());
  EXPECT_FALSE(ran_and_wrote("echo hi", "c.txt"));
}

TEST_F(CommandRunWindows, InterpreterInTheCurrentDirectoryComesFirst) {
  install_fake("cmd.exe");
  EXPECT_TRUE(run_command("dir  "));
  EXPECT_EQ(recorded_line(), "cmd.exe /c dir");
}

TEST_F(CommandRunWindows, ComspecGetsTheThreeWords) {
  const fs::path fake = install_fake("fake.exe");
  set_comspec(fake.string());
  const std::string command = R"(for /r %1 in (*.JPG) do "C:\Tools\prog.exe" "%1")";
  EXPECT_TRUE(run_command(command));
  EXPECT_EQ(recorded_line(), fake.string() + " /c " + command);
}

TEST_F(CommandRunWindows, ComspecWithoutExtensionIsCompleted) {
  install_fake("shell.exe");
  set_comspec("shell");
  EXPECT_TRUE(run_command(" a\tb "));
  EXPECT_EQ(recorded_line(), "shell /c  a\tb");
}

TEST_F(CommandRunWindows, InterpreterStatusDecidesOnlyForMinusOne) {
  install_fake("cmd.exe", 1);
  EXPECT_TRUE(run_command("x"));
  fs::remove(folder_ / "interpreter.log");
  ::SetEnvironmentVariableA(kStatusVariable, "4294967295");
  EXPECT_FALSE(run_command("x"));
  EXPECT_EQ(recorded_line(), "cmd.exe /c x");  // it ran all the same
}

}  // namespace

#endif  // _WIN32
