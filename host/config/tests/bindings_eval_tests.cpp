// Per-frame evaluation: scripted key, button and analog states turned into machine input records
// and menu bits; the head tracker; the machine's filter and axis inversion; binding text.
#include <cmath>
#include <map>

#include "host/config/tests/bindings_test_env.h"
#include "testing/stub_machine.h"

namespace
{
constexpr int32_t kShift = 0x10;
constexpr int32_t kAxisX = 128;

// Analog answers by code for controller and pointer bindings; keys and unknown codes answer false,
// as the real plug-in does.
std::map<int32_t, float> s_analog;

bool ScriptedAnalog(float* out, const SInputBinding* b)
{
  const auto it = s_analog.find(b->code);
  if (b->isKey || it == s_analog.end())
    return false;
  *out = it->second;
  return true;
}

// A machine that records the axes it was handed before the host inverts them.
class CFilterMachine : public CStubMachine
{
public:
  int32_t m_seenAxis1 = 0;
  void FilterInput(SMachineInput* record, bool allowOpposing) override
  {
    // Taken before the base filter runs, so it holds what the host passed in, whatever the base
    // class then changes in the record.
    m_seenAxis1 = record->axes[1];
    CZorvaneMachineBase::FilterInput(record, allowOpposing);
  }
};
CFilterMachine s_machine;
bool s_withMachine = false;
float s_headsetPitch = 0.0f, s_headsetYaw = 0.0f;

CZorvaneMachineBase* GetMachine()
{
  return s_withMachine ? &s_machine : nullptr;
}

bool GetHeadset(float* pitch, float* yaw)
{
  *pitch = s_headsetPitch;
  *yaw = s_headsetYaw;
  return true;
}

class BindEvalTest : public BindTest
{
protected:
  void SetUp() override
  {
    BindTest::SetUp();
    s_analog.clear();
    s_withMachine = false;
    // The base SetUp copies the plug-in record afresh, so the slot has to be replaced after that
    // call, and the replacement does not last into the next test.
    Input().InputPlugin_GetBindingAnalog = ScriptedAnalog;
    // Read, change and set back: an environment built from nothing would lose the plug-in and map
    // callbacks that the base SetUp installed.
    SBindEnv env = Bind_GetEnv();
    env.getMachine = GetMachine;
    Bind_SetEnv(env);
    Bind_BuildAllDefaultBindings(nullptr); // masks only; each test binds what it presses
  }

  // Reads one device as the host does for a frame. The lookup is rebuilt first because SetRow
  // changes the pairs directly and leaves the lookup as it was. The record starts zeroed, so a bit
  // in the result was set by this read.
  SMachineInput Read(int32_t device = 0, uint64_t* menu = nullptr, EBindReadPurpose purpose = EBindReadPurpose::Machine)
  {
    Bind_RebuildLookup(g_BindTables[device]);
    SMachineInput in{};
    Bind_ReadDeviceInput(&in, &Input(), device, menu, purpose);
    return in;
  }

  static void Hold(std::initializer_list<int32_t> keys)
  {
    // All 256 keys go up first, so the list is the exact set held and nothing remains from an
    // earlier case.
    for (uint32_t vk = 0; vk < 256; vk++)
      Control().SetKey(vk, false);
    for (int32_t k : keys)
      Control().SetKey(static_cast<uint32_t>(k), true);
  }

  static SInputBinding Axis(int32_t code, uint8_t pointer = 0)
  {
    SInputBinding b = Button(0, code);
    b.isPointer = pointer;
    if (pointer)
      b.instance = {};
    return b;
  }
};
} // namespace

// Row n sets button bit n, so the expected values name rows. With shift and key 30 down, row 1
// matches its full pair and gives 2, row 2 binds shift as a base and gives 4, and row 0 is held
// back because a pair with a modifier on the same key matched: 6 in all.
TEST_F(BindEvalTest, ModifiedPairSuppressesThePlainPair)
{
  SetRow(0, 0, {Pair(Key(30))});
  SetRow(0, 1, {Pair(Key(30), Key(kShift))});
  SetRow(0, 2, {Pair(Key(kShift))});
  struct Case
  {
    const char* name;
    std::initializer_list<int32_t> held;
    uint32_t buttons;
  };
  const Case kCases[] = {
      {"nothing", {}, 0},
      {"the key alone fires its plain row", {30}, 1u << 0},
      {"shift and the key fire the modified row, not the plain one", {kShift, 30}, (1u << 1) | (1u << 2)},
      {"shift alone fires the row that binds it alone", {kShift}, 1u << 2},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Hold(c.held);
    EXPECT_EQ(Read().buttons, c.buttons);
  }
}

TEST_F(BindEvalTest, ModifierHeldWithoutItsBaseFiresNothing)
{
  SetRow(0, 3, {Pair(Key(31), Key(kShift))});
  Hold({kShift});
  EXPECT_EQ(Read().buttons, 0u);
}

