// Which bytes open a two-byte character in the process's ANSI code page.
#pragma once

#include <array>

using LeadByteTable = std::array<bool, 256>;

LeadByteTable no_lead_bytes();
LeadByteTable gbk_lead_bytes();  // code page 936: 0x81 to 0xFE

// The lead-byte table of the running system's ANSI code page, fixed the first
// time it is asked for.
const LeadByteTable& ansi_lead_bytes();
