// The session list: one query per opening (or refresh). Steam rows appear while the lobby search
// still runs; the master server's rows once its whole list arrived. The handler's fixed-row count
// tells it which row to select first: the first server below the refresh row, or the notice.
#include "host/menu/menu_browser_handler.h"
#include "host/menu/menu_net_lists.h"

#include "host/config/config_settings.h"
#include "host/plugins/host_state.h"
#include "host/text/text_system.h"

#include <algorithm>
#include <string_view>

namespace
{
// Runs one server query for the browser. Populate clears the shared state and starts either a
// Steam lobby search or a master server login. The front end then calls GetState repeatedly, and
// each call polls until m_complete is set, when Finish adds the refresh and notice rows. Row
// values carry the meaning from there: zero or more is a server index, -1 the notice and -2 the
// refresh row. Menu_OnServerSelected reads them back through s_current, the browser populated
// last.
constexpr size_t kMaxRowUnits = 4095;
constexpr uint32_t kLobbyCapacity = 2048;

// Any member may be null, so each use tests its pointer first.
SNetServerListServices s_services;
CZorvaneNetServerBrowser* s_current = nullptr;

// Falls back to the key itself, so a missing translation shows as its key. The view owns nothing;
// callers copy it into a row.
std::u16string_view Localised(const CZorvaneTextSystem* text, const char16_t* key)
{
  const char16_t* s = text != nullptr ? TextSys_GetString(text, key, true) : nullptr;
  return s != nullptr ? s : key;
}

const SSteamApi* SteamTable()
{
  return g_Host.steamMode && s_services.steamApi != nullptr ? s_services.steamApi() : nullptr;
}

// Shortens to 4095 units, or to 4094 when the last kept unit is a high surrogate, which would
// otherwise lose its other half. A 5000-unit text with 0xD83D at index 4094 keeps 4094 units.
void CutRow(std::u16string& text)
{
  if (text.size() > kMaxRowUnits)
    text.resize(kMaxRowUnits - ((text[kMaxRowUnits - 1] & 0xFC00) == 0xD800 ? 1 : 0));
}

// A friend's session is described by the friend's name; a name that would reach the row's limit
// is left out rather than cut.
std::u16string LobbyLabel(const SZorvSteamBrowseServerInfo& record, const std::u16string& name,
                          const CZorvaneTextSystem* text)
{
  std::u16string label;
  if ((record.flags & 2) != 0)
  {
    constexpr std::u16string_view tag = u"[friend_name]";
    const std::u16string_view description = Localised(text, u"STR_NET_FRIENDDESC");
    // Only the description is scanned, never the inserted name, so a name that itself contains the
    // tag is not expanded again.
    for (size_t at = 0; at < description.size();)
    {
      if (description.compare(at, tag.size(), tag) == 0)
      {
        if (label.size() + name.size() < kMaxRowUnits)
          label += name;
        at += tag.size();
      }
      else
        label += description[at++];
    }
  }
  else
    label = name;
  if ((record.flags & 1) != 0)
  {
    label += u' ';
    label += Localised(text, u"STR_NET_PASSWORDED");
  }
  CutRow(label);
  return label;
}

SBrowserEntry SpecialRow(std::u16string_view text, int32_t value)
{
  SBrowserEntry row;
  row.path = text;
  row.kind = kBrowserEntry_Special;
  row.value = value;
  return row;
}
} // namespace

void Menu_SetNetServerListServices(const SNetServerListServices& services)
{
  s_services = services;
}

// The reserve of 2048 is room, not a limit: both vectors can still grow past it.
CZorvaneNetServerBrowser::CZorvaneNetServerBrowser(CZorvaneFrontEnd* frontEnd, CZorvaneMenuBrowserHandler* handler,
                                                   CZorvaneTextSystem* textSystem)
    : m_frontEnd(frontEnd), m_handler(handler), m_textSystem(textSystem),
      m_records(std::make_shared<std::vector<SZorvSteamBrowseServerInfo>>())
{
  m_entries.reserve(kLobbyCapacity);
  m_records->reserve(kLobbyCapacity);
}

CZorvaneNetServerBrowser::~CZorvaneNetServerBrowser()
{
  // A newer browser may already have taken the slot; only the owner clears it.
  if (s_current == this)
    s_current = nullptr;
}

CZorvaneNetServerBrowser* CZorvaneNetServerBrowser::Current()
{
  return s_current;
}

// Returns null for a master server list or an index out of range. The pointer goes into the record
// vector, so the next poll or Populate can invalidate it.
const SZorvSteamBrowseServerInfo* CZorvaneNetServerBrowser::Lobby(int32_t index) const
{
  if (!m_steamList || index < 0 || static_cast<size_t>(index) >= m_records->size())
    return nullptr;
  return &(*m_records)[static_cast<size_t>(index)];
}

