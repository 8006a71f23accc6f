// The command line as a list of words, built once at start-up.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/process/lead_bytes.h"

// The service's state: the words, the program name first (at least that
// one, empty when none was given). Start-up collects the process's own;
// tests make their own.
struct ArgumentsState {
  std::vector<std::string> words;
};

// Start-up: the words of this process (argv on POSIX, the process command
// line on Windows). Ends the process with 255 when no memory can be had.
ArgumentsState collect_arguments(int argc, char** argv);

std::int32_t argument_count(const ArgumentsState& arguments);
// Copies word n into buffer, blank-padded; length gets the word's full
// length (capped at 32767), or -1 when there is no word n and the buffer is
// left untouched.
void get_argument(const ArgumentsState& arguments, std::int16_t n, std::span<char> buffer,
                  std::int16_t* length = nullptr);

// Splits one command-line text into words: word 0 by the program-name rules,
// the rest by the quote and backslash rules of the Windows C runtime. The
// built-in runner splits a loop's body by them too.
std::vector<std::string> split_command_line(std::string_view text, const LeadByteTable& lead);
