// Save states and movies as the lower layers reach them, and the quick save and load keys.
#include "host/states/states_install.h"

#include "host/plugins/host_state.h"
#include "host/run/host_runner.h"
#include "host/run/state_hooks.h"
#include "host/states/movie.h"
#include "host/states/state_slots.h"
#include "host/states/state_ui.h"

#include "base/format.h"

namespace
{
// The quick keys act once there are texts to say what happened and content to act on.
bool QuickKeysReady()
{
  return g_Host.textSystem != nullptr && Host_HasContent();
}

std::u16string QuickFailure(const char16_t* key, EStateRefusal reason)
{
  return Fmt_StringW(u"%ls (%s)", State_TextWithNumber(key, State_CurrentSlot()).c_str(), State_RefusalText(reason));
}
} // namespace

void State_HotKeyLoad()
{
  if (!QuickKeysReady())
    return;
  EStateRefusal reason = EStateRefusal::None;
  if (State_ReadSlotFile(nullptr, nullptr, &reason))
    State_Notify(State_TextWithNumber(u"STR_LOADSTATE_NOTIFY", State_CurrentSlot()));
  else
    State_Notify(QuickFailure(u"STR_LOADSTATE_FAILED", reason));
}

void State_HotKeySave()
{
  if (!QuickKeysReady())
    return;
  EStateRefusal reason = EStateRefusal::None;
  if (State_WriteSlotFile(false, &reason))
    State_Notify(State_TextWithNumber(u"STR_SAVESTATE_NOTIFY", State_CurrentSlot()));
  else
    State_Notify(QuickFailure(u"STR_SAVESTATE_FAILED", reason));
}

void States_InstallHooks()
{
  g_StateHooks.recordFrame = Movie_RecordFrame;
  g_StateHooks.replaceWithMovieFrame = Movie_ReplaceFrame;
  g_StateHooks.isMovieActive = Movie_IsActive;
  g_StateHooks.flushRecording = Movie_FlushIfDue;
  g_StateHooks.stopRecording = Movie_StopRecording;
  g_StateHooks.startPlayback = Movie_StartCommandLinePlayback;
  g_StateHooks.hotKeyLoad = State_HotKeyLoad;
  g_StateHooks.hotKeySave = State_HotKeySave;
}
