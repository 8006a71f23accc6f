#include "services/process/lead_bytes.h"

#include "services/process/lead_bytes_platform.h"

LeadByteTable no_lead_bytes() { return LeadByteTable{}; }

LeadByteTable gbk_lead_bytes() {
  LeadByteTable table{};
  for (int b = 0x81; b <= 0xFE; ++b) table[static_cast<std::size_t>(b)] = true;
  return table;
}

const LeadByteTable& ansi_lead_bytes() {
  static const LeadByteTable table = system_lead_bytes();
  return table;
}
