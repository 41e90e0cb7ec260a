// Script data channels: blocks of 32-bit words on numbered channels. After a peer got a block on
// a channel, only the words that changed since travel, marked in a change bitmap.
//
// Payload: u16 channel, u16 size, w = (size + 255) / 256 u64 change words, then one u32 per set
// bit. Deliberate limits beyond the plain format:
// - A block whose full send would not fit the header's u16 length (4 + 8w + size above 65,535,
//   so blocks above 63,536 bytes) is refused: its first send would wrap the length.
// - A received packet must agree with itself (size a multiple of 4 and at least 4, w as above,
//   the length 4 + 8w + 4 per set bit, every set bit inside the block); otherwise it is dropped
//   and not relayed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// The largest block a channel carries.
inline constexpr uint32_t kNetScriptDataMaxBlock = 63536;

struct SNetScriptSendState
{
  std::vector<uint8_t> lastSent;
  uint32_t size = 0; ///< 0: nothing sent yet
};

struct SNetScriptReceiveState
{
  std::vector<uint8_t> block;
};

/// True for sizes a channel can carry: 4 to kNetScriptDataMaxBlock, a multiple of 4.
bool Net_ScriptDataSizeOk(uint32_t size);
/// The packet (header included) that brings `state`'s peer up to `data`, or empty when no word
/// changed; the state then holds `data`. A size change or `force` sends every word.
std::vector<uint8_t> Net_BuildScriptData(SNetScriptSendState& state, uint16_t channel, const uint8_t* data,
                                         uint32_t size, bool force);
/// Checks a received payload; on success gives its channel and size.
bool Net_CheckScriptData(const uint8_t* payload, size_t length, uint16_t& channel, uint32_t& size);
/// Applies a checked payload to the receiver's block (made anew, zero-filled, when its size
/// changes).
void Net_ApplyScriptData(SNetScriptReceiveState& state, const uint8_t* payload, size_t length);
