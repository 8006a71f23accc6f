/*
 * Builds 256-entry lead-byte tables: an empty one, the GBK one, and the system's, which is built
 * once and then shared.
 */
#include "services/process/lead_bytes.h"

#include "services/process/lead_bytes_platform.h"

LeadByteTable no_lead_bytes() { return LeadByteTable{}; }

LeadByteTable gbk_lead_bytes() {
  LeadByteTable table{};
  for (std::size_t b = 0; b < table.size(); ++b) table[b] = is_gbk_lead(static_cast<unsigned char>(b));
  return table;
}

std::size_t ansi_length(std::string_view text) { return system_ansi_length(text); }

const LeadByteTable& ansi_lead_bytes() {
  static const LeadByteTable table = system_lead_bytes();
  return table;
}