TEST_F(BindEvalTest, RowsSetSystemBitsAndMenuBits)
{
  // Put in after the tables were built, because the default map gives row 12 a button bit and no
  // system bit.
  g_BindTables[0].inputs[12].systemMask = 1;
  SetRow(0, 12, {Pair(Key(40))});
  // Row 37 is past row 28, the last one with a button bit, so it shows only in the menu word.
  SetRow(0, 37, {Pair(Key(41))});
  g_Settings.Input.Devices[0].DeviceType = 3;
  g_Settings.Input.Devices[0].RotaryScale = 2.5f;
  Hold({40, 41});
  uint64_t menu = 0;
  const SMachineInput in = Read(0, &menu);
  EXPECT_EQ(in.systemButtons, 1u);
  EXPECT_EQ(in.buttons, 1u << 12);
  EXPECT_EQ(menu, 1u);
  EXPECT_EQ(in.controllerType, 3u);
  EXPECT_EQ(in.scale, 2.5f);
  EXPECT_EQ(in.flags, kMachineInputAxesValid);
  // Without a menu word the row still fires its masks.
  EXPECT_EQ(Read().buttons, 1u << 12);
}

// Rows 21 and 23 feed the negative halves of axes 0 and 1, rows 22 and 24 the positive ones; rows
// 26 and 28 are the positive halves of axes 2 and 3. Full scale is 32767 and fractions are cut
// toward zero: -0.5 gives -16383.5 and so -16383, 0.6 gives 19660.2 and so 19660.
TEST_F(BindEvalTest, HalfAxesGiveTheStrongestInputOfTheirSign)
{
  struct Case
  {
    const char* name;
    int32_t row;
    std::vector<SBindingPair> pairs;
    std::map<int32_t, float> analog;
    int32_t axis;
    int32_t expected;
  };
  const Case kCases[] = {
      {"a held key on a negative half", 21, {Pair(Key(30))}, {}, 0, -32767},
      {"a held key on a positive half", 26, {Pair(Key(30))}, {}, 2, 32767},
      {"an analog axis on its half", 21, {Pair(Axis(kAxisX))}, {{kAxisX, -0.5f}}, 0, -16383},
      {"an analog axis on the other half", 21, {Pair(Axis(kAxisX))}, {{kAxisX, 0.5f}}, 0, 0},
      {"pointer movement counts on the negative half", 23, {Pair(Axis(146, 1))}, {{146, 0.25f}}, 1, -8191},
      {"the stronger of two bindings wins",
       24,
       {Pair(Axis(kAxisX)), Pair(Axis(129))},
       {{kAxisX, 0.3f}, {129, 0.6f}},
       1,
       19660},
      {"values beyond full scale are limited", 28, {Pair(Axis(kAxisX))}, {{kAxisX, 7.0f}}, 3, 32767},
      {"an endless value is no input", 28, {Pair(Axis(kAxisX))}, {{kAxisX, INFINITY}}, 3, 0},
      {"a modifier on an axis row is ignored", 22, {Pair(Key(30), Key(kShift))}, {}, 0, 32767},
  };
  Hold({30});
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // Clears the pairs of the case before; with no plug-in given it fills in masks only.
    Bind_BuildDefaultBindings(nullptr, 0);
    SetRow(0, c.row, c.pairs);
    s_analog = c.analog;
    const SMachineInput in = Read();
    EXPECT_EQ(in.axes[c.axis], c.expected);
    EXPECT_EQ(in.buttons, 0u); // axis rows never fire masks
  }
}

// The key gives full deflection, 1.0, and the scale of 90 turns it into 90 degrees per machine
// read. The axis is the angle over 180: 90 gives 0.5 * 32767 = 16383, the second machine read
// reaches 180 and 32767, and the third stays there.
TEST_F(BindEvalTest, HeadTrackerIntegratesPerDeviceOnTheMachinePathOnly)
{
  for (int32_t d : {0, 1})
  {
    g_Settings.Input.Devices[d].DeviceType = 5;
    g_Settings.Input.Devices[d].HeadTrackerScale = 90.0f;
    Bind_BuildDefaultBindings(nullptr, d);
    SetRow(d, 22, {Pair(Key(30))});
  }
  Hold({30});
  EXPECT_EQ(Read(0).axes[0], 16383); // 90 degrees of 180
  // The menu reads device 0 between frames: it must not turn the head again.
  uint64_t menu = 0;
  EXPECT_EQ(Read(0, &menu, EBindReadPurpose::Menu).axes[0], 16383);
  EXPECT_EQ(Bind_GetHeadAngles(0)[0], 90.0f);
  EXPECT_EQ(Bind_GetHeadAngles(1)[0], 0.0f);
  EXPECT_EQ(Read(0).axes[0], 32767);
  EXPECT_EQ(Read(0).axes[0], 32767); // held at 180
  EXPECT_EQ(Read(1).axes[0], 16383); // device 1 has its own angles

  // With the spring the axes pass through.
  g_Settings.Input.Devices[0].HeadTrackerSpring = 1;
  // The angle is back at zero before the read, so the 0 checked after it shows that the spring
  // path adds nothing to it.
  Bind_ResetHeadAngles();
  EXPECT_EQ(Read(0).axes[0], 32767);
  EXPECT_EQ(Bind_GetHeadAngles(0)[0], 0.0f);
}

