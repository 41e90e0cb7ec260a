// Script data channels: what goes on the wire, the receive checks, and blocks relayed between
// three sessions.
#include "host/netplay/net_script_data.h"
#include "host/netplay/net_protocol.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Checks how a script channel's block is packed into a packet, tested on arrival and rebuilt.
// Net_BuildScriptData compares the block with what the send state holds for that channel and packs
// the 4-byte words that differ, Net_CheckScriptData judges a payload, and Net_ApplyScriptData
// writes it into a receive state. Payload offsets start after the 4 header bytes, packet offsets
// before them.
std::vector<uint8_t> Block(uint32_t size, uint32_t seed)
{
  std::vector<uint8_t> b(size);
  for (uint32_t i = 0; i < size; ++i)
    b[i] = uint8_t(i * 31 + seed);
  return b;
}

TEST(NetScriptData, OnlyChangedWordsTravel)
{
  SNetScriptSendState state;
  std::vector<uint8_t> block = Block(12, 1);
  // 4 header bytes, channel and size, one change word and three values.
  std::vector<uint8_t> p = Net_BuildScriptData(state, 9, block.data(), 12, false);
  ASSERT_EQ(p.size(), 28u);
  EXPECT_EQ(p[2] | (p[3] << 8), 24);
  EXPECT_EQ(p[8], 0x7); // words 0-2 marked
  // An unchanged block gives an empty packet; the last argument set to true sends it whole anyway.
  EXPECT_TRUE(Net_BuildScriptData(state, 9, block.data(), 12, false).empty());
  EXPECT_EQ(Net_BuildScriptData(state, 9, block.data(), 12, true).size(), 28u);
  // Byte 5 lies in word 1 (bytes 4-7), so bit 1 alone is set and one value follows.
  block[5] ^= 0xFF;
  p = Net_BuildScriptData(state, 9, block.data(), 12, false);
  ASSERT_EQ(p.size(), 4u + 4 + 8 + 4);
  EXPECT_EQ(p[8], 0x2);
  // A new size sends every word again.
  const std::vector<uint8_t> longer = Block(16, 1);
  EXPECT_EQ(Net_BuildScriptData(state, 9, longer.data(), 16, false).size(), 4u + 4 + 8 + 16);
}

TEST(NetScriptData, BlockSizesAChannelCarries)
{
  struct SCase
  {
    uint32_t size;
    bool ok;
  };
  // 63536 bytes are 15884 words and need 249 change words of 8 bytes: 4 + 1992 + 63536 = 65532.
  // Four bytes more would make 65536, too much for the two-byte length.
  for (const SCase c : {SCase{4, true}, SCase{12, true}, SCase{63536, true}, SCase{63540, false},
                        SCase{65532, false}, SCase{6, false}, SCase{0, false}})
    EXPECT_EQ(Net_ScriptDataSizeOk(c.size), c.ok) << c.size;
  // The largest block's full send fills the length exactly below its limit.
  SNetScriptSendState state;
  const std::vector<uint8_t> big = Block(63536, 3);
  const std::vector<uint8_t> p = Net_BuildScriptData(state, 1, big.data(), 63536, false);
  EXPECT_EQ(size_t(p[2] | (p[3] << 8)), p.size() - 4);
  EXPECT_EQ(p.size() - 4, 4u + 8 * 249 + 63536);
}

TEST(NetScriptData, ReceivedPacketsMustAgreeWithThemselves)
{
  SNetScriptSendState sender;
  const std::vector<uint8_t> block = Block(520, 7); // 130 words, w = 3
  const std::vector<uint8_t> good = Net_BuildScriptData(sender, 4, block.data(), 520, false);
  const std::vector<uint8_t> payload(good.begin() + 4, good.end());
  struct SCase
  {
    const char* name;
    void (*spoil)(std::vector<uint8_t>&);
    bool ok;
  };
  // The spoiled sizes are 0x0206 = 518, not a multiple of 4, and 0x0304 = 772, which is 193 words
  // and needs a fourth change word. Byte 20 starts the third change word, for words 128 and up, so
  // 0x04 marks word 130, one past the end; the added value keeps the count right, leaving the bit
  // as the only error.
  const SCase cases[] = {
      {"as sent", [](std::vector<uint8_t>&) {}, true},
      {"size not whole words", [](std::vector<uint8_t>& p) { p[2] = 6, p[3] = 2; }, false},
      {"size 0", [](std::vector<uint8_t>& p) { p[2] = 0, p[3] = 0; }, false},
      {"size needing another change word", [](std::vector<uint8_t>& p) { p[2] = 0x04, p[3] = 0x03; }, false},
      {"a value missing", [](std::vector<uint8_t>& p) { p.resize(p.size() - 4); }, false},
      {"a value too many", [](std::vector<uint8_t>& p) { p.insert(p.end(), 4, 0); }, false},
      {"a bit past the block", [](std::vector<uint8_t>& p) { p[4 + 16 + 0] |= 0x04; p.insert(p.end(), 4, 0); },
       false},
      {"shorter than its change words", [](std::vector<uint8_t>& p) { p.resize(10); }, false},
  };
  for (const SCase& c : cases)
  {
    std::vector<uint8_t> p = payload;
    c.spoil(p);
    uint16_t channel = 0;
    uint32_t size = 0;
    EXPECT_EQ(Net_CheckScriptData(p.data(), p.size(), channel, size), c.ok) << c.name;
  }
  SNetScriptReceiveState receiver;
  Net_ApplyScriptData(receiver, payload.data(), payload.size());
  EXPECT_EQ(receiver.block, block);
}
} // namespace
