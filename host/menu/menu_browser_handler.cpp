// The browser row: the BrowserType table, opening and walking the list, and drawing it.
#include "host/menu/menu_browser_handler.h"

#include "base/format.h"
#include "base/log.h"
#include "host/config/config_settings.h"
#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "host/frontend/frontend.h"
#include "host/menu/menu_browser_callbacks.h"
#include "host/menu/menu_device_lists.h"
#include "host/menu/menu_file_browser.h"
#include "host/menu/menu_list_browsers.h"
#include "host/menu/menu_net_lists.h"
#include "host/menu/menu_scripts_list.h"
#include "host/menu/menu_services.h"
#include "host/text/text_layout.h"
#include "host/text/text_markup.h"
#include "host/text/text_system.h"
#include "plugin_api/machine_api.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{
// Tells MachineFilter where a row's file filter comes from. The cart, disc and all-files sources
// ask the machine plug-in, the rip source is a fixed list, and kFilter_None gives an empty filter.
enum EFilterSource : uint8_t
{
  kFilter_None,
  kFilter_AllFiles,
  kFilter_Cart,
  kFilter_Disc,
  kFilter_RipImage,
};

// One row of kTypes. The constructor copies these values into the handler's own fields, so the
// table is read only while a handler is being built.
struct SBrowserType
{
  const char* name;
  uint32_t kind;
  EFilterSource filter;
  const char16_t* fixedRow; ///< localisation key, or null
  // Asked once at each opening. The text must equal an entry's path exactly for the cursor to land
  // on that entry.
  BrowserTextFn highlight;
  // Doubles as the switch that lets the row open: with null here HandleInput refuses input before
  // it looks at anything else.
  BrowserTextFn startFolder;
  // Null means DrawDetail adds no value text beside the row's label.
  BrowserTextFn valueText;
  BrowserSelectFn onSelect;
  const char* key; ///< the setting the callbacks are bound to
  // While the list is open, this decides what IsActive reports; a type with false here stays
  // inactive even with its list showing.
  bool listView;
  // Lets DrawActiveView publish the selected file's path in ctx.infoPath, provided the
  // ShowTitleInfo setting is 1 as well.
  bool fileInfo;
};

