/*
 * Pins down the board's settings: the DIP word and timing values derived from raw settings, the
 * snapshot used for netplay, the defaults, and the fixed bind order, extension check and input
 * map. Tests write raw values straight into the array that Values returns, with no range check on
 * the way, so masking and clamping have to happen when FromSettings derives its values. A snapshot
 * is instead checked when it is applied, and a refused one is not kept.
 */
#include "machine_ki/board/ki_settings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Element 0 is the current value, so a write there acts as a raw configuration value. The index
// must name an integer setting: the flag kKISettingHDFlush is written as a byte instead, and index
// 16 gives null.
int32_t* IntValues(CKISettings& s, int index)
{
  return static_cast<int32_t*>(s.Values(index));
}

TEST(KISettings, DipWord)
{
  struct Case
  {
    const char* name;
    int setting;
    int32_t value;
    uint64_t expected;
  };
  // Expected words start from all ones and lose the bits a value clears. Country 2 leaves 1 in its
  // two-bit field, so 0x3000 is cleared and 0x1000 put back. Of 0x7F only the lowest bit counts,
  // so bit 8 alone goes to 0.
  const Case cases[] = {
      {"all defaults", 0, 3, ~0ull},
      {"coin set 7 clears 9..11", 6, 7, ~0ull & ~0xE00ull},
      {"blood 0 clears 0..1", 0, 0, ~0ull & ~0x3ull},
      {"test switch on clears 15", 9, 1, ~0ull & ~0x8000ull},
      {"country 2 gives 1 in 12..13", 7, 2, (~0ull & ~0x3000ull) | 0x1000ull},
      // A raw value from a configuration file is masked: 0x7F in the one-bit coinage switch
      // must not reach bits 9..14 (coin set, country, coin counter).
      {"out-of-range value masked", 5, 0x7F, ~0ull & ~0x100ull},
      {"negative value masked", 2, -1, ~0ull},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    CKISettings s;
    IntValues(s, c.setting)[0] = c.value;
    EXPECT_EQ(s.FromSettings().dipWord, c.expected);
  }
}

TEST(KISettings, TablesClampRawConfigurationValues)
{
  struct Case
  {
    int32_t raw;
    double rate;
    int32_t clock;
    int32_t readTime;
  };
  const Case cases[] = {
      {0, 60.0, 50, 0},      {1, 58.9622645, 100, 5000}, {2, 30.0, 200, 10000},
      {3, 15.0, 300, 20000}, {-5, 60.0, 50, 0},          {99, 15.0, 300, 20000},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.raw);
    CKISettings s;
    // One raw value goes into all three settings, so each row checks three lists of four entries:
    // -5 reads entry 0 and 99 reads entry 3.
    IntValues(s, kKISettingMachTiming)[0] = c.raw;
    IntValues(s, kKISettingMIPSClock)[0] = c.raw;
    IntValues(s, kKISettingExtraReadTime)[0] = c.raw;
    SKISharedValues v = s.FromSettings();
    EXPECT_EQ(v.refreshRate, c.rate);
    EXPECT_EQ(v.cpuClockMHz, c.clock);
    EXPECT_EQ(v.extraReadTime, c.readTime);
  }
}

SKISettingsSnapshot ValidSnapshot()
{
  // In member order: version, reserved word, refresh rate, DIP word, CPU clock in MHz, extra read
  // time in microseconds. A refusal row changes one field of this or the size, so the refusal has
  // a single cause.
  return {3, 0, 60.0, ~0ull, 100, 0};
}

