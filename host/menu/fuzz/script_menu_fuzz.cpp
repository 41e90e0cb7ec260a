// A script's menu over random VM memory: the first 8 bytes give the item count and the item
// array's VM address, the whole input is the VM's memory. The items are read into a script menu
// directory, every row's value is shown and stepped both ways (in VM memory), and the rows are
// emptied again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_script_vm.h"
#include "host/menu/menu.h"
#include "host/menu/menu_dyn_dir.h"

namespace
{
const std::string kDefinition = R"({"ZorvaneMenu": {"MenuRoot": {"ItemType": "Directory", "Children": [
  {"ItemType": "DynamicDirectory", "ContentProvider": "UserScript", "GlobalNodeRef": "UserScriptNode"}]}}})";

std::vector<uint8_t> s_memory;

uint8_t* Memory(void*, uint32_t* size)
{
  *size = uint32_t(s_memory.size());
  return s_memory.data();
}

uint32_t Word(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 8)
    return 0;
  static std::unique_ptr<CZorvaneMenu> menu = [] {
    Config_GetDefaultSettings(g_Settings);
    SMenuSource source;
    source.definition = &kDefinition;
    source.useHostMachine = false;
    return std::make_unique<CZorvaneMenu>(nullptr, source);
  }();
  CZorvaneMenuDynDirHandler* dir = Menu_UserScriptDirectory(*menu);
  if (dir == nullptr)
    __builtin_trap();
  s_memory.assign(data, data + size);
  SFrontEndScriptVM vm;
  vm.memory = Memory;
  FrontEnd_SetScriptVM(&vm);
  const int32_t count = int32_t(Word(data) % 300) - 20; // some counts are 0 or negative
  const uint32_t items = Word(data + 4) % uint32_t(size + 64);
  SMenuNode& node = menu->nodes[size_t(menu->userScriptNode)];
  const int32_t rows = dir->SetUserScriptItems(nullptr, node, {s_memory.data(), uint32_t(s_memory.size())}, items,
                                               count);
  if (rows != int32_t(node.children.size()))
    __builtin_trap();
  for (const uint32_t child : node.children)
  {
    SMenuNode& row = menu->nodes[child];
    auto* pref = dynamic_cast<CZorvaneMenuUserPrefHandler*>(row.handler.get());
    if (pref == nullptr || pref->m_desc == nullptr)
      continue;
    char16_t out[kPrefTextSize];
    Menu_FormatPrefValue(out, *pref->m_desc, -1, nullptr);
    pref->HandleInput(nullptr, row, 0, kUIInput_Right);
    pref->HandleInput(nullptr, row, kUIInput_FastStep, kUIInput_Left);
    Menu_FormatPrefValue(out, *pref->m_desc, -1, nullptr);
  }
  dir->ClearRows(nullptr, node);
  FrontEnd_SetScriptVM(nullptr);
  return 0;
}