// The types whose list source or selection callback is not in this build keep no start folder:
// the row then does not open.
constexpr SBrowserType kTypes[] = {
  {"LoadCartROM", kBrowserList_Files, kFilter_AllFiles, nullptr, Browser_GetCurrentCartPath,
   Browser_GetRomStartFolder, nullptr, Menu_OnCartSelected, nullptr, false, true},
  {"RecentFiles", kBrowserList_History, kFilter_None, u"STR_CLEARHIS", Browser_GetEmptyText, Browser_GetEmptyText,
   nullptr, Menu_OnRecentSelected, nullptr, false, true},
  {"Scripts", kBrowserList_Scripts, kFilter_None, nullptr, Browser_GetEmptyText, Browser_GetEmptyText, nullptr,
   Menu_OnScriptSelected, nullptr, true, false},
  {"VideoPlugin", kBrowserList_FirstPlugin + 0, kFilter_None, nullptr, Browser_GetSettingText, Browser_GetEmptyText,
   nullptr, Menu_OnPluginSelected, "VideoPlugin", true, false},
  {"AudioPlugin", kBrowserList_FirstPlugin + 1, kFilter_None, nullptr, Browser_GetSettingText, Browser_GetEmptyText,
   nullptr, Menu_OnPluginSelected, "AudioPlugin", true, false},
  {"InputPlugin", kBrowserList_FirstPlugin + 2, kFilter_None, nullptr, Browser_GetSettingText, Browser_GetEmptyText,
   nullptr, Menu_OnPluginSelected, "InputPlugin", true, false},
  {"NetworkPlugin", kBrowserList_FirstPlugin + 3, kFilter_None, nullptr, Browser_GetSettingText, Browser_GetEmptyText,
   nullptr, Menu_OnPluginSelected, "NetworkPlugin", true, false},
  {"VRPlugin", kBrowserList_FirstPlugin + 4, kFilter_None, nullptr, Browser_GetSettingText, Browser_GetEmptyText, nullptr,
   Menu_OnPluginSelected, "VRPlugin", true, false},
  {"MachinePlugin", kBrowserList_FirstPlugin + 5, kFilter_None, nullptr, Browser_GetSettingText, Browser_GetEmptyText,
   nullptr, Menu_OnPluginSelected, "MachinePlugin", true, false},
  {"Strings", kBrowserList_Strings, kFilter_None, nullptr, Browser_GetSettingText, Browser_GetEmptyText, nullptr,
   Menu_OnStringsSelected, "StringsPath", true, false},
  {"ScreenFX", kBrowserList_ScreenFX, kFilter_None, u"STR_CLEARSEL", Browser_GetSettingText,
   Browser_GetEmptyText, Browser_GetSettingValueText, Menu_OnScreenFXSelected, "ScreenEffect", true, false},
  {"VRLens", kBrowserList_VRLens, kFilter_None, u"STR_CLEARSEL", Browser_GetSettingText,
   Browser_GetEmptyText, Browser_GetSettingValueText, Menu_OnVRLensSelected, "VRLens", true, false},
  {"DisplayMode", kBrowserList_DisplayModes, kFilter_None, nullptr, Browser_GetDisplayModeText, Browser_GetEmptyText,
   Browser_GetDisplayModeText, Menu_OnDisplayModeSelected, nullptr, true, false},
  {"ScreenRes", kBrowserList_Resolutions, kFilter_None, nullptr, Browser_GetResolutionText, Browser_GetEmptyText,
   Browser_GetResolutionText, Menu_OnResolutionSelected, nullptr, true, false},
  {"Display", kBrowserList_Displays, kFilter_None, nullptr, Browser_GetDisplayName, Browser_GetEmptyText,
   Browser_GetDisplayName, Menu_OnDisplaySelected, nullptr, true, false},
  {"SetCartImage", kBrowserList_Files, kFilter_Cart, u"STR_CLEARSEL", Browser_GetSettingText,
   Browser_GetImageSlotFolder, Browser_GetImageSlotValueText, Menu_OnImageSlotSelected, "SetCart", true, false},
  {"SetDiscImage", kBrowserList_Files, kFilter_Disc, u"STR_CLEARSEL", Browser_GetSettingText,
   Browser_GetImageSlotFolder, Browser_GetImageSlotValueText, Menu_OnImageSlotSelected, "SetDisc", true, false},
  {"SetBootROM", kBrowserList_Files, kFilter_Cart, u"STR_CLEARSEL", Browser_GetSettingText,
   Browser_GetImageSlotFolder, Browser_GetImageSlotValueText, Menu_OnImageSlotSelected, "BootROM", true, false},
  {"SetCDBIOS", kBrowserList_Files, kFilter_Cart, u"STR_CLEARSEL", Browser_GetSettingText,
   Browser_GetImageSlotFolder, Browser_GetImageSlotValueText, Menu_OnImageSlotSelected, "CDBIOS", true, false},
  {"SysAudSelectDevice", kBrowserList_CaptureDevices, kFilter_None, nullptr, Browser_GetDefaultCaptureDevice,
   Browser_GetEmptyText, nullptr, Menu_OnSysAudDeviceSelected, nullptr, true, false},
  {"SysDiscSelectDevice", kBrowserList_Drives, kFilter_None, nullptr, Browser_GetFirstDrive, Browser_GetEmptyText,
   nullptr, Menu_OnPhysDriveSelected, nullptr, true, false},
  {"RipPhysDrive", kBrowserList_Drives, kFilter_None, nullptr, Browser_GetFirstDrive, Browser_GetEmptyText, nullptr,
   Menu_OnRipDriveSelected, nullptr, true, false},
  {"RipImage", kBrowserList_Files, kFilter_RipImage, nullptr, Browser_GetCurrentCartPath, Browser_GetRomStartFolder,
   nullptr, Menu_OnRipImageSelected, nullptr, true, true},
  {"NetClientKick", kBrowserList_NetClients, kFilter_None, nullptr, Browser_GetEmptyText, Browser_GetEmptyText,
   nullptr, Menu_OnNetClientKickSelected, nullptr, true, false},
  {"NetClientBan", kBrowserList_NetClients, kFilter_None, nullptr, Browser_GetEmptyText, Browser_GetEmptyText,
   nullptr, Menu_OnNetClientBanSelected, nullptr, true, false},
  {"NetSteamServerBrowser", kBrowserList_NetServers, kFilter_None, nullptr, Browser_GetEmptyText,
   Browser_GetEmptyText, nullptr, Menu_OnServerSelected, nullptr, true, false},
};

