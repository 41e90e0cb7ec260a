/*
 * Turns netplay records into framed packets and payloads back into records. Every builder goes
 * through Packet, which writes the magic, the type and a 16-bit length, so builders whose input
 * varies in size bound or cut it first, and return an empty vector when they refuse it. Parsers
 * expect the payload alone, and those for fixed records share ReadExact, which copies nothing
 * unless the size matches. Net_BuildPlayerInput and Net_InputAsSent share one test, so that both
 * peers run the same input. The rest cuts text, checks state images and digests join passwords.
 */
#include "host/netplay/net_protocol.h"

#include "base/log.h"
#include "host/media/host_util.h"
#include "host/states/state_image.h"

#include <algorithm>
#include <cstring>

namespace {
// Frames a payload of at most 65,535 bytes; the length goes out low byte first, so 300 (0x012C)
// becomes 2C 01. Callers must keep that bound, since the two length bytes hold only the low 16
// bits while the whole payload is copied.
std::vector<uint8_t> Packet(uint8_t type, const void* payload, size_t length)
{
  std::vector<uint8_t> out(4 + length);
  out[0] = kNetPacketMagic;
  out[1] = type;
  out[2] = static_cast<uint8_t>(length & 0xFF);
  out[3] = static_cast<uint8_t>(length >> 8);
  // An empty packet may come with a null payload, which memcpy must not be given.
  if (length != 0)
    std::memcpy(out.data() + 4, payload, length);
  return out;
}

template<typename T> std::vector<uint8_t> RecordPacket(uint8_t type, const T& record)
{
  return Packet(type, &record, sizeof(T));
}

template<typename T> bool ReadExact(const uint8_t* payload, size_t length, T& out)
{
  if (payload == nullptr || length != sizeof(T))
    return false;
  std::memcpy(&out, payload, sizeof(T));
  return true;
}

// The longest prefix of `text` within `limit` bytes that ends at a character boundary.
} // namespace

std::string_view Net_CutUtf8(std::string_view text, size_t limit)
{
  if (text.size() <= limit)
    return text;
  size_t end = limit;
  // Steps back while the first dropped byte is a continuation byte (10xxxxxx). For the bytes 61 C3
  // A9 and limit 2, text[2] is A9, so end falls to 1 and only 61 stays. Reading text[limit] is in
  // range because the text is longer than the limit here.
  while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}

SMachineInput Net_NeutralInput()
{
  SMachineInput input{};
  input.scale = 1.0f;
  return input;
}

std::vector<uint8_t> Net_BuildHostInfo(const SNetHostInfo& info)
{
  return RecordPacket(kNetPkt_HostInfo, info);
}

std::vector<uint8_t> Net_BuildHostLoad(const SNetHostLoad& load)
{
  if (load.cartName.size() >= kNetMaxHostInfoPathSize || load.discName.size() >= kNetMaxHostInfoPathSize)
  {
    Log_Printf(1, "Host image name exceeded skMaxHostInfoPathSize.\n");
    return {};
  }
  // Each name is followed by a zero byte, which counts towards the limit: names of 3 and 5
  // characters take 10 bytes.
  std::string scripts;
  for (const std::string& name : load.scriptNames)
  {
    scripts += name;
    scripts += '\0';
  }
  if (scripts.size() >= kNetMaxHostInfoPathSize)
  {
    Log_Printf(1, "Host script names exceeded skMaxHostInfoPathSize.\n");
    return {};
  }
  SNetHostLoadHead head{};
  head.cartLength = static_cast<uint32_t>(load.cartName.size());
  head.discLength = static_cast<uint32_t>(load.discName.size());
  head.scriptNamesLength = static_cast<uint32_t>(scripts.size());
  head.scriptCount = std::max(load.scriptCount, static_cast<uint32_t>(load.scriptNames.size()));
  head.scriptsHash = load.scriptsHash;
  std::vector<uint8_t> payload(sizeof(head));
  std::memcpy(payload.data(), &head, sizeof(head));
  payload.insert(payload.end(), load.cartName.begin(), load.cartName.end());
  payload.insert(payload.end(), load.discName.begin(), load.discName.end());
  payload.insert(payload.end(), scripts.begin(), scripts.end());
  return Packet(kNetPkt_HostLoad, payload.data(), payload.size());
}

