// The delivered definition and the parse rules, on the real strings.
#include "menu_test_fixture.h"

#include "host/menu/menu_dyn_dir.h"
#include "host/text/text_system.h"
#include "plugin_api/machine_api.h"

#include <regex>
#include <set>

namespace
{
std::string Doc(const std::string& root)
{
  return R"({"ZorvaneMenu":{"MenuRoot":)" + root + "}}";
}

// Rows held back for dynamic directories are part of the node count. Taking them off leaves the
// nodes that come from the definition and the fragment.
int32_t ParsedCount(const CZorvaneMenu& menu)
{
  return Menu_GetNodeCount(menu) - menu.reservedNodeCount;
}

// The lambdas in FragmentMachine capture nothing and read their results from these variables when
// called, so a test sets them before it calls Build.
const char* s_fragment = nullptr;
int32_t s_fragmentSize = 0;
const char* s_shortName = nullptr;

SMachineApi FragmentMachine()
{
  // Value initialization leaves the remaining entries of the table null; just the two set below
  // can be called.
  SMachineApi api{};
  api.MachineApi_GetMenuText = [](int32_t* size) {
    *size = s_fragmentSize;
    return s_fragment;
  };
  api.MachineApi_GetShortName = [] { return s_shortName; };
  return api;
}
} // namespace

TEST_F(MenuTest, DeliveredDefinitionParsesWithoutErrors)
{
  auto menu = Build(nullptr, nullptr);
  EXPECT_EQ(ParsedCount(*menu), 365);
  // A dynamic directory without MaxChildren reserves 256 rows, and the total here equals three of
  // those.
  EXPECT_EQ(menu->reservedNodeCount, 3 * 256);
  EXPECT_EQ(menu->parsedNodeCount, Menu_GetNodeCount(*menu));
  // The streamed front() is evaluated only if the expectation fails, and then there is a first
  // line to show.
  EXPECT_TRUE(LogLines(2).empty()) << LogLines(2).front();
  ASSERT_EQ(menu->rootNode, 0);
  // The quick menu is the root's last child and holds the QuickMenuNode.
  const SMenuNode& root = menu->nodes[0];
  EXPECT_EQ(menu->quickMenuDir, int32_t(root.children.back()));
  EXPECT_EQ(menu->nodes[size_t(menu->quickMenuNode)].parent, menu->quickMenuDir);
  EXPECT_GE(menu->resumeNode, 0);
  EXPECT_GE(menu->userScriptNode, 0);
  EXPECT_GE(menu->userNameNode, 0);
  EXPECT_EQ(root.defaultChild, 0);
}

TEST_F(MenuTest, DeliveredDefinitionWithTheKIFragment)
{
  const SMachineApi* ki = KIMachine();
  ASSERT_NE(ki, nullptr);
  auto menu = Build(nullptr, ki);
  // The fragment adds 20 nodes to the 365 that the definition gives without a machine.
  EXPECT_EQ(ParsedCount(*menu), 385);
  EXPECT_TRUE(LogLines(2).empty()) << LogLines(2).front();
  // The fragment lands in the system settings, after FullImageCache (hidden on KI).
  const int32_t settings = Find(*menu, "STR_MENU_EMUSYS_SETTINGS");
  const int32_t dips = Find(*menu, "STR_KI_DIPSWITCHES");
  ASSERT_GE(dips, 0);
  EXPECT_EQ(menu->nodes[size_t(dips)].parent, settings);
  const int32_t fullCache = Find(*menu, "STR_SETTING_FULLIMGCACHE", settings);
  ASSERT_GE(fullCache, 0);
  EXPECT_TRUE(menu->nodes[size_t(fullCache)].enabledFlags & kMenuFlag_PerPlatform);
  EXPECT_FALSE(Menu_IsItemEnabled(*menu, menu->nodes[size_t(Find(*menu, "STR_MENU_YOUMOUNTHERSON"))]));
}

