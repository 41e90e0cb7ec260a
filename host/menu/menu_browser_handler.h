// The handler of a browser row: it maps the row's BrowserType to a list kind, a filter, fixed rows
// and four callbacks, opens the list beside the row, walks folders, and hands the chosen entry to
// the type's selection callback.
#pragma once

#include "host/menu/menu_browser.h"
#include "host/menu/menu_handlers.h"

#include <memory>
#include <string>
#include <vector>

struct SMachineApi;

/// Text getters receive the setting key their row is bound to (null for rows bound to none).
using BrowserTextFn = std::u16string (*)(CZorvaneTextSystem* textSystem, const char* key);
using BrowserSelectFn = int32_t (*)(CZorvaneFrontEnd& frontEnd, const std::u16string& folder,
                                    const SBrowserEntry& entry, const char* key);

/// List kinds (the list source made when the row opens).
enum EBrowserListKind : uint32_t
{
  kBrowserList_Files = 0,
  kBrowserList_History = 1,
  kBrowserList_FirstPlugin = 2, ///< 2..7: video, audio, input, network, VR, machine plug-ins
  kBrowserList_Strings = 8,
  kBrowserList_ScreenFX = 9,
  kBrowserList_VRLens = 10,
  kBrowserList_DisplayModes = 11,
  kBrowserList_Resolutions = 12,
  kBrowserList_Displays = 13,
  kBrowserList_CaptureDevices = 14,
  kBrowserList_Drives = 15,
  kBrowserList_Scripts = 16,
  kBrowserList_NetClients = 17,
  kBrowserList_NetServers = 18,
};

class CZorvaneMenuBrowserHandler : public CZorvaneMenuHandlerBase
{
public:
  /// Fills the fields from `browserType` (null: every callback stays null). `machine` gives the
  /// file filters (may be null: no filter).
  CZorvaneMenuBrowserHandler(CZorvaneTextSystem* textSystem, const char* browserType, const SMachineApi* machine);
  ~CZorvaneMenuBrowserHandler() override;

  bool IsActive() override { return m_open && m_listView; }
  void DrawDetail(int32_t labelRow, float& x, float& y, CMenuDrawList& rows, SMenuDrawContext& ctx) override;
  void DrawActiveView(CMenuDrawList& rows, SMenuDrawContext& ctx) override;
  bool HandleInput(CZorvaneFrontEnd* frontEnd, SMenuNode& node, uint32_t held, uint32_t pressed) override;
  bool HandleTap(uint32_t& bits, CZorvaneFrontEnd& frontEnd, SMenuNode& node, int32_t value) override;
  /// Moves an unselectable selection to the next selectable entry (up: towards lower indices),
  /// wrapping; stays when no other entry is selectable.
  void SkipUnselectable(bool up);

  /// The list source of this row's kind; null when the kind has none in this build.
  virtual std::unique_ptr<CZorvaneBrowserInterface> CreateSource();

  uint8_t m_open = 0;
  uint8_t m_listView = 0;
  float m_listAlpha = 0.4f;
  std::u16string m_currentFolder;
  std::u16string m_highlightText;
  uint8_t m_wentUp = 0;
  std::u16string m_fileFilter;
  BrowserTextFn m_pfnGetHighlight = nullptr;
  BrowserTextFn m_pfnGetStartFolder = nullptr;
  BrowserTextFn m_pfnGetValueText = nullptr;
  BrowserSelectFn m_pfnOnSelect = nullptr;
  const char* m_settingKey = nullptr; ///< the setting the callbacks are bound to
  std::vector<SBrowserEntry> m_fixedRows;
  std::unique_ptr<CZorvaneBrowserInterface> m_source;
  int32_t m_selected = -1;
  int32_t m_fixedRowCount = 0;
  uint8_t m_showFileInfo = 0;
  uint32_t m_listKind = 0;
  CZorvaneTextSystem* m_textSystem = nullptr;
  CZorvaneFrontEnd* m_frontEnd = nullptr; ///< the front end of the last opening

private:
  void Close();
  void Repopulate();
  static std::u16string Neutralise(std::u16string text);
};
