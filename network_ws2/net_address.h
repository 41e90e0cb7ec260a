// The plug-in's own address form, the bytes a `SNetAddress` and the connect-address slot carry:
// byte 0 family (4 or 6), bytes 2-3 port (little-endian), bytes 4-19 the IP (IPv4 in 4-7).
// 20 bytes in all; the first 52 bytes of a `SNetAddress` are the peer address the master server
// relays, so the form fits with room to spare.
#pragma once

#include "platform/socket.h"
#include "plugin_api/records.h"

#include <cstddef>
#include <cstdint>

inline constexpr size_t kNetAddressFormBytes = 20;
/// Longest address the connect-address slot reads.
inline constexpr size_t kNetAddressMaxBytes = 32;

/// Writes the form into `out` (at least kNetAddressFormBytes).
void NetAddress_Write(const SPlatSocketAddress& address, uint8_t* out);

/// Reads the form from `length` bytes; false when too short, too long or of an unknown family.
bool NetAddress_Read(const void* bytes, size_t length, SPlatSocketAddress& out);

/// Same family, IP and port.
bool NetAddress_Equal(const SPlatSocketAddress& a, const SPlatSocketAddress& b);
