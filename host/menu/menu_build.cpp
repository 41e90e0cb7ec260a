// Building the menu: the vocabularies, the preference descriptors, the splice of the machine's
// fragment and the parse of the definition into the node tree.
#include "host/menu/menu.h"

#include "base/log.h"
#include "base/utf.h"
#include "host/media/zlib_codec.h"
#include "host/menu/menu_browser_handler.h"
#include "host/menu/menu_handlers.h"
#include "host/menu/menu_binds_editor.h"
#include "host/menu/menu_dyn_dir.h"
#include "host/menu/menu_text_entry.h"
#include "host/menu/menu_touch_layout_editor.h"
#include "host/menu/menu_triggers.h"
#include "host/plugins/plugin_choice.h"
#include "host/text/text_system.h"
#include "plugin_api/machine_api.h"

#include <kMenuDefinitionPack.h>

#include <rapidjson/document.h>

#include <cstring>
#include <string_view>

namespace
{
using JsonValue = rapidjson::Value;

// Builds a CZorvaneMenu: lookup tables first, then a flat vector of nodes read from a JSON
// definition. The constructor fills the item types, flags, triggers and preferences, splices the
// machine's fragment into the definition text, parses the result and starts the worker last.
// CMenuParser walks the JSON depth first, appending each node before its children, so a parent's
// index is lower than its children's. Nodes refer to one another by index, because the vector may
// move as it grows. The tables must be filled before parsing, since node types and flags are
// looked up in them and preference handlers receive the preference map.
constexpr const char* kItemTypeNames[] = {"Directory",   "Spacer",   "Trigger",     "FileBrowser",     "TextEntry",
                                          "UserPref",    "BindsMenu", "TouchLayout", "DynamicDirectory"};

// Pairs the spelling used in a node's EnabledFlags array with the bit that ParseNode sets for it.
struct SFlagName
{
  const char* name;
  uint32_t bit;
};
// Copied into enabledFlagBits by FillVocabularies. Matching is exact and case-sensitive; a name
// absent from this table is logged by ParseNode and sets no bit.
constexpr SFlagName kFlagNames[] = {
  {"GameLoaded", kMenuFlag_GameLoaded},         {"RecentFilesExist", kMenuFlag_RecentFilesExist},
  {"JoyEnabled", kMenuFlag_JoyEnabled},         {"Recording", kMenuFlag_Recording},
  {"NotRecording", kMenuFlag_NotRecording},     {"ScreenFXOpts", kMenuFlag_ScreenFXOpts},
  {"DevMode", kMenuFlag_DevMode},               {"FeelingBold", kMenuFlag_FeelingBold},
  {"ScriptSettings", kMenuFlag_ScriptSettings}, {"InputTypeRotary", kMenuFlag_InputTypeRotary},
  {"InputTypeTracker", kMenuFlag_InputTypeTracker}, {"ValidNetDevice", kMenuFlag_ValidNetDevice},
  {"NoNetContext", kMenuFlag_NoNetContext},     {"NetContext", kMenuFlag_NetContext},
  {"NetIsServer", kMenuFlag_NetIsServer},       {"NetStateSync", kMenuFlag_NetStateSync},
  {"TouchBasedUI", kMenuFlag_TouchBasedUI},     {"IsMobile", kMenuFlag_IsMobile},
  {"NotMobile", kMenuFlag_NotMobile},           {"InQuickMenu", kMenuFlag_InQuickMenu},
  {"OnlyInTouch", kMenuFlag_OnlyInTouch},       {"NotInTouch", kMenuFlag_NotInTouch},
  {"CanUndo", kMenuFlag_CanUndo},               {"SteamEnabled", kMenuFlag_SteamEnabled},
  {"SteamDisabled", kMenuFlag_SteamDisabled},   {"IsMobileOrSteam", kMenuFlag_IsMobileOrSteam},
  {"TouchOverlay", kMenuFlag_TouchOverlay},     {"PerPlatform", kMenuFlag_PerPlatform},
  {"InUserScriptMenu", kMenuFlag_InUserScriptMenu},
};

// In the order of kMenuProvider_*.
constexpr const char* kContentProviderNames[] = {"ScreenFXOpts", "ScriptSettings", "UserScript"};

// The host preferences registered before the machine's, so a machine setting of the same name
// replaces them; every later host preference replaces a machine setting of its name.
constexpr const char* kEarlyPrefNames[] = {"StateSlot",        "StateUndoCount", "PerGameState", "SaveAutoIncr",
                                           "RewindCount",      "RewindSkip",     "ShowTitleInfo", "FastForwardSpeed",
                                           "LowEnergyMode",    "ResetMode",      "RunAhead",      "RunForward",
                                           "FullImageCache"};

// Compares by content against the early list. FillPrefs uses it to keep its last pass from
// registering these names again over a machine setting.
bool IsEarlyPref(std::string_view name)
{
  for (const char* early : kEarlyPrefNames)
  {
    if (name == early)
      return true;
  }
  return false;
}

// Adds or overwrites the entry under the preference's name. When Pref_InitBuiltinDesc refuses,
// nothing is written, so an entry already there, such as a machine setting, stays.
void AddBuiltinPref(CZorvaneMenu& menu, const SPrefDef& def)
{
  SSettingDesc desc;
  if (Pref_InitBuiltinDesc(desc, def, g_Settings))
    menu.prefs[def.prefName] = desc;
}

// Three passes write to the same map and the last writer wins. A machine setting named "RunAhead"
// replaces the host's, which went in first; one named like a non-early host preference is
// overwritten by the third pass. Reordering the passes changes who wins.
void FillPrefs(CZorvaneMenu& menu)
{
  const std::span<const SPrefDef> builtin = Pref_GetBuiltinPrefs();
  for (const char* early : kEarlyPrefNames)
  {
    for (const SPrefDef& def : builtin)
    {
      if (std::string_view(def.prefName) == early)
        AddBuiltinPref(menu, def);
    }
  }
  if (menu.machine && menu.machine->MachineApi_GetSettings)
  {
    if (const SMachineSettingList* list = menu.machine->MachineApi_GetSettings())
    {
      // The list is a half-open range: last points one past the final setting. A null first gives
      // no settings.
      for (const SMachineSetting* s = list->first; s != nullptr && s < list->last; ++s)
      {
        // A setting without a name has no key to be stored under.
        if (s->name == nullptr)
          continue;
        SSettingDesc desc;
        Pref_InitMachineDesc(desc, *s);
        menu.prefs[s->name] = desc;
      }
    }
  }
  for (const SPrefDef& def : builtin)
  {
    if (!IsEarlyPref(def.prefName))
      AddBuiltinPref(menu, def);
  }
}

// Null when there is no machine or it doesn't export the function. ListHas accepts that null and
// then matches no platform name.
const char* MachineShortName(const CZorvaneMenu& menu)
{
  if (menu.machine == nullptr || menu.machine->MachineApi_GetShortName == nullptr)
    return nullptr;
  return menu.machine->MachineApi_GetShortName();
}

// Null for a missing member as well as for one of another type, so callers treat both alike. The
// text belongs to the JSON document and is valid only as long as the document lives.
const char* StringMember(const JsonValue& obj, const char* key)
{
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd() || !it->value.IsString())
    return nullptr;
  return it->value.GetString();
}

