// The netplay wire format: a 4-byte header and a payload per packet, little-endian records
// without gaps. Builders make whole packets; parsers take a payload and accept it only at its
// exact size, so a short or long record never reads stale or foreign bytes.
#pragma once

#include "plugin_api/machine_api.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

static_assert(std::endian::native == std::endian::little, "netplay records are copied as they lie in memory");

inline constexpr uint8_t kNetPacketMagic = 0x6D;

enum ENetPacketType : uint8_t
{
  kNetPkt_LinkBytes = 0,
  kNetPkt_HostInfo = 1,
  kNetPkt_HostLoad = 2,
  kNetPkt_MachineData = 3,
  kNetPkt_Join = 4,
  kNetPkt_PlayerMask = 5,
  kNetPkt_PlayerTable = 6,
  kNetPkt_PlayerInput = 7,
  kNetPkt_SyncHash = 8,
  kNetPkt_Text = 9,
  kNetPkt_Chat = 10,
  kNetPkt_StateBegin = 11,
  kNetPkt_StateReceived = 12,
  kNetPkt_Resume = 13,
  kNetPkt_HostBehind = 14,
  kNetPkt_HostCaughtUp = 15,
  kNetPkt_SyncGeneration = 16,
  kNetPkt_ScriptData = 17,
  kNetPkt_SteamRelay = 18,
  kNetPkt_StateImage = 19,
};

struct SNetPacketHeader
{
  uint8_t magic;
  uint8_t type;
  uint16_t length; ///< payload bytes; 0 with type 19 or above: a u32 size follows
};
static_assert(sizeof(SNetPacketHeader) == 4);

/// Header plus the largest payload.
inline constexpr size_t kNetMaxPacketBytes = 4 + 65535;
/// Texts on the wire, and names in host-load packets, stay below these sizes.
inline constexpr size_t kNetMaxTextBytes = 4095;
inline constexpr size_t kNetMaxHostInfoPathSize = 2048;
/// Player slots a session may have; state sync uses the first kNetSyncSlots.
inline constexpr int32_t kNetMaxSlots = 128;
inline constexpr int32_t kNetSyncSlots = 16;

struct SNetHostInfo
{
  uint64_t contentId;
  uint32_t slot;
  uint32_t sessionKind;
  uint64_t syncGeneration;
  uint32_t inputDelay;
  uint32_t flags; ///< bit 0: rollback on
};
static_assert(sizeof(SNetHostInfo) == 32 && offsetof(SNetHostInfo, syncGeneration) == 16 &&
              offsetof(SNetHostInfo, flags) == 28);
inline constexpr uint32_t kNetHostInfoRollback = 0x1;

struct SNetHostLoadHead
{
  uint32_t cartLength;
  uint32_t discLength;
  uint32_t scriptNamesLength;
  uint32_t scriptCount;
  uint64_t scriptsHash;
  uint64_t reserved;
};
static_assert(sizeof(SNetHostLoadHead) == 32 && offsetof(SNetHostLoadHead, scriptsHash) == 16);

struct SNetJoinRecord
{
  char16_t name[32];
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha; ///< 255
  uint8_t zero0[4];
  uint64_t contentId;
  uint64_t passwordDigest; ///< FNV-1a 64 of the password's UTF-16LE bytes; 0 for none
  uint32_t remap;
  uint8_t zero1[4];
};
static_assert(sizeof(SNetJoinRecord) == 96 && offsetof(SNetJoinRecord, red) == 64 &&
              offsetof(SNetJoinRecord, contentId) == 72 && offsetof(SNetJoinRecord, passwordDigest) == 80 &&
              offsetof(SNetJoinRecord, remap) == 88);

struct SNetPlayerSlot
{
  uint32_t remap;
  uint32_t flags; ///< bit 0: in use
  uint64_t contentId;
  uint64_t reserved;
};
static_assert(sizeof(SNetPlayerSlot) == 24 && offsetof(SNetPlayerSlot, contentId) == 8);
inline constexpr uint32_t kNetSlotInUse = 0x1;

struct SNetSyncHashEntry
{
  uint64_t frame;
  uint64_t stateChecksum;
  uint64_t scriptsHash;
  uint64_t settingsHash;
};
static_assert(sizeof(SNetSyncHashEntry) == 32);

struct SNetStateBegin
{
  uint32_t delayMs;
  uint32_t wait;
};
static_assert(sizeof(SNetStateBegin) == 8);

/// One participant's input for one frame, as the input packet carries it.
struct SNetPlayerInput
{
  uint64_t frame = 0;
  uint32_t slot = 0;
  SMachineInput input{};
};

