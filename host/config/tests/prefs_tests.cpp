// The preference table and callbacks: wrap-around at both ends, value text, menu ranges inside
// the stored clamps, per-device addressing and the machine-setting callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>

#include "host/config/config_keys.h"
#include "host/config/prefs.h"
#include "host/config/tests/config_test_env.h"

namespace
{
std::u16string TextOf(const SSettingDesc& desc, int context = 0, const SPrefStrings* strings = nullptr)
{
  char16_t out[kPrefTextSize];
  // The fill leaves no zero unit in the buffer, so a callback that writes nothing cannot pass for
  // one that returned an empty text. The callback has to write the terminator itself, because the
  // conversion on return reads up to the first zero.
  std::memset(out, 0xAB, sizeof(out));
  desc.text(out, &desc, context, strings);
  return out;
}

std::u16string Ascii(const char* text)
{
  return std::u16string(text, text + std::strlen(text));
}

class PrefsTest : public ::testing::Test
{
protected:
  // The step callbacks write through the descriptor into the global g_Settings, so it is reset on
  // both sides of a test to keep changes from leaking into the next one.
  void SetUp() override { Config_GetDefaultSettings(g_Settings); }
  void TearDown() override { Config_GetDefaultSettings(g_Settings); }

  // Looks the preference up by name in the built-in table and binds it to g_Settings. An unknown
  // name marks the test as failed but does not stop it, since gtest's fatal macros cannot be used
  // in a function that returns a value.
  SSettingDesc Desc(const char* prefName)
  {
    SSettingDesc desc;
    for (const SPrefDef& def : Pref_GetBuiltinPrefs())
    {
      if (std::strcmp(def.prefName, prefName) == 0)
      {
        EXPECT_TRUE(Pref_InitBuiltinDesc(desc, def, g_Settings));
        return desc;
      }
    }
    ADD_FAILURE() << "no preference " << prefName;
    return desc;
  }
};

// Refers to the setting itself, not to a copy, so assigning to the result changes g_Settings or
// the machine variable. Use it just for descriptors whose value is a 32-bit integer.
int32_t& IntOf(const SSettingDesc& d)
{
  return *static_cast<int32_t*>(d.value);
}

float& FloatOf(const SSettingDesc& d)
{
  return *static_cast<float*>(d.value);
}

void StepTimes(const SSettingDesc& d, PrefStepFn step, int times)
{
  for (int i = 0; i < times; ++i)
    step(&d, 0);
}
} // namespace