TEST_F(MenuTest, EmptyAndNullFragmentsOnlyRemoveThePlaceholder)
{
  struct Case
  {
    const char* fragment;
    int32_t size;
  };
  // The last case pairs a null pointer with a size of 40: the size alone must not lead to a read.
  // In all three the count stays at that of the bare definition, and a placeholder left in the
  // text would show up as a logged error.
  for (const Case& c : {Case{"", 0}, Case{nullptr, 0}, Case{nullptr, 40}})
  {
    SCOPED_TRACE(c.size);
    s_fragment = c.fragment;
    s_fragmentSize = c.size;
    s_shortName = "KI";
    const SMachineApi api = FragmentMachine();
    auto menu = Build(nullptr, &api);
    EXPECT_EQ(ParsedCount(*menu), 365);
    EXPECT_TRUE(LogLines(2).empty());
  }
}

TEST_F(MenuTest, FragmentIsCopiedByItsLength)
{
  std::string text = "[A,$$DYNAMIC_MACHINE_SYSMENU$$B]";
  const char fragment[] = "X,Y,garbage";
  // Four characters are "X,Y,", so the fragment brings the comma that separates it from B, and the
  // rest of the array stays out although no terminator precedes it.
  Menu_SpliceMachineMenu(text, fragment, 4);
  EXPECT_EQ(text, "[A,X,Y,B]");
  std::string untouched = "[A,B]";
  Menu_SpliceMachineMenu(untouched, fragment, 4);
  EXPECT_EQ(untouched, "[A,B]");
}

