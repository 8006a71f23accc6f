// The command line as a list of words, built once at start-up.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Which bytes open a two-byte character in the ANSI code page.
using LeadByteTable = std::array<bool, 256>;

LeadByteTable no_lead_bytes();
LeadByteTable gbk_lead_bytes();  // code page 936: 0x81 to 0xFE

// Splits one command-line text into words: word 0 by the program-name rules,
// the rest by the quote and backslash rules of the Windows C runtime.
std::vector<std::string> split_command_line(std::string_view text, const LeadByteTable& lead);

// Start-up: collects the words of this process (argv on POSIX, the process
// command line on Windows). Ends the process with 255 when no memory can be had.
void collect_arguments(int argc, char** argv);
// The start-up failure when no memory can be had for the words: report, status 255.
[[noreturn]] void fail_for_argument_space();
// Replaces the word list; start-up and tests only.
void set_argument_words(std::vector<std::string> words);

// The lead-byte table of the running system's ANSI code page.
const LeadByteTable& ansi_lead_bytes();

std::int32_t argument_count();
// Copies word n into buffer, blank-padded; length gets the word's full
// length (capped at 32767), or -1 when there is no word n and the buffer is
// left untouched.
void get_argument(std::int16_t n, std::span<char> buffer, std::int16_t* length = nullptr);