TEST_F(PrefsTest, EveryBuiltinPreferenceWrapsShowsItsValueAndFitsItsClamp)
{
  std::map<EPrefKind, int> counts;
  std::map<std::string, int> names;
  for (const SPrefDef& def : Pref_GetBuiltinPrefs())
  {
    SCOPED_TRACE(def.prefName);
    ++counts[def.kind];
    ++names[def.prefName];
    // The key's own record supplies the kind and clamp that the menu range is checked against
    // below, so a preference without one ends the test here.
    const SConfigKey* key = Config_FindKeyAnySection(def.key);
    ASSERT_NE(nullptr, key);
    SSettingDesc d;
    ASSERT_TRUE(Pref_InitBuiltinDesc(d, def, g_Settings));
    ASSERT_TRUE(d.next && d.previous && d.text);
    EXPECT_EQ(4, d.size);
    EXPECT_EQ(key->section == EConfigSection::Device ? 24 : 0, d.slotStride);
    if (def.kind == EPrefKind::Decimal)
    {
      ASSERT_EQ(EConfigKind::Float, key->kind);
      // Starting from the maximum makes the check independent of defaults: one step up must land
      // on the minimum, and one step down must come back. The value is then at the maximum again,
      // which the text check relies on.
      FloatOf(d) = d.floatMax;
      d.next(&d, 0);
      EXPECT_EQ(d.floatMin, FloatOf(d));
      d.previous(&d, 0);
      EXPECT_EQ(d.floatMax, FloatOf(d));
      char expected[64];
      std::snprintf(expected, sizeof(expected), "%.02f", static_cast<double>(d.floatMax));
      EXPECT_EQ(Ascii(expected), TextOf(d));
      // The menu range must lie within the stored clamp; otherwise a value picked in the menu
      // could be changed by the clamp.
      if (key->clamp != EConfigClamp::None)
      {
        EXPECT_GE(d.floatMin, static_cast<float>(key->min));
        EXPECT_LE(d.floatMax, static_cast<float>(key->max));
      }
      // The checks below read the value as an integer, which would be wrong for a float.
      continue;
    }
    ASSERT_NE(EConfigKind::Float, key->kind);
    IntOf(d) = d.intMax;
    d.next(&d, 0);
    EXPECT_EQ(d.intMin, IntOf(d));
    d.previous(&d, 0);
    EXPECT_EQ(d.intMax, IntOf(d));
    // Integers show as digits, while choices and toggles show the label at the value's index, so
    // their label table needs an entry for intMax. No translations are passed, so the raw label is
    // expected.
    if (def.kind == EPrefKind::Integer)
      EXPECT_EQ(Ascii(std::to_string(d.intMax).c_str()), TextOf(d));
    else
      EXPECT_EQ(std::u16string(d.labels[d.intMax]), TextOf(d));
    if (key->kind == EConfigKind::OnOff)
    {
      EXPECT_EQ(0, d.intMin);
      EXPECT_EQ(1, d.intMax);
    }
    else if (key->clamp != EConfigClamp::None)
    {
      EXPECT_GE(d.intMin, key->min);
      EXPECT_LE(d.intMax, key->max);
    }
  }
  // The four kind counts add up to this total: 17 + 22 + 50 + 69 = 158. Adding a preference means
  // raising the total, the name count and the count of its kind.
  EXPECT_EQ(158u, Pref_GetBuiltinPrefs().size());
  EXPECT_EQ(158u, names.size()); // no name twice
  EXPECT_EQ(17, counts[EPrefKind::Integer]);
  EXPECT_EQ(22, counts[EPrefKind::Choice]);
  EXPECT_EQ(50, counts[EPrefKind::Toggle]);
  EXPECT_EQ(69, counts[EPrefKind::Decimal]);
}

