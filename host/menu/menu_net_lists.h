// The netplay host's client list and what choosing a client does (kick or ban).
#pragma once

#include "host/menu/menu_browser.h"

#include <string>
#include <vector>

class CZorvaneFrontEnd;
class CZorvaneTextSystem;

/// One row per client of the hosted session (the session's own line for it), or one notice row
/// (value -1) when none is connected or no session is hosted.
class CZorvaneNetClientBrowser : public CZorvaneBrowserInterface
{
public:
  explicit CZorvaneNetClientBrowser(CZorvaneTextSystem* textSystem) : m_textSystem(textSystem) {}
  void Populate(const char16_t* folder, const char16_t* filter) override;
  int32_t GetState() override { return kBrowser_Ready; }
  std::vector<SBrowserEntry>* GetEntries() override { return &m_entries; }

private:
  CZorvaneTextSystem* m_textSystem;
  std::vector<SBrowserEntry> m_entries;
};

/// Kick or ban the chosen client while this instance hosts; the notice row does nothing. Both
/// close the list.
int32_t Menu_OnNetClientKickSelected(CZorvaneFrontEnd& frontEnd, const std::u16string& folder,
                                     const SBrowserEntry& entry, const char* key);
int32_t Menu_OnNetClientBanSelected(CZorvaneFrontEnd& frontEnd, const std::u16string& folder,
                                    const SBrowserEntry& entry, const char* key);