// The first two numbers of an array member, added to x and y; a missing or non-number element
// leaves its coordinate.
void AddPair(const JsonValue& obj, const char* key, float& x, float& y)
{
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd() || !it->value.IsArray())
    return;
  const auto& arr = it->value;
  // Each coordinate is checked on its own: [5] adds 5 to x and leaves y, and ["a", 7] adds only 7
  // to y.
  if (arr.Size() > 0 && arr[0].IsNumber())
    x += float(arr[0].GetDouble());
  if (arr.Size() > 1 && arr[1].IsNumber())
    y += float(arr[1].GetDouble());
}

// Leaves `out` untouched on failure, so the caller's default survives; the return value lets
// ParseNode fall back to the parent's value for ValueSpacing.
bool NumberMember(const JsonValue& obj, const char* key, float& out)
{
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd() || !it->value.IsNumber())
    return false;
  out = float(it->value.GetDouble());
  return true;
}

// `present` tells an absent list from one that doesn't name the wanted entry. OnPlats needs the
// difference: no list means no restriction, while a list without this machine restricts the node.
bool ListHas(const JsonValue& obj, const char* key, const char* wanted, bool& present)
{
  present = false;
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd() || !it->value.IsArray())
    return false;
  present = true;
  // With no name to look for, the list still counts as present.
  if (wanted == nullptr)
    return false;
  for (const auto& v : it->value.GetArray())
  {
    if (v.IsString() && std::strcmp(v.GetString(), wanted) == 0)
      return true;
  }
  return false;
}

