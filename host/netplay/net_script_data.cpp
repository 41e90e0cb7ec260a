/*
 * Sends blocks of 32-bit words as differences against what the peer last got. The builder compares
 * new data with the send state, sets one bit per changed word and appends its value. On arrival
 * the checker proves that size, bitmap and length agree, and the applier then walks the bitmap,
 * writing the values over the receiver's block. The applier leans on that check, so it must run
 * after it, and packets must be applied in the order they were built.
 */
#include "host/netplay/net_script_data.h"

#include "host/netplay/net_protocol.h"

#include <bit>
#include <cstring>

namespace
{
constexpr size_t kHead = 4; // u16 channel, u16 size

uint32_t ChangeWords(uint32_t size)
{
  // One u64 marks 64 words of 4 bytes, so it covers 256 bytes, rounded up: size 256 gives 1 and
  // size 260 gives 2.
  return (size + 255) / 256;
}

uint32_t Word(const uint8_t* p, size_t index)
{
  uint32_t v = 0;
  std::memcpy(&v, p + 4 * index, 4);
  return v;
}
} // namespace

bool Net_ScriptDataSizeOk(uint32_t size)
{
  return size >= 4 && size <= kNetScriptDataMaxBlock && size % 4 == 0;
}

std::vector<uint8_t> Net_BuildScriptData(SNetScriptSendState& state, uint16_t channel, const uint8_t* data,
                                         uint32_t size, bool force)
{
  const uint32_t w = ChangeWords(size);
  const bool all = force || state.size != size;
  if (state.size != size)
  {
    state.lastSent.assign(data, data + size);
    state.size = size;
  }
  std::vector<uint8_t> payload(kHead + 8 * size_t(w));
  const uint16_t size16 = uint16_t(size);
  std::memcpy(payload.data(), &channel, 2);
  std::memcpy(payload.data() + 2, &size16, 2);
  uint32_t changed = 0;
  for (uint32_t j = 0; j < size / 4; ++j)
  {
    const uint32_t now = Word(data, j);
    if (!all && now == Word(state.lastSent.data(), j))
      continue;
    std::memcpy(state.lastSent.data() + 4 * size_t(j), &now, 4);
    uint64_t bits = 0;
    // Found anew for each word, because the insert below may move the payload's storage.
    uint8_t* mask = payload.data() + kHead + 8 * size_t(j / 64);
    std::memcpy(&bits, mask, 8);
    bits |= uint64_t(1) << (j % 64);
    std::memcpy(mask, &bits, 8);
    const uint8_t* v = reinterpret_cast<const uint8_t*>(&now);
    payload.insert(payload.end(), v, v + 4);
    changed++;
  }
  if (changed == 0)
    return {};
  std::vector<uint8_t> packet{kNetPacketMagic, kNetPkt_ScriptData, 0, 0};
  const uint16_t length = uint16_t(payload.size());
  std::memcpy(packet.data() + 2, &length, 2);
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

bool Net_CheckScriptData(const uint8_t* payload, size_t length, uint16_t& channel, uint32_t& size)
{
  if (payload == nullptr || length < kHead)
    return false;
  uint16_t size16 = 0;
  std::memcpy(&channel, payload, 2);
  std::memcpy(&size16, payload + 2, 2);
  size = size16;
  if (size < 4 || size % 4 != 0)
    return false;
  const uint32_t w = ChangeWords(size);
  if (length < kHead + 8 * size_t(w))
    return false;
  size_t bitsSet = 0;
  for (uint32_t k = 0; k < w; ++k)
  {
    uint64_t bits = 0;
    std::memcpy(&bits, payload + kHead + 8 * size_t(k), 8);
    // Every set bit must name a word inside the block.
    const uint64_t words = size / 4;
    const uint64_t first = uint64_t(k) * 64;
    // With size 260 there are 65 words; for k = 1 first is 64, so the shift is 1 and just bit 0
    // may be set. A full group skips the shift, which by 64 or more would be undefined.
    if (first + 64 > words && (bits >> (words - first)) != 0)
      return false;
    bitsSet += size_t(std::popcount(bits));
  }
  return length == kHead + 8 * size_t(w) + 4 * bitsSet;
}

void Net_ApplyScriptData(SNetScriptReceiveState& state, const uint8_t* payload, size_t length)
{
  uint16_t size16 = 0;
  std::memcpy(&size16, payload + 2, 2);
  const uint32_t size = size16;
  if (state.block.size() != size)
    state.block.assign(size, 0);
  const uint32_t w = ChangeWords(size);
  const uint8_t* value = payload + kHead + 8 * size_t(w);
  const uint8_t* end = payload + length;
  for (uint32_t k = 0; k < w; ++k)
  {
    uint64_t bits = 0;
    std::memcpy(&bits, payload + kHead + 8 * size_t(k), 8);
    // Clearing the lowest set bit each time visits the words in rising order, the order in which
    // the builder appended their values.
    for (; bits != 0 && value + 4 <= end; bits &= bits - 1)
    {
      const uint32_t j = uint32_t(k) * 64 + uint32_t(std::countr_zero(bits));
      std::memcpy(state.block.data() + 4 * size_t(j), value, 4);
      value += 4;
    }
  }
}
