// The client list reads the hosted session's own lines, so a kick names the client exactly as
// the session formats it.
#include "host/menu/menu_net_lists.h"

#include "host/menu/menu_services.h"
#include "host/text/text_system.h"

namespace
{
// Lists the hosted session's clients and kicks or bans the chosen one. Populate makes a row with
// value 0 from each client line, or a single notice row with value -1, and both selection handlers
// go through KickChosen. The row's text is what identifies the client, so it must stay exactly as
// listed.
int32_t KickChosen(const SBrowserEntry& entry, bool ban)
{
  const SMenuServices& services = Menu_GetServices();
  // Hosting is asked again because the session may have ended while the list was open.
  if (entry.value >= 0 && entry.kind == kBrowserEntry_Special && services.netIsHosting())
    services.kickNetClient(entry.path, ban);
  return kBrowserSel_Close;
}
} // namespace

void CZorvaneNetClientBrowser::Populate(const char16_t*, const char16_t*)
{
  m_entries.clear();
  const SMenuServices& services = Menu_GetServices();
  std::vector<std::u16string> lines;
  if (services.netIsHosting())
    services.listNetClients(lines);
  for (std::u16string& line : lines)
  {
    SBrowserEntry row;
    row.path = std::move(line);
    row.kind = kBrowserEntry_Special;
    row.value = 0;
    m_entries.push_back(std::move(row));
  }
  if (!m_entries.empty())
    return;
  const char16_t* text = m_textSystem ? TextSys_GetString(m_textSystem, u"STR_NET_CONSTAT_SV_NOCL", true) : nullptr;
  SBrowserEntry none;
  // Without a text system or a translation, the key itself is shown.
  none.path = text ? text : u"STR_NET_CONSTAT_SV_NOCL";
  none.kind = kBrowserEntry_Special;
  none.value = -1;
  m_entries.push_back(std::move(none));
}

int32_t Menu_OnNetClientKickSelected(CZorvaneFrontEnd&, const std::u16string&, const SBrowserEntry& entry, const char*)
{
  return KickChosen(entry, false);
}

int32_t Menu_OnNetClientBanSelected(CZorvaneFrontEnd&, const std::u16string&, const SBrowserEntry& entry, const char*)
{
  return KickChosen(entry, true);
}