// Chooses a getter first and calls it afterwards, so a null machine, a getter the machine left
// null and a getter that returns null all end as the empty filter. The rip filter is returned
// before the machine is looked at and so works without one.
std::u16string MachineFilter(const SMachineApi* machine, EFilterSource source)
{
  const char16_t* (*get)() = nullptr;
  if (source == kFilter_RipImage)
    return u".cue;.cdi";
  if (machine != nullptr)
  {
    if (source == kFilter_AllFiles)
      get = machine->MachineApi_GetAllFilesFilter;
    else if (source == kFilter_Cart)
      get = machine->MachineApi_GetCartFilter;
    else if (source == kFilter_Disc)
      get = machine->MachineApi_GetDiscFilter;
  }
  const char16_t* text = get ? get() : nullptr;
  return text ? text : u"";
}

// The cast is unchecked: m_menu must really point to a CZorvaneMenu. The result may be null, so
// HandleInput tests it before each use.
CZorvaneMenu* MenuOf(CZorvaneFrontEnd* frontEnd)
{
  return frontEnd ? static_cast<CZorvaneMenu*>(frontEnd->m_menu) : nullptr;
}

// The first argument is the localised word for a directory, the second the entry's name. The
// colour markup works because only the name is neutralised before formatting, and the closing
// default colour keeps the grey from reaching the name.
constexpr const char16_t* kFolderFormat = u"***(color=[0.5,0.5,0.5])*(%ls) ***(color=default)*%ls";
constexpr const char16_t* kSpecialFormat = u"***(color=[1.0,1.0,0.75])*%ls***(color=default)*";
} // namespace

// Resolves the type name once; later calls work from the copied fields. With a null or unknown
// name the callbacks stay null, and the null start-folder getter then keeps the row from opening.
CZorvaneMenuBrowserHandler::CZorvaneMenuBrowserHandler(CZorvaneTextSystem* textSystem, const char* browserType,
                                                       const SMachineApi* machine)
  : m_textSystem(textSystem)
{
  if (browserType == nullptr)
    return;
  const SBrowserType* type = nullptr;
  for (const SBrowserType& t : kTypes)
    if (std::strcmp(t.name, browserType) == 0)
      type = &t;
  if (type == nullptr)
  {
    Log_Printf(2, "Unknown BrowserType: %s\n", browserType);
    return;
  }
  m_listKind = type->kind;
  m_fileFilter = MachineFilter(machine, type->filter);
  m_pfnGetHighlight = type->highlight;
  m_pfnGetStartFolder = type->startFolder;
  m_pfnGetValueText = type->valueText;
  m_pfnOnSelect = type->onSelect;
  m_settingKey = type->key;
  m_listView = type->listView ? 1 : 0;
  m_showFileInfo = type->fileInfo ? 1 : 0;
  // A type with a fixed row gets one special entry ahead of its listed ones. Its text falls back
  // to the raw localisation key when there is no text system or no string. m_fixedRowCount must
  // match m_fixedRows, because the default selection and the Back handling use it as the index of
  // the first ordinary entry.
  if (type->fixedRow != nullptr)
  {
    SBrowserEntry row;
    const char16_t* text = textSystem ? TextSys_GetString(textSystem, type->fixedRow, true) : nullptr;
    row.path = text ? text : type->fixedRow;
    row.kind = kBrowserEntry_Special;
    // A fraction of the row height, not pixels: DrawActiveView advances by 1.1 rows after this
    // entry, which sets it apart from the list below.
    row.gapAfter = 0.1f;
    m_fixedRows.push_back(std::move(row));
    m_fixedRowCount = 1;
  }
}

