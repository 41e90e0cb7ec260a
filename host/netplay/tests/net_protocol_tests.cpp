// Packet builders' bytes and the parsers' size checks.
#include "host/netplay/net_protocol.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// Copies with memcpy because a field may lie at an offset that is not aligned for T. It checks no
// bounds, so offset + sizeof(T) must stay within the packet. Offsets count from the packet's
// start, so payload offset n is read at 4 + n.
template<typename T> T At(const std::vector<uint8_t>& bytes, size_t offset)
{
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

TEST(NetProtocol, BuildersWriteHeaderAndFieldsAtTheirOffsets)
{
  // The packet is 36 bytes: a 4-byte header and 32 of payload. The length at offset 2 counts the
  // payload alone, hence 32. The flags are the payload's last field, at 28.
  SNetHostInfo info{0x1122334455667788ull, 3, 2, 9, 4, kNetHostInfoRollback};
  const auto hostInfo = Net_BuildHostInfo(info);
  ASSERT_EQ(hostInfo.size(), 36u);
  EXPECT_EQ(hostInfo[0], 0x6D);
  EXPECT_EQ(hostInfo[1], kNetPkt_HostInfo);
  EXPECT_EQ(At<uint16_t>(hostInfo, 2), 32);
  EXPECT_EQ(At<uint64_t>(hostInfo, 4), 0x1122334455667788ull);
  EXPECT_EQ(At<uint32_t>(hostInfo, 4 + 8), 3u);
  EXPECT_EQ(At<uint32_t>(hostInfo, 4 + 28), 1u);

  // The 64 bytes of name put the first colour byte at payload offset 64 and alpha at 67. With the
  // header, the 96-byte payload makes 100.
  SNetJoinRecord join{};
  join.name[0] = u'A';
  join.red = 10;
  join.alpha = 255;
  join.contentId = 77;
  join.passwordDigest = 0xABCDEF;
  join.remap = 2;
  const auto joinPacket = Net_BuildJoin(join);
  ASSERT_EQ(joinPacket.size(), 100u);
  EXPECT_EQ(At<char16_t>(joinPacket, 4), u'A');
  EXPECT_EQ(joinPacket[4 + 64], 10);
  EXPECT_EQ(joinPacket[4 + 67], 255);
  EXPECT_EQ(At<uint64_t>(joinPacket, 4 + 72), 77u);
  EXPECT_EQ(At<uint64_t>(joinPacket, 4 + 80), 0xABCDEFu);
  EXPECT_EQ(At<uint32_t>(joinPacket, 4 + 88), 2u);

  // Entries start after a 16-byte table head and take 24 bytes each, so two give 4 + 16 + 48 = 68.
  // The second begins at 4 + 16 + 24 = 44, and its 64-bit field lies 8 further on.
  const SNetPlayerSlot slots[2] = {{0, 1, 5, 0}, {3, 1, 6, 0}};
  const auto table = Net_BuildPlayerTable(slots, 2);
  ASSERT_EQ(table.size(), 4u + 16 + 48);
  EXPECT_EQ(At<uint32_t>(table, 4), 2u);
  EXPECT_EQ(At<uint32_t>(table, 4 + 16 + 24), 3u);
  EXPECT_EQ(At<uint64_t>(table, 4 + 16 + 24 + 8), 6u);

  // A packet without payload is still a 4-byte header with length 0. Machine data of zero bytes
  // differs: the builder returns an empty vector, with no header at all.
  EXPECT_EQ(Net_BuildEmpty(kNetPkt_Resume), (std::vector<uint8_t>{0x6D, 13, 0, 0}));
  EXPECT_EQ(Net_BuildStateBegin(0), (std::vector<uint8_t>{0x6D, 11, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(At<uint32_t>(Net_BuildStateBegin(200), 8), 1u);
  EXPECT_EQ(At<uint64_t>(Net_BuildSyncGeneration(42), 4), 42u);
  EXPECT_EQ(At<uint32_t>(Net_BuildPlayerMask(0x5), 4), 5u);
  EXPECT_TRUE(Net_BuildMachineData(nullptr, 0).empty());
}

TEST(NetProtocol, PlayerInputTakesTheCompactFormOnlyWhenNothingElseIsSet)
{
  // The compact form is 4 + 16 bytes and has no room for axes, so the 500 set here comes back as
  // 0.
  SNetPlayerInput compact{100, 2, Net_NeutralInput()};
  compact.input.buttons = 0x81;
  compact.input.axes[0] = 500; // axes alone do not force the full form
  const auto small = Net_BuildPlayerInput(compact);
  ASSERT_EQ(small.size(), 20u);
  SNetPlayerInput back;
  ASSERT_TRUE(Net_ParsePlayerInput(small.data() + 4, 16, back));
  EXPECT_EQ(back.frame, 100u);
  EXPECT_EQ(back.slot, 2u);
  EXPECT_EQ(back.input.buttons, 0x81u);
  EXPECT_EQ(back.input.axes[0], 0);
  EXPECT_EQ(back.input.scale, 1.0f);

  // The same axes survive now, because the 48-byte payload carries them. The parser gets no flag
  // for the form, only the length: 16 or 48.
  SNetPlayerInput full = compact;
  full.input.controllerType = 3;
  full.input.scale = 0.5f;
  const auto big = Net_BuildPlayerInput(full);
  ASSERT_EQ(big.size(), 52u);
  ASSERT_TRUE(Net_ParsePlayerInput(big.data() + 4, 48, back));
  EXPECT_EQ(back.input.controllerType, 3u);
  EXPECT_EQ(back.input.axes[0], 500);
  EXPECT_EQ(back.input.scale, 0.5f);
}

TEST(NetProtocol, TextsAreCutAtACharacterBoundary)
{
  // The text is 4094 + 2 = 4096 bytes, one over the 4095 that a text payload may hold. Cutting at
  // 4095 would leave the first half of the two-byte character, so the whole character goes and
  // 4094 remain.
  std::string text(4094, 'a');
  text += "\xC3\xA9"; // two bytes straddling the limit
  const auto packet = Net_BuildText(text);
  EXPECT_EQ(packet.size(), 4u + 4094);
  EXPECT_EQ(At<uint16_t>(packet, 2), 4094);
  EXPECT_EQ(Net_BuildChat("hi").size(), 6u);
}

TEST(NetProtocol, HostLoadRoundTripsAndRefusesLongNames)
{
  SNetHostLoad load;
  load.cartName = "game.bin";
  load.discName = "disc.cue";
  load.scriptNames = {"one", "two"};
  load.scriptsHash = 99;
  // scriptCount is not set here, yet it reads back as 2, matching the two names.
  const auto packet = Net_BuildHostLoad(load);
  SNetHostLoad back;
  ASSERT_TRUE(Net_ParseHostLoad(packet.data() + 4, packet.size() - 4, back));
  EXPECT_EQ(back.cartName, "game.bin");
  EXPECT_EQ(back.discName, "disc.cue");
  EXPECT_EQ(back.scriptNames, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(back.scriptCount, 2u);
  EXPECT_EQ(back.scriptsHash, 99u);
  // One byte more or less than the lengths announce is refused.
  EXPECT_FALSE(Net_ParseHostLoad(packet.data() + 4, packet.size() - 5, back));
  std::vector<uint8_t> longer(packet.begin() + 4, packet.end());
  longer.push_back(0);
  EXPECT_FALSE(Net_ParseHostLoad(longer.data(), longer.size(), back));

  load.cartName.assign(2048, 'x');
  EXPECT_TRUE(Net_BuildHostLoad(load).empty());
  load.cartName = "a";
  // The terminating zero counts towards the limit, so 2047 characters are refused just as 2048 are
  // above. Refusal shows as an empty packet, which callers must check for before sending.
  load.scriptNames.assign(1, std::string(2047, 's')); // 2048 with its zero byte
  EXPECT_TRUE(Net_BuildHostLoad(load).empty());
}

TEST(NetProtocol, EachTypeNeedsItsExactPayloadSize)
{
  struct SCase
  {
    uint8_t type;
    size_t length;
    bool ok;
  };
  // A player table must be 16 + 24 * n bytes: 16 and 40 pass, 39 does not. Passing here covers the
  // size only; a 16-byte table with a count of 0 is still refused by its parser.
  const SCase cases[] = {
      {kNetPkt_HostInfo, 32, true},     {kNetPkt_HostInfo, 16, false},   {kNetPkt_HostInfo, 33, false},
      {kNetPkt_Join, 96, true},         {kNetPkt_Join, 95, false},       {kNetPkt_PlayerMask, 4, true},
      {kNetPkt_PlayerMask, 8, false},   {kNetPkt_PlayerTable, 16, true}, {kNetPkt_PlayerTable, 40, true},
      {kNetPkt_PlayerTable, 39, false}, {kNetPkt_PlayerTable, 8, false}, {kNetPkt_PlayerInput, 16, true},
      {kNetPkt_PlayerInput, 48, true},  {kNetPkt_PlayerInput, 32, false}, {kNetPkt_SyncHash, 32, true},
      {kNetPkt_SyncHash, 31, false},    {kNetPkt_StateBegin, 8, true},   {kNetPkt_Resume, 0, true},
      {kNetPkt_Resume, 1, false},       {kNetPkt_SyncGeneration, 8, true}, {kNetPkt_Text, 4095, true},
      {kNetPkt_Text, 4096, false},      {kNetPkt_HostLoad, 31, false},   {kNetPkt_LinkBytes, 1000, true},
      {20, 3, true},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(Net_PayloadSizeOk(c.type, c.length), c.ok) << int(c.type) << " " << c.length;
}

TEST(NetProtocol, PlayerTableCountMustFitTheReceiver)
{
  const SNetPlayerSlot slots[3] = {};
  const auto packet = Net_BuildPlayerTable(slots, 3);
  std::vector<SNetPlayerSlot> out;
  EXPECT_TRUE(Net_ParsePlayerTable(packet.data() + 4, packet.size() - 4, 3, out));
  EXPECT_EQ(out.size(), 3u);
  EXPECT_FALSE(Net_ParsePlayerTable(packet.data() + 4, packet.size() - 4, 2, out));
  // A count that disagrees with the length, and a count of 0.
  std::vector<uint8_t> lying(packet.begin() + 4, packet.end());
  // Overwrites the count's low byte. Two entries need 16 + 48 = 64 bytes but 88 are given, and the
  // limit of 8 rules out the receiver's capacity as the cause.
  lying[0] = 2;
  EXPECT_FALSE(Net_ParsePlayerTable(lying.data(), lying.size(), 8, out));
  // Length 16 does agree with a count of 0, so the refusal comes from the zero itself.
  lying[0] = 0;
  EXPECT_FALSE(Net_ParsePlayerTable(lying.data(), 16, 8, out));
}

TEST(NetProtocol, PasswordDigestIsFnv1aOverUtf16AndComparesWhole)
{
  EXPECT_EQ(Net_PasswordDigest(u""), 0u);
  // FNV-1a 64 of the bytes 'a', 0.
  uint64_t h = 0xCBF29CE484222325ull;
  // XOR comes before the multiply, as FNV-1a requires, and the product wraps modulo 2^64. The zero
  // high byte of the UTF-16 unit still multiplies once more, so hashing 'a' as a single byte would
  // give another digest.
  for (uint8_t b : {uint8_t('a'), uint8_t(0)})
    h = (h ^ b) * 0x100000001B3ull;
  EXPECT_EQ(Net_PasswordDigest(u"a"), h);
  EXPECT_TRUE(Net_DigestsEqual(h, h));
  // Flipping each bit in turn catches a comparison that looks at only part of the 64 bits, such as
  // one cut to 32.
  for (int bit = 0; bit < 64; ++bit)
    EXPECT_FALSE(Net_DigestsEqual(h, h ^ (1ull << bit))) << bit;
}
} // namespace