TEST_F(MenuTest, DeviceDirectoriesCarryTheirSlots)
{
  auto menu = Build(nullptr, nullptr);
  const int32_t input = Find(*menu, "STR_MENU_INPUT");
  std::vector<int32_t> contexts;
  std::vector<float> firstChildOffsets;
  for (uint32_t child : menu->nodes[size_t(input)].children)
  {
    const SMenuNode& dir = menu->nodes[child];
    // Both sides come from the string lookup, so directories with other captions are passed over
    // and only the device directories are collected, in menu order.
    if (dir.text != Menu_LookupNodeText(Strings(), "STR_INPUTDEVICE"))
      continue;
    // The number of rows is asserted because the first child is read right after.
    contexts.push_back(dir.contextIndex);
    ASSERT_EQ(dir.children.size(), 6u);
    const SMenuNode& first = menu->nodes[dir.children[0]];
    firstChildOffsets.push_back(first.offsetX);
    EXPECT_EQ(first.inheritedContextIndex, dir.contextIndex);
  }
  EXPECT_EQ(contexts, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  // The directory of slot 4 has no children offset.
  EXPECT_EQ(firstChildOffsets, (std::vector<float>{140, 140, 140, 140, 0, 140, 140, 140}));
}

TEST_F(MenuTest, EveryStringKeyOfTheMenuHasAnEnglishText)
{
  std::string sources = MenuTest_ReadSource("host/menu/menu_definition.json") +
                        MenuTest_ReadSource("machine_ki/board/ki_menu.json");
  for (const char* file : {"menu_build.cpp", "menu_draw.cpp", "menu_handlers.cpp", "menu_navigation.cpp",
                           "menu_triggers.cpp", "menu_worker.cpp", "menu_frontend.cpp", "menu_services.cpp"})
    sources += MenuTest_ReadSource((std::string("host/menu/") + file).c_str());
  const std::regex key("STR_[A-Z0-9_]+");
  std::set<std::string> keys;
  for (auto it = std::sregex_iterator(sources.begin(), sources.end(), key); it != std::sregex_iterator(); ++it)
    keys.insert(it->str());
  // A lower bound on the keys found keeps the loop below from passing merely because the sources
  // were read as empty or the pattern matched little.
  EXPECT_GT(keys.size(), 380u);
  for (const std::string& k : keys)
    EXPECT_NE(Menu_LookupNodeText(Strings(), k.c_str()), nullptr) << k;
}

TEST_F(MenuTest, DocumentErrorsLeaveAnEmptyMenu)
{
  struct Case
  {
    const char* name;
    std::string text;
    const char* logged; ///< level-2 line expected, or null for silence
  };
  const Case kCases[] = {
    {"syntax error", "{\"ZorvaneMenu\":", "Error parsing menu: Error"},
    {"no ZorvaneMenu", R"({"Other":{}})", "Invalid menu file."},
    {"not an object", "[1,2]", "Invalid menu file."},
    {"no MenuRoot", R"({"ZorvaneMenu":{}})", nullptr},
    {"root without ItemType", Doc(R"({"Text":"STR_MENU_VIDEO"})"), "Node has no ItemType."},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // The log keeps growing over the cases, so it is cleared for each; otherwise the single line
    // expected below would be counted together with earlier ones.
    s_log.clear();
    auto menu = Build(&c.text, nullptr);
    EXPECT_EQ(menu->rootNode, -1);
    EXPECT_EQ(Menu_GetNodeCount(*menu), 0);
    const auto lines = LogLines(2);
    if (c.logged == nullptr)
    {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this compares a prefix
    // and leaves the rest of the parser's message open.
    EXPECT_EQ(lines[0].rfind(c.logged, 0), 0u) << lines[0];
  }
}

TEST_F(MenuTest, ParseRulesOfOneNode)
{
  // Each child breaks or bends one rule: an unknown type, no type, an odd mix of attributes, a
  // reference to the parent's list, and an index too large. The root supplies the spacing, the
  // child offset and the list named "Shared" that they build on.
  const std::string text = Doc(R"({"ItemType":"Directory","ValueSpacing":220,"OffsetChildren":[5,7],
    "CommonChildRef":"Shared","Shared":[{"ItemType":"Spacer"}],
    "Children":[
      {"ItemType":"Bogus","Children":[{"ItemType":"Spacer"}]},
      {"Text":"STR_MENU_VIDEO"},
      {"ItemType":"Directory","Text":"","DefaultNode":false,"Offset":[1],"ContextualIndex":3,
       "EnabledFlags":["GameLoaded","NoSuchFlag","DevMode"],
       "CommonChildRef":"Shared","Shared":[{"ItemType":"Spacer"}],
       "Children":[{"ItemType":"Directory","DefaultNode":"yes","GlobalNodeRef":"MenuResumeNode",
                    "Children":[{"ItemType":"Spacer","GlobalNodeRef":"Nowhere"}]}]},
      {"ItemType":"Directory","DefaultNode":true,"ContextualIndex":2.5,"GlobalNodeRef":"MenuResumeNode",
       "CommonChildRef":"Shared"},
      {"ItemType":"Directory","ContextualIndex":4294967296,"OnPlats":["XX"],"NotOnPlats":["XX"]}
    ]})");
  auto menu = Build(&text, nullptr);
  ASSERT_EQ(menu->rootNode, 0);
  const SMenuNode& root = menu->nodes[0];
  // The unknown type and the node without one are refused with their subtrees.
  ASSERT_EQ(root.children.size(), 3u);
  // The index counts accepted children only. The default node is the fourth in the text, but the
  // two before the first accepted one were refused, so it is number 1.
  EXPECT_EQ(root.defaultChild, 1);
  const SMenuNode& a = menu->nodes[root.children[0]];
  EXPECT_EQ(a.text, nullptr);
  // The root's OffsetChildren [5,7] is added to the node's own Offset [1]: 5 + 1 = 6, and 7 + 0 =
  // 7 as the missing second number counts as zero.
  EXPECT_FLOAT_EQ(a.offsetX, 6.0f);
  EXPECT_FLOAT_EQ(a.offsetY, 7.0f);
  EXPECT_FLOAT_EQ(a.valueSpacing, 220.0f);
  EXPECT_EQ(a.contextIndex, 3);
  // An unknown flag name is logged and skipped, and the names before and after it still take
  // effect.
  EXPECT_EQ(a.enabledFlags, uint32_t(kMenuFlag_GameLoaded | kMenuFlag_DevMode));
  EXPECT_EQ(a.defaultChild, -1);                 // "yes" is not true
  ASSERT_EQ(a.children.size(), 1u);              // Children wins over CommonChildRef
  const SMenuNode& grandchild = menu->nodes[a.children[0]];
  EXPECT_EQ(grandchild.inheritedContextIndex, 3);
  EXPECT_FLOAT_EQ(grandchild.valueSpacing, 220.0f);
  // The index passes down one level only. The grandchild inherits 3 but has no ContextualIndex of
  // its own, so its child inherits -1.
  EXPECT_EQ(menu->nodes[grandchild.children[0]].inheritedContextIndex, -1);
  const SMenuNode& b = menu->nodes[root.children[1]];
  EXPECT_EQ(b.contextIndex, -1);                 // 2.5 is no 32-bit integer
  // The name is looked up in the parent, not in the node itself, and this node has no "Shared" of
  // its own.
  EXPECT_EQ(b.children.size(), 1u);              // from the root's "Shared"
  EXPECT_EQ(menu->resumeNode, b.index);          // the later registration wins
  const SMenuNode& c = menu->nodes[root.children[2]];
  // 4294967296 is 2^32 and does not fit; cut to 32 bits it would become 0 and pass for a real
  // slot.
  EXPECT_EQ(c.contextIndex, -1);
  // No machine: OnPlats hides, NotOnPlats does nothing.
  EXPECT_TRUE(c.enabledFlags & kMenuFlag_PerPlatform);
  // The lines come in document order, parents before children. Nothing is logged for the Spacer
  // under Bogus, since a refused node's children are not visited.
  const std::vector<std::string> expected = {"Invalid ItemType: Bogus", "Node has no ItemType.",
                                             "Invalid EnabledFlag: NoSuchFlag", "Invalid GlobalNodeRef: Nowhere"};
  EXPECT_EQ(LogLines(2), expected);
}

TEST_F(MenuTest, CommonChildRefOnTheRootYieldsNothing)
{
  // The list stands on the root itself, but the reference is resolved in the parent, and the root
  // has none.
  const std::string text = Doc(R"({"ItemType":"Directory","CommonChildRef":"X","X":[{"ItemType":"Spacer"}]})");
  auto menu = Build(&text, nullptr);
  EXPECT_TRUE(menu->nodes[0].children.empty());
}

TEST_F(MenuTest, NestingDeeperThanFifteenIsRefused)
{
  std::string node = R"({"ItemType":"Spacer"})";
  // Seventeen directories around the Spacer take depths 0 to 16 and the Spacer would be at 17.
  // Depths 0 to 15 are kept, which makes 16 nodes; the directory at 16 is refused with what it
  // holds, hence one log line.
  for (int i = 0; i < 17; ++i)
    node = R"({"ItemType":"Directory","Children":[)" + node + "]}";
  const std::string text = Doc(node);
  auto menu = Build(&text, nullptr);
  EXPECT_EQ(Menu_GetNodeCount(*menu), 16);
  uint32_t deepest = 0;
  for (const SMenuNode& n : menu->nodes)
    deepest = std::max(deepest, n.depth);
  EXPECT_EQ(deepest, 15u);
  EXPECT_EQ(LogLines(2).size(), 1u);
}

TEST_F(MenuTest, MultipliedCommonChildrenStopAtTheNodeCap)
{
  // Every level refers to the list of its parent, which refers again: 8^5 nodes were asked for.
  std::string list = R"([{"ItemType":"Spacer"}])";
  // Each round writes eight directories, each with a full copy of the list so far. Five rounds
  // give 8^5 = 32,768 innermost directories with a Spacer each, far more than the cap, before the
  // outer levels are counted.
  for (int level = 0; level < 5; ++level)
  {
    std::string items;
    for (int i = 0; i < 8; ++i)
      items += std::string(i ? "," : "") + R"({"ItemType":"Directory","Children":)" + list + "}";
    list = "[" + items + "]";
  }
  const std::string text = Doc(R"({"ItemType":"Directory","Children":)" + list + "}");
  auto menu = Build(&text, nullptr);
  EXPECT_EQ(Menu_GetNodeCount(*menu), int32_t(kMenuMaxNodes));
  // Reaching the cap is logged once, not for each of the many nodes that are dropped.
  EXPECT_EQ(LogLines(2).size(), 1u);
}

TEST_F(MenuTest, DynamicDirectoriesReserveTheirRows)
{
  struct Case
  {
    const char* maxChildren;
    int32_t reserved;
  };
  // No MaxChildren means 256, a value of 1 is raised to 2, 9000 is cut to 4096, and 12 is taken as
  // it is.
  for (const Case& c : {Case{"", 256}, Case{R"(,"MaxChildren":1)", 2}, Case{R"(,"MaxChildren":9000)", 4096},
                        Case{R"(,"MaxChildren":12)", 12}})
  {
    SCOPED_TRACE(c.reserved);
    const std::string text = Doc(std::string(R"({"ItemType":"Directory","Children":[{"ItemType":"DynamicDirectory")") +
                                 c.maxChildren + R"(},{"ItemType":"Directory","GlobalNodeRef":"QuickMenuNode"}]})");
    // The root is node 0 and the dynamic directory node 1, so its reserved rows begin at 2. With
    // 12 of them they fill 2 to 13, and the directory that follows is node 14.
    auto menu = Build(&text, nullptr);
    EXPECT_EQ(menu->reservedNodeCount, c.reserved);
    // The rows after the directory keep their indices: the reservation comes right after it.
    EXPECT_EQ(menu->nodes[0].children[1], uint32_t(2 + c.reserved));
    EXPECT_EQ(dynamic_cast<CZorvaneMenuDynDirHandler*>(menu->nodes[1].handler.get())->m_firstReserved, 2);
  }
}

TEST_F(MenuTest, UnknownTriggerAndPrefNamesKeepInertRows)
{
  const std::string text = Doc(R"({"ItemType":"Directory","Children":[
    {"ItemType":"Trigger","TriggerName":"Nope"},{"ItemType":"UserPref","PrefName":"Nope"},
    {"ItemType":"UserPref"},{"ItemType":"TextEntry","TextType":"Nope"},{"ItemType":"TextEntry","TextType":"NetHost"},
    {"ItemType":"DynamicDirectory","ContentProvider":"Nope","MaxChildren":2},
    {"ItemType":"DynamicDirectory","ContentProvider":"ScriptSettings","MaxChildren":2}]})");
  auto menu = Build(&text, nullptr);
  // A missing PrefName is reported like an unknown one, with an empty name. NetHost and
  // ScriptSettings are known and add no line.
  const std::vector<std::string> expected = {"Unknown TriggerName: Nope\n", "Unknown PrefName: Nope\n",
                                             "Unknown PrefName: \n", "Unknown TextType: Nope\n",
                                             "Unknown ContentProvider: Nope\n"};
  EXPECT_EQ(LogLines(2), expected);
  for (uint32_t child : menu->nodes[0].children)
    EXPECT_NE(menu->nodes[child].handler, nullptr);
  // The result -2 stands for a row whose handler is of another type, to keep it apart from -1,
  // which a dynamic directory holds when its provider's name is unknown.
  const auto provider = [&](size_t child) {
    auto* dyn = dynamic_cast<CZorvaneMenuDynDirHandler*>(menu->nodes[menu->nodes[0].children[child]].handler.get());
    return dyn != nullptr ? dyn->m_provider : -2;
  };
  EXPECT_EQ(provider(5), -1);
  EXPECT_EQ(provider(6), kMenuProvider_ScriptSettings);
}