CZorvaneMenuBrowserHandler::~CZorvaneMenuBrowserHandler() = default;

// HandleInput calls this at each opening, after storing m_frontEnd, which several sources receive
// here. A null result leaves the row closed.
std::unique_ptr<CZorvaneBrowserInterface> CZorvaneMenuBrowserHandler::CreateSource()
{
  if (m_listKind >= kBrowserList_FirstPlugin && m_listKind < kBrowserList_FirstPlugin + 6)
  {
    // A table is needed because the bits are not a plain shift of the index: 0x10 is skipped. The
    // VR kind is 6, so its index is 6 - 2 = 4 and its bit is 0x20.
    static constexpr uint32_t kTypeBits[] = {0x1, 0x2, 0x4, 0x8, 0x20, 0x40};
    return std::make_unique<CZorvanePluginBrowser>(kTypeBits[m_listKind - kBrowserList_FirstPlugin]);
  }
  switch (m_listKind)
  {
  case kBrowserList_Files:
    // This source gets a pointer to the handler's own vector. m_fixedRows is declared before
    // m_source, so on destruction the source goes first and the pointer does not outlive its rows.
    return std::make_unique<CZorvaneFileBrowser>(m_fixedRows.empty() ? nullptr : &m_fixedRows);
  case kBrowserList_History:
    return std::make_unique<CZorvaneHistoryBrowser>(m_fixedRows);
  case kBrowserList_DisplayModes:
    return std::make_unique<CZorvanePassthroughBrowser>(m_frontEnd, m_textSystem, Browser_ListDisplayModes);
  case kBrowserList_Resolutions:
    return std::make_unique<CZorvanePassthroughBrowser>(m_frontEnd, m_textSystem, Browser_ListResolutions);
  case kBrowserList_Displays:
    return std::make_unique<CZorvanePassthroughBrowser>(m_frontEnd, m_textSystem, Browser_ListDisplays);
  case kBrowserList_CaptureDevices:
    return std::make_unique<CZorvanePassthroughBrowser>(m_frontEnd, m_textSystem, Browser_ListCaptureDevices);
  case kBrowserList_Drives:
    return std::make_unique<CZorvanePassthroughBrowser>(m_frontEnd, m_textSystem, Browser_ListDrives);
  case kBrowserList_Strings:
    return std::make_unique<CZorvaneStringsBrowser>();
  case kBrowserList_ScreenFX:
    return std::make_unique<CZorvaneScreenFXBrowser>(m_fixedRows);
  case kBrowserList_VRLens:
    return std::make_unique<CZorvaneVRLensBrowser>(m_fixedRows);
  case kBrowserList_Scripts:
    return std::make_unique<CZorvaneScriptsBrowser>();
  case kBrowserList_NetClients:
    return std::make_unique<CZorvaneNetClientBrowser>(m_textSystem);
  case kBrowserList_NetServers:
    return std::make_unique<CZorvaneNetServerBrowser>(m_frontEnd, this, m_textSystem);
  default:
    return nullptr;
  }
}

// Destroys the source together with its entries, so references into the list must not be used
// afterwards. The alpha is left alone, and DrawActiveView moves it back towards 0.4 over later
// frames.
void CZorvaneMenuBrowserHandler::Close()
{
  m_source.reset();
  m_open = 0;
  m_selected = -1;
}

// Refills the list for the current folder. The selection stays at -1 until DrawActiveView sees the
// list ready and picks an entry; meanwhile HandleInput ignores accept and up/down, which need a
// selection of 0 or more.
void CZorvaneMenuBrowserHandler::Repopulate()
{
  m_selected = -1;
  if (m_source)
    m_source->Populate(m_currentFolder.c_str(), m_fileFilter.c_str());
}

