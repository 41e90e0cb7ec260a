// Default bindings, conflict repair and automatic controller assignment, against the fake input
// plug-in (key code = virtual key, element e < 17 = button e - 1) and an editable machine map.
#include "host/config/tests/bindings_test_env.h"
#include "machine_ki/board/ki_settings.h"

namespace
{
const std::vector<SBindingPair>& Row(int32_t device, int32_t row)
{
  return g_BindTables[device].inputs.at(row).pairs;
}

bool FailOnTrigger(SInputBinding* out, uint32_t element, uint32_t controller);
bool (*s_realStandard)(SInputBinding*, uint32_t, uint32_t) = nullptr;

// Element 14 (the right trigger, the menu rows' modifier) cannot be mapped.
bool FailOnTrigger(SInputBinding* out, uint32_t element, uint32_t controller)
{
  return element != 14 && s_realStandard(out, element, controller);
}
} // namespace

TEST_F(BindTest, DefaultsFollowDeviceAndControllerCount)
{
  struct Case
  {
    const char* name;
    int32_t controllers;
    int32_t device;
    std::vector<SInputBinding> row0;
  };
  const Case kCases[] = {
      {"device 0 without controllers gets its key", 0, 0, {Key(1)}},
      {"device 0 with a controller gets key then button", 1, 0, {Key(1), Button(0, 0)}},
      {"device 1 gets no key and no controller 1 with one controller", 1, 1, {}},
      {"device 1 gets controller 1 with two controllers", 2, 1, {Button(1, 0)}},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Control().SetControllerCount(c.controllers);
    Bind_BuildAllDefaultBindings(&Input());
    ASSERT_EQ(g_BindTables[c.device].inputs.size(), static_cast<size_t>(kBindRowCount));
    const auto& pairs = Row(c.device, 0);
    ASSERT_EQ(pairs.size(), c.row0.size());
    for (size_t i = 0; i < pairs.size(); i++)
    {
      EXPECT_TRUE(Bind_Equal(pairs[i].base, c.row0[i]));
      EXPECT_FALSE(Bind_IsSet(pairs[i].modifier));
    }
    EXPECT_EQ(g_BindTables[c.device].inputs[3].buttonMask, 1u << 3);
  }
}

TEST_F(BindTest, MenuRowsOfDeviceZeroCombineTheTrigger)
{
  Control().SetControllerCount(1);
  Bind_BuildAllDefaultBindings(&Input());
  const auto& row37 = Row(0, 37);
  ASSERT_EQ(row37.size(), 2u);
  EXPECT_TRUE(Bind_Equal(row37[0].base, Key(51)));
  EXPECT_TRUE(Bind_Equal(row37[1].base, Button(0, 11)));
  EXPECT_TRUE(Bind_Equal(row37[1].modifier, Button(0, 13)));
  EXPECT_EQ(g_BindTables[0].inputs[37].menuMask, 1u);
  EXPECT_EQ(g_BindTables[0].inputs[45].menuMask, 2048u);
  // One physical entry for the trigger shared by rows 37, 38 and 43.
  ASSERT_EQ(g_BindTables[0].physical.size(), 1u);
  EXPECT_TRUE(Bind_Equal(g_BindTables[0].physical[0].binding, Button(0, 13)));
  EXPECT_EQ(g_BindTables[0].physical[0].combinedBases.size(), 3u);
  EXPECT_EQ(row37[1].combinedWith, std::vector<int32_t>{0});
  EXPECT_TRUE(Row(1, 37).empty());
}

TEST_F(BindTest, MachineRowsNeverTakeAModifier)
{
  Control().SetControllerCount(1);
  Map()[0].reserved = 14; // the reserved field must not be read as a modifier element
  Bind_BuildAllDefaultBindings(&Input());
  for (const SBindingPair& p : Row(0, 0))
    EXPECT_FALSE(Bind_IsSet(p.modifier));
}

TEST_F(BindTest, UnmappableModifierDropsTheWholePair)
{
  Control().SetControllerCount(1);
  s_realStandard = Input().InputPlugin_GetStandardBinding;
  Input().InputPlugin_GetStandardBinding = FailOnTrigger;
  Bind_BuildAllDefaultBindings(&Input());
  ASSERT_EQ(Row(0, 37).size(), 1u);
  EXPECT_TRUE(Bind_Equal(Row(0, 37)[0].base, Key(51)));
  EXPECT_TRUE(g_BindTables[0].physical.empty());
}

