// The display, resolution, monitor and drive lists over a display list the test sets, and their
// choices: the configured row changes nothing, another one is stored.
#include "host/menu/menu_device_lists.h"
#include "host/menu/tests/menu_test_fixture.h"

#include "host/config/config.h"
#include "host/config/config_settings.h"
#include "host/frontend/frontend.h"
#include "host/plugins/host_state.h"
#include "host/shell/window_shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
// Drives the list fill functions and the selection handlers directly, without an open menu. The
// fixture swaps two made-up displays into the global window shell and points the video settings at
// the second, so expected rows and indices are known. Fill functions run through a passthrough
// browser that hands back its rows; handlers get a hand-built row and are judged by what they
// leave in the global settings, the command-line values, the fake mount's record and the front
// end's flags. Because that state is global, the tests set it before each call.
class DeviceListTest : public MenuTest
{
protected:
  void SetUp() override
  {
    MenuTest::SetUp();
    m_saved = g_WindowShell.displays;
    SDisplayEntry a, b;
    a.name = u"DP-1";
    a.modes = {{1280, 720, 60, 32}, {1920, 1080, 60, 32}};
    b.name = u"HDMI-1";
    b.modes = {{800, 600, 75, 24}};
    g_WindowShell.displays = {a, b};
    // Seven characters are the six of HDMI-1 and its terminator. With the four fields below this
    // matches the only mode of the second display.
    std::copy_n(u"HDMI-1", 7, g_Settings.Video.Display);
    g_Settings.Video.DisplayWidth = 800;
    g_Settings.Video.DisplayHeight = 600;
    g_Settings.Video.DisplayFrequency = 75;
    g_Settings.Video.DisplayBitDepth = 24;
  }
  void TearDown() override
  {
    g_WindowShell.displays = m_saved;
    MenuTest::TearDown();
  }
  // Runs one fill to completion and returns a copy of the rows, since the browser that holds them
  // dies on return. Pass `fe` for a fill that raises a dialog, as the capture device list does.
  std::vector<SBrowserEntry> List(BrowserFillFn fill, CZorvaneFrontEnd* fe = nullptr)
  {
    CZorvanePassthroughBrowser list(fe, nullptr, fill);
    list.Populate(nullptr, nullptr);
    EXPECT_EQ(list.GetState(), kBrowser_Ready);
    return *list.GetEntries();
  }
  std::vector<SDisplayEntry> m_saved;
};

std::vector<std::u16string> Texts(const std::vector<SBrowserEntry>& rows)
{
  std::vector<std::u16string> out;
  for (const SBrowserEntry& r : rows)
    out.push_back(r.path);
  return out;
}
} // namespace

TEST_F(DeviceListTest, ListsComeFromTheDisplaysAndHighlightTheConfiguredOne)
{
  EXPECT_EQ(Texts(List(Browser_ListDisplays)), (std::vector<std::u16string>{u"DP-1", u"HDMI-1"}));
  EXPECT_EQ(Browser_GetDisplayName(nullptr, nullptr), u"HDMI-1");
  const std::vector<SBrowserEntry> modes = List(Browser_ListResolutions);
  // Only the configured display's modes are listed: the two of DP-1 are missing, and the row value
  // is the index within HDMI-1's own modes.
  EXPECT_EQ(Texts(modes), (std::vector<std::u16string>{u"800x600x24 @ 75Hz"}));
  EXPECT_EQ(modes[0].value, 0);
  // The value text equals the configured mode's row, so that row is highlighted.
  EXPECT_EQ(Browser_GetResolutionText(nullptr, nullptr), modes[0].path);
  const std::vector<SBrowserEntry> kinds = List(Browser_ListDisplayModes);
  ASSERT_EQ(kinds.size(), 3u);
  EXPECT_EQ(kinds[2].path, u"STR_DISPLAYMODE_FS");
  EXPECT_EQ(kinds[2].value, 2);
}

TEST_F(DeviceListTest, ChoicesStoreOnlyWhatDiffers)
{
  CZorvaneFrontEnd fe(nullptr);
  SBrowserEntry row;
  // Configures DP-1 directly, so that row value 1 below means its second mode, 1920x1080 at 32
  // bits, which differs from the fixture's 800x600 at 24.
  std::copy_n(u"DP-1", 5, g_Settings.Video.Display);
  row.value = 1;
  EXPECT_EQ(Menu_OnResolutionSelected(fe, u"", row, nullptr), kBrowserSel_Close);
  EXPECT_EQ(g_Settings.Video.DisplayWidth, 1920);
  EXPECT_EQ(g_Settings.Video.DisplayBitDepth, 32);
  // A stale row value changes nothing.
  row.value = 7;
  EXPECT_EQ(Menu_OnResolutionSelected(fe, u"", row, nullptr), kBrowserSel_Close);
  EXPECT_EQ(g_Settings.Video.DisplayWidth, 1920);
  // A display is chosen by the row's path: the value is still the stale 7 here and does not
  // matter.
  row.path = u"HDMI-1";
  EXPECT_EQ(Menu_OnDisplaySelected(fe, u"", row, nullptr), kBrowserSel_Close);
  EXPECT_EQ(std::u16string(g_Settings.Video.Display), u"HDMI-1");
  row.value = 1;
  EXPECT_EQ(Menu_OnDisplayModeSelected(fe, u"", row, nullptr), kBrowserSel_Close);
  EXPECT_EQ(g_Settings.Video.DisplayMode, 1);
  // Outside the three display modes (0 to 2), so the 1 stored above must stay.
  row.value = 5;
  EXPECT_EQ(Menu_OnDisplayModeSelected(fe, u"", row, nullptr), kBrowserSel_Close);
  EXPECT_EQ(g_Settings.Video.DisplayMode, 1);
}