// Holds references only, for the length of one parse. ParseNode, ParseChildren and MakeHandler
// share the menu's node vector and its nodeCapReached flag.
class CMenuParser
{
public:
  CMenuParser(CZorvaneMenu& menu, CZorvaneTextSystem* textSystem) : m_menu(menu), m_textSystem(textSystem) {}

  // Returns the new node's index, or -1 when the node is left out together with its whole subtree.
  // `parent` is -1 and `parentObj` null for the root; otherwise both describe the same parent.
  int32_t ParseNode(const JsonValue& obj, int32_t parent, const JsonValue* parentObj);

private:
  bool RoomFor(size_t count);
  void ParseChildren(const JsonValue& list, int32_t index, const JsonValue& obj);
  void MakeHandler(const JsonValue& obj, int32_t index);

  CZorvaneMenu& m_menu;
  CZorvaneTextSystem* m_textSystem;
};

// Asks whether `count` more nodes fit under kMenuMaxNodes. The first refusal is logged and sets
// nodeCapReached, which makes ParseChildren stop at every level, even if a smaller request would
// still fit.
bool CMenuParser::RoomFor(size_t count)
{
  if (m_menu.nodes.size() + count <= kMenuMaxNodes)
    return true;
  if (!m_menu.nodeCapReached)
    Log_Printf(2, "Menu definition needs more than %i nodes; the rest is left out.\n", int(kMenuMaxNodes));
  m_menu.nodeCapReached = true;
  return false;
}