std::vector<uint8_t> Net_BuildMachineData(const void* snapshot, size_t size)
{
  if (snapshot == nullptr || size == 0 || size > 65535)
    return {};
  return Packet(kNetPkt_MachineData, snapshot, size);
}

std::vector<uint8_t> Net_BuildJoin(const SNetJoinRecord& join)
{
  return RecordPacket(kNetPkt_Join, join);
}

std::vector<uint8_t> Net_BuildPlayerMask(uint32_t mask)
{
  return RecordPacket(kNetPkt_PlayerMask, mask);
}

std::vector<uint8_t> Net_BuildPlayerTable(const SNetPlayerSlot* slots, uint32_t count)
{
  if (slots == nullptr || count == 0 || count > static_cast<uint32_t>(kNetMaxSlots))
    return {};
  // A 16-byte head, of which only the first 4 bytes hold the count and the rest stay zero, then 24
  // bytes a slot: two slots make 64 bytes.
  std::vector<uint8_t> payload(16 + 24 * static_cast<size_t>(count));
  std::memcpy(payload.data(), &count, 4);
  std::memcpy(payload.data() + 16, slots, 24 * static_cast<size_t>(count));
  return Packet(kNetPkt_PlayerTable, payload.data(), payload.size());
}

namespace
{
// Looks at two fields only, so a scale or other value that differs from neutral does not prevent
// the compact form; Net_InputAsSent shows what then remains.
bool TakesCompactForm(const SMachineInput& input)
{
  return input.controllerType == 0 && input.systemButtons == 0;
}
} // namespace

SMachineInput Net_InputAsSent(const SMachineInput& input)
{
  if (!TakesCompactForm(input))
    return input;
  SMachineInput sent = Net_NeutralInput();
  sent.buttons = input.buttons;
  return sent;
}

std::vector<uint8_t> Net_BuildPlayerInput(const SNetPlayerInput& input)
{
  uint8_t payload[48] = {};
  std::memcpy(payload, &input.frame, 8);
  std::memcpy(payload + 8, &input.slot, 4);
  if (TakesCompactForm(input.input))
  {
    std::memcpy(payload + 12, &input.input.buttons, 4);
    // 8 bytes of frame, 4 of slot and 4 of buttons make 16; the receiver tells the two forms apart
    // by length alone.
    return Packet(kNetPkt_PlayerInput, payload, 16);
  }
  std::memcpy(payload + 12, &input.input, sizeof(SMachineInput));
  return Packet(kNetPkt_PlayerInput, payload, 48);
}

std::vector<uint8_t> Net_BuildText(std::string_view utf8)
{
  const std::string_view cut = Net_CutUtf8(utf8, kNetMaxTextBytes);
  return Packet(kNetPkt_Text, cut.data(), cut.size());
}

std::vector<uint8_t> Net_BuildChat(std::string_view utf8)
{
  const std::string_view cut = Net_CutUtf8(utf8, kNetMaxTextBytes);
  return Packet(kNetPkt_Chat, cut.data(), cut.size());
}

std::vector<uint8_t> Net_BuildStateBegin(uint32_t delayMs)
{
  const SNetStateBegin begin{delayMs, delayMs != 0 ? 1u : 0u};
  return RecordPacket(kNetPkt_StateBegin, begin);
}

std::vector<uint8_t> Net_BuildSyncGeneration(uint64_t generation)
{
  return RecordPacket(kNetPkt_SyncGeneration, generation);
}

