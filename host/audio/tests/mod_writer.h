// A small writer of 31-sample modules for the tests: a signature, an order list, cells placed by
// pattern, row and channel, and samples with their headers.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

struct SModCell
{
  uint32_t pattern, row, channel;
  uint32_t period;
  uint32_t sample;
  uint32_t effect; // command << 8 | parameter
};

struct SModSampleSpec
{
  std::vector<int8_t> data; // even length
  uint8_t finetune = 0;     // low nibble as stored
  uint8_t volume = 64;
  uint32_t repeatStart = 0; // bytes
  uint32_t repeatLength = 0; // bytes (stored as words; 0 or 2 mean no loop)
};

struct SModLayout
{
  std::string signature = "M.K.";
  uint32_t channels = 4;
  std::vector<uint8_t> orders = {0};
  uint8_t songLengthByte = 0xFF; // 0xFF: the order count
  std::vector<SModCell> cells;
  std::vector<SModSampleSpec> samples;
  uint32_t patterns = 0; // 0: 1 + the highest order
};

inline std::vector<uint8_t> WriteMod(const SModLayout& layout)
{
  uint32_t patterns = layout.patterns;
  if (patterns == 0)
    for (uint8_t o : layout.orders)
      patterns = std::max<uint32_t>(patterns, o + 1u);
  std::vector<uint8_t> m(1084 + size_t(patterns) * 64 * layout.channels * 4, 0);
  std::memcpy(m.data(), "test module", 11);
  for (size_t k = 0; k < layout.samples.size() && k < 31; k++)
  {
    const SModSampleSpec& s = layout.samples[k];
    uint8_t* h = m.data() + 20 + 30 * k;
    const uint32_t words = uint32_t(s.data.size() / 2);
    h[22] = uint8_t(words >> 8), h[23] = uint8_t(words);
    h[24] = s.finetune;
    h[25] = s.volume;
    h[26] = uint8_t((s.repeatStart / 2) >> 8), h[27] = uint8_t(s.repeatStart / 2);
    const uint32_t repeatWords = s.repeatLength ? s.repeatLength / 2 : 1;
    h[28] = uint8_t(repeatWords >> 8), h[29] = uint8_t(repeatWords);
  }
  m[950] = layout.songLengthByte == 0xFF ? uint8_t(layout.orders.size()) : layout.songLengthByte;
  m[951] = 127;
  for (size_t i = 0; i < layout.orders.size() && i < 128; i++)
    m[952 + i] = layout.orders[i];
  std::memcpy(m.data() + 1080, layout.signature.data(), 4);
  for (const SModCell& c : layout.cells)
  {
    uint8_t* b = m.data() + 1084 + ((size_t(c.pattern) * 64 + c.row) * layout.channels + c.channel) * 4;
    b[0] = uint8_t((c.sample & 0xF0) | ((c.period >> 8) & 0x0F));
    b[1] = uint8_t(c.period);
    b[2] = uint8_t(((c.sample & 0x0F) << 4) | ((c.effect >> 8) & 0x0F));
    b[3] = uint8_t(c.effect);
  }
  for (const SModSampleSpec& s : layout.samples)
    for (int8_t v : s.data)
      m.push_back(uint8_t(v));
  return m;
}