void CZorvaneNetServerBrowser::Populate(const char16_t*, const char16_t*)
{
  s_current = this;
  m_entries.clear();
  m_records->clear();
  m_state = kBrowser_Listing;
  m_complete = 0;
  const SSteamApi* steam = SteamTable();
  m_steamList = steam != nullptr;
  if (g_Host.steamMode)
  {
    // The setting is forced into 0 to 2 before it reaches Steam: 7 is sent as 2, -5 as 0.
    if (steam != nullptr && steam->SteamApi_RequestLobbyList != nullptr)
      steam->SteamApi_RequestLobbyList(std::clamp(g_Settings.Network.NetSvFilter, 0, 2));
  }
  else if (m_frontEnd != nullptr && s_services.masterStart != nullptr)
    s_services.masterStart(*m_frontEnd);
}

void CZorvaneNetServerBrowser::PollSteam(const SSteamApi& steam)
{
  if (s_services.readLobbies != nullptr)
    s_services.readLobbies(steam, *m_records);
  else
    m_records->clear();
  // Row i stands for record i, so only records beyond the existing rows are added: with 3 rows and
  // 5 records, 3 and 4 are appended. This holds because Finish adds its extra rows only after the
  // last poll. Rows already made keep their text.
  for (size_t i = m_entries.size(); i < m_records->size(); ++i)
  {
    const SZorvSteamBrowseServerInfo& record = (*m_records)[i];
    const std::u16string name = s_services.lobbyName != nullptr ? s_services.lobbyName(record) : std::u16string();
    m_entries.push_back(SpecialRow(LobbyLabel(record, name, m_textSystem), static_cast<int32_t>(i)));
  }
  // Without a function to ask, the search counts as done after this first read.
  m_complete = steam.SteamApi_IsLobbyListDone == nullptr || steam.SteamApi_IsLobbyListDone() ? 1 : 0;
}

void CZorvaneNetServerBrowser::PollMaster()
{
  if (s_services.masterInProgress != nullptr && s_services.masterInProgress())
    return;
  // A refused or failed login: the master client shows its own status dialog.
  if (s_services.masterListServerReady == nullptr || !s_services.masterListServerReady())
  {
    m_complete = 1;
    return;
  }
  // Until the request reports true, m_complete stays 0 and the next GetState asks again.
  if (s_services.masterRequestList != nullptr && s_services.masterRequestList())
  {
    if (s_services.masterBuildRows != nullptr)
      s_services.masterBuildRows(m_entries, m_textSystem);
    m_complete = 1;
  }
}

void CZorvaneNetServerBrowser::Finish()
{
  // Taken before the refresh row goes in, which would otherwise count as a server.
  const bool serverRows = !m_entries.empty();
  if (!m_steamList)
  {
    SBrowserEntry refresh = SpecialRow(Localised(m_textSystem, u"STR_NET_REFRESHLIST"), -2);
    refresh.gapAfter = 0.1f;
    // Inserting in front shifts the positions but not the servers' values, so a selection still
    // finds its server.
    m_entries.insert(m_entries.begin(), std::move(refresh));
  }
  // Gives 1 only for a master list with servers, where row 0 is the refresh row; Steam lists and
  // empty lists give 0.
  int32_t fixedRows = serverRows && !m_steamList ? 1 : 0;
  if (!serverRows)
  {
    SBrowserEntry none =
        SpecialRow(Localised(m_textSystem, m_steamList ? u"STR_NET_NOSERVERS" : u"STR_NET_NOSERVERSGEN"), -1);
    none.unselectable = 1;
    m_entries.push_back(std::move(none));
    fixedRows = 0;
  }
  if (m_handler != nullptr)
    m_handler->m_fixedRowCount = fixedRows;
}

// Finish runs at most once per Populate, since a set m_complete skips this block; a second run
// would add a second refresh row. Steam rows make the state ready while m_complete is still 0, so
// later calls keep appending lobbies to a list already on show.
int32_t CZorvaneNetServerBrowser::GetState()
{
  if (m_complete == 0)
  {
    const SSteamApi* steam = m_steamList ? SteamTable() : nullptr;
    if (steam != nullptr)
      PollSteam(*steam);
    else if (!m_steamList)
      PollMaster();
    else
      m_complete = 1; // the Steam table went away during the search
    if (m_complete != 0)
      Finish();
  }
  if (m_complete == 0 && m_entries.empty())
    return m_state;
  m_state = kBrowser_Ready;
  return m_state;
}

int32_t Menu_OnServerSelected(CZorvaneFrontEnd&, const std::u16string&, const SBrowserEntry& entry, const char*)
{
  const CZorvaneNetServerBrowser* browser = CZorvaneNetServerBrowser::Current();
  if (browser == nullptr)
    return kBrowserSel_Close;
  // Negative values are the special rows and must be handled before the value is used as an index.
  if (entry.value < 0)
    return entry.value == -2 ? kBrowserSel_Refresh : kBrowserSel_Close;
  if (g_Host.steamMode)
  {
    const SZorvSteamBrowseServerInfo* lobby = browser->Lobby(entry.value);
    if (lobby != nullptr && s_services.joinSteamSession != nullptr)
      s_services.joinSteamSession(lobby);
  }
  else if (s_services.joinListedServer != nullptr)
    s_services.joinListedServer(entry.value);
  return kBrowserSel_Close;
}
