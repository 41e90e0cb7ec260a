// The binding editor's dialogs: capturing one binding or a pair pressed together, the bind-all
// sequence, the reset-all question, and the messages that report refusals and conflicts.
#include "host/menu/menu_binds_editor.h"

#include "base/format.h"
#include "host/menu/menu_triggers.h"
#include "host/plugins/device_lock.h"
#include "host/plugins/host_state.h"
#include "plugin_api/machine_api.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <set>
#include <string>

namespace
{
/// Elements below this move the editor's row along with a capture (the machine's own inputs).
constexpr int32_t kFollowElementLimit = 21;
/// The bind-all sequence walks the positions while their element stays below this.
constexpr int32_t kBindAllElementLimit = 20;
// Element limits used by BindsMenu_GetEditedPair: device 0 accepts 0..45, or 0..50 in dev mode.
constexpr int32_t kDevice0Elements = 46;
constexpr int32_t kDevice0DevElements = 51;
// Other devices accept elements 0..36 and then only 44; 37..43 and everything from 45 up are
// refused.
constexpr int32_t kOtherDeviceFirstSkipped = 37;
constexpr int32_t kOtherDeviceLastElement = 44;

// The dialogs carry the handler's address as their user value, so the handler has to outlive any
// capture dialog it opened.
CZorvaneMenuBindsMenuHandler& HandlerOf(uint64_t user)
{
  return *reinterpret_cast<CZorvaneMenuBindsMenuHandler*>(uintptr_t(user));
}

// A position is a place in the editor's order, an element is an index into the binding table. The
// machine maps one to the other; without a machine or its mapping function the two are the same
// number.
int32_t ElementOfPosition(const CZorvaneMenuBindsMenuHandler& h, int32_t position)
{
  const SMachineApi* machine = h.m_menu->machine;
  if (machine != nullptr && machine->MachineApi_GetBindOrderElement != nullptr)
    return int32_t(machine->MachineApi_GetBindOrderElement(uint32_t(position)));
  return position;
}

// Unlike the mapping above, this has no fallback: without a machine that answers, no position is
// valid, and the bind-all sequence then ends after its first capture.
bool IsPositionValid(const CZorvaneMenuBindsMenuHandler& h, int32_t position)
{
  const SMachineApi* machine = h.m_menu->machine;
  return machine != nullptr && machine->MachineApi_IsBindOrderIndexValid != nullptr &&
         machine->MachineApi_IsBindOrderIndexValid(uint32_t(position));
}

/// The localised name of emulated input `element`; valid until the next call.
const char16_t* InputName(CZorvaneFrontEnd& fe, int32_t element)
{
  // One buffer serves all calls, so two names cannot be held at once; callers copy or format a
  // name before asking for the next.
  static char16_t key[32];
  Fmt_FormatW(key, std::size(key), u"STR_EMUBUTTON%i", int(element));
  return Menu_Text(fe, key);
}

void ShowText(CZorvaneMenuBindsMenuHandler& h, CZorvaneFrontEnd& fe)
{
  // The dialog receives only the address of m_message, so the text must stay in the handler and
  // cannot be a local of the caller.
  FrontEnd_OpenDialog(fe, Dialog_CopyText, Dialog_CloseOnAnyKey, uint64_t(uintptr_t(h.m_message.data())),
                      kDialogMode_Accept);
}

// Reports a refused binding: the text of `key`, then on its own line in red the name of the input
// that already holds it.
void ShowInUse(CZorvaneMenuBindsMenuHandler& h, CZorvaneFrontEnd& fe, const char16_t* key, int32_t element)
{
  // The first text is copied before the name is looked up: both may share the key buffer.
  const std::u16string text = Menu_Text(fe, key);
  Fmt_FormatW(h.m_message.data(), h.m_message.size(), u"%ls\n***(color=[1.0,0.0,0.0])*%ls***(color=default)*",
              text.c_str(), InputName(fe, element));
  ShowText(h, fe);
}

// Lists in red the inputs that conflict resolution altered, one per line. The set keeps them
// sorted by element and free of duplicates.
void ShowChanged(CZorvaneMenuBindsMenuHandler& h, CZorvaneFrontEnd& fe, const std::set<int32_t>& changed)
{
  std::u16string text = u"***(scale=0.75)*";
  text += Menu_Text(fe, u"STR_BINDALLSUCKY");
  text += u"\n\n***(scale=0.6)****(color=[1.0,0.0,0.0])*";
  for (int32_t element : changed)
  {
    // Appended at once, because the next InputName call overwrites the key buffer.
    text += InputName(fe, element);
    text += u"\n";
  }
  // Drops the newline after the last name, so that the closing markup follows it directly. An
  // empty list has no such newline, and pop_back would remove the heading's last character
  // instead.
  if (!changed.empty())
    text.pop_back();
  text += u"***(color=default)****(scale=1.0)*";
  // The list can be longer than the message buffer, so it is cut to leave room for the terminator
  // written below.
  const size_t n = std::min(text.size(), h.m_message.size() - 1);
  std::copy_n(text.begin(), n, h.m_message.begin());
  h.m_message[n] = 0;
  ShowText(h, fe);
}

/// Bindings pressed now (at most `max`, Escape never), asked under the device lock.
uint32_t Scan(const SZorvanePluginRecord& input, SInputBinding* out, uint32_t max)
{
  // A plugin without a scan function counts as nothing pressed.
  if (input.InputPlugin_ScanActiveBindings == nullptr)
    return 0;
  std::lock_guard lock(Host_GetDeviceLock());
  // The count is clamped because callers use it as the bound when they index their own array.
  return std::min(input.InputPlugin_ScanActiveBindings(out, max, true), max);
}

/// A binding held for too long (or from before the capture) is named so the user lets go of it.
void CheckRelease(CZorvaneMenuBindsMenuHandler& h, const SInputBinding* scanned, uint32_t count, double now)
{
  // Measured from m_captureTime, which is set when the capture starts and again whenever a
  // candidate is taken.
  const double waited = now - h.m_captureTime;
  if (waited <= kBindsReleaseHintMs || count == 0)
    return;
  for (uint32_t i = 0; i < count; ++i)
  {
    // A combo capture expects its candidates to be held, so only a binding that is neither of them
    // is named here. Outside a combo capture, which includes the bind-all sequence, the first
    // scanned binding is named.
    if (!h.m_combo || (Bind_BindingsDiffer(scanned[i], h.m_candidateBase) &&
                       Bind_BindingsDiffer(scanned[i], h.m_candidateModifier)))
    {
      h.m_release = scanned[i];
      return;
    }
  }
  // Reached when everything held is already a candidate: after this longer wait one of them is
  // named anyway, since the capture ends only once all inputs are released.
  if (waited > kBindsReleaseAnyMs)
    h.m_release = scanned[0];
}

/// A combo capture's candidates: the first input pressed becomes the base; when a second joins,
/// it becomes the base and the first (the one held) the modifier.
void TakeCandidates(CZorvaneMenuBindsMenuHandler& h, const SInputBinding* scanned, uint32_t count, double now)
{
  // Needs at least one scanned binding. Holding A and then pressing B gives base A first, then
  // modifier A with base B. If both arrive in the same scan, the first one scanned is taken now
  // and the other joins on the next call.
  if (!Bind_IsSet(h.m_candidateBase))
  {
    h.m_candidateBase = scanned[0];
    h.m_captureTime = now;
  }
  else if (count == 2 && !Bind_IsSet(h.m_candidateModifier))
  {
    for (uint32_t i = 0; i < count; ++i)
    {
      // The order of the scan is not relied on: the newcomer is whichever binding differs from the
      // current base.
      if (Bind_BindingsDiffer(scanned[i], h.m_candidateBase))
      {
        h.m_candidateModifier = h.m_candidateBase;
        h.m_candidateBase = scanned[i];
        // Restarts the wait, so the release hint counts from the latest candidate and not from the
        // start of the capture.
        h.m_captureTime = now;
        break;
      }
    }
  }
  // Clears the hint of the previous frame; CheckRelease runs right after this and sets it again if
  // it still applies.
  h.m_release = Bind_Unset();
}

/// The prompt's two lines: the input's name and `promptKey`, or the binding to let go of.
void WritePrompt(char16_t* out, CZorvaneFrontEnd& fe, CZorvaneMenuBindsMenuHandler& h, const char16_t* promptKey)
{
  const SZorvanePluginRecord* input = BindsMenu_InputPlugin();
  // A binding to let go of takes the place of the normal prompt, because the capture cannot go on
  // until it is released.
  if (Bind_IsSet(h.m_release) && input != nullptr)
  {
    char16_t name[kFrontEndTextUnits] = u"<invalid>";
    {
      std::lock_guard lock(Host_GetDeviceLock());
      // Writes the placeholder again on failure, as a failed call may have left something else in
      // the buffer.
      if (input->InputPlugin_GetBindingName == nullptr || !input->InputPlugin_GetBindingName(name, &h.m_release))
        Fmt_FormatW(name, std::size(name), u"<invalid>");
      // Guarantees a terminator whatever length the plugin wrote.
      name[kFrontEndTextUnits - 1] = 0;
    }
    Fmt_FormatW(out, kFrontEndTextUnits, u"***(scale=0.8)*%ls***(scale=1.0)*\n***(color=[0.0,1.0,0.0])*%ls***(color=default)*",
                Menu_Text(fe, u"STR_CUTITOUT"), name);
    return;
  }
  // Copied for the same reason as in ShowInUse: InputName below does a lookup of its own.
  const std::u16string prompt = Menu_Text(fe, promptKey);
  Fmt_FormatW(out, kFrontEndTextUnits, u"***(color=[0.0,1.0,0.0])*%ls***(color=default)*\n***(scale=0.8)*%ls***(scale=1.0)*",
              InputName(fe, ElementOfPosition(h, h.m_capturePosition)), prompt.c_str());
}

// Keeps the highlighted row on the input being asked for. The limit is tested on the element, but
// the row comes from the position, and a position with no row on this device leaves the highlight
// where it is.
void FollowPosition(CZorvaneMenuBindsMenuHandler& h, int32_t element)
{
  if (element < kFollowElementLimit)
  {
    const int32_t row = h.RowOfPosition(h.m_capturePosition);
    if (row >= 0)
    {
      h.m_row = row;
      h.m_column = 0;
    }
  }
}

// Stores one scanned binding into the base or the modifier of an existing pair. All refusals come
// before the write, so a refused binding leaves the table as it was.
void StoreSingle(CZorvaneMenuBindsMenuHandler& h, CZorvaneFrontEnd& fe, SBindingPair& pair, int32_t element,
                 const SInputBinding& scanned)
{
  const int32_t device = h.m_captureDevice;
  SInputBinding& cell = h.m_captureModifier ? pair.modifier : pair.base;
  // Pressing what the cell already holds ends the capture without a conflict check or a rebuild.
  if (!Bind_BindingsDiffer(scanned, cell))
  {
    FrontEnd_CloseDialog(fe);
    return;
  }
  if (device == 0 && Bind_IsRequiredRow(device, element))
  {
    // Puts together the pair as it would be after the store, the new half with the kept half, so
    // the search compares whole pairs. A new base X beside a stored modifier Y is looked up as X
    // with Y.
    const SInputBinding& base = h.m_captureModifier ? pair.base : scanned;
    const SInputBinding& modifier = h.m_captureModifier ? scanned : pair.modifier;
    const int32_t other = Bind_FindMarkedInputByPair(base, modifier, device);
    // Finding the edited input itself is no conflict, as it may hold the same binding in another
    // of its pairs.
    if (other >= 0 && other != element)
    {
      ShowInUse(h, fe, u"STR_ALREADYINUSE", other);
      return;
    }
  }
  // A key held as another input's modifier cannot be a base here, nor the other way round.
  const int32_t other = Bind_FindInputByBinding(scanned, device, !h.m_captureModifier);
  if (other >= 0 && other != element)
  {
    ShowInUse(h, fe, h.m_captureModifier ? u"STR_ALREADYINUSENONHOLD" : u"STR_ALREADYINUSEHOLD", other);
    return;
  }
  {
    // The write, the conflict resolution and the lookup rebuild share one lock, so nobody else who
    // takes it sees a table that disagrees with its lookup.
    std::lock_guard lock(Host_GetDeviceLock());
    cell = scanned;
    Bind_ResolveConflicts(nullptr, device);
    Bind_RebuildLookup(g_BindTables[size_t(device)]);
  }
  FrontEnd_CloseDialog(fe);
}
} // namespace