TEST_F(PrefsTest, IntegerStepsWrapToTheOppositeEnd)
{
  struct Case
  {
    const char* pref;
    int32_t from;
    bool up;
    int32_t to;
  };
  // A step that would pass the end goes to the opposite end instead of stopping at the limit:
  // AudioLowPass at 47950 plus 100 is 48050, above 48000, so it becomes 0. RewindSkip starts at
  // the largest int32_t, where a plain 32-bit addition would overflow before it could be compared.
  static constexpr Case kCases[] = {
      {"StateSlot", 99, true, 0},          {"StateSlot", 0, false, 99},       {"YawOffset", 180, true, -180},
      {"YawOffset", -180, false, 180},     {"NetPort", 65536, true, 1},       {"NetPort", 1, false, 65536},
      {"NetPort", 65535, true, 65536},     {"AudioLowPass", 0, false, 48000}, {"AudioLowPass", 47950, true, 0},
      {"AudioLowPass", 100, true, 200},    {"InputDevCount", 1, false, 16},   {"VolumeAtten", 0, true, -100},
      {"RewindSkip", 2147483647, true, 0}, {"FastForwardSpeed", 3, true, 0},  {"PerGameState", 1, true, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(std::string(c.pref) + " from " + std::to_string(c.from));
    SSettingDesc d = Desc(c.pref);
    IntOf(d) = c.from;
    (c.up ? d.next : d.previous)(&d, 0);
    EXPECT_EQ(c.to, IntOf(d));
  }
}

TEST_F(PrefsTest, ToggleFlipsEitherWayAndFastStepLeavesItFlipped)
{
  SSettingDesc d = Desc("VSync");
  IntOf(d) = 1;
  // Five is odd, so the value runs 1, 0, 1, 0, 1, 0 and ends flipped. An even number of steps
  // would leave a toggle where it began.
  StepTimes(d, d.next, 5);
  EXPECT_EQ(0, IntOf(d));
  StepTimes(d, d.previous, 5);
  EXPECT_EQ(1, IntOf(d));
  EXPECT_EQ(u"STR_ENABLED", TextOf(d));
}

TEST_F(PrefsTest, DecimalStepsAccumulateWithoutRounding)
{
  SSettingDesc red = Desc("TouchOLShadowRed");
  FloatOf(red) = 0;
  StepTimes(red, red.next, 100);
  // A hundred steps of 0.01 do not add up to exactly 1 in float. The text rounds to 1.00, yet the
  // value is still just below it; the next step goes past the end and wraps to 0.
  EXPECT_EQ(0.99999934f, FloatOf(red));
  EXPECT_EQ(u"1.00", TextOf(red));
  red.next(&red, 0);
  EXPECT_EQ(u"0.00", TextOf(red));

  SSettingDesc scale = Desc("ContentScale");
  FloatOf(scale) = 3.5f;
  // Steps of 0.25 are exact in binary, so the maximum 4.0 is reached precisely and stays a valid
  // stop before the wrap to 0.5.
  const float expected[] = {3.75f, 4.0f, 0.5f};
  for (float e : expected)
  {
    scale.next(&scale, 0);
    EXPECT_EQ(e, FloatOf(scale));
  }
  // A value above the range (from an older file) wraps into it.
  SSettingDesc ui = Desc("UIScale");
  FloatOf(ui) = 7;
  ui.next(&ui, 0);
  EXPECT_EQ(0.5f, FloatOf(ui));
  // No comparison with NaN holds and any sum with it is NaN, so a step is expected to leave it as
  // it is rather than wrap it.
  FloatOf(ui) = std::numeric_limits<float>::quiet_NaN();
  ui.next(&ui, 0);
  EXPECT_TRUE(std::isnan(FloatOf(ui)));
}

TEST_F(PrefsTest, LabelsAreLocalisedWithTheKeyAsFallback)
{
  SSettingDesc aspect = Desc("SignalAspect");
  IntOf(aspect) = 3;
  EXPECT_EQ(u"1.333", TextOf(aspect));
  SPrefStrings strings;
  // Translates a single key and returns null for others. Value 0 has that key as its label, so the
  // text becomes the translation.
  strings.getString = [](void*, const char16_t* key) -> const char16_t*
  { return std::u16string_view(key) == u"STR_AUTOMATIC" ? u"Automatic" : nullptr; };
  IntOf(aspect) = 0;
  EXPECT_EQ(u"Automatic", TextOf(aspect, 0, &strings));
  // A value outside the labels shows as a number instead of reading past the table.
  IntOf(aspect) = 40;
  EXPECT_EQ(u"40", TextOf(aspect));
  IntOf(aspect) = -1;
  EXPECT_EQ(u"-1", TextOf(aspect));
}

TEST_F(PrefsTest, PerDevicePreferencesFollowTheContextualIndex)
{
  SSettingDesc type = Desc("DeviceType");
  SSettingDesc scale = Desc("RotaryScale");
  struct Case
  {
    int context;
    int device; ///< -1: refused
  };
  // There are sixteen devices: a negative index falls back to device 0, while 16 and above are
  // refused.
  static constexpr Case kCases[] = {{3, 3}, {0, 0}, {-2, 0}, {15, 15}, {16, -1}, {1000, -1}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.context);
    // Each case starts from the defaults so that steps do not add up. The descriptors stay valid
    // because they point into g_Settings, whose address does not change.
    Config_GetDefaultSettings(g_Settings);
    const SZorvaneSettings before = g_Settings;
    type.next(&type, c.context);
    scale.next(&scale, c.context);
    for (int i = 0; i < kConfigDeviceCount; ++i)
    {
      // For a refused index the device is -1, which matches no i, so each device must still equal
      // its earlier value.
      const bool changed = i == c.device;
      EXPECT_EQ(before.Input.Devices[i].DeviceType + (changed ? 1 : 0), g_Settings.Input.Devices[i].DeviceType);
      EXPECT_EQ(changed ? 0.51f : 0.5f, g_Settings.Input.Devices[i].RotaryScale);
    }
    // Watches another section for a stray write from a wrongly computed device address.
    EXPECT_EQ(0, std::memcmp(&before.Network, &g_Settings.Network, sizeof(before.Network)));
    EXPECT_EQ(c.device < 0 ? u"" : u"STR_DEVICETYPE_ROTARY", TextOf(type, c.context));
  }
}

