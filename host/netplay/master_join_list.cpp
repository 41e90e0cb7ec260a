/*
 * Turns the fetched server list into labelled rows and starts a join from a picked one. Both
 * directions work on a private copy of the list taken through ZorMaster_CopyList, so no list lock
 * is held while labels are built or a join begins. A row carries its entry's list index, which
 * Net_JoinListedServerAt takes to find the entry again. A join stores the target first and then
 * either hands over to the password prompt or requests the join mode itself.
 */
#include "host/netplay/master_join_list.h"

#include "host/config/config_settings.h"
#include "host/files/file_path.h"
#include "host/netplay/master_list_private.h"
#include "host/netplay/net_join_target.h"
#include "host/netplay/net_modes.h"
#include "host/netplay/net_session.h"
#include "host/netplay/steam_session.h"
#include "host/text/text_system.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace
{
constexpr size_t kMaxLabelUnits = 4095;

std::u16string_view Localised(const CZorvaneTextSystem* text, const char16_t* key)
{
  const char16_t* s = text != nullptr ? TextSys_GetString(text, key, true) : nullptr;
  return s != nullptr ? s : key;
}

bool SameVersion(const SMasterServerEntry& entry)
{
  const std::string_view own(kMasterNetplayVersion);
  // The length is bounded by the array, so a version that fills it without a NUL is still read
  // correctly.
  return std::string_view(entry.version, strnlen(entry.version, sizeof entry.version)) == own;
}

const char16_t* DeviceKey(uint16_t flags)
{
  // Bits 1 and 2 hold the kind: flags of 5 give (5 >> 1) & 3 = 2, while bit 0 separately marks a
  // password. The value 3 has no name of its own.
  switch ((flags >> 1) & 3)
  {
  case 0: return u"STR_NETLIST_DEV0";
  case 1: return u"STR_NETLIST_DEV1";
  case 2: return u"STR_NETLIST_DEV2";
  default: return u"STR_UNKNOWN";
  }
}

std::u16string Label(const SMasterServerEntry& entry, const CZorvaneTextSystem* text)
{
  std::u16string label = Str_Utf8PrefixToUtf16(std::string_view(entry.name, strnlen(entry.name, sizeof entry.name)));
  Net_NeutraliseText(label, false);
  label += u" [";
  label += Localised(text, DeviceKey(entry.flags));
  if ((entry.flags & 1) != 0)
  {
    label += u", ";
    label += Localised(text, u"STR_NETLIST_PASSWORDED");
  }
  if ((entry.flags & 0x20) != 0)
  {
    label += u", ";
    label += Localised(text, u"STR_NETLIST_HASSCRIPTS");
  }
  label += u"]";
  // When the last unit that would be kept is a high surrogate, the cut moves one unit earlier to
  // 4,094, so no half of a pair is left at the end.
  if (label.size() > kMaxLabelUnits)
    label.resize(kMaxLabelUnits - ((label[kMaxLabelUnits - 1] & 0xFC00) == 0xD800 ? 1 : 0));
  return label;
}
} // namespace

void Master_AppendServerRows(const SMasterServerEntry* entries, const bool* received, int count,
                             const CZorvaneTextSystem* text, std::vector<SMasterListRow>& rows)
{
  const int n = std::clamp(count, 0, kMasterListSlots);
  rows.reserve(rows.size() + static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
  {
    if (!received[i] || !SameVersion(entries[i]))
      continue;
    // The id is the position in the list, not the row number: if only entries 0 and 3 pass, the
    // second row has id 3.
    rows.push_back(SMasterListRow{Label(entries[i], text), i});
  }
}

void Master_BuildServerListRows(std::vector<SMasterListRow>& rows, const CZorvaneTextSystem* text)
{
  auto entries = std::make_unique<SMasterServerEntry[]>(kMasterListSlots);
  bool received[kMasterListSlots] = {};
  const int count = ZorMaster_CopyList(entries.get(), received);
  Master_AppendServerRows(entries.get(), received, count, text, rows);
}

void Net_JoinListedServer(const SMasterServerEntry& entry)
{
  if (Net_IsActive())
  {
    Net_NotifyJoin(u"STR_NET_ALREADYINSESS");
    return;
  }
  if (!SameVersion(entry))
  {
    Net_NotifyJoin(u"STR_NET_VERMISMATCH");
    return;
  }
  // Stored ahead of the prompt, because that path returns without requesting the mode and the
  // target must already be in place.
  Net_SetListedJoinTarget(entry);
  const int32_t deviceKind = (entry.flags >> 1) & 3;
  // Kinds 0 to 2 become settings 1 to 3; the unknown kind 3 leaves the player's setting alone.
  if (deviceKind <= 2)
    g_Settings.Network.NetDevice = deviceKind + 1;
  // With a prompt already open the join goes ahead without a password; the host refuses it.
  if ((entry.flags & 1) != 0 && Net_OpenJoinPasswordPrompt())
    return;
  sNetModeRequested.store(2);
  Net_ClearSteamRehost();
}

bool Net_JoinListedServerAt(int32_t index)
{
  if (index < 0 || index >= kMasterListSlots)
    return false;
  auto entries = std::make_unique<SMasterServerEntry[]>(kMasterListSlots);
  bool received[kMasterListSlots] = {};
  const int count = ZorMaster_CopyList(entries.get(), received);
  // The list may have changed since the rows were built, so the index is checked against a fresh
  // copy and an entry no longer marked as received is refused.
  if (index >= std::min(count, kMasterListSlots) || !received[index])
    return false;
  Net_JoinListedServer(entries[index]);
  return true;
}

bool Master_RequestServerListNow()
{
  return Master_RequestServerList(ZorMaster_Hooks().nowMs());
}
