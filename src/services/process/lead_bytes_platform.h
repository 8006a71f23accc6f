// Platform layer of the lead-byte table: used by lead_bytes.cpp only.
#pragma once

#include "services/process/lead_bytes.h"

// The lead bytes of the system's ANSI code page.
LeadByteTable system_lead_bytes();
// ansi_length, as this system measures it.
std::size_t system_ansi_length(std::string_view text);
