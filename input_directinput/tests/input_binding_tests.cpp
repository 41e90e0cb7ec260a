// Bindings: pressed, analog, scan order, names and standard bindings, over the fake devices.
#include "input_directinput/input_binding.h"
#include "input_directinput/input_eval.h"
#include "input_directinput/tests/input_test_support.h"

#include "base/utf.h"

#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
TEST(InputBindingTables, HatMatch)
{
  struct Case
  {
    float h, v;
    bool match;
  };
  // The distance runs round the circle: 0.875 and 0 are 0.125 apart, within the 0.13 tolerance,
  // while 0.99 and 0.125 are 0.135 apart and fail. A centred hat, -1, matches only another centred
  // one.
  static constexpr Case kCases[] = {
      {0.875f, 0.0f, true}, {0.0f, 0.875f, false}, {0.125f, 0.0f, true}, {0.25f, 0.0f, false},   {0.75f, 0.875f, true},
      {-1.0f, -1.0f, true}, {0.5f, -1.0f, false},  {0.625f, 0.5f, true}, {0.99f, 0.125f, false},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(InputBinding_HatMatch(c.h, c.v, 0.13f), c.match) << c.h << " vs " << c.v;
}

TEST(InputBindingTables, TextForms)
{
  struct Case
  {
    uint8_t isKey, isPointer;
    int32_t code;
    float value;
    const char16_t* text;
  };
  // The code ranges decide the form. Pointer buttons count from 138 and pointer directions from
  // 146, so 149 is MD3; a pointer code below them prints as a bare number. A hat's value is turned
  // into degrees, 0.25 into 90, and a centred one prints as 0.
  static constexpr Case kCases[] = {
      {1, 0, 30, 0, u"KEY-30"},       {0, 1, 138, 0, u"MB0"},      {0, 1, 149, 0, u"MD3"},
      {0, 1, 12, 0, u"12"},           {0, 0, 5, 0, u"JOY-B5"},     {0, 0, 129, 1, u"+JOY-A129"},
      {0, 0, 128, -1, u"-JOY-A128"},  {0, 0, 130, 0, u"JOY-A130"}, {0, 0, 135, 0.25f, u"JOY-H135-90"},
      {0, 0, 134, -1, u"JOY-H134-0"}, {0, 0, 200, 0, u"JOY-200"},
  };
  for (const Case& c : kCases)
  {
    SInputBinding b = InputBinding_Cleared();
    b.isKey = c.isKey;
    b.isPointer = c.isPointer;
    b.code = c.code;
    b.value = c.value;
    EXPECT_EQ(InputBinding_TextForm(b), std::u16string(c.text));
  }
}

TEST(InputBindingTables, FromVirtualKeyTakesTheLowestKeyCode)
{
  struct Case
  {
    uint32_t hostKey;
    int32_t dik;
  };
  // Where several device codes share a host key the lowest is taken, so 0x27 gives 0x28, the
  // apostrophe, and not the Right arrow. Host key 0 is accepted and gives code 0.
  static constexpr Case kCases[] = {{0x41, 0x1E}, {0x27, 0x28}, {0x2D, 0x0C}, {0x2E, 0x34}, {0x10, 0x2A},
                                    {0x11, 0x1D}, {0x12, 0x38}, {0x0D, 0x1C}, {0x00, 0x00}, {0x26, 0xC8}};
  for (const Case& c : kCases)
  {
    SInputBinding b{};
    ASSERT_TRUE(InputBinding_FromVirtualKey(b, c.hostKey)) << c.hostKey;
    EXPECT_EQ(b.isKey, 1);
    EXPECT_EQ(b.code, c.dik) << c.hostKey;
  }
  SInputBinding b{};
  // A host key without a device code must fail and leave the binding cleared, even though it was
  // all zeros before, which would read as a valid code 0.
  EXPECT_FALSE(InputBinding_FromVirtualKey(b, 0x07));
  EXPECT_EQ(b.code, -1);
  EXPECT_EQ(b.isKey, 0);
}

// The valid positions lie between 1 and 63; 0, 64 and a negative index must give -1 and not read
// outside the table.
TEST(InputBindingTables, DefaultKeys)
{
  EXPECT_EQ(InputBinding_DefaultKey(0), -1);
  EXPECT_EQ(InputBinding_DefaultKey(1), 0x10);
  EXPECT_EQ(InputBinding_DefaultKey(13), 0x35);
  EXPECT_EQ(InputBinding_DefaultKey(23), 0x92);
  EXPECT_EQ(InputBinding_DefaultKey(32), 0x39);
  EXPECT_EQ(InputBinding_DefaultKey(51), 0x01);
  EXPECT_EQ(InputBinding_DefaultKey(63), 0x58);
  EXPECT_EQ(InputBinding_DefaultKey(64), -1);
  EXPECT_EQ(InputBinding_DefaultKey(-1), -1);
}

TEST(InputBindingTables, ResponseCurve)
{
  // The exponent acts on the magnitude and the sign is put back: -0.5 squared gives -0.25. An
  // exponent of 0 leaves the value as it is; taken literally it would turn every input into 1.
  EXPECT_FLOAT_EQ(InputEval_ResponseCurve(-0.5f, 2.0f), -0.25f);
  EXPECT_FLOAT_EQ(InputEval_ResponseCurve(-0.5f, 1.0f), -0.5f);
  EXPECT_FLOAT_EQ(InputEval_ResponseCurve(0.5f, 0.0f), 0.5f);
  EXPECT_FLOAT_EQ(InputEval_ResponseCurve(0.0f, 2.0f), 0.0f);
}

TEST_F(InputPluginTest, AxisAndHatBindings)
{
  auto pad = FakeInput_AddController(1, 2, 1);
  Open();
  // No dead zone, a press threshold of 0.25 and no response curve, so the raw offsets below can be
  // compared with the threshold directly.
  m_r.InputPlugin_SetAxisParams(0.0f, 0.25f, 0.0f);
  struct Case
  {
    int32_t rawY;
    float value;
    bool pressed;
  };
  // 8192 / 32767 is just over 0.25 and counts as pressed; 7864 / 32767 is 0.24 and does not. A
  // value of 0 behaves like the positive direction, so a push of -0.3 needs a binding with value
  // -1.
  const Case kCases[] = {
      {32767 + 8192, 1, true},  {32767 + 7864, 1, false}, {32767 + 9830, 0, true},
      {32767 - 9830, 0, false}, {32767 - 9830, -1, true},
  };
  for (const Case& c : kCases)
  {
    pad->joy.lY = c.rawY;
    m_r.InputPlugin_Poll();
    const SInputBinding b = ControllerBinding(*pad, 129, c.value);
    EXPECT_EQ(m_r.InputPlugin_IsBindingActive(&b), c.pressed) << c.rawY << " " << c.value;
  }
  // This is v = -0.5, which the curve exponent 2 set below turns into -0.25.
  pad->joy.lX = 32767 - 16384;
  // 31500 is up-left, 0.875. It lies 0.125 from up, within the hat tolerance, so a diagonal also
  // presses the up binding.
  pad->joy.rgdwPOV[0] = 31500;
  m_r.InputPlugin_SetAxisParams(0.0f, 0.25f, 2.0f);
  m_r.InputPlugin_Poll();
  float analog = 0;
  const SInputBinding x = ControllerBinding(*pad, 128, 1);
  ASSERT_TRUE(m_r.InputPlugin_GetBindingAnalog(&analog, &x));
  EXPECT_NEAR(analog, -0.25f, 1e-3f); // the sign is not folded by the binding's direction
  const SInputBinding up = ControllerBinding(*pad, 134, 0.0f);
  EXPECT_TRUE(m_r.InputPlugin_IsBindingActive(&up));
  // A button has no analog value, so the call returns false.
  const SInputBinding button = ControllerBinding(*pad, 3);
  EXPECT_FALSE(m_r.InputPlugin_GetBindingAnalog(&analog, &button));
  // A binding for a controller that is not there is simply never pressed.
  SInputBinding gone = ControllerBinding(*pad, 134, 0.0f);
  gone.instance.bytes[0] = 99;
  EXPECT_FALSE(m_r.InputPlugin_IsBindingActive(&gone));
}

TEST_F(InputPluginTest, PointerBindings)
{
  Open();
  SInputBinding b = InputBinding_Cleared();
  b.isPointer = 1;
  // 146 is the pointer's negative x direction: x = -0.6 gives a positive analog value of 0.6,
  // unlike a controller axis, which keeps its sign.
  b.code = 146;
  float analog = 0;
  EXPECT_FALSE(m_r.InputPlugin_GetBindingAnalog(&analog, &b)); // pointer not active yet
  // The arguments are button mask, x, y and threshold. Mask 0x4 is bit 2, so code 138 + 2 = 140 is
  // pressed; y = 0.2 stays below the threshold of 0.5.
  m_r.InputPlugin_SetPointer(0x4, -0.6f, 0.2f, 0.5f);
  EXPECT_TRUE(m_r.InputPlugin_IsBindingActive(&b));
  ASSERT_TRUE(m_r.InputPlugin_GetBindingAnalog(&analog, &b));
  EXPECT_FLOAT_EQ(analog, 0.6f);
  b.code = 140;
  EXPECT_TRUE(m_r.InputPlugin_IsBindingActive(&b));
  EXPECT_FALSE(m_r.InputPlugin_GetBindingAnalog(&analog, &b));
  b.code = 151;
  EXPECT_FALSE(m_r.InputPlugin_IsBindingActive(&b));
  SInputBinding found[4];
  // The scan reports pointer directions before pointer buttons, though the button has the lower
  // code.
  ASSERT_EQ(m_r.InputPlugin_ScanActiveBindings(found, 4, false), 2u);
  EXPECT_EQ(found[0].code, 146);
  EXPECT_EQ(found[1].code, 140);
  // With no button down and 0.4 below the threshold of 0.5 the scan must come back empty.
  m_r.InputPlugin_SetPointer(0, -0.4f, 0.0f, 0.5f);
  EXPECT_EQ(m_r.InputPlugin_ScanActiveBindings(found, 4, false), 0u);
}

// Fixes the scan order: keys first, then a controller's buttons, axes and hats. Callers that take
// only the first result depend on it.
TEST_F(InputPluginTest, ScanOrderEscapeAndLimit)
{
  auto keyboard = FakeInput_AddKeyboard();
  auto pad = FakeInput_AddController(1, 2, 1);
  Open();
  keyboard->keys[0x01] = 0x80;
  keyboard->keys[0x1E] = 0x80;
  pad->joy.rgbButtons[2] = 0x80;
  // lRx is the fourth axis, so its code is 128 + 3 = 131, and full deflection gives direction 1.
  // The hat below is the second one, code 135, and 18000 / 36000 gives 0.5.
  pad->joy.lRx = 65535;
  pad->joy.rgdwPOV[1] = 18000;
  m_r.InputPlugin_Poll();
  SInputBinding found[8];
  // The last argument leaves out Escape, code 0x01, so the first hit is 0x1E although Escape is
  // down too.
  ASSERT_EQ(m_r.InputPlugin_ScanActiveBindings(found, 8, true), 4u);
  EXPECT_EQ(found[0].isKey, 1);
  EXPECT_EQ(found[0].code, 0x1E);
  EXPECT_EQ(found[1].code, 2);
  EXPECT_EQ(found[1].instance.bytes[0], 1);
  EXPECT_EQ(found[2].code, 131);
  EXPECT_FLOAT_EQ(found[2].value, 1.0f);
  EXPECT_EQ(found[3].code, 135);
  EXPECT_FLOAT_EQ(found[3].value, 0.5f);
  SInputBinding one[2] = {InputBinding_Cleared(), InputBinding_Cleared()};
  // With a limit of 1 the second record must stay untouched, and Escape is reported because this
  // call does not leave it out.
  ASSERT_EQ(m_r.InputPlugin_ScanActiveBindings(one, 1, false), 1u);
  EXPECT_EQ(one[0].code, 0x01);
  EXPECT_EQ(one[1].code, -1);
  EXPECT_EQ(m_r.InputPlugin_ScanActiveBindings(one, 0, false), 0u);
}

// A database file beside the program, in a folder of this test's own.
class InputDatabaseTest : public InputPluginTest
{
protected:
  void SetUp() override
  {
    InputPluginTest::SetUp();
    char dir[] = "/tmp/zorv-input-db-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
    // The GUID gives vendor 1 and product 2, matching the pad the tests add. There is no righty
    // and only one hat direction, so lookups that must find nothing have something to test.
    std::ofstream(m_dir + "/gamecontrollerdb.txt")
        << "03000000010000000200000000000000,Pad,a:b0,b:b1,leftx:a0,lefty:a1,rightx:a3,dpup:h0.1,"
           "lefttrigger:a2,righttrigger:a5,platform:Linux,\n";
    FakeHost_SetExeDir(Utf_ToUtf16(m_dir + "/"));
  }
  void TearDown() override
  {
    InputPluginTest::TearDown();
    std::remove((m_dir + "/gamecontrollerdb.txt").c_str());
    rmdir(m_dir.c_str());
  }
  std::u16string Name(const SInputBinding& b)
  {
    // InputPlugin_GetBindingName takes no length, so the caller has to supply a buffer that is
    // large enough.
    char16_t out[4096];
    EXPECT_TRUE(m_r.InputPlugin_GetBindingName(out, &b));
    return out;
  }
  std::string m_dir;
};

TEST_F(InputDatabaseTest, NamesFromTheDatabase)
{
  auto pad = FakeInput_AddController(1, 2, 1);
  // Has ids that the database file lacks, so its bindings must fall back to the text form.
  auto other = FakeInput_AddController(7, 7, 2);
  Open();
  m_r.InputPlugin_Poll();
  struct Case
  {
    int32_t code;
    float value;
    const char16_t* name;
  };
  // A mapped control gets a glyph, and each direction of an axis has its own. The hat at 0.875
  // takes the glyph of dpup, being 0.125 away from it, while 0.5 has no mapping and, like button
  // 7, uses the text form.
  static constexpr Case kCases[] = {
      {0, 0, u"***(cglyph=0)*"},        {128, -1, u"***(cglyph=21)*"},
      {128, 1, u"***(cglyph=15)*"},     {129, -1, u"***(cglyph=17)*"},
      {131, -1, u"***(cglyph=22)*"},    {134, 0, u"***(cglyph=7)*"},
      {134, 0.875f, u"***(cglyph=7)*"}, {134, 0.5f, u"JOY-H134-180"},
      {130, 0, u"***(cglyph=24)*"},     {7, 0, u"JOY-B7"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(Name(ControllerBinding(*pad, c.code, c.value)), std::u16string(c.name)) << c.code << " " << c.value;
  // A model without an entry, and a key, name themselves in text form (the fake names key 0x1E).
  EXPECT_EQ(Name(ControllerBinding(*other, 0)), u"JOY-B0");
  SInputBinding key = InputBinding_Cleared();
  key.isKey = 1;
  // The fake device names only 0x1E, so 0x1F falls through to the text form with its decimal code,
  // 31.
  key.code = 0x1F;
  EXPECT_EQ(Name(key), u"KEY-31");
  SInputBinding none = InputBinding_Cleared();
  char16_t out[4096];
  EXPECT_FALSE(m_r.InputPlugin_GetBindingName(out, &none));
}

// The database line has no tokens for single stick directions, so those elements must be derived
// from the whole axis.
TEST_F(InputDatabaseTest, StandardBindingsWithAxisFallbacks)
{
  auto pad = FakeInput_AddController(1, 2, 1);
  Open();
  struct Case
  {
    uint32_t element;
    bool ok;
    int32_t code;
    float value;
  };
  // Elements 17 and 18 are the two directions of leftx, a0, hence code 128 with value 1 and -1.
  // Element 20 comes from lefty and 21 from rightx, while 23 fails because righty is missing.
  // Element 26 is leftx itself, whose value 0 means the whole axis.
  static constexpr Case kCases[] = {
      {1, true, 0, 0},     {2, true, 1, 0},     {9, true, 134, 0},  {17, true, 128, 1},
      {18, true, 128, -1}, {20, true, 129, -1}, {21, true, 131, 1}, {23, false, 0, 0},
      {26, true, 128, 0},  {3, false, 0, 0},    {32, false, 0, 0},  {13, true, 130, 0},
  };
  for (const Case& c : kCases)
  {
    SInputBinding b = InputBinding_Cleared();
    ASSERT_EQ(m_r.InputPlugin_GetStandardBinding(&b, c.element, 0), c.ok) << c.element;
    if (!c.ok)
      continue;
    EXPECT_EQ(b.code, c.code) << c.element;
    EXPECT_FLOAT_EQ(b.value, c.value) << c.element;
    EXPECT_EQ(b.instance.bytes[0], pad->instance.bytes[0]);
  }
  SInputBinding b{};
  // The last argument is the controller index; only index 0 is open, so 1 must be refused.
  EXPECT_FALSE(m_r.InputPlugin_GetStandardBinding(&b, 1, 1));
}

TEST_F(InputDatabaseTest, CombinedTriggersShareTheZAxis)
{
  FakeInput_AddController(1, 2, 1);
  // Opens with combined triggers, where both share axis 130 and differ only by direction. The
  // right trigger must follow although the database line puts it on a5.
  Open(true);
  SInputBinding b{};
  ASSERT_TRUE(m_r.InputPlugin_GetStandardBinding(&b, 13, 0));
  EXPECT_EQ(b.code, 130);
  EXPECT_FLOAT_EQ(b.value, 1.0f);
  ASSERT_TRUE(m_r.InputPlugin_GetStandardBinding(&b, 14, 0));
  EXPECT_EQ(b.code, 130);
  EXPECT_FLOAT_EQ(b.value, -1.0f);
}
} // namespace
