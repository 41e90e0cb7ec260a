// The scripts half of the host-load packet: the host announces the modules it loaded and its
// scripts hash; a client compares them with its own and, when the hashes differ, offers to take
// the host's list and leaves the session.
#include "host/netplay/net_session.h"

#include "base/format.h"
#include "base/log.h"
#include "base/utf.h"
#include "host/netplay/net_script_record.h"

#include <algorithm>

namespace
{
// The host's list as shown in the notice stays within this many characters.
constexpr size_t kScriptListUnits = 2043;

bool Contains(const std::vector<std::u16string>& names, const std::u16string& name)
{
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::u16string JoinedNames(const std::vector<std::u16string>& names)
{
  std::u16string text;
  for (const std::u16string& name : names)
  {
    std::u16string longer = text.empty() ? name : text + u", " + name;
    if (longer.size() > kScriptListUnits)
      break;
    text = std::move(longer);
  }
  return text;
}
} // namespace

const SNetScriptRecord& CZorvaneNetSession::Scripts() const
{
  return m_env.scripts != nullptr ? *m_env.scripts : Net_GetScriptRecord();
}

void CZorvaneNetSession::CheckHostScripts(size_t index, const SNetHostLoad& load)
{
  m_hostScripts.clear();
  for (const std::string& name : load.scriptNames)
    m_hostScripts.push_back(Utf_ToUtf16(name));
  std::vector<std::u16string> own, failed;
  Net_RecordModuleNames(Scripts(), own, failed);
  if (m_hostScripts.size() == load.scriptCount)
  {
    bool differ = false;
    for (const std::u16string& name : m_hostScripts)
      if (!Contains(own, name))
      {
        Log_PrintfW(1, u"Host script mismatch: %ls not in client list.\n", name.c_str());
        differ = true;
      }
    for (const std::u16string& name : own)
      if (!Contains(m_hostScripts, name))
      {
        Log_PrintfW(1, u"Host script mismatch: %ls not in host list.\n", name.c_str());
        differ = true;
      }
    if (differ)
      Notify(Fmt_StringW(u"***(color=[1.0,1.0,0.0])*%ls***(color=default)*", Text(u"STR_NET_SCRIPTMISMATCH").c_str()));
  }
  else
  {
    Log_Printf(1, "Host script data mismatch: %i vs %i\n", static_cast<int32_t>(m_hostScripts.size()),
               static_cast<int32_t>(load.scriptCount));
  }
  if (load.scriptsHash == 0 || load.scriptsHash == Net_RecordScriptsHash(Scripts()))
    return;
  Notify(Fmt_StringW(u"%ls ***(color=[1.0,1.0,0.0])*%ls***(color=default)*", Text(u"STR_NET_SCRIPTLIST").c_str(),
                     JoinedNames(m_hostScripts).c_str()));
  Notify(Fmt_StringW(u"***(color=[1.0,0.5,0.0])*%ls***(color=default)*", Text(u"STR_NET_SCRIPTREQ").c_str()));
  // The content closes and the session ends: the host's content is not loaded after all.
  m_hostLoadPending = false;
  m_offerHostScripts = true;
  Disconnect(index, 0);
}

void CZorvaneNetSession::OfferHostScriptsStep()
{
  std::vector<std::u16string> names;
  {
    std::lock_guard lock(m_peerLock);
    if (!m_offerHostScripts)
      return;
    m_offerHostScripts = false;
    names = m_hostScripts;
  }
  if (m_env.offerHostScripts != nullptr)
    m_env.offerHostScripts(m_env.context, names);
  if (m_env.powerOff != nullptr)
    m_env.powerOff(m_env.context);
}
