// Default bindings built by the real input plug-in (over the test device layer) for the KI
// machine's input map: every pad model of the built-in controller database must give defaults
// the conflict resolver leaves alone (otherwise it would switch itself off for good, a stored
// setting), and the keyboard defaults must reach the board's player-1 bits the demo reads.
#include "host/config/bindings.h"
#include "host/config/tests/config_test_env.h"
#include "input_directinput/controller_db.h"
#include "input_directinput/input_plugin.h"
#include "input_directinput/tests/fake_input_backend.h"
#include "machine_ki/board/ki_settings.h"
#include "testing/fake_host/fake_host.h"

#include "base/utf.h"
#include "kControllerDBPack.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

namespace
{
SZorvanePluginRecord s_record{};
SZorvanePluginRecord s_noControllers{};

const SZorvanePluginRecord* GetRecord()
{
  return &s_record;
}

bool GetKIMap(SMachineInputDesc* out, int32_t)
{
  std::copy(std::begin(kKIInputMap), std::end(kKIInputMap), out);
  return true;
}

const void* GetBuiltInDatabase(int32_t* inflated, int32_t* stored)
{
  *inflated = static_cast<int32_t>(kControllerDBPack_gamecontrollerdb_txt.inflatedSize);
  *stored = static_cast<int32_t>(kControllerDBPack_gamecontrollerdb_txt.storedSize);
  return kControllerDBPack_gamecontrollerdb_txt.data;
}

// The board's player-1 input-word bits pressed by a record's buttons.
uint32_t BoardBits(uint32_t buttons)
{
  uint32_t bits = 0;
  for (uint32_t e = 0; e < 32; e++)
  {
    if (buttons & (1u << e))
      bits |= KI_ButtonBoardBit(e);
  }
  return bits;
}

// The input plug-in in-process over the test device layer, with the host's built-in database
// and an empty program folder (no database file beside the program), the KI machine's map, and
// every binding table empty.
class BindDatabaseTest : public ConfigTest
{
protected:
  void SetUp() override
  {
    ConfigTest::SetUp();
    FakeHost_Reset();
    FakeHost_SetExeDir(Utf_ToUtf16(m_dir.string() + "/"));
    FakeInput_Reset();
    InputPlugin_SetBackendFactory(FakeInput_Create);
    m_host = *FakeHost_GetApi();
    m_host.HostApi_GetControllerDB = GetBuiltInDatabase;
    InputPlugin_FillRecord(&s_record, &m_host);
    SBindEnv env;
    env.getInputPlugin = GetRecord;
    env.getInputMap = GetKIMap;
    Bind_SetEnv(env);
    for (SDeviceBindTable& t : g_BindTables)
      t = {};
  }
  void TearDown() override
  {
    s_record.InputPlugin_Close();
    InputPlugin_SetBackendFactory(nullptr);
    Bind_SetEnv(SBindEnv{});
    ConfigTest::TearDown();
  }

  // Every device's resolver call must change nothing.
  static void ExpectNoConflictLeft(const std::string& what)
  {
    for (int32_t d = 0; d < kBindDeviceCount; d++)
    {
      std::set<int32_t> changed;
      EXPECT_FALSE(Bind_ResolveConflicts(&changed, d)) << what << ": device " << d;
      for (int32_t row : changed)
        ADD_FAILURE() << what << ": device " << d << ", row " << row << " was rebuilt";
    }
    EXPECT_EQ(g_Settings.Input.AutoConflictResDisabled, 0) << what;
  }

  SZorvaneHostApi m_host{};
};

TEST_F(BindDatabaseTest, EveryBuiltInPadGivesDefaultsWithoutConflict)
{
  SControllerDB db;
  ASSERT_TRUE(ControllerDB_Load(db, &m_host));
  ASSERT_FALSE(db.keys.empty());
  for (const auto& [key, index] : db.keys)
  {
    const uint16_t vendor = static_cast<uint16_t>(key & 0xFFFF);
    const uint16_t product = static_cast<uint16_t>(key >> 16);
    for (bool combinedTriggers : {false, true})
    {
      char id[16];
      std::snprintf(id, sizeof(id), "%04X:%04X", vendor, product);
      const std::string model = std::string("pad ") + id + (combinedTriggers ? " with combined triggers" : "");
      SCOPED_TRACE(model);
      FakeInput_Reset();
      FakeInput_AddKeyboard();
      FakeInput_AddController(vendor, product, 1);
      FakeInput_AddController(vendor, product, 2);
      ASSERT_TRUE(s_record.InputPlugin_Open(combinedTriggers, true));
      ASSERT_EQ(s_record.InputPlugin_GetControllerCount(), 2);
      // The plug-in really maps this model: its first standard element comes from the database.
      SInputBinding probe = Bind_Unset();
      ASSERT_TRUE(s_record.InputPlugin_GetStandardBinding(&probe, 1, 0));

      // Pads present at start-up take the machine map's elements on devices 0 and 1.
      Bind_BuildAllDefaultBindings(&s_record);
      ExpectNoConflictLeft(model + ", present at start-up");

      // Pads plugged in later are assigned with the host's element table, modifiers included,
      // on top of the keyboard defaults.
      s_noControllers = s_record;
      s_noControllers.InputPlugin_GetControllerCount = [] { return 0; };
      Bind_BuildAllDefaultBindings(&s_noControllers);
      for (int32_t c = 0; c < 2; c++)
      {
        SInputBinding base = Bind_Unset();
        ASSERT_TRUE(s_record.InputPlugin_GetStandardBinding(&base, 1, static_cast<uint32_t>(c)));
        EXPECT_EQ(Bind_AutoAssignController(c, base.instance, &s_record), c);
      }
      ExpectNoConflictLeft(model + ", assigned later");
      s_record.InputPlugin_Close();
    }
  }
}

TEST_F(BindDatabaseTest, DefaultKeyboardReachesTheBoardPlayerOneBits)
{
  // The arrow keys (scan codes) press player 1's input word A bits the demo moves its marker with.
  struct Case
  {
    const char* name;
    uint8_t scanCode;
    uint32_t boardBit;
  };
  static constexpr Case kCases[] = {
      {"up", 0xC8, 0x40},
      {"down", 0xD0, 0x80},
      {"left", 0xCB, 0x100},
      {"right", 0xCD, 0x200},
  };
  auto keyboard = FakeInput_AddKeyboard();
  ASSERT_TRUE(s_record.InputPlugin_Open(false, true));
  Bind_BuildAllDefaultBindings(&s_record);
  auto read = [&]
  {
    s_record.InputPlugin_Poll();
    SMachineInput out{};
    uint64_t menu = 0;
    Bind_ReadDeviceInput(&out, &s_record, 0, &menu);
    EXPECT_EQ(menu, 0u);
    return BoardBits(out.buttons);
  };
  EXPECT_EQ(read(), 0u);
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    keyboard->keys[c.scanCode] = 0x80;
    EXPECT_EQ(read(), c.boardBit);
    keyboard->keys[c.scanCode] = 0;
    EXPECT_EQ(read(), 0u);
  }
  // Held together, each keeps its own bit.
  for (const Case& c : kCases)
    keyboard->keys[c.scanCode] = 0x80;
  EXPECT_EQ(read(), 0x3C0u);
}
} // namespace
