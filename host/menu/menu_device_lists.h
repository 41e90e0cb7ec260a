// Lists of things that are no files: display modes, resolutions, monitors, capture devices and
// disc drives, each filled at once by a callback, and what choosing a row applies.
#pragma once

#include "host/menu/menu_browser.h"

#include <string>
#include <vector>

class CZorvaneFrontEnd;
class CZorvaneTextSystem;

/// Appends the rows of one list.
using BrowserFillFn = void (*)(std::vector<SBrowserEntry>& rows, CZorvaneFrontEnd* frontEnd,
                               CZorvaneTextSystem* textSystem);

/// Rows from a fill callback; always ready.
class CZorvanePassthroughBrowser : public CZorvaneBrowserInterface
{
public:
  CZorvanePassthroughBrowser(CZorvaneFrontEnd* frontEnd, CZorvaneTextSystem* textSystem, BrowserFillFn fill)
    : m_frontEnd(frontEnd), m_textSystem(textSystem), m_fill(fill)
  {
  }
  void Populate(const char16_t* folder, const char16_t* filter) override;
  int32_t GetState() override { return kBrowser_Ready; }
  std::vector<SBrowserEntry>* GetEntries() override { return &m_entries; }

private:
  std::vector<SBrowserEntry> m_entries;
  CZorvaneFrontEnd* m_frontEnd;
  CZorvaneTextSystem* m_textSystem;
  BrowserFillFn m_fill;
};

/// "<width>x<height>x<bits> @ <frequency>Hz".
std::u16string Display_FormatMode(int32_t width, int32_t height, int32_t bits, int32_t frequency);

void Browser_ListDisplayModes(std::vector<SBrowserEntry>& rows, CZorvaneFrontEnd* frontEnd, CZorvaneTextSystem* ts);
void Browser_ListResolutions(std::vector<SBrowserEntry>& rows, CZorvaneFrontEnd* frontEnd, CZorvaneTextSystem* ts);
void Browser_ListDisplays(std::vector<SBrowserEntry>& rows, CZorvaneFrontEnd* frontEnd, CZorvaneTextSystem* ts);
/// The capture devices by index (empty names skipped); none: a notice row and a message.
void Browser_ListCaptureDevices(std::vector<SBrowserEntry>& rows, CZorvaneFrontEnd* frontEnd, CZorvaneTextSystem* ts);
/// The disc drives by label, value = index; none: a notice row.
void Browser_ListDrives(std::vector<SBrowserEntry>& rows, CZorvaneFrontEnd* frontEnd, CZorvaneTextSystem* ts);

std::u16string Browser_GetDisplayModeText(CZorvaneTextSystem* textSystem, const char* key);
std::u16string Browser_GetResolutionText(CZorvaneTextSystem* textSystem, const char* key);
std::u16string Browser_GetDisplayName(CZorvaneTextSystem* textSystem, const char* key);
/// The default capture device's name, or empty.
std::u16string Browser_GetDefaultCaptureDevice(CZorvaneTextSystem* textSystem, const char* key);

/// Each applies the chosen row when it differs from the setting, and closes the list.
int32_t Menu_OnDisplayModeSelected(CZorvaneFrontEnd& frontEnd, const std::u16string& folder,
                                   const SBrowserEntry& entry, const char* key);
int32_t Menu_OnResolutionSelected(CZorvaneFrontEnd& frontEnd, const std::u16string& folder,
                                  const SBrowserEntry& entry, const char* key);
int32_t Menu_OnDisplaySelected(CZorvaneFrontEnd& frontEnd, const std::u16string& folder, const SBrowserEntry& entry,
                               const char* key);
/// Captured sound as a disc: needs a CD BIOS (else a message); stores the device index and mounts
/// the capture disc, closing the menu when it mounted. The notice row (value -1) does nothing.
int32_t Menu_OnSysAudDeviceSelected(CZorvaneFrontEnd& frontEnd, const std::u16string& folder,
                                    const SBrowserEntry& entry, const char* key);
/// A drive's disc: stores the drive index and mounts the drive disc; the menu closes when it
/// mounted, else a message says so. The notice row (value -1) does nothing.
int32_t Menu_OnPhysDriveSelected(CZorvaneFrontEnd& frontEnd, const std::u16string& folder, const SBrowserEntry& entry,
                                 const char* key);
