// The script VM's records as the running program installs them, over a module that adds two touch
// controls as it loads: the touch-layout editor lists them after the standard controls, and the
// active-bindings service gives the binding of the one the overlay sees touched.
#include "host/core/startup.h"
#include "host/core/tests/startup_test_support.h"

#include "base/utf.h"
#include "host/config/config_settings.h"
#include "host/core/command_line.h"
#include "host/core/host_scripts.h"
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_controls.h"
#include "host/frontend/frontend_script_vm.h"
#include "host/frontend/touch_overlay.h"
#include "host/config/touch_layout.h"
#include "host/menu/menu.h"
#include "host/menu/menu_touch_layout_editor.h"
#include "host/script_host/script_host.h"
#include "host/script_host/vm_view.h"
#include "host/script_vm/vm_cpu.h"
#include "host/text/text_system.h"
#include "platform/window.h"
#include "plugin_api/records.h"
#include "testing/touch_events.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

class HostScriptsTest : public CStartupTest
{
protected:
  void TearDown() override
  {
    FrontEnd_SetScriptVM(nullptr);
    if (g_Host.mainWindow != nullptr)
      Plat_DestroyWindow(g_Host.mainWindow);
    CStartupTest::TearDown();
  }
  /// Starts the program with the fake plug-ins, then loads the touch-controls module from a
  /// Scripts folder of the test's own.
  void StartWithTouchModule()
  {
    Host_SetArgumentVector({u"", u"-cfgpathabs", Utf_ToUtf16(WriteConfig(kFakePluginsConfig))});
    ASSERT_TRUE(Host_CreateMainWindow());
    ASSERT_TRUE(g_FrontEnd);
    const fs::path scripts = m_dir->Path() / "Scripts";
    fs::create_directories(scripts);
    fs::copy_file(ZORV_TOUCH_CONTROLS_MODULE, scripts / "touch_controls.zorvcvm");
    CZorvaneVM* vm = Script_GetVm();
    ASSERT_NE(vm, nullptr);
    vm->scriptsFolder = Utf_ToUtf16(scripts.string() + "/");
    g_Settings.ScriptsEnabled = {u"touch_controls"};
    Host_ReloadScripts();
    ASSERT_EQ(vm->loadedNames, std::vector<std::u16string>{u"touch_controls"});
  }
  /// The running menu's touch-layout editor, made the current node.
  CZorvaneMenuTouchLayoutHandler* Editor()
  {
    auto* menu = static_cast<CZorvaneMenu*>(g_FrontEnd->m_menu);
    for (size_t i = 0; menu != nullptr && i < menu->nodes.size(); ++i)
      if (auto* h = dynamic_cast<CZorvaneMenuTouchLayoutHandler*>(menu->nodes[i].handler.get()))
      {
        menu->currentNode = int32_t(i);
        m_editorNode = &menu->nodes[i];
        return h;
      }
    return nullptr;
  }
  bool Press(CZorvaneMenuTouchLayoutHandler& h, uint32_t pressed)
  {
    return h.HandleInput(g_FrontEnd.get(), *m_editorNode, pressed, pressed);
  }

  SMenuNode* m_editorNode = nullptr;
};

// The core's record, and how often its touch-control entries were read without the VM's run lock
// held by the reading thread.
SFrontEndScriptVM s_core;
int s_reads = 0, s_readsOutsideLock = 0;

void NoteRead()
{
  ++s_reads;
  s_readsOutsideLock += Script_GetVm()->runLock.HeldDepth() == 0 ? 1 : 0;
}

/// The core's record with its touch-control entries checked before they are passed on.
SFrontEndScriptVM CheckedCoreRecord()
{
  s_core = FrontEnd_GetScriptVM();
  s_reads = s_readsOutsideLock = 0;
  SFrontEndScriptVM checked = s_core;
  checked.touchControlCount = [](void* vm)
  {
    NoteRead();
    return s_core.touchControlCount(vm);
  };
  checked.touchControlName = [](void* vm, uint32_t index, std::u16string* out)
  {
    NoteRead();
    return s_core.touchControlName(vm, index, out);
  };
  return checked;
}

} // namespace

