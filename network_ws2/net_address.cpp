/*
 * Packs socket addresses into the fixed 20-byte form, unpacks them again and compares them,
 * handling IPv4 and IPv6 by the family byte.
 */
#include "network_ws2/net_address.h"

#include <cstring>

void NetAddress_Write(const SPlatSocketAddress& address, uint8_t* out)
{
  std::memset(out, 0, kNetAddressFormBytes);
  out[0] = address.family;
  out[2] = static_cast<uint8_t>(address.port & 0xFF);
  // Low byte first: port 8080 (0x1F90) is stored as 0x90, 0x1F.
  out[3] = static_cast<uint8_t>(address.port >> 8);
  std::memcpy(out + 4, address.ip, 16);
}

bool NetAddress_Read(const void* bytes, size_t length, SPlatSocketAddress& out)
{
  if (bytes == nullptr || length < kNetAddressFormBytes || length > kNetAddressMaxBytes)
    return false;
  const auto* b = static_cast<const uint8_t*>(bytes);
  if (b[0] != 4 && b[0] != 6)
    return false;
  out = SPlatSocketAddress{};
  out.family = b[0];
  out.port = static_cast<uint16_t>(b[2] | (b[3] << 8));
  std::memcpy(out.ip, b + 4, out.family == 4 ? 4 : 16);
  // Port 0 is refused too, but by then out has been filled in.
  return out.port != 0;
}

bool NetAddress_Equal(const SPlatSocketAddress& a, const SPlatSocketAddress& b)
{
  return a.family == b.family && a.port == b.port && std::memcmp(a.ip, b.ip, a.family == 4 ? 4 : 16) == 0;
}
