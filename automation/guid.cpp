// Guid formatting and generation.
#include "automation/guid.h"

#include <cstdio>
#include <random>

namespace automation {

std::string Guid::ToString() const {
  char buf[40];
  // The text takes 38 characters plus the terminator, which fits in 40.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3,
                data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
  return buf;
}

Guid Guid::Generate() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  uint64_t a = engine(), b = engine();
  Guid g;
  g.data1 = static_cast<uint32_t>(a >> 32);
  g.data2 = static_cast<uint16_t>(a >> 16);
  // Keeps 12 random bits and sets the version digit to 4: low bits 0xBEEF become 0x4EEF.
  g.data3 = static_cast<uint16_t>((a & 0x0FFF) | 0x4000);
  for (int i = 0; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(b >> (8 * i));
  // Sets the top two bits to binary 10, the standard variant: 0xFF becomes 0xBF.
  g.data4[0] = static_cast<uint8_t>((g.data4[0] & 0x3F) | 0x80);
  return g;
}

}  // namespace automation
