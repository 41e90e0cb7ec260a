// Join links: the strict reading, the lookup's start and its waiting dialog.
#include "host/netplay/join_link.h"

#include "base/log.h"
#include "base/utf.h"
#include "host/media/host_util.h"
#include "host/netplay/master_dialogs.h"
#include "host/netplay/master_list_private.h"
#include "host/netplay/net_modes.h"
#include "host/plugins/host_state.h"
#include "host/text/text_system.h"

#include <string>

namespace
{
constexpr size_t kDialogTextUnits = 4096;
constexpr size_t kMaxTokenUnits = 4095;
constexpr double kLookupGapMs = 1000;
constexpr int kMaxLookups = 10;

// The one lookup in progress. JoinLink_Handle resets it, and the wait dialog's text callback
// advances it.
struct SLookup
{
  uint64_t joinId = 0;
  // Clock value that must be passed before the next request; 0 lets the first go out as soon as
  // the clock is above zero.
  double nextMs = 0;
  int sent = 0;
  // Set once the answer has been acted on, so further text callbacks do not join again.
  bool joined = false;
};

SJoinLinkHooks s_hooks;
SLookup s_lookup;

bool IsSeparator(char16_t c)
{
  return c == u'&' || c == u'=' || c == u'?';
}

// The next token of `rest` from `at` (separator runs skipped); empty at the end.
std::u16string_view NextToken(std::u16string_view rest, size_t& at)
{
  while (at < rest.size() && IsSeparator(rest[at]))
    ++at;
  const size_t begin = at;
  while (at < rest.size() && !IsSeparator(rest[at]))
    ++at;
  // Only the returned view is cut to the limit; `at` has already passed the whole run, so the
  // excess is not read as another token.
  return rest.substr(begin, std::min(at - begin, kMaxTokenUnits));
}

// Compares the whole token, ignoring ASCII case only: "JoinMaster" matches, "joinmaster2" fails on
// length.
bool IsJoinMasterKey(std::u16string_view token)
{
  static constexpr std::u16string_view kKey = u"joinmaster";
  if (token.size() != kKey.size())
    return false;
  for (size_t i = 0; i < kKey.size(); ++i)
  {
    const char16_t c = token[i] >= u'A' && token[i] <= u'Z' ? char16_t(token[i] - u'A' + u'a') : token[i];
    if (c != kKey[i])
      return false;
  }
  return true;
}

std::optional<uint64_t> ReadDecimalId(std::u16string_view token)
{
  // UINT64_MAX has 20 digits, so a longer token is refused, even one that is long only through
  // leading zeros.
  if (token.empty() || token.size() > 20)
    return std::nullopt;
  uint64_t value = 0;
  for (const char16_t c : token)
  {
    if (c < u'0' || c > u'9')
      return std::nullopt;
    const uint64_t digit = uint64_t(c - u'0');
    // Tests before multiplying, so the sum cannot wrap: after 1844674407370955161 a final 5 still
    // fits and gives UINT64_MAX, while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10)
      return std::nullopt;
    value = value * 10 + digit;
  }
  if (value == 0)
    return std::nullopt;
  return value;
}

const char16_t* Localised(const char16_t* key)
{
  return TextSys_GetString(g_Host.textSystem.get(), key, true);
}

void Notify(const char16_t* key)
{
  if (s_hooks.notify != nullptr)
    s_hooks.notify(key);
}

std::u16string LinkPrefix()
{
  const std::string& scheme = Host_GetJoinLinkScheme();
  return std::u16string(scheme.begin(), scheme.end()) + u"://";
}
} // namespace

void Master_SetJoinLinkHooks(const SJoinLinkHooks& hooks)
{
  s_hooks = hooks;
}

// The first joinmaster key decides: "?x=1&joinmaster=42" gives 42, but a missing or malformed
// value after that key gives nothing, even if a later pair would be good.
std::optional<uint64_t> JoinLink_ReadId(std::u16string_view rest)
{
  size_t at = 0;
  for (std::u16string_view token = NextToken(rest, at); !token.empty(); token = NextToken(rest, at))
  {
    // A value after another key is read as a key in its turn.
    if (!IsJoinMasterKey(token))
      continue;
    const std::u16string_view id = NextToken(rest, at);
    if (id.empty())
      return std::nullopt;
    return ReadDecimalId(id);
  }
  return std::nullopt;
}

// True means only that the text carries the link prefix (compared with case), not that an id was
// read or a lookup begun.
bool Master_TryJoinLink(std::u16string_view text)
{
  const std::u16string prefix = LinkPrefix();
  if (!text.starts_with(prefix))
    return false;
  JoinLink_Handle(text.substr(prefix.size()));
  return true;
}