void CZorvaneMenuBrowserHandler::SkipUnselectable(bool up)
{
  if (!m_source || m_selected < 0)
    return;
  const std::vector<SBrowserEntry>& entries = *m_source->GetEntries();
  const int32_t count = int32_t(entries.size());
  if (m_selected >= count || !entries[size_t(m_selected)].unselectable || count <= 1)
    return;
  const int32_t step = up ? -1 : 1;
  for (int32_t i = 1; i < count; ++i)
  {
    // C++ remainders keep the sign of the dividend, so count is added back before the second
    // remainder. With 5 entries, moving up from 0 gives -1, then 4, the last entry.
    const int32_t at = ((m_selected + step * i) % count + count) % count;
    if (!entries[size_t(at)].unselectable)
    {
      m_selected = at;
      return;
    }
  }
}

// An open list claims the tap even when the value is out of range; a closed one leaves it to the
// caller.
bool CZorvaneMenuBrowserHandler::HandleTap(uint32_t& bits, CZorvaneFrontEnd&, SMenuNode&, int32_t value)
{
  if (!m_open)
    return false;
  if (m_source && value >= 0 && value < int32_t(m_source->GetEntries()->size()))
  {
    // The first tap on an entry selects it and a second tap on the same entry accepts it, unless
    // AcceptOnTap makes one tap do both. The comparison must come before m_selected is
    // overwritten, or every tap would count as the second.
    if (value == m_selected || g_Settings.Input.AcceptOnTap == 1)
      bits |= kUIInput_Accept;
    m_selected = value;
  }
  return true;
}