TEST_F(DeviceListTest, NoDriveOrDeviceGivesOneNoticeRow)
{
  // The default services list no drive.
  const std::vector<SBrowserEntry> drives = List(Browser_ListDrives);
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].kind, kBrowserEntry_Special);
  EXPECT_EQ(drives[0].value, -1);
  CZorvaneFrontEnd fe(nullptr);
  const std::vector<SBrowserEntry> devices = List(Browser_ListCaptureDevices, &fe);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].path, u"STR_SYSAUD_NODEVS");
  EXPECT_EQ(devices[0].value, -1);
  EXPECT_NE(fe.m_flags & kUIFlag_DialogOpen, 0u);
}

// Choosing a capture device or a drive stores its index for the disc layer and mounts the virtual
// disc that reads it; the menu closes only when that mounted.
TEST_F(DeviceListTest, DeviceChoicesMountTheVirtualDiscOfThatDevice)
{
  const std::filesystem::path file =
    std::filesystem::temp_directory_path() / ("zorv_device_cfg_" + std::to_string(::getpid()) + ".zorvcfg");
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // loaded.
  std::ofstream(file) << "{}";
  Config_LoadFile(file.u16string(), false);
  SConfigDocument* doc = Config_GetCurrentDocument();
  ASSERT_NE(doc, nullptr);
  SMenuServices services;
  services.mountContent = FakeMount;
  Menu_SetServices(services);
  const SCommandLineValues saved = g_CmdLine;

  using Choose = int32_t (*)(CZorvaneFrontEnd&, const std::u16string&, const SBrowserEntry&, const char*);
  const struct
  {
    const char* what;
    Choose choose;
    // Written to CDBIOS before the choice; empty stands for no BIOS configured.
    const char16_t* bios;
    int32_t value;
    // The result the fake mount is set to give.
    bool mounts;
    const char16_t* mounted; ///< empty: nothing mounted
    const char16_t* message; ///< null: no dialog
    bool closes;
  } cases[] = {
    {"capture notice row", Menu_OnSysAudDeviceSelected, u"/bios.bin", -1, true, u"", nullptr, false},
    {"capture without BIOS", Menu_OnSysAudDeviceSelected, u"", 2, true, u"", u"STR_VDISC_NEEDBIOS", false},
    {"capture mounted", Menu_OnSysAudDeviceSelected, u"/bios.bin", 2, true, u"*VirtualDisc_SystemAudio", nullptr, true},
    {"capture failed", Menu_OnSysAudDeviceSelected, u"/bios.bin", 1, false, u"*VirtualDisc_SystemAudio", nullptr,
     false},
    {"drive notice row", Menu_OnPhysDriveSelected, u"", -1, true, u"", nullptr, false},
    {"drive mounted", Menu_OnPhysDriveSelected, u"", 3, true, u"*VirtualDisc_SystemPath", nullptr, true},
    {"drive failed", Menu_OnPhysDriveSelected, u"", 0, false, u"*VirtualDisc_SystemPath", u"STR_PHYSDISC_FAIL", false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    // 7 is no case's value, so finding it afterwards proves that the handler stored nothing.
    g_CmdLine.audioCaptureIndex = g_CmdLine.physicalDriveIndex = 7;
    Config_SetString(doc, "CDBIOS", c.bios);
    s_mountResult = c.mounts;
    s_mounted.clear();
    CZorvaneFrontEnd fe(nullptr);
    fe.m_flags = kUIFlag_MenuShown;
    SBrowserEntry row;
    row.path = u"device";
    row.value = c.value;
    // The list closes in every case, even after a failed mount; whether the whole menu closes is
    // the separate flag checked below.
    EXPECT_EQ(c.choose(fe, u"", row, nullptr), kBrowserSel_Close);
    EXPECT_EQ(s_mounted, c.mounted);
    // The index is stored before the mount is tried, whatever it gives.
    const uint32_t& index = c.choose == Menu_OnPhysDriveSelected ? g_CmdLine.physicalDriveIndex
                                                                  : g_CmdLine.audioCaptureIndex;
    // No mount attempt leaves the 7. "capture failed" does reach the mount, so its 1 is stored
    // although the mount fails.
    EXPECT_EQ(index, s_mounted.empty() ? 7u : uint32_t(c.value));
    EXPECT_EQ((fe.m_flags & kUIFlag_MenuClosing) != 0, c.closes);
    // Fatal, because the next check reads the dialog's user value as a pointer to its message
    // text.
    ASSERT_EQ((fe.m_flags & kUIFlag_DialogOpen) != 0, c.message != nullptr);
    if (c.message != nullptr)
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(uintptr_t(fe.m_dialogUser))), c.message);
  }
  // Without a configuration there is no BIOS to ask for.
  Config_Release();
  s_mountResult = true;
  s_mounted.clear();
  CZorvaneFrontEnd fe(nullptr);
  SBrowserEntry row;
  // 0 is a real device index; only the notice row's -1 is turned away.
  row.value = 0;
  Menu_OnSysAudDeviceSelected(fe, u"", row, nullptr);
  EXPECT_EQ(s_mounted, u"*VirtualDisc_SystemAudio");
  g_CmdLine = saved;
  std::filesystem::remove(file);
}
