// Binding tables in the configuration: the "Bindings"/"Triggers" form, reading edge cases, the
// row moves of the layout migration and the binding editor's queries.
#include "host/config/tests/bindings_test_env.h"

namespace
{
// A device object holding one row whose "Triggers" holds `triggers`.
std::string DeviceWithTriggers(const std::string& triggers)
{
  return R"({"Bindings": [{"Triggers": )" + triggers + "}]}";
}

SBindingPair ControllerPair()
{
  SInputBinding axis = Bind_Unset();
  // Sixteen different bytes, A0 to AF, so a swapped or missing byte shows in the written
  // "B_DevID".
  for (int i = 0; i < 16; i++)
    axis.instance.bytes[i] = static_cast<uint8_t>(0xA0 + i);
  axis.code = 129;
  axis.value = -1.0f;
  SInputBinding modifier = Bind_Unset();
  modifier.isKey = 1;
  modifier.code = 42;
  return {axis, {}, modifier};
}
} // namespace

TEST_F(BindTest, WrittenPairsHaveTheStoredForm)
{
  Bind_BuildAllDefaultBindings(nullptr);
  // Three pairs for three forms: a key writes no "B_DevID" and, with no modifier, no M_ members;
  // the controller pair writes both halves; the unset pair becomes {} and keeps its place in the
  // array.
  SetRow(3, 0, {Pair(Key(30)), ControllerPair(), Pair(Bind_Unset())});
  CZorvaneConfig config;
  Config_CreateDocument(config);
  rapidjson::Value device(rapidjson::kObjectType);
  Config_WriteDeviceBindings(*config.document, g_BindTables[3], device);
  // Rows without pairs are written too, because a row is known only by its place in the array.
  ASSERT_EQ(device["Bindings"].Size(), static_cast<unsigned>(kBindRowCount));
  EXPECT_EQ(JsonText(device["Bindings"][0]),
            R"({"Triggers":[{"B_KB":true,"B_ID":30,"B_AH":0.0},)"
            R"({"B_KB":false,"B_ID":129,"B_AH":-1.0,"B_DevID":"A0A1A2A3A4A5A6A7A8A9AAABACADAEAF",)"
            R"("M_KB":true,"M_ID":42,"M_AH":0.0},{}]})");
  EXPECT_EQ(JsonText(device["Bindings"][1]), R"({"Triggers":[]})");
}

TEST_F(BindTest, WrittenBindingsReadBackEqual)
{
  Bind_BuildAllDefaultBindings(nullptr);
  SetRow(2, 5, {Pair(Key(30)), ControllerPair()});
  SetRow(2, 40, {Pair(Key(31), Key(42))});
  CZorvaneConfig config;
  Config_CreateDocument(config);
  rapidjson::Value device(rapidjson::kObjectType);
  Config_WriteDeviceBindings(*config.document, g_BindTables[2], device);
  // A full copy, because the read below writes into the table it is compared with.
  const SDeviceBindTable written = g_BindTables[2];
  // Without a plug-in the rows come out empty, so pairs found afterwards came from the JSON.
  Bind_BuildDefaultBindings(nullptr, 2);
  Config_ReadDeviceBindings(g_BindTables[2], device, 2);
  for (int r = 0; r < kBindRowCount; r++)
  {
    const auto& a = written.inputs[r].pairs;
    const auto& b = g_BindTables[2].inputs[r].pairs;
    ASSERT_EQ(a.size(), b.size()) << "row " << r;
    for (size_t p = 0; p < a.size(); p++)
      EXPECT_TRUE(Bind_Equal(a[p].base, b[p].base) && Bind_Equal(a[p].modifier, b[p].modifier)) << "row " << r;
  }
  // The lookup is rebuilt: both pairs share one modifier, the one physical entry.
  ASSERT_EQ(g_BindTables[2].physical.size(), 1u);
}