int32_t CMenuParser::ParseNode(const JsonValue& obj, int32_t parent, const JsonValue* parentObj)
{
  if (!obj.IsObject())
  {
    Log_Printf(2, "Node has no ItemType.");
    return -1;
  }
  const char* typeName = StringMember(obj, "ItemType");
  if (typeName == nullptr)
  {
    Log_Printf(2, "Node has no ItemType.");
    return -1;
  }
  // The type is checked before a node is appended, so a rejected object leaves no gap in the
  // vector.
  auto type = m_menu.itemTypes.find(std::string_view(typeName));
  if (type == m_menu.itemTypes.end())
  {
    Log_Printf(2, "Invalid ItemType: %s", typeName);
    return -1;
  }
  // The root has depth 0, so the deepest level accepted is kMenuMaxDepth - 1. The limit also
  // bounds the recursion between ParseNode and ParseChildren.
  const uint32_t depth = parent >= 0 ? m_menu.nodes[size_t(parent)].depth + 1 : 0;
  if (depth >= kMenuMaxDepth)
  {
    Log_Printf(2, "Menu node nested deeper than %i levels left out.", int(kMenuMaxDepth - 1));
    return -1;
  }
  if (!RoomFor(1))
    return -1;

  // The node takes its place before its children are parsed, so they can name it as their parent.
  const int32_t index = int32_t(m_menu.nodes.size());
  m_menu.nodes.emplace_back();
  // The vector grows while the children are parsed: work through a fresh reference each time.
  auto node = [&]() -> SMenuNode& { return m_menu.nodes[size_t(index)]; };
  node().index = index;
  node().parent = parent;
  node().itemType = type->second;
  node().depth = depth;
  if (const char* key = StringMember(obj, "Text"))
    node().text = Menu_LookupNodeText(m_textSystem, key);
  if (const char* key = StringMember(obj, "Description"))
    node().description = Menu_LookupNodeText(m_textSystem, key);

  // Flags from several names are combined. An unknown entry is logged and skipped without losing
  // the others.
  if (auto it = obj.FindMember("EnabledFlags"); it != obj.MemberEnd() && it->value.IsArray())
  {
    for (const auto& flag : it->value.GetArray())
    {
      const char* name = flag.IsString() ? flag.GetString() : "";
      auto bit = m_menu.enabledFlagBits.find(std::string_view(name));
      if (bit == m_menu.enabledFlagBits.end())
        Log_Printf(2, "Invalid EnabledFlag: %s", name);
      else
        node().enabledFlags |= bit->second;
    }
  }
  const char* shortName = MachineShortName(m_menu);
  bool present = false;
  // PerPlatform marks a node that doesn't suit the current machine: its short name is in
  // NotOnPlats, or OnPlats exists and lacks it. With no machine name, OnPlats sets the flag and
  // NotOnPlats doesn't.
  if (ListHas(obj, "NotOnPlats", shortName, present))
    node().enabledFlags |= kMenuFlag_PerPlatform;
  if (!ListHas(obj, "OnPlats", shortName, present) && present)
    node().enabledFlags |= kMenuFlag_PerPlatform;

  AddPair(obj, "Offset", node().offsetX, node().offsetY);
  // The parent's OffsetChildren is added to the node's own Offset. An Offset of [10, 4] under an
  // OffsetChildren of [5] moves the node by 15 and 4.
  if (parentObj != nullptr)
    AddPair(*parentObj, "OffsetChildren", node().offsetX, node().offsetY);
  NumberMember(obj, "AdditionalHeight", node().additionalHeight);
  // The parent's fields are complete by now, so a spacing set high in the tree passes down level
  // by level until a node gives its own.
  if (!NumberMember(obj, "ValueSpacing", node().valueSpacing) && parent >= 0)
    node().valueSpacing = m_menu.nodes[size_t(parent)].valueSpacing;

  auto context = obj.FindMember("ContextualIndex");
  if (context != obj.MemberEnd() && context->value.IsInt())
  {
    // A node with its own index uses it for both fields; otherwise only inheritedContextIndex is
    // set, from the parent's contextIndex.
    node().contextIndex = context->value.GetInt();
    node().inheritedContextIndex = node().contextIndex;
  }
  else if (parent >= 0)
  {
    node().inheritedContextIndex = m_menu.nodes[size_t(parent)].contextIndex;
  }

  // Lets the definition mark the nodes that the menu must find by index later. If a name is used
  // twice, the node parsed last wins.
  if (const char* ref = StringMember(obj, "GlobalNodeRef"))
  {
    const std::string_view r(ref);
    if (r == "MenuResumeNode")
      m_menu.resumeNode = index;
    else if (r == "QuickMenuNode")
    {
      // The quick menu needs the directory holding the node as well; for the root that would be
      // -1.
      m_menu.quickMenuDir = parent;
      m_menu.quickMenuNode = index;
    }
    else if (r == "UserScriptNode")
      m_menu.userScriptNode = index;
    else if (r == "ZorUserNode")
      m_menu.userNameNode = index;
    else
      Log_Printf(2, "Invalid GlobalNodeRef: %s", ref);
  }

  if (parent >= 0)
  {
    // This reference is good only within this block, where no node is appended. Parsing the
    // children below may move the vector.
    SMenuNode& p = m_menu.nodes[size_t(parent)];
    const int32_t position = int32_t(p.children.size());
    p.children.push_back(uint32_t(index));
    // Records the row's place among its siblings, so a node index can be turned back into a
    // position without a search.
    p.childPositions[index] = position;
    // defaultChild is a position in `children`, not a node index. The last sibling marked wins.
    if (auto it = obj.FindMember("DefaultNode"); it != obj.MemberEnd() && it->value.IsBool() && it->value.GetBool())
      p.defaultChild = position;
  }

  if (auto it = obj.FindMember("Children"); it != obj.MemberEnd())
  {
    ParseChildren(it->value, index, obj);
  }
  else if (const char* ref = StringMember(obj, "CommonChildRef"); ref != nullptr && parentObj != nullptr)
  {
    // CommonChildRef names a list held by the parent object, so several siblings can share one set
    // of children. Each gets its own nodes, and the list's entries see `obj` as their parent
    // object. Children takes precedence if both are given.
    if (auto common = parentObj->FindMember(ref); common != parentObj->MemberEnd())
      ParseChildren(common->value, index, obj);
  }
  // Comes after the children, so the rows reserved for a dynamic directory follow its parsed
  // descendants in the vector.
  MakeHandler(obj, index);
  return index;
}

void CMenuParser::ParseChildren(const JsonValue& list, int32_t index, const JsonValue& obj)
{
  if (!list.IsArray())
    return;
  for (const auto& child : list.GetArray())
  {
    // Once the cap is hit, the remaining siblings are dropped here without a further message for
    // each.
    if (m_menu.nodeCapReached)
      return;
    // The result is ignored: a bad child is left out and its siblings are still parsed.
    ParseNode(child, index, &obj);
  }
}

