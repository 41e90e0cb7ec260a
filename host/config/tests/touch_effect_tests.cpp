// Touch-overlay layouts (key names, defaults, clamps) and the stored screen-effect options,
// tested against a fake option list.
#include <cstring>

#include "host/config/effect_options.h"
#include "host/config/tests/bindings_test_env.h"
#include "host/config/touch_layout.h"

namespace
{
// A fake effect: four options with their value buffers (current, then default).
struct SFakeOption
{
  const char* constant;
  const char* type;
  // Current value at the front, default right after it at offset sizeof(T): byte 4 for the 32-bit
  // types, byte 1 for bool.
  uint8_t values[8];
};
// Kept at file scope because the getter takes no argument through which a test could pass its own
// list. Tests address the options by position, so their order matters.
std::vector<SFakeOption> s_options;
bool s_effectLoaded = true;

// Hands out the address of each option's own buffer, so values applied by the configuration appear
// in s_options. Growing or replacing the list invalidates views handed out earlier. The list is
// filled even when the effect counts as not loaded; the result alone tells the two apart.
bool GetFakeOptions(std::vector<SEffectOptionView>& out)
{
  for (SFakeOption& o : s_options)
    out.push_back({o.constant, o.type, o.values});
  return s_effectLoaded;
}

// T may take at most four bytes, since two of them have to fit into the eight-byte buffer.
template<typename T> SFakeOption MakeOption(const char* constant, const char* type, T current, T def)
{
  SFakeOption o{constant, type, {}};
  std::memcpy(o.values, &current, sizeof(T));
  std::memcpy(o.values + sizeof(T), &def, sizeof(T));
  return o;
}

template<typename T> T Current(size_t i)
{
  T v;
  // Copying the bytes avoids reading the byte buffer through a pointer of another type.
  std::memcpy(&v, s_options.at(i).values, sizeof(T));
  return v;
}

using TouchLayoutTest = ConfigTest;

class EffectOptionsTest : public ConfigTest
{
protected:
  void SetUp() override
  {
    ConfigTest::SetUp();
    ResetOptions();
    Config_SetEffectOptionsGetter(GetFakeOptions);
  }
  void TearDown() override
  {
    // The getter is process-wide, so it is removed here to keep other fixtures from seeing the
    // fake options.
    Config_SetEffectOptionsGetter(nullptr);
    ConfigTest::TearDown();
  }

  /// Every option back at its default, the effect loaded.
  static void ResetOptions()
  {
    s_effectLoaded = true;
    // Tint already differs from its default, yet a save straight after a reset must give an empty
    // array, because its type is not one that is stored.
    s_options = {MakeOption<uint32_t>("Passes", "uint32", 3, 3), MakeOption<int32_t>("Shift", "int32", 0, 0),
                 MakeOption<float>("Gamma", "float", 1.0f, 1.0f), MakeOption<uint8_t>("Scan", "bool", 0, 0),
                 MakeOption<float>("Tint", "float3", 0.5f, 0.0f)};
  }

  // Saves and returns the stored array as compact JSON.
  std::string SaveOptions()
  {
    // Works on the current configuration's document, so a test has to call LoadBody first.
    CZorvaneConfig& config = *Config_GetCurrent();
    Config_WriteScreenEffectOptions(config);
    // The writer is expected to leave the array as the last member of the root.
    const rapidjson::Value& root = *config.document->root;
    EXPECT_EQ(std::string((root.MemberEnd() - 1)->name.GetString()), "ScreenEffectOptions");
    return JsonText(root["ScreenEffectOptions"]);
  }
};
} // namespace

TEST_F(TouchLayoutTest, TouchKeysCarryTheirPrefixes)
{
  STouchSettings touch;
  Pref_InitTouchDefaults(touch);
  CZorvaneConfig config;
  Config_CreateDocument(config);
  rapidjson::Value input(rapidjson::kObjectType);
  Config_WriteTouchLayout(*config.document, input, touch.portrait, kTouchPortraitPrefix);
  // Layout-wide keys have two underscores after the prefix stem, element keys have one. Element 22
  // is the last one stored, and element 0 has four hotspots, so its Hs3 keys exist.
  const char* const kPresent[] = {
      "TouchPort__HasDefaultPos",    "TouchPort__TOLVersion",      "TouchPort__TOLOffsetHStored",
      "TouchPort__TOLOffsetVStored", "TouchPort__TOLAspectStored", "TouchPort_Elem00_PosX",
      "TouchPort_Elem22_Angle",      "TouchPort_Elem07_SclY",      "TouchPort_Elem00_HsCount",
      "TouchPort_Elem00_Hs3_SzY",    "TouchPort_Elem05_Hs0_PosX"};
  for (const char* key : kPresent)
    EXPECT_TRUE(input.HasMember(key)) << key;
  // One key just past each limit: element 23 is not stored, element 5 has a single hotspot, the
  // single-underscore form is not used, and the landscape prefix must not appear in a portrait
  // write.
  const char* const kAbsent[] = {"TouchPort_Elem23_PosX", "TouchPort_Elem05_Hs1_PosX", "TouchPort_HasDefaultPos",
                                 "TouchLand__HasDefaultPos"};
  for (const char* key : kAbsent)
    EXPECT_FALSE(input.HasMember(key)) << key;
  // Held as a byte in memory but stored as a JSON boolean, not as the number 0.
  EXPECT_TRUE(input["TouchPort__HasDefaultPos"].IsFalse());
  EXPECT_EQ(input["TouchPort_Elem00_HsCount"].GetInt(), 4);
}

