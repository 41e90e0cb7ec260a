// Join links: "<edition>://joinmaster=<id>" names a session listed on the master server. A link
// arrives from outside (the command line, a second instance, the clipboard), so it is read
// strictly and only ever starts a lookup of the id it carries. The lookup runs while its waiting
// dialog shows: one request a second, the join once the list server answers, a failure notice at
// the eleventh second. Main thread.
#pragma once

#include "host/netplay/master_client.h"

#include <cstdint>
#include <optional>
#include <string_view>

class CZorvaneFrontEnd;

/// What a join link needs beyond the master client's dialogs. Every member may be null.
struct SJoinLinkHooks
{
  /// Posts the localised text of a STR_ key.
  void (*notify)(const char16_t* key) = nullptr;
  /// Joins the list entry a lookup found. Null: the lookup ends without a join (logged).
  void (*joinListedServer)(const SMasterServerEntry& entry) = nullptr;
};
/// Installs `hooks` (start-up; tests).
void Master_SetJoinLinkHooks(const SJoinLinkHooks& hooks);

/// The id of a join link's text after the scheme: tokens split at runs of '&', '=' and '?', the
/// first "joinmaster" (any case) followed by an id token of decimal digits only that fits in 64
/// bits and is not 0 (0 names no listing). Nothing for anything else.
std::optional<uint64_t> JoinLink_ReadId(std::u16string_view rest);

/// True when `text` begins with the lower-cased edition name and "://" (the case matters), whether
/// or not a lookup follows; the rest then goes to JoinLink_Handle.
bool Master_TryJoinLink(std::u16string_view text);
/// Starts a lookup of the link's id when the menu shows with no dialog open and no netplay session
/// runs (STR_NET_ALREADYINSESS when one does); anything else does nothing.
void JoinLink_Handle(std::u16string_view rest);
/// The login's completion for a join link: the end state when the list server is not ready,
/// otherwise the lookup's waiting dialog.
void Master_OnJoinLinkLogin(CZorvaneFrontEnd& frontEnd);
/// The waiting dialog's text function: STR_ZORMASTER_JOINWAIT, and one step of the lookup.
void Master_JoinWaitDialogText(char16_t* out, CZorvaneFrontEnd& frontEnd, uint64_t user);
/// The waiting dialog's input handler: back or escape closes it, which ends the lookup.
bool Master_JoinWaitDialogInput(CZorvaneFrontEnd& frontEnd, uint32_t held, uint32_t pressed, uint64_t user);
/// The id the last lookup looks for (0: none started).
uint64_t JoinLink_LookupId();