void JoinLink_Handle(std::u16string_view rest)
{
  const std::optional<uint64_t> id = JoinLink_ReadId(rest);
  if (!id)
    return;
  CZorvaneFrontEnd* frontEnd = Master_MenuWithoutDialog();
  if (frontEnd == nullptr)
    return;
  if (Net_IsActive())
  {
    Notify(u"STR_NET_ALREADYINSESS");
    return;
  }
  // Must come before the login starts: the wait dialog counts requests in this record, and an
  // earlier link's count or joined flag would end the new lookup early.
  s_lookup = {};
  s_lookup.joinId = *id;
  Master_Start(*frontEnd, Master_OnJoinLinkLogin);
}

void Master_OnJoinLinkLogin(CZorvaneFrontEnd& frontEnd)
{
  if (!ZorMaster_IsListServerReady())
  {
    Master_ShowStatus(frontEnd);
    return;
  }
  // Entry 0 is where the lookup's answer lands.
  ZorMaster_ForgetEntry(0);
  Master_Stop();
  const SMasterDialogHooks& hooks = Master_GetDialogHooks();
  if (hooks.openDialog != nullptr)
    hooks.openDialog(frontEnd, Master_JoinWaitDialogText, Master_JoinWaitDialogInput, 0, kMasterDialog_Cancel);
}

// Drives the lookup as well as filling the text: each call looks for the answer in entry 0 and,
// while there is none, sends the request again when it is due.
void Master_JoinWaitDialogText(char16_t* out, CZorvaneFrontEnd& frontEnd, uint64_t)
{
  Utf_Copy16(out, kDialogTextUnits, Localised(u"STR_ZORMASTER_JOINWAIT"));
  const SMasterDialogHooks& dialogs = Master_GetDialogHooks();
  SMasterServerEntry entry;
  if (!ZorMaster_CopyEntry(0, &entry))
  {
    const SMasterClientHooks& hooks = ZorMaster_Hooks();
    const double now = hooks.nowMs();
    // After a request at 5000 ms, calls up to and including 6000 return here with just the waiting
    // text.
    if (now <= s_lookup.nextMs)
      return;
    s_lookup.nextMs = now + kLookupGapMs;
    // Ten requests go out; the eleventh time one is due, the waiting dialog is replaced by the
    // failure dialog, so the last request also gets its full gap to be answered.
    if (++s_lookup.sent > kMaxLookups)
    {
      if (dialogs.closeDialog != nullptr)
        dialogs.closeDialog(frontEnd);
      // The text's pointer travels as the dialog's integer argument, so the string must stay valid
      // for as long as the dialog reads it.
      if (dialogs.openDialog != nullptr)
        dialogs.openDialog(frontEnd, dialogs.copyText, dialogs.closeOnAnyKey,
                           uint64_t(uintptr_t(Localised(u"STR_ZORMASTER_JOINFAIL"))), kMasterDialog_Accept);
      return;
    }
    Master_SendDatagram(kMasterMsg_JoinLookup, hooks.machineHash(), s_lookup.joinId);
    return;
  }
  if (s_lookup.joined)
    return;
  // Set before the hooks run, so a text callback that arrives during the close or the join finds
  // the work already claimed.
  s_lookup.joined = true;
  if (dialogs.closeDialog != nullptr)
    dialogs.closeDialog(frontEnd);
  if (s_hooks.joinListedServer == nullptr)
  {
    Log_Printf(1, "The join link's session was found, but listed sessions cannot be joined in this build.\n");
    return;
  }
  // `entry` is a local copy, so the hook must not keep a reference to it after returning.
  s_hooks.joinListedServer(entry);
}

// Closing the dialog is enough to cancel, because requests are sent only from its text callback.
// Other keys are reported as not handled.
bool Master_JoinWaitDialogInput(CZorvaneFrontEnd& frontEnd, uint32_t, uint32_t pressed, uint64_t)
{
  if (!(pressed & (kMasterInput_Back | kMasterInput_Escape)))
    return false;
  const SMasterDialogHooks& dialogs = Master_GetDialogHooks();
  if (dialogs.closeDialog != nullptr)
    dialogs.closeDialog(frontEnd);
  return true;
}

// Keeps the last accepted link's id after its lookup ends; 0 until a first link gets as far as the
// login.
uint64_t JoinLink_LookupId()
{
  return s_lookup.joinId;
}