std::vector<uint8_t> Net_BuildSyncHash(const SNetSyncHashEntry& entry)
{
  return RecordPacket(kNetPkt_SyncHash, entry);
}

std::vector<uint8_t> Net_BuildSteamRelay(const void* data, size_t length)
{
  if (data == nullptr || length > 65535)
    return {};
  return Packet(kNetPkt_SteamRelay, data, length);
}

std::vector<uint8_t> Net_BuildStateImageHeader(uint32_t size)
{
  // The length field stays 0 and the real size follows as a u32, since an image can exceed 16
  // bits: 70,000 bytes give 6D 13 00 00 70 11 01 00.
  std::vector<uint8_t> out = Packet(kNetPkt_StateImage, nullptr, 0);
  out.resize(8);
  std::memcpy(out.data() + 4, &size, 4);
  return out;
}

ENetImageCheck Net_CheckStateImage(const uint8_t* image, size_t size, uint64_t ownContentId, uint64_t& gameId)
{
  // Cleared first, so an Invalid result leaves 0; the id is filled in only once magic and version
  // match, for OtherContent as well as Accepted.
  gameId = 0;
  SSaveStateHeader header;
  if (image == nullptr || size <= sizeof(header))
    return ENetImageCheck::Invalid;
  std::memcpy(&header, image, sizeof(header));
  if (header.magic != kStateMagic || header.version != kStateVersion)
    return ENetImageCheck::Invalid;
  gameId = header.gameId;
  return header.gameId == ownContentId ? ENetImageCheck::Accepted : ENetImageCheck::OtherContent;
}

std::vector<uint8_t> Net_BuildEmpty(ENetPacketType type)
{
  return Packet(type, nullptr, 0);
}

bool Net_PayloadSizeOk(uint8_t type, size_t length)
{
  switch (type)
  {
  case kNetPkt_HostInfo: return length == sizeof(SNetHostInfo);
  case kNetPkt_HostLoad: return length >= sizeof(SNetHostLoadHead);
  case kNetPkt_Join: return length == sizeof(SNetJoinRecord);
  case kNetPkt_PlayerMask: return length == 4;
  case kNetPkt_PlayerTable: return length >= 16 && (length - 16) % sizeof(SNetPlayerSlot) == 0;
  case kNetPkt_PlayerInput: return length == 16 || length == 48;
  case kNetPkt_SyncHash: return length == sizeof(SNetSyncHashEntry);
  case kNetPkt_StateBegin: return length == sizeof(SNetStateBegin);
  case kNetPkt_StateReceived:
  case kNetPkt_Resume:
  case kNetPkt_HostBehind:
  case kNetPkt_HostCaughtUp: return length == 0;
  case kNetPkt_SyncGeneration: return length == 8;
  case kNetPkt_Text:
  case kNetPkt_Chat: return length <= kNetMaxTextBytes;
  default: return true;
  }
}

bool Net_ParseHostInfo(const uint8_t* payload, size_t length, SNetHostInfo& out)
{
  return ReadExact(payload, length, out);
}

bool Net_ParseHostLoad(const uint8_t* payload, size_t length, SNetHostLoad& out)
{
  SNetHostLoadHead head;
  if (payload == nullptr || length < sizeof(head))
    return false;
  std::memcpy(&head, payload, sizeof(head));
  // Each length is capped before the sum, and the total must match exactly, so the assigns below
  // stay inside the payload. With lengths 3, 0 and 10, only a 45-byte payload is accepted.
  if (head.cartLength >= kNetMaxHostInfoPathSize || head.discLength >= kNetMaxHostInfoPathSize ||
      head.scriptNamesLength >= kNetMaxHostInfoPathSize)
    return false;
  const size_t names = size_t{head.cartLength} + head.discLength + head.scriptNamesLength;
  if (length != sizeof(head) + names)
    return false;
  const char* p = reinterpret_cast<const char*>(payload) + sizeof(head);
  out = SNetHostLoad{};
  out.cartName.assign(p, head.cartLength);
  out.discName.assign(p + head.cartLength, head.discLength);
  const std::string_view scripts(p + head.cartLength + head.discLength, head.scriptNamesLength);
  // Splits at the zero bytes; a last name without one runs to the end, and empty names are
  // skipped. For "a\0b\0" start goes 0, 2, 4 and two names come out.
  size_t start = 0;
  while (start < scripts.size())
  {
    size_t end = scripts.find('\0', start);
    if (end == std::string_view::npos)
      end = scripts.size();
    if (end > start)
      out.scriptNames.emplace_back(scripts.substr(start, end - start));
    start = end + 1;
  }
  out.scriptCount = head.scriptCount;
  out.scriptsHash = head.scriptsHash;
  return true;
}