// Finds the pair again from the stored indices on each call instead of keeping a pointer, which
// would dangle once the pair list reallocates or is cleared. Null means the target no longer
// exists, and the capture dialog then closes.
SBindingPair* BindsMenu_GetEditedPair(CZorvaneMenuBindsMenuHandler& h)
{
  const int32_t device = h.m_captureDevice;
  if (device < 0 || device >= kBindDeviceCount)
    return nullptr;
  const int32_t element = ElementOfPosition(h, h.m_capturePosition);
  if (element < 0 || element >= (g_CmdLine.devMode ? kDevice0DevElements : kDevice0Elements))
    return nullptr;
  if (device != 0 && element >= kOtherDeviceFirstSkipped && element != kOtherDeviceLastElement)
    return nullptr;
  std::vector<SEmuInputBinds>& inputs = g_BindTables[size_t(device)].inputs;
  if (size_t(element) >= inputs.size())
    return nullptr;
  std::vector<SBindingPair>& pairs = inputs[size_t(element)].pairs;
  if (h.m_capturePair < 0 || size_t(h.m_capturePair) >= pairs.size())
    return nullptr;
  return &pairs[size_t(h.m_capturePair)];
}

// Opens the capture dialog for one cell, or with `combo` for a whole pair. Does nothing when the
// input or the pair does not exist, so a new pair has to be appended before the call.
void BindsMenu_StartCapture(CZorvaneMenuBindsMenuHandler& h, CZorvaneFrontEnd& fe, int32_t position, int32_t pair,
                            bool modifier, bool combo)
{
  const SEmuInputBinds* input = h.InputOf(ElementOfPosition(h, position));
  if (input == nullptr || pair < 0 || size_t(pair) >= input->pairs.size())
    return;
  // Device, position and pair are noted here, and the dialog finds its target through them on
  // every frame.
  h.m_captureDevice = h.Device();
  h.m_capturePosition = position;
  h.m_capturePair = pair;
  h.m_captureModifier = modifier;
  h.m_captured.clear();
  // The press that chose the cell may still be down. Nothing is captured until one scan comes back
  // empty, otherwise that press would become the binding.
  h.m_armed = false;
  h.m_combo = combo;
  h.m_candidateBase = h.m_candidateModifier = Bind_Unset();
  h.m_release = Bind_Unset();
  h.m_captureTime = fe.m_uiClock.load();
  FrontEnd_OpenDialog(fe, BindsMenu_CapturePromptText, BindsMenu_CaptureExecute, uint64_t(uintptr_t(&h)),
                      kBindsPromptMode);
}