TEST_F(TouchLayoutTest, ResetLayoutHasItsDefaults)
{
  STouchLayout layout;
  // Filling with a nonzero pattern makes sure that the fields checked below were set by the reset
  // and were not zero by chance.
  std::memset(&layout, 0x7F, sizeof(layout));
  Pref_ResetTouchLayout(layout);
  EXPECT_EQ(layout.elements[0].hotspotCount, 4);
  EXPECT_EQ(layout.elements[0].kind, 0);
  for (int i = 1; i < kTouchElementCount; i++)
  {
    EXPECT_EQ(layout.elements[i].hotspotCount, 1) << i;
    EXPECT_EQ(layout.elements[i].scale[2], 1.0f) << i;
    EXPECT_EQ(layout.elements[i].hotspots[0].scale[0], 1.0f) << i;
  }
  // Elements 3 and 4 sit on either side of the boundary between kinds 1 and 2.
  EXPECT_EQ(layout.elements[3].kind, 1);
  EXPECT_EQ(layout.elements[4].kind, 2);
  EXPECT_EQ(layout.offsetHStored, 0.0f);
  EXPECT_EQ(layout.hasDefaultPos, 0);
}

TEST_F(TouchLayoutTest, TouchReadingClampsOffsetsAndHotspotCounts)
{
  struct Case
  {
    const char* name;
    std::string json;
    float offsetH;
    int32_t hotspots;
  };
  const Case kCases[] = {
      {"a stored offset of 5 reads as 1", R"({"TouchLand__TOLOffsetHStored": 5})", 1.0f, 1},
      {"a missing offset clamps the value in memory", R"({})", -1.0f, 1},
      {"a hotspot count above 4 is held to 4", R"({"TouchLand_Elem02_HsCount": 9000})", -1.0f, 4},
      {"a negative hotspot count is held to 0", R"({"TouchLand_Elem02_HsCount": -3})", -1.0f, 0},
      {"a count of another kind is ignored", R"({"TouchLand_Elem02_HsCount": "4"})", -1.0f, 1},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    STouchLayout layout;
    std::memset(&layout, 0, sizeof(layout));
    // The reset gives element 2 a count of 1, which is what the cases expect when the stored count
    // is missing or ignored.
    Pref_ResetTouchLayout(layout);
    // Starts outside the range in memory, so the case without a key shows that the clamp also
    // applies to a value the file did not supply: -3 becomes -1.
    layout.offsetHStored = -3.0f;
    Config_ReadTouchLayout(ParseJson(c.json), layout, kTouchLandscapePrefix);
    EXPECT_EQ(layout.offsetHStored, c.offsetH);
    EXPECT_EQ(layout.elements[2].hotspotCount, c.hotspots);
  }
}

TEST_F(TouchLayoutTest, TouchLayoutsRoundTripThroughTheConfiguration)
{
  SConfigHooks hooks;
  hooks.readTouchLayouts = Config_ReadTouchLayouts;
  hooks.writeTouchLayouts = Config_WriteTouchLayouts;
  // Has to follow SetUp, which installs empty hooks.
  Config_SetHooks(hooks);
  Pref_InitTouchDefaults(g_TouchLayouts);
  g_TouchLayouts.landscape.elements[7].position[1] = 0.25f;
  g_TouchLayouts.landscape.elements[0].hotspots[3].size[0] = 0.5f;
  g_TouchLayouts.landscape.elements[7].hotspotCount = 7; // out of range in memory: stored as 4
  g_TouchLayouts.portrait.hasDefaultPos = 1;
  g_TouchLayouts.portrait.version = 3;
  // The body has no layout keys, so reading it keeps the values set above, apart from holding the
  // hotspot count to 4.
  LoadBody(R"({"Input": {"TouchOverlay": 1}})");
  ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
  // Wipes the values in memory so that the ones checked below can come just from the saved file.
  Pref_InitTouchDefaults(g_TouchLayouts);
  Config_LoadFile(Path16("body.zorvcfg"), false);
  Config_LoadApply(*Config_GetCurrent(), true);
  EXPECT_EQ(g_TouchLayouts.landscape.elements[7].position[1], 0.25f);
  EXPECT_EQ(g_TouchLayouts.landscape.elements[0].hotspots[3].size[0], 0.5f);
  EXPECT_EQ(g_TouchLayouts.landscape.elements[7].hotspotCount, 4);
  EXPECT_EQ(g_TouchLayouts.portrait.hasDefaultPos, 1);
  EXPECT_EQ(g_TouchLayouts.portrait.version, 3);
}

