// The test master service's parts: the users, the login sessions the hello opens, and the list
// server's entries. One thread runs everything.
#pragma once

#include "platform/socket.h"

#include <cstdint>
#include <string>
#include <vector>

enum class EUserStatus
{
  Ok,
  Banned,
  Deprecated,
};

struct SUser
{
  std::string name;
  uint8_t digest[32];
  EUserStatus status;
  uint64_t nameHash;
};

/// A login in progress or done: the masked hash A of its hello, the session key and whether the
/// credential checked out.
struct SLogin
{
  uint64_t maskedUser;
  const SUser* user;
  uint8_t sessionKey[32];
  bool authorised;
};

struct SService
{
  std::vector<SUser> users;
  std::vector<SLogin> logins;
  uint16_t listPort = 0;
  bool ignoreAnnounces = false;
};

/// FNV-1a 64 of bytes.
uint64_t TestMaster_Fnv(const void* data, size_t size);
/// Reads "name digest-hex status" lines; false on a bad line.
bool TestMaster_ReadUsers(const std::string& path, std::vector<SUser>& users);
/// The body that answers one GET target ("/hello?..." or "/auth?...").
std::string TestMaster_Answer(SService& service, const std::string& target);
/// Handles one list-server datagram from `from`; replies go out through `socket`.
void TestMaster_OnDatagram(SService& service, SPlatSocket* socket, const SPlatSocketAddress& from, const uint8_t* data,
                           size_t size);