/// What a host-load packet names.
struct SNetHostLoad
{
  std::string cartName;
  std::string discName;
  std::vector<std::string> scriptNames;
  uint32_t scriptCount = 0; ///< the number the host announced (a builder announces at least the names)
  uint64_t scriptsHash = 0;
};

/// The input record with every field zero and scale 1.0.
SMachineInput Net_NeutralInput();
/// The record a peer reads back from a player-input packet built from `input`: the compact form
/// carries only the buttons, so a sender must run this record too, or the peers run another one.
SMachineInput Net_InputAsSent(const SMachineInput& input);

/// `text` cut to at most `limit` bytes at a character boundary.
std::string_view Net_CutUtf8(std::string_view text, size_t limit);

/// Builders: each returns one whole packet, header included.
std::vector<uint8_t> Net_BuildHostInfo(const SNetHostInfo& info);
/// Empty when a name, or the script names with their zero bytes, would need 2048 bytes or more
/// (logged).
std::vector<uint8_t> Net_BuildHostLoad(const SNetHostLoad& load);
/// Empty for an empty snapshot or one larger than a payload.
std::vector<uint8_t> Net_BuildMachineData(const void* snapshot, size_t size);
std::vector<uint8_t> Net_BuildJoin(const SNetJoinRecord& join);
std::vector<uint8_t> Net_BuildPlayerMask(uint32_t mask);
/// `count` records (1 to kNetMaxSlots).
std::vector<uint8_t> Net_BuildPlayerTable(const SNetPlayerSlot* slots, uint32_t count);
/// The compact 16-byte form when the kind and the word at byte 24 are 0, else the full 48.
std::vector<uint8_t> Net_BuildPlayerInput(const SNetPlayerInput& input);
/// Text cut at kNetMaxTextBytes (at a character boundary), without a terminator.
std::vector<uint8_t> Net_BuildText(std::string_view utf8);
std::vector<uint8_t> Net_BuildChat(std::string_view utf8);
std::vector<uint8_t> Net_BuildStateBegin(uint32_t delayMs);
std::vector<uint8_t> Net_BuildSyncGeneration(uint64_t generation);
std::vector<uint8_t> Net_BuildSyncHash(const SNetSyncHashEntry& entry);
/// The Steam extension's own message; empty for a null `data` or 65,536 bytes or more (the length
/// field is 16 bits).
std::vector<uint8_t> Net_BuildSteamRelay(const void* data, size_t length);
/// The 8 bytes that announce a state image of `size` bytes (the image follows them).
std::vector<uint8_t> Net_BuildStateImageHeader(uint32_t size);
/// A packet without payload (types 12 to 15).
std::vector<uint8_t> Net_BuildEmpty(ENetPacketType type);

/// Whether a payload of `length` bytes has the size its type needs (types without a fixed size
/// take any).
bool Net_PayloadSizeOk(uint8_t type, size_t length);

/// Parsers: false for a payload of the wrong size or with fields out of range.
bool Net_ParseHostInfo(const uint8_t* payload, size_t length, SNetHostInfo& out);
bool Net_ParseHostLoad(const uint8_t* payload, size_t length, SNetHostLoad& out);
/// Also ends the name at its character 31.
bool Net_ParseJoin(const uint8_t* payload, size_t length, SNetJoinRecord& out);
bool Net_ParsePlayerMask(const uint8_t* payload, size_t length, uint32_t& out);
/// Accepts 1 to `maxCount` records.
bool Net_ParsePlayerTable(const uint8_t* payload, size_t length, uint32_t maxCount, std::vector<SNetPlayerSlot>& out);
bool Net_ParsePlayerInput(const uint8_t* payload, size_t length, SNetPlayerInput& out);
bool Net_ParseSyncHash(const uint8_t* payload, size_t length, SNetSyncHashEntry& out);
bool Net_ParseStateBegin(const uint8_t* payload, size_t length, SNetStateBegin& out);
bool Net_ParseSyncGeneration(const uint8_t* payload, size_t length, uint64_t& out);

enum class ENetImageCheck
{
  Accepted,
  Invalid,      ///< too short, or not a save-state image of this version
  OtherContent, ///< a valid image of other content (`gameId` names it)
};
/// Checks a received state image's header: longer than the header, the save-state magic and
/// version, and the game id equal to `ownContentId`. The machine checks the rest when it loads.
ENetImageCheck Net_CheckStateImage(const uint8_t* image, size_t size, uint64_t ownContentId, uint64_t& gameId);

/// The password digest a join carries: FNV-1a 64 of the UTF-16LE bytes, 0 for an empty password.
uint64_t Net_PasswordDigest(std::u16string_view password);
/// Compares two digests in time independent of where they differ.
bool Net_DigestsEqual(uint64_t a, uint64_t b);