TEST_F(BindTest, WithoutUsableInputPluginRowsGetMasksOnly)
{
  SZorvanePluginRecord partial = Input();
  partial.InputPlugin_GetDefaultKey = nullptr;
  for (const SZorvanePluginRecord* record :
       {static_cast<const SZorvanePluginRecord*>(nullptr), static_cast<const SZorvanePluginRecord*>(&partial)})
  {
    Bind_BuildAllDefaultBindings(record);
    EXPECT_EQ(g_BindTables[0].inputs.size(), static_cast<size_t>(kBindRowCount));
    EXPECT_EQ(g_BindTables[0].inputs[2].buttonMask, 1u << 2);
    EXPECT_EQ(g_BindTables[0].inputs[38].menuMask, 2u);
    for (const SEmuInputBinds& row : g_BindTables[0].inputs)
      EXPECT_TRUE(row.pairs.empty());
  }
}

TEST_F(BindTest, DuplicateKeysAreRepairedOnlyBetweenRequiredRows)
{
  struct Case
  {
    const char* name;
    int32_t rowA, rowB;
    bool repaired;
  };
  const Case kCases[] = {
      {"two required rows", 1, 7, true},
      {"a required row and the required menu row", 2, 37, true},
      {"a required and an optional row", 1, 4, false},
      {"two optional rows", 10, 11, false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Bind_BuildAllDefaultBindings(&Input());
    SetRow(0, c.rowA, {Pair(Key(90))});
    SetRow(0, c.rowB, {Pair(Key(90))});
    std::set<int32_t> changed;
    EXPECT_EQ(Bind_ResolveConflicts(&changed, 0), c.repaired);
    if (c.repaired)
    {
      EXPECT_EQ(changed, (std::set<int32_t>{c.rowA, c.rowB}));
      EXPECT_TRUE(Bind_Equal(Row(0, c.rowA).at(0).base, Key(c.rowA == 37 ? 51 : c.rowA + 1)));
      EXPECT_TRUE(Bind_Equal(Row(0, c.rowB).at(0).base, Key(c.rowB == 37 ? 51 : c.rowB + 1)));
    }
    else
      EXPECT_TRUE(changed.empty());
  }
}

TEST_F(BindTest, ModifierBoundAloneElsewhereConflictsOnEveryDevice)
{
  for (int32_t device : {0, 5})
  {
    SCOPED_TRACE(device);
    Bind_BuildAllDefaultBindings(&Input());
    SetRow(device, 12, {Pair(Key(90), Key(91))});
    SetRow(device, 30, {Pair(Key(91))});
    std::set<int32_t> changed;
    EXPECT_TRUE(Bind_ResolveConflicts(&changed, device));
    EXPECT_EQ(changed, (std::set<int32_t>{12, 30}));
    EXPECT_EQ(Bind_FindInputByBinding(Key(91), device, false), -1);
  }
}

TEST_F(BindTest, RequiredRowWithoutBindingIsRefilled)
{
  Bind_BuildAllDefaultBindings(&Input());
  SetRow(0, 3, {});
  std::set<int32_t> changed;
  EXPECT_TRUE(Bind_ResolveConflicts(&changed, 0));
  EXPECT_TRUE(changed.empty()); // refilling an empty row is not a conflict
  EXPECT_TRUE(Bind_Equal(Row(0, 3).at(0).base, Key(4)));
}

TEST_F(BindTest, ResolverEndsWhenARequiredRowHasNoDefault)
{
  struct Case
  {
    const char* name;
    uint32_t defaultKey;
  };
  // No default key at all, and a key index the plug-in answers with -1 (a pair without base).
  const Case kCases[] = {{"no default key", 0}, {"unknown default key", 300}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    Map()[2].defaultKey = c.defaultKey;
    Map()[2].defaultControllerElement = 0;
    Bind_BuildAllDefaultBindings(&Input());
    SetRow(0, 2, {});
    EXPECT_TRUE(Bind_ResolveConflicts(nullptr, 0));
    EXPECT_EQ(g_Settings.Input.AutoConflictResDisabled, 0);
    EXPECT_FALSE(Logged("Input conflict resolution failure"));
  }
}

TEST_F(BindTest, CollidingDefaultsSwitchResolutionOffAfterThePassLimit)
{
  Map()[5].defaultKey = Map()[6].defaultKey; // two required rows default to the same key
  Bind_BuildAllDefaultBindings(&Input());
  EXPECT_TRUE(Bind_ResolveConflicts(nullptr, 0));
  EXPECT_EQ(g_Settings.Input.AutoConflictResDisabled, 1);
  EXPECT_TRUE(Logged("1:Input conflict resolution failure. The controller database is producing conflicting "
                     "default inputs.\n"));
  // Switched off: the next call changes nothing.
  EXPECT_FALSE(Bind_ResolveConflicts(nullptr, 0));
}

TEST_F(BindTest, DisabledResolutionKeepsLoadedBindings)
{
  g_Settings.Input.AutoConflictResDisabled = 1;
  Bind_BuildAllDefaultBindings(&Input());
  SetRow(0, 1, {Pair(Key(90))});
  SetRow(0, 7, {Pair(Key(90))});
  SetRow(0, 8, {});
  EXPECT_FALSE(Bind_ResolveConflicts(nullptr, 0));
  EXPECT_TRUE(Bind_Equal(Row(0, 7).at(0).base, Key(90)));
  EXPECT_TRUE(Row(0, 8).empty());
}

TEST_F(BindTest, AutoAssignGivesAControllerToTheLowestFreeDevice)
{
  Control().SetControllerCount(2);
  Bind_BuildAllDefaultBindings(nullptr);
  Bind_BuildDefaultBindings(&Input(), 0); // device 0 now holds controller 0's buttons
  SGuid second{};
  second.bytes[0] = 2;
  EXPECT_EQ(Bind_AutoAssignController(1, second, &Input()), 1);
  // Controller 1's elements from the host table; no menu rows for a controller other than 0.
  ASSERT_EQ(Row(1, 0).size(), 1u);
  EXPECT_TRUE(Bind_Equal(Row(1, 0)[0].base, Button(1, 2)));
  ASSERT_EQ(Row(1, 9).size(), 1u);
  EXPECT_TRUE(Bind_Equal(Row(1, 9)[0].modifier, Button(1, 12)));
  EXPECT_TRUE(Row(1, 37).empty());
  ASSERT_EQ(g_BindTables[1].physical.size(), 1u);
  // Bound now: offered again, it is refused.
  EXPECT_EQ(Bind_AutoAssignController(1, second, &Input()), -1);
}

TEST_F(BindTest, AutoAssignRefusals)
{
  Control().SetControllerCount(1);
  SGuid first{};
  first.bytes[0] = 1;
  // Controller 0 already bound on device 9: refused although device 1 is free.
  Bind_BuildAllDefaultBindings(nullptr);
  SetRow(9, 20, {Pair(Key(3), Button(0, 4))});
  EXPECT_EQ(Bind_AutoAssignController(0, first, &Input()), -1);

  // A row of four pairs, or a binding of another controller, makes a device no candidate; a
  // device without rows is none either.
  Bind_BuildAllDefaultBindings(nullptr);
  SetRow(0, 3, {Pair(Key(1)), Pair(Key(2)), Pair(Key(3)), Pair(Key(4))});
  SetRow(1, 3, {Pair(Button(5, 0))});
  g_BindTables[2] = {};
  EXPECT_EQ(Bind_AutoAssignController(0, first, &Input()), 3);
  EXPECT_EQ(Bind_AutoAssignController(0, first, nullptr), -1); // nothing to bind with
  // Controller 0 also takes the menu rows.
  ASSERT_EQ(Row(3, 37).size(), 1u);
  EXPECT_TRUE(Bind_Equal(Row(3, 37)[0].modifier, Button(0, 13)));
}

TEST_F(BindTest, KiMapDefaultsHaveNoConflictOnAnyDevice)
{
  std::copy(std::begin(kKIInputMap), std::end(kKIInputMap), Map().begin());
  auto expectNoConflict = []
  {
    for (int32_t d = 0; d < kBindDeviceCount; d++)
    {
      std::set<int32_t> changed;
      EXPECT_FALSE(Bind_ResolveConflicts(&changed, d)) << "device " << d;
      EXPECT_TRUE(changed.empty());
    }
  };
  // Controllers present at start-up get the map's elements.
  Control().SetControllerCount(2);
  Bind_BuildAllDefaultBindings(&Input());
  ASSERT_FALSE(Row(1, 0).empty());
  expectNoConflict();
  // Controllers seen later get the host table's elements, modifiers included, after the keys.
  Control().SetControllerCount(0);
  Bind_BuildAllDefaultBindings(&Input());
  Control().SetControllerCount(2);
  SGuid guid{};
  for (int32_t c = 0; c < 2; c++)
  {
    guid.bytes[0] = static_cast<uint8_t>(c + 1);
    EXPECT_EQ(Bind_AutoAssignController(c, guid, &Input()), c);
  }
  ASSERT_TRUE(Bind_IsSet(Row(0, 9).back().modifier));
  expectNoConflict();
}

// Every row of the host table, read back through automatic assignment (its element pairs) and
// through device 0's defaults without a controller (its menu masks and keys).
TEST_F(BindTest, HostTableRowsGiveTheirElementsMasksAndKeys)
{
  struct HostRow
  {
    uint32_t menuMask;
    int32_t defaultKey;
    uint32_t element;
    uint32_t modifier;
  };
  static constexpr HostRow kRows[kBindRowCount] = {
      {0, 0, 3, 0},    {0, 0, 1, 0},    {0, 0, 2, 0},     {0, 0, 11, 0},  {0, 0, 12, 0},  {0, 0, 9, 0},
      {0, 0, 10, 0},   {0, 0, 7, 0},    {0, 0, 8, 0},     {0, 0, 15, 13}, {0, 0, 3, 13},  {0, 0, 4, 13},
      {0, 0, 2, 13},   {0, 0, 6, 0},    {0, 0, 4, 0},     {0, 0, 5, 0},   {0, 0, 6, 13},  {0, 0, 1, 13},
      {0, 0, 5, 13},   {0, 0, 16, 0},   {0, 0, 15, 0},    {0, 0, 18, 0},  {0, 0, 17, 0},  {0, 0, 20, 0},
      {0, 0, 19, 0},   {0, 0, 22, 0},   {0, 0, 21, 0},    {0, 0, 24, 0},  {0, 0, 23, 0},  {0, 0, 0, 0},
      {0, 0, 0, 0},    {0, 0, 0, 0},    {0, 0, 0, 0},     {0, 0, 0, 0},   {0, 0, 0, 0},   {0, 0, 0, 0},
      {0, 0, 0, 0},    {1, 51, 12, 14}, {2, 53, 4, 14},   {4096, 0, 0, 0}, {4, 0, 0, 0},  {8, 0, 0, 0},
      {16, 0, 0, 0},   {32, 0, 16, 14}, {8192, 0, 0, 0},  {2048, 5, 0, 0}, {64, 0, 0, 0}, {128, 0, 0, 0},
      {256, 0, 0, 0},  {512, 0, 0, 0},  {1024, 0, 0, 0},
  };
  // The fake's standard elements: 1-16 buttons 0-15, 17-24 the half axes of axes 128-131.
  auto element = [](uint32_t e)
  {
    if (e <= 16)
      return Button(0, static_cast<int32_t>(e) - 1);
    SInputBinding axis = Button(0, 0);
    axis.code = 128 + static_cast<int32_t>(e - 17) / 2;
    axis.value = (e - 17) % 2 == 0 ? -1.0f : 1.0f;
    return axis;
  };
  Map() = {};
  Control().SetControllerCount(1);
  Bind_BuildAllDefaultBindings(nullptr);
  SGuid first{};
  first.bytes[0] = 1;
  ASSERT_EQ(Bind_AutoAssignController(0, first, &Input()), 0);
  for (int32_t k = 0; k < kBindRowCount; k++)
  {
    SCOPED_TRACE(k);
    const HostRow& h = kRows[k];
    const auto& pairs = Row(0, k);
    ASSERT_EQ(pairs.size(), h.element != 0 ? 1u : 0u);
    if (h.element == 0)
      continue;
    EXPECT_TRUE(Bind_Equal(pairs[0].base, element(h.element)));
    if (h.modifier != 0)
      EXPECT_TRUE(Bind_Equal(pairs[0].modifier, element(h.modifier)));
    else
      EXPECT_FALSE(Bind_IsSet(pairs[0].modifier));
  }
  Control().SetControllerCount(0);
  Bind_BuildAllDefaultBindings(&Input());
  for (int32_t k = 0; k < kBindRowCount; k++)
  {
    // A row rebuilt on its own (conflict repair) takes the same mask.
    SDeviceBindTable& table = g_BindTables[0];
    Bind_BuildInputDefaults(table, table.inputs[k], &Input(), 0, k);
    EXPECT_EQ(table.inputs[k].menuMask, kRows[k].menuMask) << k;
  }
  for (int32_t k = kBindMachineRows; k < kBindRowCount; k++)
  {
    SCOPED_TRACE(k);
    const HostRow& h = kRows[k];
    EXPECT_EQ(g_BindTables[0].inputs[k].menuMask, h.menuMask);
    ASSERT_EQ(Row(0, k).size(), h.defaultKey != 0 ? 1u : 0u);
    if (h.defaultKey != 0)
    {
      EXPECT_TRUE(Bind_Equal(Row(0, k)[0].base, Key(h.defaultKey)));
    }
  }
}
