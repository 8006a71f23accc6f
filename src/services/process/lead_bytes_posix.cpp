#include "services/process/lead_bytes_platform.h"

// Terminal texts here are UTF-8 or single-byte: no byte opens a two-byte character.
LeadByteTable system_lead_bytes() { return no_lead_bytes(); }

// Names are bytes, taken as they are.
std::size_t system_ansi_length(std::string_view text) { return text.size(); }

std::string text_from_standard_input(std::string line) { return line; }