TEST_F(EffectOptionsTest, OnlyChangedOptionsAreStoredInTheirKinds)
{
  LoadBody("{}");
  EXPECT_EQ(SaveOptions(), "[]");
  // All bits set is 4294967295 as uint32; a writer that took it for a signed number would store
  // -1.
  std::memcpy(s_options[0].values, "\xFF\xFF\xFF\xFF", 4);
  const int32_t shift = -5;
  std::memcpy(s_options[1].values, &shift, 4);
  const float gamma = 2.25f;
  std::memcpy(s_options[2].values, &gamma, 4);
  s_options[3].values[0] = 1;
  s_options[4].values[0] ^= 1; // a vector type is never stored
  EXPECT_EQ(SaveOptions(), R"([{"Name":"Passes","Value":4294967295},{"Name":"Shift","Value":-5},)"
                           R"({"Name":"Gamma","Value":2.25},{"Name":"Scan","Value":true}])");
  // The values still differ from their defaults, but with no effect loaded the stored array must
  // be emptied.
  s_effectLoaded = false;
  EXPECT_EQ(SaveOptions(), "[]");
}

TEST_F(EffectOptionsTest, StoredValuesApplyOnlyInTheRightKind)
{
  struct Case
  {
    const char* name;
    std::string value;
    size_t option;
    uint32_t expectedBits; // the current value's first four bytes afterwards (bool: one byte)
  };
  // Turns a float into its bit pattern so that one integer field can hold the expected value of
  // each type and compare it exactly.
  auto bits = [](float f)
  {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  };
  // Ignored values must leave the defaults from ResetOptions: 3, 0, 1.0 and false. The JSON kind
  // has to match as well as the range: 2 is an integer and so no float, 1e39 exceeds the float
  // maximum of about 3.4e38, and 3000000000 exceeds 2147483647 but would fit uint32.
  const Case kCases[] = {
      {"float written as 2.0 applies", "2.0", 2, bits(2.0f)},
      {"float written as the integer 2 is ignored", "2", 2, bits(1.0f)},
      {"float beyond the float range is ignored", "1e39", 2, bits(1.0f)},
      {"float written with an exponent applies", "5e-1", 2, bits(0.5f)},
      {"int32 -5 applies", "-5", 1, static_cast<uint32_t>(-5)},
      {"int32 beyond 32 bits is ignored", "3000000000", 1, 0},
      {"uint32 applies", "4000000000", 0, 4000000000u},
      {"a negative uint32 is ignored", "-1", 0, 3},
      {"bool true applies", "true", 3, 1},
      {"bool given as 1 is ignored", "1", 3, 0},
      {"text is ignored", R"("7")", 1, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    ResetOptions();
    const char* name = s_options[c.option].constant;
    LoadBody(std::string(R"({"ScreenEffectOptions": [{"Name": ")") + name + R"(", "Value": )" + c.value + "}]}");
    Config_ReadScreenEffectOptions(*Config_GetCurrent());
    // A bool takes one byte and its default sits in the next, so reading four bytes would mix the
    // two.
    const uint32_t got = c.option == 3 ? s_options[3].values[0] : Current<uint32_t>(c.option);
    EXPECT_EQ(got, c.expectedBits);
  }
}

TEST_F(EffectOptionsTest, SavedOptionsLoadBackAndUnchangedOnesKeepTheirDefaults)
{
  const int32_t shift = -5;
  std::memcpy(s_options[1].values, &shift, 4);
  LoadBody("{}");
  SaveOptions();
  ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
  // Sets Shift back to 0 in memory, so the -5 below must have come from the file. Gamma was
  // unchanged and therefore not written, and keeps 1.0.
  ResetOptions();
  Config_LoadFile(Path16("body.zorvcfg"), false);
  Config_ReadScreenEffectOptions(*Config_GetCurrent());
  EXPECT_EQ(Current<int32_t>(1), -5);
  EXPECT_EQ(Current<float>(2), 1.0f);
  // Entries that name no option, lack a value or are not objects are passed over; a later
  // option of the same name takes the value.
  s_options.push_back(MakeOption<int32_t>("Shift", "int32", 0, 0));
  LoadBody(R"({"ScreenEffectOptions": [3, {"Name": "Nope", "Value": 1}, {"Name": "Gamma"},)"
           R"( {"Name": "Shift", "Value": 9}]})");
  Config_ReadScreenEffectOptions(*Config_GetCurrent());
  EXPECT_EQ(Current<int32_t>(1), -5);
  EXPECT_EQ(Current<int32_t>(5), 9);
  // Removing the options drops the member from the document altogether, unlike a save without
  // changes, which leaves an empty array.
  Config_RemoveScreenEffectOptions(*Config_GetCurrent());
  EXPECT_FALSE(Config_GetCurrent()->document->root->HasMember("ScreenEffectOptions"));
}