void BindsMenu_CapturePromptText(char16_t* out, CZorvaneFrontEnd& fe, uint64_t user)
{
  CZorvaneMenuBindsMenuHandler& h = HandlerOf(user);
  WritePrompt(out, fe, h, h.m_combo ? u"STR_BINDALLPROMPT" : h.m_captureModifier ? u"STR_BINDPROMPTHOLD" : u"STR_BINDPROMPT");
}

void BindsMenu_BindAllPromptText(char16_t* out, CZorvaneFrontEnd& fe, uint64_t user)
{
  WritePrompt(out, fe, HandlerOf(user), u"STR_BINDALLPROMPT");
}

// Runs every frame while the dialog is open. A single capture stores on the first press after
// arming; a combo collects candidates while inputs are held and stores once all are released.
bool BindsMenu_CaptureExecute(CZorvaneFrontEnd& fe, uint32_t, uint32_t pressed, uint64_t user)
{
  CZorvaneMenuBindsMenuHandler& h = HandlerOf(user);
  const SZorvanePluginRecord* input = BindsMenu_InputPlugin();
  SBindingPair* pair = BindsMenu_GetEditedPair(h);
  if (pair == nullptr || (pressed & kUIInput_Escape) || input == nullptr)
  {
    FrontEnd_CloseDialog(fe);
    return true;
  }
  SInputBinding scanned[2];
  // A single capture looks at one binding only; a combo needs room for a base and a modifier.
  const uint32_t count = Scan(*input, scanned, h.m_combo ? 2 : 1);
  const int32_t element = ElementOfPosition(h, h.m_capturePosition);
  const int32_t device = h.m_captureDevice;
  const double now = fe.m_uiClock.load();
  if (h.m_combo)
    FollowPosition(h, element);
  if (count == 0)
  {
    // Everything has been let go after at least one candidate was taken, so the pair is complete.
    // With only one input pressed, the modifier stays unset.
    if (h.m_combo && Bind_IsSet(h.m_candidateBase))
    {
      h.m_captured.push_back({h.m_candidateBase, h.m_candidateModifier});
      h.m_candidateBase = h.m_candidateModifier = Bind_Unset();
      // Closed before the table changes, so that the list of changed inputs can open as a dialog
      // of its own.
      FrontEnd_CloseDialog(fe);
      std::set<int32_t> changed;
      {
        std::lock_guard lock(Host_GetDeviceLock());
        SEmuInputBinds* binds = h.InputOf(element);
        if (binds != nullptr && !binds->pairs.empty())
        {
          // A combo capture is started right after the editor appended an empty pair, so the last
          // pair is the one to fill.
          binds->pairs.back().base = h.m_captured.back().base;
          binds->pairs.back().modifier = h.m_captured.back().modifier;
        }
        Bind_ResolveConflicts(&changed, device);
        Bind_RebuildLookup(g_BindTables[size_t(device)]);
      }
      if (!changed.empty())
        ShowChanged(h, fe, changed);
    }
    // An empty scan arms the capture: from now on a press is new and not left over.
    h.m_armed = true;
    h.m_release = Bind_Unset();
    return true;
  }
  // Still held from before the dialog: it is ignored as a binding, though CheckRelease below may
  // name it.
  if (!h.m_armed)
    h.m_release = Bind_Unset();
  else if (h.m_combo)
    TakeCandidates(h, scanned, count, now);
  else
  {
    h.m_captureTime = now;
    StoreSingle(h, fe, *pair, element, scanned[0]);
    return true;
  }
  CheckRelease(h, scanned, count, now);
  return true;
}

