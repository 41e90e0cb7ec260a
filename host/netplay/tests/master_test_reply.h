// A list-server reply datagram as the master tests feed it to the client.
#pragma once

#include "plugin_api/records.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

/// A resolve slot for test records: the address is "host:port" as text in the address bytes.
inline bool MasterTest_ResolveAsText(SNetAddress* out, const char* host, uint16_t port, int32_t, int32_t)
{
  std::memset(out, 0, sizeof(*out));
  std::snprintf(reinterpret_cast<char*>(out->bytes), sizeof(out->bytes), "%s:%u", host, port);
  return true;
}

/// The 8-byte reply header (first word unused, payload size, kind, value) and the payload.
inline std::vector<uint8_t> MasterTest_ReplyBytes(uint16_t kind, uint16_t value, const std::vector<uint8_t>& payload)
{
  std::vector<uint8_t> d(8 + payload.size());
  const uint16_t size = static_cast<uint16_t>(payload.size());
  std::memcpy(d.data() + 2, &size, 2);
  std::memcpy(d.data() + 4, &kind, 2);
  std::memcpy(d.data() + 6, &value, 2);
  std::copy(payload.begin(), payload.end(), d.begin() + 8);
  return d;
}