// Creates the handler matching the item type. Types without a case here, such as Spacer, end with
// a null handler, so users of `handler` must allow for that.
void CMenuParser::MakeHandler(const JsonValue& obj, int32_t index)
{
  std::shared_ptr<CZorvaneMenuHandlerBase> handler;
  switch (m_menu.nodes[size_t(index)].itemType)
  {
  case kMenuItem_Directory:
    handler = std::make_shared<CZorvaneMenuDirectoryHandler>();
    break;
  case kMenuItem_Trigger:
  {
    auto trigger = std::make_shared<CZorvaneMenuTriggerHandler>(m_menu, StringMember(obj, "TriggerName"));
    trigger->m_textSystem = m_textSystem;
    handler = trigger;
    break;
  }
  case kMenuItem_UserPref:
  {
    const char* name = StringMember(obj, "PrefName");
    // The handler gets the menu's whole preference map, which FillPrefs has completed by then. A
    // missing PrefName is passed as empty text, not null.
    handler = std::make_shared<CZorvaneMenuUserPrefHandler>(m_menu.prefs, name ? name : "");
    break;
  }
  case kMenuItem_TextEntry:
    handler = std::make_shared<CZorvaneMenuTextEntryHandler>(m_textSystem, StringMember(obj, "TextType"));
    break;
  case kMenuItem_FileBrowser:
    handler = std::make_shared<CZorvaneMenuBrowserHandler>(m_textSystem, StringMember(obj, "BrowserType"),
                                                           m_menu.machine);
    break;
  case kMenuItem_BindsMenu:
    handler = std::make_shared<CZorvaneMenuBindsMenuHandler>(m_menu, index);
    break;
  case kMenuItem_TouchLayout:
    handler = std::make_shared<CZorvaneMenuTouchLayoutHandler>(m_menu);
    break;
  case kMenuItem_DynamicDirectory:
  {
    int32_t maxChildren = kMenuDefaultMaxChildren;
    // A missing or non-integer MaxChildren keeps the default; a given one is clamped, which also
    // keeps the count positive-sized requests within the allowed range.
    if (auto it = obj.FindMember("MaxChildren"); it != obj.MemberEnd() && it->value.IsInt())
      maxChildren = std::clamp(it->value.GetInt(), kMenuMinMaxChildren, kMenuMaxMaxChildren);
    auto dyn = std::make_shared<CZorvaneMenuDynDirHandler>(m_menu, index, maxChildren);
    if (const char* provider = StringMember(obj, "ContentProvider"))
    {
      for (size_t i = 0; i < std::size(kContentProviderNames); ++i)
        if (std::strcmp(kContentProviderNames[i], provider) == 0)
          dyn->m_provider = int32_t(i);
      // An unknown provider leaves the directory empty.
      if (dyn->m_provider < 0)
        Log_Printf(2, "Unknown ContentProvider: %s\n", provider);
    }
    // The generated rows take these places later, so indices after them never move.
    if (RoomFor(size_t(maxChildren)))
    {
      // For a directory at index 10 with no parsed children and maxChildren 20, the reserved rows
      // are 11 to 30 and the next parsed node gets 31. Without room nothing is reserved and
      // m_firstReserved keeps its initial value.
      dyn->m_firstReserved = int32_t(m_menu.nodes.size());
      const uint32_t depth = m_menu.nodes[size_t(index)].depth + 1;
      for (int32_t i = 0; i < maxChildren; ++i)
      {
        // Reserved nodes know their parent but aren't in its `children`. The reference is taken
        // afresh in each round, because the next append may move the vector.
        SMenuNode& reserved = m_menu.nodes.emplace_back();
        reserved.index = int32_t(m_menu.nodes.size()) - 1;
        reserved.parent = index;
        reserved.depth = depth;
      }
      m_menu.reservedNodeCount += maxChildren;
    }
    handler = dyn;
    break;
  }
  default:
    break;
  }
  // Looked up by index again, since reserving rows may have moved the node.
  m_menu.nodes[size_t(index)].handler = std::move(handler);
}

void FillVocabularies(CZorvaneMenu& menu)
{
  // Type numbers start at 1 and follow the order of the names: "Directory" is 1 and
  // "DynamicDirectory" 9. The names must keep the order of the kMenuItem_ values that MakeHandler
  // switches on.
  for (int32_t i = 0; i < int32_t(std::size(kItemTypeNames)); ++i)
    menu.itemTypes[kItemTypeNames[i]] = i + 1;
  for (const SFlagName& flag : kFlagNames)
    menu.enabledFlagBits[flag.name] = flag.bit;
  Menu_FillTriggers(menu);
}