// Asks for one position after another and writes nothing to the table until the last is captured,
// so Escape part way discards the whole run.
bool BindsMenu_BindAllExecute(CZorvaneFrontEnd& fe, uint32_t, uint32_t pressed, uint64_t user)
{
  CZorvaneMenuBindsMenuHandler& h = HandlerOf(user);
  const SZorvanePluginRecord* input = BindsMenu_InputPlugin();
  if ((pressed & kUIInput_Escape) || input == nullptr)
  {
    FrontEnd_CloseDialog(fe);
    return true;
  }
  SInputBinding scanned[2];
  const uint32_t count = Scan(*input, scanned, 2);
  const int32_t element = ElementOfPosition(h, h.m_capturePosition);
  const double now = fe.m_uiClock.load();
  FollowPosition(h, element);
  if (count == 0)
  {
    if (Bind_IsSet(h.m_candidateBase))
    {
      // The sequence starts at position 0 with an empty list and adds one entry per position, so
      // the entry's index is its position. The assignment loop below depends on this.
      h.m_captured.push_back({h.m_candidateBase, h.m_candidateModifier});
      h.m_candidateBase = h.m_candidateModifier = Bind_Unset();
      // Where positions equal elements and the machine accepts them, position 19 still advances
      // and 20 is the last, which makes 21 captures.
      if (element < kBindAllElementLimit && IsPositionValid(h, h.m_capturePosition + 1))
        ++h.m_capturePosition;
      else
      {
        FrontEnd_CloseDialog(fe);
        const int32_t device = h.m_captureDevice;
        std::set<int32_t> changed;
        {
          std::lock_guard lock(Host_GetDeviceLock());
          for (size_t n = 0; n < h.m_captured.size(); ++n)
          {
            if (SEmuInputBinds* binds = h.InputOf(ElementOfPosition(h, int32_t(n))))
              Bind_AssignPairToInput(*binds, h.m_captured[n].base, h.m_captured[n].modifier);
          }
          // Conflicts are resolved once after all assignments; doing it after each one would
          // compare new bindings with old ones that are about to be replaced.
          Bind_ResolveConflicts(&changed, device);
          Bind_RebuildLookup(g_BindTables[size_t(device)]);
        }
        if (changed.empty())
        {
          Fmt_FormatW(h.m_message.data(), h.m_message.size(), u"%ls", Menu_Text(fe, u"STR_BINDALLGOOD"));
          ShowText(h, fe);
        }
        else
          ShowChanged(h, fe, changed);
        return true;
      }
    }
    // Also reached after moving to the next position, where all inputs are known to be up, so the
    // next press counts immediately.
    h.m_armed = true;
    h.m_release = Bind_Unset();
    return true;
  }
  if (!h.m_armed)
    h.m_release = Bind_Unset();
  else
    TakeCandidates(h, scanned, count, now);
  CheckRelease(h, scanned, count, now);
  return true;
}

void BindsMenu_ResetAllConfirmText(char16_t* out, CZorvaneFrontEnd& fe, uint64_t)
{
  Fmt_FormatW(out, kFrontEndTextUnits, u"%ls", Menu_Text(fe, u"STR_RESETALL_CONFIRM"));
}

// Returns false until the question is answered. Here the user value is the device number, not a
// handler address, and it is range-checked before the defaults are built.
bool BindsMenu_ResetAllConfirmExecute(CZorvaneFrontEnd& fe, uint32_t, uint32_t pressed, uint64_t user)
{
  bool accepted = false;
  if (!Menu_TakeAnswer(fe, pressed, accepted))
    return false;
  const SZorvanePluginRecord* input = BindsMenu_InputPlugin();
  const int32_t device = int32_t(user);
  if (accepted && input != nullptr && device >= 0 && device < kBindDeviceCount)
  {
    std::lock_guard lock(Host_GetDeviceLock());
    Bind_BuildDefaultBindings(input, device);
  }
  return true;
}