// "B_KB", "B_ID" and "B_AH" must all be there and "B_ID" a number, or that half of the pair stays
// unset with code -1, while the pair itself still counts. Pointer inputs have no member of their
// own in the JSON: the reader tells them by the code, as 137 and 140 show.
TEST_F(BindTest, ReadingTriggersHandlesEveryStoredShape)
{
  struct Case
  {
    const char* name;
    std::string triggers;
    size_t pairs;
    int32_t baseCode;
    uint8_t isPointer;
    uint8_t isKey;
    int32_t modifierCode;
  };
  const Case kCases[] = {
      {"code 140 is a pointer input", R"([{"B_KB": false, "B_ID": 140, "B_AH": 0}])", 1, 140, 1, 0, -1},
      {"code 137 is a controller hat", R"([{"B_KB": false, "B_ID": 137, "B_AH": 0.25}])", 1, 137, 0, 0, -1},
      {"only the literal true is a key", R"([{"B_KB": 1, "B_ID": 30, "B_AH": 0}])", 1, 30, 0, 0, -1},
      {"modifier read the same way", R"([{"B_KB": true, "B_ID": 30, "B_AH": 0, "M_KB": true, "M_ID": 42, "M_AH": 0}])",
       1, 30, 0, 1, 42},
      {"no B_KB leaves the base unset", R"([{"B_ID": 30, "B_AH": 0}])", 1, -1, 0, 0, -1},
      {"B_KB without B_ID leaves it unset", R"([{"B_KB": true, "B_AH": 0}])", 1, -1, 0, 0, -1},
      {"B_KB without B_AH leaves it unset", R"([{"B_KB": true, "B_ID": 30}])", 1, -1, 0, 0, -1},
      {"a text B_ID leaves it unset", R"([{"B_KB": true, "B_ID": "30", "B_AH": 0}])", 1, -1, 0, 0, -1},
      {"an empty object is an empty pair", R"([{}])", 1, -1, 0, 0, -1},
      {"elements that are not objects are skipped", R"([7, "x", {"B_KB": true, "B_ID": 9, "B_AH": 0}])", 1, 9, 0, 1,
       -1},
      {"an empty Triggers empties the row", R"([])", 0, 0, 0, 0, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Bind_BuildDefaultBindings(&Input(), 1);
    // Two pairs beforehand, so the expected count of 1 or 0 proves that reading replaces the row
    // and does not append to it.
    SetRow(1, 0, {Pair(Key(77)), Pair(Key(78))});
    const auto device = ParseJson(DeviceWithTriggers(c.triggers));
    Config_ReadDeviceBindings(g_BindTables[1], device, 1);
    const auto& pairs = g_BindTables[1].inputs[0].pairs;
    ASSERT_EQ(pairs.size(), c.pairs);
    if (c.pairs == 0)
      continue;
    EXPECT_EQ(pairs[0].base.code, c.baseCode);
    EXPECT_EQ(pairs[0].base.isPointer, c.isPointer);
    EXPECT_EQ(pairs[0].base.isKey, c.isKey);
    EXPECT_EQ(pairs[0].modifier.code, c.modifierCode);
  }
}

TEST_F(BindTest, ArraysThatDoNotFitLeaveTheRowsAlone)
{
  struct Case
  {
    const char* name;
    std::string device;
  };
  // Every one of the 60 rows has an empty "Triggers". Were even the rows that fit applied, row 0
  // would lose key 77.
  std::string sixty = R"({"Bindings": [)";
  for (int i = 0; i < 60; i++)
    sixty += std::string(i ? "," : "") + R"({"Triggers": []})";
  sixty += "]}";
  const Case kCases[] = {
      {"60 rows on a table of 51", sixty},
      {"no Bindings", R"({"DeviceType": 1})"},
      {"Bindings that is not an array", R"({"Bindings": {"Triggers": []}})"},
      {"a row without Triggers", R"({"Bindings": [{"Other": []}]})"},
      {"Triggers that is not an array", R"({"Bindings": [{"Triggers": 3}]})"},
      {"a row that is not an object", R"({"Bindings": [5]})"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Bind_BuildDefaultBindings(&Input(), 0);
    SetRow(0, 0, {Pair(Key(77))});
    Config_ReadDeviceBindings(g_BindTables[0], ParseJson(c.device), 0);
    ASSERT_EQ(g_BindTables[0].inputs[0].pairs.size(), 1u);
    EXPECT_EQ(g_BindTables[0].inputs[0].pairs[0].base.code, 77);
    // The default map has no key or controller element for row 50, so it is empty after the
    // defaults and must stay so.
    EXPECT_EQ(g_BindTables[0].inputs[50].pairs.size(), 0u);
  }
}

TEST_F(BindTest, ShortDevIdFillsOnlyTheBytesItCovers)
{
  Bind_BuildDefaultBindings(nullptr, 4);
  // Four hex digits give two bytes, 0A and 0B; the byte after them reads as zero.
  const auto device = ParseJson(DeviceWithTriggers(R"([{"B_KB": false, "B_ID": 3, "B_AH": 0, "B_DevID": "0A0B"}])"));
  Config_ReadDeviceBindings(g_BindTables[4], device, 4);
  const SInputBinding& b = g_BindTables[4].inputs[0].pairs.at(0).base;
  EXPECT_EQ(b.instance.bytes[0], 0x0A);
  EXPECT_EQ(b.instance.bytes[1], 0x0B);
  EXPECT_EQ(b.instance.bytes[2], 0);
}

TEST_F(BindTest, MovingRowsInsertsAnEmptyRowOnEveryDevice)
{
  for (int d = 0; d < kBindDeviceCount; d++)
  {
    Bind_BuildDefaultBindings(nullptr, d);
    for (int r = 0; r < kBindRowCount; r++)
      SetRow(d, r, {Pair(Key(100 + r))});
  }
  // Rows 39 to 48 go to 40 to 49: code 139 ends in row 40 and 148 in row 49. The old content of
  // row 49, code 149, is overwritten, row 39 is left empty, and rows 38 and 50 are outside the
  // move.
  Bind_MoveInputBindings(39, 48, 40);
  for (int d = 0; d < kBindDeviceCount; d++)
  {
    SCOPED_TRACE(d);
    const auto& inputs = g_BindTables[d].inputs;
    EXPECT_TRUE(inputs[39].pairs.empty());
    for (int r = 40; r <= 49; r++)
      EXPECT_EQ(inputs[r].pairs.at(0).base.code, 100 + r - 1);
    EXPECT_EQ(inputs[38].pairs.at(0).base.code, 138);
    EXPECT_EQ(inputs[50].pairs.at(0).base.code, 150);
    // Masks stay with their rows.
    EXPECT_EQ(inputs[40].menuMask, 4u);
  }
}

TEST_F(BindTest, MoveThatDoesNotFitChangesNothing)
{
  Bind_BuildDefaultBindings(nullptr, 0);
  SetRow(0, 45, {Pair(Key(9))});
  // Moving 45..50 to 46 would end at row 51, one past the last row, 50; the next call has its last
  // row before its first. Had the first move run, row 45 would be empty and at(0) would throw.
  Bind_MoveInputBindings(45, 50, 46);
  Bind_MoveInputBindings(5, 2, 6);
  EXPECT_EQ(g_BindTables[0].inputs[45].pairs.at(0).base.code, 9);
}

TEST_F(BindTest, EditorQueriesFindTheFirstMatchingRow)
{
  Bind_BuildDefaultBindings(nullptr, 0);
  Bind_BuildDefaultBindings(nullptr, 1);
  SetRow(0, 4, {Pair(Key(30), Key(42))});
  SetRow(0, 6, {Pair(Key(31)), Pair(Key(30), Key(42))});
  SetRow(0, 9, {Pair(Key(42))});
  SetRow(1, 6, {Pair(Key(30), Key(42))});
  // The last argument chooses which half is compared: false the base, true the modifier. So key 42
  // gives row 4 as a modifier and row 9 as a base. Among several rows the lowest wins, and device
  // 16, past the last one, gives -1.
  EXPECT_EQ(Bind_FindInputByBinding(Key(30), 0, false), 4);
  EXPECT_EQ(Bind_FindInputByBinding(Key(42), 0, true), 4);
  EXPECT_EQ(Bind_FindInputByBinding(Key(42), 0, false), 9);
  EXPECT_EQ(Bind_FindInputByBinding(Key(55), 0, false), -1);
  EXPECT_EQ(Bind_FindInputByBinding(Key(30), 1, false), 6);
  EXPECT_EQ(Bind_FindInputByBinding(Key(30), 16, false), -1);
  // Row 4 is not a required row; row 6 is. Other devices never match.
  EXPECT_EQ(Bind_FindMarkedInputByPair(Key(30), Key(42), 0), 6);
  // Both halves have to match: key 30 is in row 6 only with modifier 42, so asking for it without
  // one finds nothing.
  EXPECT_EQ(Bind_FindMarkedInputByPair(Key(30), Bind_Unset(), 0), -1);
  EXPECT_EQ(Bind_FindMarkedInputByPair(Key(31), Bind_Unset(), 0), 6);
  EXPECT_EQ(Bind_FindMarkedInputByPair(Key(30), Key(42), 1), -1);
}

TEST_F(BindTest, FullLoadReadsBindingsThroughTheConfigurationAndSavesThem)
{
  SConfigHooks hooks;
  Bind_FillConfigHooks(hooks);
  Config_SetHooks(hooks);
  Bind_BuildAllDefaultBindings(&Input());
  // 1e39 is above the largest float, about 3.4e38. The rapidjson writer refuses an infinite number
  // by default, so a value that became infinite and was written as such would stop the save.
  LoadBody(R"({"Input": {"Device2": {"Bindings": [{"Triggers": [{"B_KB": true, "B_ID": 88, "B_AH": 0},)"
           R"({"B_KB": false, "B_ID": 128, "B_AH": 1e39}]}]},)"
           R"("Device0": {"Bindings": [{"Triggers": [{"B_KB": true, "B_ID": 87, "B_AH": 0}]}]},)"
           R"("Device15": {"Bindings": [{"Triggers": [{"B_KB": true, "B_ID": 89, "B_AH": 0}]}]}}})");
  EXPECT_EQ(g_BindTables[2].inputs[0].pairs.at(0).base.code, 88);
  // The first and the last device too.
  EXPECT_EQ(g_BindTables[0].inputs[0].pairs.at(0).base.code, 87);
  EXPECT_EQ(g_BindTables[15].inputs[0].pairs.at(0).base.code, 89);
  // A value beyond the float range must not make the save fail.
  ASSERT_TRUE(Config_Save(*Config_GetCurrent()));
  const std::string saved = ReadText("body.zorvcfg");
  EXPECT_NE(saved.find("\"B_ID\": 88"), std::string::npos);
  EXPECT_NE(saved.find("\"B_ID\": 87"), std::string::npos);
  EXPECT_NE(saved.find("\"B_ID\": 89"), std::string::npos);
  EXPECT_NE(saved.find("\"B_ID\": 128,\n"), std::string::npos);
  EXPECT_NE(saved.find("\"ScreenEffectOptions\": []"), std::string::npos);
}

TEST_F(BindTest, RowsMoveUpToTheLastRowAndNoFurther)
{
  Bind_BuildAllDefaultBindings(nullptr);
  SetRow(3, 49, {Pair(Key(7))});
  Bind_MoveInputBindings(41, 49, 42); // ends exactly at the last row
  ASSERT_EQ(g_BindTables[3].inputs[50].pairs.size(), 1u);
  EXPECT_TRUE(Bind_Equal(g_BindTables[3].inputs[50].pairs[0].base, Key(7)));
  // Rows 42 to 50 would end at row 51. If the move were carried out, row 50 would take the empty
  // row 49 and lose its pair.
  Bind_MoveInputBindings(42, 50, 43); // would pass it: refused
  EXPECT_EQ(g_BindTables[3].inputs[50].pairs.size(), 1u);
}

// From version 1, rows 39 to 48 move down by one, so 39 gives 40. From version 0, row 43 first
// becomes 44, and the second move takes 44 to 45; row 39 is before the inserted row and moves
// once, to 40.
TEST_F(BindTest, OlderInputVersionsMoveTheirRowsOnLoad)
{
  struct Case
  {
    int32_t inputVer;
    int32_t storedRow;
    int32_t expectedRow;
  };
  // Version 0 also inserts row 43 before moving 39..48; version 2 is current.
  const Case kCases[] = {{1, 39, 40}, {1, 48, 49}, {0, 43, 45}, {0, 39, 40}, {2, 39, 39}};
  SConfigHooks hooks;
  Bind_FillConfigHooks(hooks);
  Config_SetHooks(hooks);
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.inputVer * 100 + c.storedRow);
    Bind_BuildAllDefaultBindings(&Input());
    std::string rows;
    // Empty objects hold the places before the stored row; with no "Triggers" they leave their
    // rows alone.
    for (int r = 0; r < c.storedRow; r++)
      rows += "{},";
    rows += R"({"Triggers": [{"B_KB": true, "B_ID": 70, "B_AH": 0}]})";
    LoadBody(R"({"Input": {"InputVer": )" + std::to_string(c.inputVer) + R"(, "Device1": {"Bindings": [)" + rows +
             "]}}}");
    // Key 70 is not among the default keys, 1 to 29, so the row found is the one from the file.
    EXPECT_EQ(Bind_FindInputByBinding(Key(70), 1, false), c.expectedRow);
    EXPECT_EQ(g_Settings.Input.InputVer, 2);
  }
}
