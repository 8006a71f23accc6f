// Which bytes open a two-byte character in the process's ANSI code page.
#pragma once

#include <array>

using LeadByteTable = std::array<bool, 256>;

// True for a byte that opens a two-byte character of GBK (code page 936).
constexpr bool is_gbk_lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

LeadByteTable no_lead_bytes();
LeadByteTable gbk_lead_bytes();  // the bytes is_gbk_lead names

// The lead-byte table of the running system's ANSI code page, fixed the first
// time it is asked for.
const LeadByteTable& ansi_lead_bytes();
