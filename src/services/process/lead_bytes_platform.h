// Platform layer of the lead-byte table: used by lead_bytes.cpp only.
#pragma once

#include "services/process/lead_bytes.h"

// The lead bytes of the system's ANSI code page.
LeadByteTable system_lead_bytes();