TEST_F(PrefsTest, MachineSettingCallbacks)
{
  int32_t level = 7, lo = 0, hi = 10, step = 4;
  const char16_t* options[] = {u"0.5", u"1.0", u"2.0", u"3.0"};
  SMachineSetting withLabels = MakeMachineSetting("KI_Level", 3, &level, &lo, &hi, &step, options, 4);
  SSettingDesc d;
  Pref_InitMachineDesc(d, withLabels);
  EXPECT_EQ(u"3.0", TextOf(d)); // nearest label for a value past the options
  d.next(&d, 0);
  EXPECT_EQ(0, level); // 11 is above 10: wraps to the minimum
  // From 0 a step of 4 down gives -4, below the minimum, so the value goes to 10 whatever the
  // overshoot.
  d.previous(&d, 0);
  EXPECT_EQ(10, level);
  // The descriptor keeps the record's address, so the record must outlive it.
  EXPECT_EQ(&withLabels, d.machineSetting);
  EXPECT_EQ(4, d.size);

  SMachineSetting plain = MakeMachineSetting("KI_Plain", 3, &level, &lo, &hi, &step, nullptr, 0);
  Pref_InitMachineDesc(d, plain);
  EXPECT_EQ(u"10", TextOf(d));

  float gain = 0.9f, fstep = 0.1f, flo = 0.0f, fhi = 1.0f;
  SMachineSetting real = MakeMachineSetting("KI_Gain", 4, &gain, &flo, &fhi, &fstep, nullptr, 0);
  Pref_InitMachineDesc(d, real);
  d.next(&d, 0);
  // The sum is formed in double and rounded to float once, and the expectation does the same so
  // that equality is exact. In double it is about 0.99999998, still below the maximum, so the step
  // does not wrap.
  EXPECT_EQ(static_cast<float>(static_cast<double>(0.9f) + static_cast<double>(0.1f)), gain);
  EXPECT_EQ(u"1.00", TextOf(d));

  // Any nonzero byte counts as enabled, but stepping writes just 0 or 1. The size of 1 matters
  // because the variable is a single byte.
  uint8_t flag = 7;
  SMachineSetting toggle = MakeMachineSetting("KI_Flag", 5, &flag, nullptr, nullptr, nullptr, nullptr, 0);
  Pref_InitMachineDesc(d, toggle);
  EXPECT_EQ(1, d.size);
  EXPECT_EQ(u"STR_ENABLED", TextOf(d));
  d.previous(&d, 0);
  EXPECT_EQ(0, flag);
  d.next(&d, 0);
  EXPECT_EQ(1, flag);

  int64_t wide = 0;
  SMachineSetting other = MakeMachineSetting("KI_Wide", 2, &wide, nullptr, nullptr, nullptr, nullptr, 0);
  // The descriptor still holds the toggle's callbacks from above, so the null checks also show
  // that they are cleared. Callers must test the callbacks before using them on such a type.
  Pref_InitMachineDesc(d, other);
  EXPECT_EQ(nullptr, d.next);
  EXPECT_EQ(nullptr, d.previous);
  EXPECT_EQ(nullptr, d.text);
}