bool Net_ParseJoin(const uint8_t* payload, size_t length, SNetJoinRecord& out)
{
  if (!ReadExact(payload, length, out))
    return false;
  // The last unit is overwritten so that the name ends within its array even when the sender
  // filled all 32.
  out.name[31] = 0;
  return true;
}

bool Net_ParsePlayerMask(const uint8_t* payload, size_t length, uint32_t& out)
{
  return ReadExact(payload, length, out);
}

bool Net_ParsePlayerTable(const uint8_t* payload, size_t length, uint32_t maxCount, std::vector<SNetPlayerSlot>& out)
{
  if (payload == nullptr || !Net_PayloadSizeOk(kNetPkt_PlayerTable, length))
    return false;
  uint32_t count = 0;
  std::memcpy(&count, payload, 4);
  // Bounds the count before it sizes the vector and ties it to the length, so the copy reads
  // exactly what arrived.
  if (count == 0 || count > maxCount || length != 16 + size_t{count} * sizeof(SNetPlayerSlot))
    return false;
  out.resize(count);
  std::memcpy(out.data(), payload + 16, size_t{count} * sizeof(SNetPlayerSlot));
  return true;
}

bool Net_ParsePlayerInput(const uint8_t* payload, size_t length, SNetPlayerInput& out)
{
  if (payload == nullptr || (length != 16 && length != 48))
    return false;
  std::memcpy(&out.frame, payload, 8);
  std::memcpy(&out.slot, payload + 8, 4);
  if (length == 16)
  {
    // The compact form brings only the buttons, so the rest starts from neutral, giving the same
    // record as Net_InputAsSent.
    out.input = Net_NeutralInput();
    std::memcpy(&out.input.buttons, payload + 12, 4);
  }
  else
    std::memcpy(&out.input, payload + 12, sizeof(SMachineInput));
  return true;
}

bool Net_ParseSyncHash(const uint8_t* payload, size_t length, SNetSyncHashEntry& out)
{
  return ReadExact(payload, length, out);
}

bool Net_ParseStateBegin(const uint8_t* payload, size_t length, SNetStateBegin& out)
{
  return ReadExact(payload, length, out);
}

bool Net_ParseSyncGeneration(const uint8_t* payload, size_t length, uint64_t& out)
{
  return ReadExact(payload, length, out);
}

uint64_t Net_PasswordDigest(std::u16string_view password)
{
  if (password.empty())
    return 0;
  return Host_HashFNV1a64(password.data(), password.size() * sizeof(char16_t));
}

bool Net_DigestsEqual(uint64_t a, uint64_t b)
{
  // Every bit goes through the same steps whatever the values: no early exit on a difference.
  volatile uint64_t diff = a ^ b;
  uint64_t d = diff;
  // Each step ORs the upper half onto the lower, until bit 0 is set if any bit differed. A
  // difference of 0x100 reaches bit 0 at the shift by 8.
  d |= d >> 32;
  d |= d >> 16;
  d |= d >> 8;
  d |= d >> 4;
  d |= d >> 2;
  d |= d >> 1;
  return (d & 1) == 0;
}