TEST(KISettings, SnapshotRefusals)
{
  struct Case
  {
    const char* name;
    void (*mutate)(SKISettingsSnapshot&);
    uint32_t size;
    bool accepted;
  };
  const Case cases[] = {
      {"valid", [](SKISettingsSnapshot&) {}, 32, true},
      {"size 31", [](SKISettingsSnapshot&) {}, 31, false},
      {"version 2", [](SKISettingsSnapshot& s) { s.version = 2; }, 32, false},
      {"rate 0 would hang the frame loop", [](SKISettingsSnapshot& s) { s.refreshRate = 0.0; }, 32, false},
      {"rate 61", [](SKISettingsSnapshot& s) { s.refreshRate = 61.0; }, 32, false},
      {"rate 58.9622645", [](SKISettingsSnapshot& s) { s.refreshRate = 58.9622645; }, 32, true},
      {"clock 0 would divide by zero", [](SKISettingsSnapshot& s) { s.cpuClockMHz = 0; }, 32, false},
      {"clock 300", [](SKISettingsSnapshot& s) { s.cpuClockMHz = 300; }, 32, true},
      {"read time 7", [](SKISettingsSnapshot& s) { s.extraReadTimeUs = 7; }, 32, false},
      {"read time 20000", [](SKISettingsSnapshot& s) { s.extraReadTimeUs = 20000; }, 32, true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    CKISettings s;
    SKISettingsSnapshot snap = ValidSnapshot();
    c.mutate(snap);
    EXPECT_EQ(s.ApplySnapshot(&snap, c.size), c.accepted);
    EXPECT_EQ(s.HasSnapshot(), c.accepted);
  }
}

TEST(KISettings, SnapshotUsedOnlyDuringNetplayAndReservedWordKept)
{
  CKISettings s;
  SKISettingsSnapshot in{3, 0xABCD, 30.0, 0x1234, 300, 10000};
  ASSERT_TRUE(s.ApplySnapshot(&in, 32));
  EXPECT_EQ(s.Choose(false).refreshRate, 60.0); // outside netplay the settings rule
  SKISharedValues net = s.Choose(true);
  EXPECT_EQ(net.refreshRate, 30.0);
  EXPECT_EQ(net.dipWord, 0x1234u);
  EXPECT_EQ(net.cpuClockMHz, 300);
  EXPECT_EQ(net.extraReadTime, 10000);

  IntValues(s, kKISettingMachTiming)[0] = 2;
  SKISettingsSnapshot out{};
  // Built from the current settings, not from the snapshot applied above: the clock is the default
  // 100 rather than 300, and the DIP word is all ones rather than 0x1234.
  s.MakeSnapshot(&out);
  EXPECT_EQ(out.version, 3u);
  EXPECT_EQ(out.reserved, 0xABCDu); // an applied reserved word is written back
  EXPECT_EQ(out.refreshRate, 30.0);
  EXPECT_EQ(out.cpuClockMHz, 100);
  EXPECT_EQ(out.dipWord, ~0ull);
}

TEST(KISettings, DefaultsAndReset)
{
  CKISettings s;
  const int32_t* blood = IntValues(s, 0);
  EXPECT_EQ(blood[0], 3); // current, default, min, max, step
  EXPECT_EQ(blood[3], 3);
  EXPECT_EQ(IntValues(s, 6)[3], 7);
  EXPECT_TRUE(s.CurrentBool(kKISettingHDFlush));
  EXPECT_FALSE(s.CurrentBool(kKISettingRandCycles));
  IntValues(s, kKISettingMIPSClock)[0] = 3;
  static_cast<uint8_t*>(s.Values(kKISettingHDFlush))[0] = 0;
  s.ResetToDefaults();
  EXPECT_EQ(s.CurrentInt(kKISettingMIPSClock), 1);
  EXPECT_TRUE(s.CurrentBool(kKISettingHDFlush));
  EXPECT_EQ(s.Values(16), nullptr);
}

TEST(KISettings, BindOrderAndExtensions)
{
  const uint32_t order[] = {0, 10, 11, 1, 2, 9, 5, 6, 7, 8, 3, 4};
  for (uint32_t i = 0; i < 12; ++i)
  {
    EXPECT_EQ(KI_GetBindOrderElement(i), order[i]);
    EXPECT_TRUE(KI_IsBindOrderIndexValid(i));
  }
  // 12 is one past the last index, and the 12 it returns is no element of the order, which holds 0
  // to 11 once each.
  EXPECT_EQ(KI_GetBindOrderElement(12), 12u);
  EXPECT_FALSE(KI_IsBindOrderIndexValid(12));

  struct Case
  {
    const char16_t* text;
    bool image;
  };
  const Case cases[] = {{u".zorhard", true}, {u".ZORHARD", true},   {u".ZorHard", true}, {u"zorhard", false},
                        {u".zorhar", false}, {u".zorhardx", false}, {u"", false},        {nullptr, false}};
  for (const Case& c : cases)
    EXPECT_EQ(KI_IsImageExtension(c.text), c.image);
}

TEST(KISettings, InputMapRows)
{
  // Rows are in map order, not element order: row 9 is element 11.
  EXPECT_EQ(kKIInputMap[9].element, 11u);
  EXPECT_EQ(kKIInputMap[9].buttonMask, 0x800u);
  EXPECT_EQ(kKIInputMap[10].element, 9u);
  for (uint32_t n = 0; n < 9; ++n)
    EXPECT_EQ(kKIInputMap[12 + n].systemMask, 1u << n);
  // Carries on from the masks of rows 12 to 20, which end at 0x100: these eight rows run from
  // 0x200 to 0x10000.
  for (uint32_t n = 0; n < 8; ++n)
    EXPECT_EQ(kKIInputMap[29 + n].systemMask, 0x200u << n);
  EXPECT_EQ(kKIInputMap[21].defaultControllerElement, 18u);
  EXPECT_EQ(kKIInputMap[28].defaultControllerElement, 23u);
}
} // namespace