// Returns true when the input is used up here. A closed row reacts only to accept, which opens it.
// An open one handles, in this order, loss of focus, closing, accept, up/down and touch scrolling.
bool CZorvaneMenuBrowserHandler::HandleInput(CZorvaneFrontEnd* frontEnd, SMenuNode& node, uint32_t held,
                                             uint32_t pressed)
{
  if (m_pfnGetStartFolder == nullptr)
    return false;
  CZorvaneMenu* menu = MenuOf(frontEnd);
  if (!m_open)
  {
    if (!(pressed & kUIInput_Accept))
      return false;
    // Must be set before CreateSource, which hands it to the sources it builds.
    m_frontEnd = frontEnd;
    m_source = CreateSource();
    if (!m_source)
      return false;
    m_currentFolder = m_pfnGetStartFolder(m_textSystem, m_settingKey);
    FileBrowser_TrimFolder(m_currentFolder);
    m_currentFolder = File_NormalizePath(m_currentFolder);
    if (m_pfnGetHighlight != nullptr)
    {
      m_highlightText = m_pfnGetHighlight(m_textSystem, m_settingKey);
      m_wentUp = 0;
    }
    // The entries may not be ready yet, so the choice of the highlighted one is left to
    // DrawActiveView.
    m_selected = -1;
    m_source->Populate(m_currentFolder.c_str(), m_fileFilter.c_str());
    m_open = 1;
    return true;
  }

  // The menu has moved to another row, so the list closes and the input is left unclaimed for that
  // row.
  if (menu != nullptr && menu->currentNode != node.index)
  {
    Close();
    return false;
  }
  // The state is read once so that the tests below agree with each other. The entries are only
  // touched when it is ready; otherwise count is 0.
  const int32_t state = m_source ? m_source->GetState() : kBrowser_Idle;
  const bool ready = state == kBrowser_Ready || state == kBrowser_ReadyClose;
  const int32_t count = ready ? int32_t(m_source->GetEntries()->size()) : 0;

  if ((pressed & (kUIInput_Back | kUIInput_Escape)) || state == kBrowser_ReadyClose)
  {
    // Back first returns to the first ordinary entry and closes only from there. With one fixed
    // row and entry 8 selected, the first press goes to 1; at the second, 1 < 1 is false and the
    // list closes.
    if (ready && m_fixedRowCount < m_selected)
    {
      m_selected = std::min(m_fixedRowCount, count - 1);
      return true;
    }
    // A list that closes by itself because it is empty says so; otherwise accept would seem to
    // do nothing.
    const char16_t* emptyKey = state == kBrowser_ReadyClose && count == 0 ? m_source->EmptyNoticeKey() : nullptr;
    if (emptyKey != nullptr && frontEnd != nullptr && m_textSystem != nullptr)
      FrontEnd_Notify(*frontEnd, u"%ls", TextSys_GetString(m_textSystem, emptyKey, true));
    // No queued job (the file information) may still refer to the list.
    if (menu != nullptr)
      Menu_WaitForIdle(*menu);
    if (frontEnd != nullptr)
      FrontEnd_ReleaseInfoImage(*frontEnd);
    Close();
    return true;
  }

  if ((pressed & kUIInput_Accept) && ready && m_selected >= 0 && m_selected < count)
  {
    // A copy, because refilling or closing the list below, or the callback itself, can replace or
    // destroy the vector the entry lives in.
    const SBrowserEntry entry = (*m_source->GetEntries())[size_t(m_selected)];
    if (entry.kind == kBrowserEntry_Folder && File_IsDotEntry(entry.path))
    {
      // Remembers the folder being left, so that the refilled parent list can put the cursor back
      // on it. This has to happen before m_currentFolder changes.
      m_highlightText = m_currentFolder;
      m_wentUp = 1;
      std::u16string parent;
      // The places list is above "/" and above every place.
      if (m_currentFolder != u"/" && File_GetParentDir(parent, m_currentFolder))
      {
        FileBrowser_TrimFolder(parent);
        m_currentFolder = parent;
      }
      else
      {
        m_currentFolder.clear();
      }
      Repopulate();
    }
    else if (entry.kind == kBrowserEntry_Folder && File_DirExists(entry.path))
    {
      m_currentFolder = entry.path;
      FileBrowser_TrimFolder(m_currentFolder);
      Repopulate();
    }
    else if (m_pfnOnSelect != nullptr && frontEnd != nullptr)
    {
      // Entries that are not folders to walk into end here. The callback's result decides what
      // follows: close, refill, or, for any other value, leave the list as it is.
      const int32_t result = m_pfnOnSelect(*frontEnd, m_currentFolder, entry, m_settingKey);
      if (result == kBrowserSel_Close)
        Close();
      else if (result == kBrowserSel_Refresh)
        Repopulate();
    }
    return true;
  }

  if ((pressed & (kUIInput_Up | kUIInput_Down)) && ready && m_selected >= 0 && count > 0)
  {
    int32_t step = (held & kUIInput_FastStep) ? 10 : 1;
    if (pressed & kUIInput_Up)
      step = -step;
    // Wraps at both ends, also when the step is larger than the list. With 7 entries, a fast step
    // up from 2 gives -8, whose remainder is -1, and adding 7 lands on 6.
    m_selected = ((m_selected + step) % count + count) % count;
    SkipUnselectable(step < 0);
    return true;
  }

  if (g_Settings.Input.TouchUI == 1 && menu != nullptr)
  {
    if (!ready)
    {
      menu->scrollVelocity = 0;
    }
    else if (menu->scrollVelocity != 0)
    {
      // Positive velocity moves to the previous entry, negative to the next. Unlike the up and
      // down keys, touch scrolling does not wrap: a target outside the list stops the movement.
      const int32_t target = menu->scrollVelocity > 0 ? m_selected - 1 : m_selected + 1;
      std::vector<SBrowserEntry>& entries = *m_source->GetEntries();
      if (m_selected < 0 || target < 0 || target >= count)
      {
        menu->scrollVelocity = 0;
      }
      else if (Menu_StepTouchScroll(*menu, entries[size_t(m_selected)].drawY, entries[size_t(target)].drawY))
      {
        // Taken before m_selected changes, as the comparison would otherwise be between equal
        // values and the skip would always run downwards.
        const bool up = target < m_selected;
        m_selected = target;
        SkipUnselectable(up);
      }
    }
  }
  // An open list claims input it has no use for too, so the caller sees it as handled.
  return true;
}