TEST_F(HostScriptsTest, TouchControlsAScriptAddsFollowTheStandardOnesInTheEditor)
{
  ASSERT_NO_FATAL_FAILURE(StartWithTouchModule());
  ASSERT_NE(FrontEnd_GetScriptVM().touchControlCount, nullptr);
  ASSERT_NE(FrontEnd_GetScriptVM().touchControlName, nullptr);
  const SFrontEndScriptVM checked = CheckedCoreRecord();
  FrontEnd_SetScriptVM(&checked);
  CZorvaneMenuTouchLayoutHandler* h = Editor();
  ASSERT_NE(h, nullptr) << "the shipped menu has a touch-layout editor";
  ASSERT_TRUE(Press(*h, kUIInput_Accept));
  ASSERT_TRUE(h->IsActive());

  // Row 0 steps from the last standard control over the two the script added, then around.
  h->m_row = 0;
  h->m_control = kTouchEditorStandardControls - 1;
  for (const int32_t expected : {19, 20, 0})
  {
    EXPECT_TRUE(Press(*h, kUIInput_Right));
    EXPECT_EQ(h->m_control, expected);
  }
  EXPECT_EQ(TouchLayout_ControlName(*h, *g_FrontEnd, 19), u"Turbo");
  EXPECT_EQ(TouchLayout_ControlName(*h, *g_FrontEnd, 20), TextSys_GetString(g_Host.textSystem.get(), u"STR_EMUPAD", false))
      << "a \"!STR_\" name is looked up";
  EXPECT_EQ(TouchLayout_ControlName(*h, *g_FrontEnd, 21), u"");
  EXPECT_GT(s_reads, 0);
  EXPECT_EQ(s_readsOutsideLock, 0) << "the editor reads the scripts' controls under the VM's run lock";
  h->Close(*g_FrontEnd);

  // Scripts reloaded without the module: the editor's list is the standard controls again.
  g_Settings.ScriptsEnabled = {};
  Host_ReloadScripts();
  ASSERT_TRUE(Press(*h, kUIInput_Accept));
  h->m_row = 0;
  h->m_control = kTouchEditorStandardControls - 1;
  EXPECT_TRUE(Press(*h, kUIInput_Right));
  EXPECT_EQ(h->m_control, 0);
  h->Close(*g_FrontEnd);
}

namespace
{

/// Service 168 through the VM as a script calls it, into room for `capacity` bindings: the codes.
std::vector<int32_t> ActiveBindingCodes(uint32_t capacity)
{
  CZorvaneVM* vm = Script_GetVm();
  std::lock_guard run(vm->runLock);
  const uint32_t out = VM_AllocBlock(vm, capacity * uint32_t(sizeof(SInputBinding)));
  EXPECT_NE(out, 0u);
  const int32_t n = VMCpu_OpcodeTable.services[168](&vm->cpu, VMView_Span(&vm->cpu, out, 0), int32_t(capacity), 0);
  std::vector<SInputBinding> got(capacity);
  EXPECT_TRUE(VMView_Read(&vm->cpu, out, got.data(), capacity * uint32_t(sizeof(SInputBinding))));
  std::vector<int32_t> codes;
  for (int32_t i = 0; i < n; ++i)
    codes.push_back(got[size_t(i)].code);
  return codes;
}

/// One touch at (x, y) in UI units, down or up, as the window sends it.
void TouchAt(uint32_t flags, float x, float y)
{
  STouchInputSettings settings;
  settings.touchUI = true;
  STouchFrontEnd fe;
  fe.exists = true;
  TestTouch_Send(7, flags, x, y, TestTouch_Mapping(g_FrontEnd->m_uiWidth, g_FrontEnd->m_uiHeight), settings, fe);
}

} // namespace

TEST_F(HostScriptsTest, ActiveBindingsAddTheBindingOfTheScriptTouchElementTouched)
{
  ASSERT_NO_FATAL_FAILURE(StartWithTouchModule());
  g_Settings.Input.TouchUI = 1;
  Test_SetMenuShown(false);
  if (g_FrontEnd->m_uiWidth <= 0.0f || g_FrontEnd->m_uiHeight <= 0.0f)
    g_FrontEnd->m_uiWidth = 640.0f, g_FrontEnd->m_uiHeight = 480.0f;
  STouchLayout& layout = FrontEnd_CurrentTouchLayout(*g_FrontEnd);
  FrontEnd_FitTouchLayout(layout, g_FrontEnd->m_uiWidth, g_FrontEnd->m_uiHeight, g_FrontEnd->m_portrait);
  const SOverlayHotspotRect turbo = FrontEnd_OverlayHotspotRect(layout, kOverlayFirstUserElement, 0, g_FrontEnd->m_portrait);
  const SOverlayHotspotRect unbound =
      FrontEnd_OverlayHotspotRect(layout, kOverlayFirstUserElement + 1, 0, g_FrontEnd->m_portrait);
  struct SCase
  {
    const char* what;
    const SOverlayHotspotRect* at; ///< null: no touch
    int32_t touchUI;
    bool menuShown;
    uint64_t hidden; ///< the scripts' hidden-element mask
    std::vector<int32_t> codes;
  };
  const SCase cases[] = {
      {"the Turbo control touched", &turbo, 1, false, 0, {0x51}},
      {"the control without a binding touched", &unbound, 1, false, 0, {}},
      {"no touch", nullptr, 1, false, 0, {}},
      {"under the open menu", &turbo, 1, true, 0, {}},
      {"without the touch UI", &turbo, 0, false, 0, {}},
      {"the Turbo control hidden", &turbo, 1, false, 1ull << kOverlayFirstUserElement, {}},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.what);
    g_Settings.Input.TouchUI = c.touchUI;
    Test_SetMenuShown(c.menuShown);
    g_FrontEnd->m_overlayHidden = c.hidden;
    if (c.at != nullptr)
      TouchAt(PlatTouch_Down, c.at->cx, c.at->cy);
    EXPECT_EQ(ActiveBindingCodes(4), c.codes);
    if (c.at != nullptr)
      TouchAt(PlatTouch_Up, c.at->cx, c.at->cy);
  }
  g_FrontEnd->m_overlayHidden = 0;
  g_Settings.Input.TouchUI = 0;
  Host_GetTouchInput().Reset();
}