TEST_F(BindEvalTest, HeadsetAnglesReplaceYawAndPitch)
{
  g_Settings.Input.Devices[0].DeviceType = 5;
  g_Settings.Input.Devices[0].HeadTrackerScale = 90.0f;
  SetRow(0, 26, {Pair(Key(30))}); // roll, still integrated
  SBindEnv env = Bind_GetEnv();
  env.getHeadAngles = GetHeadset;
  Bind_SetEnv(env);
  s_headsetPitch = 10.0f;
  s_headsetYaw = 300.0f; // -60 after wrapping, then doubled and negated
  Hold({30});
  const SMachineInput in = Read();
  // 120 / 180 * 32767 is 21844.67 and 20 / 180 * 32767 is 3640.8; both are cut toward zero. Roll
  // gets no headset value and moves by the usual 90 degrees.
  EXPECT_EQ(in.axes[0], 21844); // 120 / 180
  EXPECT_EQ(in.axes[1], -3640); // -20 / 180
  EXPECT_EQ(in.axes[2], 16383);
}

TEST_F(BindEvalTest, MachineFilterRunsBeforeAxesAreInverted)
{
  s_withMachine = true;
  SetRow(0, 5, {Pair(Key(30))});
  SetRow(0, 6, {Pair(Key(31))});
  SetRow(0, 24, {Pair(Key(32))});
  // Row 27 is the negative half of axis 3, so one key drives axis 1 to 32767 and axis 3 to -32767;
  // after inversion the signs are swapped.
  SetRow(0, 27, {Pair(Key(32))});
  g_Settings.Input.Devices[0].InvertAnally = 1;
  Hold({30, 31, 32});
  SMachineInput in = Read();
  EXPECT_EQ(in.buttons, 1u << 6); // opposing directions: the machine keeps the second
  EXPECT_EQ(s_machine.m_seenAxis1, 32767);
  EXPECT_EQ(in.axes[1], -32767);
  EXPECT_EQ(in.axes[3], 32767);
  g_Settings.Input.ConflictingPad = 1;
  EXPECT_EQ(Read().buttons, (1u << 5) | (1u << 6));
}

TEST_F(BindEvalTest, BindingTextListsControllerPairsFirst)
{
  Control().SetControllerCount(1);
  // The controller pair stands between the two keys, so the text shows the reordering: it moves to
  // the front and the keys keep their order. The limit is applied after that, which is why a limit
  // of two leaves out key 31.
  SetRow(0, 0, {Pair(Key(30)), Pair(Button(0, 2), Button(0, 13)), Pair(Key(31))});
  struct Case
  {
    int32_t row;
    int32_t maxNames;
    bool found;
    std::u16string text;
  };
  const Case kCases[] = {
      {0, 8, true, u"Button 2+Button 13 / Key 30 / Key 31"},
      {0, 2, true, u"Button 2+Button 13 / Key 30"},
      {0, 0, false, u""},
      {1, 8, false, u""},
      {kBindRowCount, 8, false, u""},
      {-1, 8, false, u""},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.row);
    std::u16string text;
    EXPECT_EQ(Bind_GetInputBindingText(text, c.row, c.maxNames), c.found);
    EXPECT_EQ(text, c.text);
  }
  // Without an environment there is no plug-in to name the binding, so the row that had text
  // before answers false.
  Bind_SetEnv(SBindEnv{});
  std::u16string text;
  EXPECT_FALSE(Bind_GetInputBindingText(text, 0, 8));
}

namespace
{
// Key 30 is "x"; key 31 a name whose last character (U+10FFFF, high half 0xDBFF) would be split
// by the length limit.
bool LongBindingName(char16_t out[4096], const SInputBinding* binding)
{
  std::u16string name = u"x";
  // 4090 + 2 units and the terminator make 4093, which still fits the buffer of 4096.
  if (binding->code == 31)
    name = std::u16string(4090, u'a') + u"\xDBFF\xDFFF";
  std::copy(name.begin(), name.end(), out);
  out[name.size()] = 0;
  return true;
}
} // namespace

TEST_F(BindEvalTest, BindingTextNeverEndsInHalfACharacter)
{
  SetRow(0, 0, {Pair(Key(30)), Pair(Key(31))});
  auto* realName = Input().InputPlugin_GetBindingName;
  Input().InputPlugin_GetBindingName = LongBindingName;
  std::u16string text;
  EXPECT_TRUE(Bind_GetInputBindingText(text, 0, 8));
  Input().InputPlugin_GetBindingName = realName;
  // "x / " and 4090 'a' fill 4094 units; the pair would end at 4096, past the limit of 4095.
  ASSERT_EQ(text.size(), 4094u);
  EXPECT_EQ(text.back(), u'a');
}