void CZorvaneMenuBrowserHandler::DrawDetail(int32_t labelRow, float& x, float& y, CMenuDrawList& rows,
                                            SMenuDrawContext& ctx)
{
  CZorvaneMenuHandlerBase::DrawDetail(labelRow, x, y, rows, ctx);
  // The value is drawn only beside a drawn label and while no handler is active.
  if (labelRow < 0 || ctx.handlerActive || m_pfnGetValueText == nullptr)
    return;
  const std::u16string value = m_pfnGetValueText(ctx.textSystem, m_settingKey);
  // Portrait layout keeps at least 300 units of spacing: a node's 200 becomes 300, while 350
  // stays.
  const float spacing = ctx.portrait ? std::max(ctx.node->valueSpacing, 300.0f) : ctx.node->valueSpacing;
  Menu_DrawValueText(labelRow, rows, ctx, Neutralise(value).c_str(), spacing);
}

// Takes the text by value, so the caller's string keeps its real characters. That matters for
// m_currentFolder, which is still used as a path after its neutralised copy is drawn.
std::u16string CZorvaneMenuBrowserHandler::Neutralise(std::u16string text)
{
  TextSys_NeutraliseMarkup(text.data());
  return text;
}

// Does more than draw: it closes the list when the row loses focus, advances the fade, reacts to
// changed scripts and settles a pending selection. It also records the row positions that touch
// scrolling in HandleInput depends on.
void CZorvaneMenuBrowserHandler::DrawActiveView(CMenuDrawList& rows, SMenuDrawContext& ctx)
{
  SMenuNode& node = *ctx.node;
  if (m_open && node.index != ctx.currentNode)
    Close();
  if (!m_open && m_listAlpha <= 0.4f)
    return;
  const float listX = node.extentW + node.positionX + ctx.gap16;
  const float topY = node.positionY;
  if (m_open)
  {
    ctx.focusRequest = 1;
    ctx.focusY = topY;
    const float anchorX = ctx.portrait ? 20.0f : 200.0f;
    ctx.focusX = listX + std::max(anchorX, 0.0f) / 2.0f;
  }
  const float target = m_open ? 1.0f : 0.4f;
  const float difference = target - m_listAlpha;
  // Moves by a share of the remaining distance, capped at 1 so that a long frame cannot overshoot.
  // With a frame delta of 20 and a rate of 1 the share is 0.2, so 0.4 on its way to 1.0 becomes
  // 0.52.
  if (std::abs(difference) >= 0.001f)
    m_listAlpha += difference * std::min(std::min(float(ctx.frameDelta) / 100.0f, 1.0f) * ctx.itemRate, 1.0f);
  const bool touchUI = g_Settings.Input.TouchUI == 1;
  const float e = (ctx.portrait || touchUI) ? 0.75f : 0.5f;
  // The alpha is also a factor of the size, so the list grows while it fades in.
  const float listScale = ctx.itemScale * m_listAlpha * e;

  // A script was turned on or off: the modules are loaded again and the list shows the new marks,
  // still on the script chosen.
  if (ctx.frontEnd != nullptr && ctx.frontEnd->m_scriptsChanged != 0 && m_source)
  {
    // Cleared first, so one change causes one reload. The reload must precede Populate for the
    // list to be built from the newly loaded modules, and the highlight text carries the enabled
    // mark because it is compared with the whole entry path.
    ctx.frontEnd->m_scriptsChanged = 0;
    m_highlightText = Scripts_MarkEnabledName(Scripts_GetSelectedName(), g_Settings.ScriptsEnabled);
    m_wentUp = 0;
    Menu_GetServices().reloadScripts();
    m_selected = -1;
    m_source->Populate(m_currentFolder.c_str(), m_fileFilter.c_str());
  }

  if (!m_source || m_source->GetState() != kBrowser_Ready)
  {
    // No source means the list was closed and is still fading; a source that is not ready is shown
    // as populating.
    const char16_t* key = m_source ? u"STR_POPULATING" : u"STR_CLOSING_BROWSER";
    const char16_t* text = ctx.textSystem ? TextSys_GetString(ctx.textSystem, key, true) : key;
    Menu_AddTextItem(ctx.frontEnd, rows, ctx.textSystem, text ? text : key, &node, 0, -1, false, listX, topY,
                     listScale, m_listAlpha, 0.0f, true);
    return;
  }
  std::vector<SBrowserEntry>& entries = *m_source->GetEntries();
  const int32_t count = int32_t(entries.size());
  // Runs on the first frame in which the refilled list is ready, as a selection of -1 marks the
  // choice as pending.
  if (count > 0 && m_selected < 0)
  {
    if (!m_highlightText.empty())
    {
      for (int32_t i = 0; i < count; ++i)
      {
        if (m_wentUp && entries[size_t(i)].kind != kBrowserEntry_Folder)
          break;
        if (entries[size_t(i)].path == m_highlightText)
        {
          m_selected = i;
          break;
        }
      }
    }
    // Without a match the cursor goes to the first ordinary entry. With one fixed row that is 1,
    // or 0 when the fixed row is the only entry.
    if (m_selected < 0)
      m_selected = std::min(m_fixedRowCount, count - 1);
    m_highlightText.clear();
  }
  Menu_AddTextItem(ctx.frontEnd, rows, ctx.textSystem, Neutralise(m_currentFolder).c_str(), &node, 0, -1, false,
                   listX, topY - 40.0f, listScale * 0.75f, m_listAlpha, 0.0f, true);
  const float lineHeight = ctx.textSystem ? TextSys_GetLineHeight(*ctx.textSystem) : 0.0f;
  const float rowHeight = lineHeight * listScale + ctx.gap4 * e;
  // Only a window around the selection is laid out, at most 129 rows: entry 100 of 1000 gives 36
  // to 164. For an empty list last is -1 and the loop does not run.
  const int32_t first = std::max(0, m_selected - 64);
  const int32_t last = std::min(first + 128, count - 1);
  const char16_t* directory = ctx.textSystem ? TextSys_GetString(ctx.textSystem, u"STR_DIRECTORY", true) : nullptr;
  // Static keeps 8 KB off the stack. It is overwritten for each row and shared by all handlers, so
  // this method must not run on two threads at once.
  static char16_t line[4096];
  float y = topY;
  for (int32_t i = first; i <= last; ++i)
  {
    SBrowserEntry& entry = entries[size_t(i)];
    // Clamped at both ends, since substr throws for a start beyond the text. A start of 7 turns
    // "/games/a.bin" into "a.bin".
    const size_t start = std::min(size_t(std::max(entry.displayStart, 0)), entry.path.size());
    std::u16string shown = entry.path.substr(start);
    // File names and notices come from outside: their markup stays inert.
    TextSys_NeutraliseMarkup(shown.data());
    // Special rows lose their tint while selected or when they cannot be selected, and are then
    // formatted like plain entries.
    if (entry.kind == kBrowserEntry_Folder)
      Fmt_FormatW(line, std::size(line), kFolderFormat, directory ? directory : u"STR_DIRECTORY", shown.c_str());
    else if (entry.kind == kBrowserEntry_Special && i != m_selected && !entry.unselectable)
      Fmt_FormatW(line, std::size(line), kSpecialFormat, shown.c_str());
    else
      Fmt_FormatW(line, std::size(line), u"%ls", shown.c_str());
    const int32_t item = Menu_AddTextItem(ctx.frontEnd, rows, ctx.textSystem, line, &node, 0x3, i, false, listX, y,
                                          listScale, m_listAlpha, 0.0f, true);
    // Stored even when no item was added, because touch scrolling compares the positions of the
    // selected entry and its neighbour.
    entry.drawY = y;
    if (item >= 0)
    {
      // Ties the drawn row to its entry index, the same numbering HandleTap checks its value
      // against.
      rows[size_t(item)].rowValue = i;
      if (i == m_selected)
      {
        rows[size_t(item)].highlighted = 1;
        ctx.focusY = y;
      }
      if (entry.kind == kBrowserEntry_Folder)
        rows[size_t(item)].dimmed = 1;
    }
    y += rowHeight + entry.gapAfter * rowHeight;
  }
  if (m_showFileInfo && g_Settings.System.ShowTitleInfo == 1 && m_selected >= 0 && m_selected < count &&
      entries[size_t(m_selected)].kind == kBrowserEntry_File)
    ctx.infoPath = entries[size_t(m_selected)].path;
}
