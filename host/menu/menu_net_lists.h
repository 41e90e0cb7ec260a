// The netplay host's client list and what choosing a client does (kick or ban); the list of
// sessions to join (Steam lobbies or the master server's list) and what choosing one does.
#pragma once

#include "host/menu/menu_browser.h"
#include "plugin_api/extension_api.h"

#include <memory>
#include <string>
#include <vector>

class CZorvaneFrontEnd;
class CZorvaneMenuBrowserHandler;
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

/// What the session list asks of netplay, which sits above the menu. Null members answer none:
/// no Steam table, no master client (the list then ends with no rows).
struct SNetServerListServices
{
  const SSteamApi* (*steamApi)() = nullptr;
  /// The lobby search's records now (clamped to the list's capacity).
  void (*readLobbies)(const SSteamApi& steam, std::vector<SZorvSteamBrowseServerInfo>& out) = nullptr;
  /// A lobby's name as shown (neutralised).
  std::u16string (*lobbyName)(const SZorvSteamBrowseServerInfo& record) = nullptr;
  void (*joinSteamSession)(const SZorvSteamBrowseServerInfo* record) = nullptr;
  /// Starts the master client's login (its waiting dialog opens), with no completion.
  void (*masterStart)(CZorvaneFrontEnd& frontEnd) = nullptr;
  /// Still connecting or logging in.
  bool (*masterInProgress)() = nullptr;
  /// The list server's connection is open.
  bool (*masterListServerReady)() = nullptr;
  /// One paced step of the list fetch; true once the whole list is present.
  bool (*masterRequestList)() = nullptr;
  /// Appends one Special row per listed server of the own version (value = its list index).
  void (*masterBuildRows)(std::vector<SBrowserEntry>& rows, const CZorvaneTextSystem* text) = nullptr;
  /// Joins entry `index` of the received list; false when there is no such entry.
  bool (*joinListedServer)(int32_t index) = nullptr;
};
/// Installs `services` (a copy). Main thread, at start-up or in tests.
void Menu_SetNetServerListServices(const SNetServerListServices& services);

/// The sessions to join: in Steam mode the lobby search's rows as they arrive, else the master
/// server's list once it is whole, with a refresh row first. A row says when there is none.
class CZorvaneNetServerBrowser : public CZorvaneBrowserInterface
{
public:
  CZorvaneNetServerBrowser(CZorvaneFrontEnd* frontEnd, CZorvaneMenuBrowserHandler* handler,
                           CZorvaneTextSystem* textSystem);
  ~CZorvaneNetServerBrowser() override;
  /// Makes this the current server browser and starts a query.
  void Populate(const char16_t* folder, const char16_t* filter) override;
  int32_t GetState() override;
  std::vector<SBrowserEntry>* GetEntries() override { return &m_entries; }

  /// The browser that last populated, while it exists; null otherwise.
  static CZorvaneNetServerBrowser* Current();
  /// Lobby `index` of the Steam list this browser holds, or null.
  const SZorvSteamBrowseServerInfo* Lobby(int32_t index) const;

private:
  void PollSteam(const SSteamApi& steam);
  void PollMaster();
  void Finish();

  CZorvaneFrontEnd* m_frontEnd;
  CZorvaneMenuBrowserHandler* m_handler;
  CZorvaneTextSystem* m_textSystem;
  int32_t m_state = kBrowser_Listing;
  uint8_t m_complete = 0;
  bool m_steamList = false; ///< this query is a Steam lobby search
  std::vector<SBrowserEntry> m_entries;
  std::shared_ptr<std::vector<SZorvSteamBrowseServerInfo>> m_records;
};

/// A picked session: the refresh row lists again, a lobby or listed server is joined, anything
/// else (a notice row, a stale value) closes the list.
int32_t Menu_OnServerSelected(CZorvaneFrontEnd& frontEnd, const std::u16string& folder, const SBrowserEntry& entry,
                              const char* key);
