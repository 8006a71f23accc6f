// Which bytes open a two-byte character in the process's ANSI code page.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

using LeadByteTable = std::array<bool, 256>;

// True for a byte that opens a two-byte character of GBK (code page 936).
constexpr bool is_gbk_lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

LeadByteTable no_lead_bytes();
LeadByteTable gbk_lead_bytes();  // the bytes is_gbk_lead names

// The lead-byte table of the running system's ANSI code page, fixed the first
// time it is asked for.
const LeadByteTable& ansi_lead_bytes();

// The most bytes one byte of the system's own ANSI code page becomes in the
// texts this program is handed. Windows hands a program that asks for UTF-8
// (this one's manifest does) up to four bytes for a character that the
// system's code page spells with one byte ('?' when it has no such character).
#ifdef _WIN32
inline constexpr std::size_t kBytesPerAnsiByte = 4;
#else
inline constexpr std::size_t kBytesPerAnsiByte = 1;
#endif

// How many bytes a text (as the program is handed it) takes in the system's
// own ANSI code page, the measure of the program's path limits: where the
// program reads names as UTF-8, a name of the system's code page keeps the
// limits it has always had. Elsewhere its length in bytes.
std::size_t ansi_length(std::string_view text);

// A line read from standard input, in the form the program's file calls take:
// where the program reads names as UTF-8, the bytes of a console are taken in
// the console's own code page and those of a file or pipe in the system's,
// as the program has always taken them. Elsewhere the bytes as they are.
std::string text_from_standard_input(std::string line);
