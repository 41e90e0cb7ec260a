// The effect-value store: sizes that do and do not satisfy a read, entry 43's types, and readers
// racing a writer that changes a value's size (run under the thread sanitizer).
#include "host/plugins/effect_values.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <thread>

namespace
{
class EffectValuesTest : public ::testing::Test
{
protected:
  void TearDown() override { Host_ClearEffectValues(); }
};

std::array<uint8_t, 80> Filled()
{
  std::array<uint8_t, 80> out;
  out.fill(0xAB);
  return out;
}

TEST_F(EffectValuesTest, ReadsNeedEnoughStoredBytes)
{
  const float four[4] = {1, 2, 3, 4};
  struct SCase
  {
    const char* label;
    uint32_t storedBytes; // 0: never set
    uint32_t dataType;
    size_t copied; // bytes that equal the stored ones
    size_t zeroed; // bytes after those that are zero; the rest keep 0xAB
  };
  const SCase cases[] = {
      {"4 stored, float4 asked", 4, 6, 0, 16},
      {"16 stored, float asked", 16, 3, 4, 0},
      {"16 stored, float4 asked", 16, 6, 16, 0},
      {"never set, float4x4", 0, 8, 0, 64},
      {"never set, bool", 0, 2, 0, 1},
      {"type outside the table", 16, 9, 0, 0},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.label);
    Host_ClearEffectValues();
    if (c.storedBytes != 0)
      Host_SetEffectValue("gain", four, c.storedBytes);
    std::array<uint8_t, 80> out = Filled();
    HostApi_GetEffectValue(out.data(), "gain", c.dataType);
    EXPECT_EQ(std::memcmp(out.data(), four, c.copied), 0);
    for (size_t i = c.copied; i < c.copied + c.zeroed; ++i)
      EXPECT_EQ(out[i], 0) << i;
    for (size_t i = c.copied + c.zeroed; i < out.size(); ++i)
      EXPECT_EQ(out[i], 0xAB) << i;
  }
}

TEST_F(EffectValuesTest, ResetAndResizeReplaceTheValue)
{
  const uint32_t a = 5, b = 9;
  Host_SetEffectValue("x", &a, 4);
  Host_SetEffectValue("x", &b, 4);
  uint32_t got = 0;
  Host_GetEffectValue(&got, "x", 4);
  EXPECT_EQ(got, 9u);
  const uint8_t one = 1;
  Host_SetEffectValue("x", &one, 1);
  got = 0xFFFFFFFF;
  Host_GetEffectValue(&got, "x", 4); // now too short: zeros
  EXPECT_EQ(got, 0u);
  Host_ClearEffectValues();
  uint8_t flag = 7;
  Host_GetEffectValue(&flag, "x", 1);
  EXPECT_EQ(flag, 0);
  Host_GetEffectValue(nullptr, "x", 1); // ignored
}

TEST_F(EffectValuesTest, ReadersSeeWholeValuesWhileAWriterResizes)
{
  std::thread writer([] {
    float v[16];
    for (int round = 0; round < 2000; ++round)
    {
      std::fill(std::begin(v), std::end(v), float(round));
      Host_SetEffectValue("m", v, round % 2 ? 64 : 16);
    }
  });
  for (int i = 0; i < 2000; ++i)
  {
    float out[16];
    HostApi_GetEffectValue(out, "m", 6);
    for (int k = 1; k < 4; ++k)
      ASSERT_EQ(out[k], out[0]);
  }
  writer.join();
}
} // namespace
