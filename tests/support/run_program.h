// Starts a program as a user would, feeds it, and collects what it wrote.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Keys a test can press; each platform delivers them the way its console does.
enum class TestKey { enter, letter_x, escape, cursor_up };

struct ProgramRun {
  std::string program;                   // path of the program file
  std::vector<std::string> arguments;    // the words after the program name
  std::optional<std::string> argument0;  // the program name as written; default `program`
  std::filesystem::path working_directory;
  // Variables to set (a value) or to remove (no value) in the child's environment.
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
  std::string standard_input;            // then end of input
  // With a terminal (Linux: a pseudo-terminal as controlling terminal;
  // Windows: this process's console, shared) the keys are pressed once the
  // program waits for one; without one, the program has no console at all.
  bool terminal = false;
  std::vector<TestKey> keys;
  // With a terminal: standard output goes to it, and `output` holds what the
  // terminal received (Windows: the characters the console shows).
  bool output_on_terminal = false;
  // Standard output is a pipe whose reading end is already closed.
  bool broken_output = false;
  // Linux: once the program has started, the system refuses it and everything
  // it starts any further exec (EPERM): what it starts by exec cannot run.
  // The program ends with 125 where the refusal cannot be set up.
  bool exec_refused_after_start = false;
};

struct ProgramResult {
  int exit_status = -1;
  std::string output;  // standard output, byte for byte
  std::string error;   // standard error, byte for byte
};

ProgramResult run_program(const ProgramRun& run);