// An error leaves the menu without nodes but otherwise usable: the constructor still goes on to
// start the worker.
void ParseDefinition(CZorvaneMenu& menu, const std::string& text)
{
  rapidjson::Document doc;
  // The iterative parser keeps its state on the heap, so deeply nested text can't exhaust the call
  // stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (doc.HasParseError())
  {
    Log_Printf(2, "Error parsing menu: Error %i at offset %i\n", int(doc.GetParseError()), int(doc.GetErrorOffset()));
    return;
  }
  if (!doc.IsObject())
  {
    Log_Printf(2, "Invalid menu file.");
    return;
  }
  auto top = doc.FindMember("ZorvaneMenu");
  if (top == doc.MemberEnd() || !top->value.IsObject())
  {
    Log_Printf(2, "Invalid menu file.");
    return;
  }
  auto root = top->value.FindMember("MenuRoot");
  if (root == top->value.MemberEnd())
    return;
  CMenuParser parser(menu, menu.textSystem);
  menu.rootNode = parser.ParseNode(root->value, -1, nullptr);
  // Counts every node in the vector at this point, including the rows reserved for dynamic
  // directories.
  menu.parsedNodeCount = int32_t(menu.nodes.size());
}
} // namespace

// Converts the UTF-8 key and looks it up. Null means no text: no text system, an empty key, broken
// UTF-8, a key above 4095 UTF-16 units, or an empty result.
const char16_t* Menu_LookupNodeText(CZorvaneTextSystem* textSystem, const char* key)
{
  if (textSystem == nullptr || key == nullptr || *key == 0)
    return nullptr;
  std::u16string wide;
  if (!Utf_Utf8ToUtf16(key, wide) || wide.size() > 4095)
    return nullptr;
  const char16_t* text = TextSys_GetString(textSystem, wide.c_str(), false);
  return (text != nullptr && *text != 0) ? text : nullptr;
}

// Creates an empty slot when the name is new, so the caller can assign through the reference.
MenuTriggerFn& Menu_TriggerSlot(CZorvaneMenu& menu, const std::string& name)
{
  return menu.triggers[name];
}

// Replaces only the first placeholder, and leaves the text alone if there is none. A null fragment
// simply removes the placeholder.
void Menu_SpliceMachineMenu(std::string& text, const char* fragment, size_t fragmentLength)
{
  const size_t at = text.find(kMenuMachinePlaceholder);
  if (at == std::string::npos)
    return;
  // The length must match the empty text used in place of a null fragment, or replace would read
  // past it.
  if (fragment == nullptr)
    fragmentLength = 0;
  text.replace(at, std::strlen(kMenuMachinePlaceholder), fragment ? fragment : "", fragmentLength);
}

// Inflates the packed definition into a buffer of its recorded size. An error or a different size
// yields an empty string, which ParseDefinition then reports as a parse error.
std::string Host_GetEmbeddedMenu()
{
  const SEmbeddedFile& packed = kMenuDefinitionPack_menu_definition_json;
  std::string text(packed.inflatedSize, '\0');
  size_t written = 0;
  if (Zlib_Inflate(text.data(), packed.data, packed.storedSize, text.size(), 15, written) != 0 ||
      written != packed.inflatedSize)
  {
    Log_Printf(2, "The built-in menu definition is damaged.");
    return {};
  }
  return text;
}

int32_t Menu_GetNodeCount(const CZorvaneMenu& menu)
{
  return int32_t(menu.nodes.size());
}

// The order matters: tables before parsing, the splice before parsing, and the worker only when
// the nodes are complete.
CZorvaneMenu::CZorvaneMenu(CZorvaneTextSystem* textSys, const SMenuSource& source) : textSystem(textSys)
{
  machine = source.useHostMachine ? Host_GetMachineApi() : source.machine;
  FillVocabularies(*this);
  FillPrefs(*this);
  std::string text = source.definition ? *source.definition : Host_GetEmbeddedMenu();
  // Without a machine the placeholder still goes: left in place it would break the whole
  // definition, not just the machine's rows.
  int32_t size = 0;
  const char* fragment = nullptr;
  if (machine != nullptr && machine->MachineApi_GetMenuText != nullptr)
    fragment = machine->MachineApi_GetMenuText(&size);
  // A size of zero or less counts as no fragment text, which avoids turning a negative number into
  // a huge length.
  Menu_SpliceMachineMenu(text, fragment, size > 0 ? size_t(size) : 0);
  ParseDefinition(*this, text);
  Menu_StartWorker(*this);
}
