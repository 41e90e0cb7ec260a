// The master server's list as rows a player can pick, and joining a picked entry. Main thread.
#pragma once

#include "host/netplay/master_client.h"

#include <cstdint>
#include <string>
#include <vector>

class CZorvaneTextSystem;

/// One server row: its label (name, then the kind of netplay and marks in brackets) and the
/// entry's index in the list.
struct SMasterListRow
{
  std::u16string label;
  int32_t id = 0;
};

/// Rows for the first min(`count`, 256) entries that have arrived and carry the own netplay
/// version. Names are shown neutralised; labels are cut at 4,095 units.
void Master_AppendServerRows(const SMasterServerEntry* entries, const bool* received, int count,
                             const CZorvaneTextSystem* text, std::vector<SMasterListRow>& rows);
/// The same over the master client's list now (nothing while its count is unknown).
void Master_BuildServerListRows(std::vector<SMasterListRow>& rows, const CZorvaneTextSystem* text);

/// Joins the listed session `entry` describes (copied): refused with STR_NET_ALREADYINSESS while
/// a session runs and with STR_NET_VERMISMATCH for another netplay version; a passworded entry
/// asks first when a prompt can open.
void Net_JoinListedServer(const SMasterServerEntry& entry);
/// Entry `index` of the received list joined as above; false (nothing done) when the list has no
/// such entry.
bool Net_JoinListedServerAt(int32_t index);
/// One step of the list fetch on the master client's clock; true once the whole list is present.
bool Master_RequestServerListNow();
