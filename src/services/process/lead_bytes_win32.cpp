#include <windows.h>

#include "services/process/lead_bytes_platform.h"

LeadByteTable system_lead_bytes() {
  LeadByteTable lead{};
  CPINFO info{};
  if (::GetCPInfo(::GetACP(), &info) && info.MaxCharSize > 1) {
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
      for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) lead[static_cast<std::size_t>(b)] = true;
    }
  }
  return lead;
}
