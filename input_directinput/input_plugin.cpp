// The input plug-in's slots over one process-wide context. The host serialises every call under
// its device lock, so nothing here locks.
#include "input_directinput/input_plugin.h"

#include "input_directinput/input_binding.h"
#include "input_directinput/input_eval.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace
{
// Connects the host's function table to a single context that exists between a successful open and
// the close. Open builds the context, enumerates and centres the devices and loads the controller
// database; the other slots then check for a context and pass the work to the device, evaluation
// or binding functions. Without a context, slots that depend on one do nothing or return false or
// zero. The backend factory, the instance handle and the database live outside the context and
// carry over from one open to the next.
InputBackendFactory s_makeBackend = InputBackend_CreatePlatform;
ZorvInstanceHandle s_instance = nullptr;
std::unique_ptr<SInputContext> s_context;
SControllerDB s_db;
// Set by open and used by later name and standard binding queries, which have no such parameter of
// their own.
bool s_combinedTriggers = false;

// No exception may unwind into the host.
template<typename Fn, typename Result = decltype(std::declval<Fn>()())> Result Guard(Fn&& fn, Result failed = Result())
{
  try
  {
    return fn();
  }
  catch (...)
  {
    // For the bool slots the default is false, so the host sees an exception as an ordinary
    // failure.
    return failed;
  }
}

uint32_t Plugin_GetType()
{
  return kPluginTypeInput;
}
const char* Plugin_GetAuthor()
{
  return "Zorvane developers";
}
const char* Plugin_GetDescription()
{
  return "Stock DirectInput input component.";
}
void Plugin_SetWindow(ZorvWindowHandle, ZorvDrawSurfaceHandle, ZorvInstanceHandle instance)
{
  // Only stored here; a context copies it when it is opened, so the window must be set before the
  // open.
  s_instance = instance;
}

// Takes ownership, and null is allowed. The devices came from the backend, so they are unacquired
// and released before it goes.
void DestroyContext(std::unique_ptr<SInputContext> context)
{
  if (!context)
    return;
  Input_DropDevices(context->set);
  context->set.backend.reset();
}

// The new context is prepared beside the old one. The old one is then closed before the result is
// checked, so an open that finds no usable backend or fails to enumerate leaves the plug-in
// closed.
bool OpenContext(bool combinedTriggers, bool skipSettleRead)
{
  s_combinedTriggers = combinedTriggers;
  auto context = std::make_unique<SInputContext>();
  context->skipSettleRead = skipSettleRead;
  context->set.instance = s_instance;
  context->set.backend = s_makeBackend ? s_makeBackend() : nullptr;
  // A missing backend leaves the device list empty, so the centring below has nothing to do and
  // the check after it fails the open.
  if (context->set.backend)
    Input_FullRefresh(context->set);
  Input_CentreNewControllers(*context);
  DestroyContext(std::move(s_context));
  if (!context->set.backend || !context->set.ready)
  {
    DestroyContext(std::move(context));
    return false;
  }
  // A failed load does not fail the open: bindings then get text names instead of glyphs, and
  // there are no standard bindings. The context only borrows the static database.
  const bool loaded = ControllerDB_Load(s_db, Input_Host());
  context->db = loaded ? &s_db : nullptr;
  context->hasEntryParser = loaded;
  // A snapshot: refreshes update `hasKeyboard` but not this flag, so a keyboard that arrives later
  // does not change what InputPlugin_HasKeyboard reports.
  context->keyboardAtOpen = context->set.hasKeyboard;
  Input_LogDevices(context->set);
  s_context = std::move(context);
  return true;
}

bool InputPlugin_Open(bool combinedTriggers, bool skipSettleRead)
{
  return Guard([&] { return OpenContext(combinedTriggers, skipSettleRead); });
}

void InputPlugin_Close()
{
  if (s_context)
    s_context->keyboardAtOpen = false;
  DestroyContext(std::move(s_context));
}

void InputPlugin_RefreshDevices(bool full)
{
  if (!s_context)
    return;
  Guard(
      [&]
      {
        if (full)
          Input_FullRefresh(s_context->set);
        else
          Input_DeltaRefresh(s_context->set);
        // Records added by the refresh have no centres yet. This may sleep 16 ms for each such
        // controller unless the settle read is skipped.
        Input_CentreNewControllers(*s_context);
        Input_LogDevices(s_context->set);
        // Guard needs a result type it can construct by default, which void is not, so the lambda
        // returns a value that nobody uses.
        return true;
      });
}

// The values belong to the context, so they are lost when it is replaced and must be set again
// after each open; calls without a context have no effect.
void InputPlugin_SetAxisParams(float deadZone, float pressThreshold, float responseExponent)
{
  if (!s_context)
    return;
  const float dz = std::clamp(deadZone, 0.0f, 1.0f);
  s_context->deadZone = dz;
  // Stretches what lies beyond the dead zone back to full range: 0.25 gives 1 / 0.75, about 1.33.
  // A dead zone of 1 gives 0 instead of a division by zero.
  s_context->axisRescale = 1.0f - dz > 0.0f ? 1.0f / (1.0f - dz) : 0.0f;
  s_context->pressThreshold = pressThreshold;
  s_context->responseExponent = responseExponent;
}

// Counts keyboards as well as controllers, including records that a full refresh kept although
// they could not be acquired.
int32_t InputPlugin_GetDeviceCount()
{
  return s_context ? int32_t(s_context->set.devices.size()) : 0;
}

void InputPlugin_Poll()
{
  if (s_context)
    Guard([] { return Input_Poll(*s_context), true; });
}

bool InputPlugin_HasKeyboard()
{
  return s_context && s_context->keyboardAtOpen;
}

void InputPlugin_GetKeyboardState(uint8_t state[256])
{
  if (s_context && state)
    Input_GetKeyboardState(*s_context, state);
}

int32_t InputPlugin_GetControllerCount()
{
  return s_context ? int32_t(s_context->set.controllers.size()) : 0;
}

// Controller numbers index the controller list, which in turn gives the position in the device
// vector. Both can change at a refresh, while the instance GUID returned here still identifies the
// device.
bool InputPlugin_GetControllerId(SGuid* out, int32_t controller)
{
  if (!s_context || !out || controller < 0 || size_t(controller) >= s_context->set.controllers.size())
    return false;
  *out = s_context->set.devices[size_t(s_context->set.controllers[size_t(controller)])].instance;
  return true;
}

// Needs no open context, as the table is fixed; the same holds for
// InputPlugin_BindingFromVirtualKey.
int32_t InputPlugin_GetDefaultKey(int32_t index)
{
  return InputBinding_DefaultKey(index);
}

bool InputPlugin_GetStandardBinding(SInputBinding* out, uint32_t element, uint32_t controller)
{
  return s_context &&
         Guard([&] { return InputEval_Standard(*s_context, out, element, controller, s_combinedTriggers); });
}

bool InputPlugin_IsBindingActive(const SInputBinding* binding)
{
  return s_context && binding && InputEval_IsActive(*s_context, *binding);
}

bool InputPlugin_GetBindingAnalog(float* out, const SInputBinding* binding)
{
  return s_context && binding && InputEval_Analog(*s_context, out, *binding);
}

uint32_t InputPlugin_ScanActiveBindings(SInputBinding* out, uint32_t max, bool skipEscape)
{
  return s_context ? InputEval_Scan(*s_context, out, max, skipEscape) : 0;
}

bool InputPlugin_GetBindingName(char16_t out[4096], const SInputBinding* binding)
{
  return s_context && binding && Guard([&] { return InputEval_Name(*s_context, out, *binding, s_combinedTriggers); });
}

bool InputPlugin_BindingFromVirtualKey(SInputBinding* out, uint32_t virtualKey)
{
  return out && InputBinding_FromVirtualKey(*out, virtualKey);
}

bool InputPlugin_WantsDeviceNotifications()
{
  return true;
}

// Positions are limited to [-1, 1], but the threshold is stored as given. The first call makes the
// pointer active, and it stays so until the context is replaced.
void InputPlugin_SetPointer(uint32_t buttons, float x, float y, float threshold)
{
  if (!s_context)
    return;
  s_context->pointerThreshold = threshold;
  s_context->pointerButtons = buttons;
  s_context->pointerX = std::clamp(x, -1.0f, 1.0f);
  s_context->pointerY = std::clamp(y, -1.0f, 1.0f);
  s_context->pointerActive = true;
}

void InputPlugin_RequestRecentre()
{
  // Only leaves a request; the next poll carries it out after reading the devices.
  if (s_context)
    s_context->recentreRequested = true;
}

bool InputPlugin_GetControllerName(char16_t*, const SGuid*)
{
  return false;
}
} // namespace

// Null restores the platform backend. The factory is called only by an open, so an already open
// context keeps its backend.
void InputPlugin_SetBackendFactory(InputBackendFactory factory)
{
  s_makeBackend = factory ? factory : InputBackend_CreatePlatform;
}

// The plug-in keeps ownership. The pointer is null while closed and must not be kept across an
// open or close.
SInputContext* InputPlugin_GetContext()
{
  return s_context.get();
}

// The host pointer is kept, not the table behind it, so the table must outlive the plug-in's use
// of it. The record is cleared before the slots are set, which leaves every slot not assigned here
// null.
void InputPlugin_FillRecord(SZorvanePluginRecord* record, const SZorvaneHostApi* host)
{
  Input_SetHost(host);
  *record = {};
  record->Plugin_GetType = Plugin_GetType;
  record->Plugin_GetAuthor = Plugin_GetAuthor;
  record->Plugin_GetDescription = Plugin_GetDescription;
  record->Plugin_SetWindow = Plugin_SetWindow;
  record->InputPlugin_Open = InputPlugin_Open;
  record->InputPlugin_Close = InputPlugin_Close;
  record->InputPlugin_RefreshDevices = InputPlugin_RefreshDevices;
  record->InputPlugin_SetAxisParams = InputPlugin_SetAxisParams;
  record->InputPlugin_GetDeviceCount = InputPlugin_GetDeviceCount;
  record->InputPlugin_Poll = InputPlugin_Poll;
  record->InputPlugin_HasKeyboard = InputPlugin_HasKeyboard;
  record->InputPlugin_GetKeyboardState = InputPlugin_GetKeyboardState;
  record->InputPlugin_GetControllerCount = InputPlugin_GetControllerCount;
  record->InputPlugin_GetControllerId = InputPlugin_GetControllerId;
  record->InputPlugin_GetDefaultKey = InputPlugin_GetDefaultKey;
  record->InputPlugin_GetStandardBinding = InputPlugin_GetStandardBinding;
  record->InputPlugin_IsBindingActive = InputPlugin_IsBindingActive;
  record->InputPlugin_GetBindingAnalog = InputPlugin_GetBindingAnalog;
  record->InputPlugin_ScanActiveBindings = InputPlugin_ScanActiveBindings;
  record->InputPlugin_GetBindingName = InputPlugin_GetBindingName;
  record->InputPlugin_BindingFromVirtualKey = InputPlugin_BindingFromVirtualKey;
  record->InputPlugin_WantsDeviceNotifications = InputPlugin_WantsDeviceNotifications;
  record->InputPlugin_SetPointer = InputPlugin_SetPointer;
  record->InputPlugin_RequestRecentre = InputPlugin_RequestRecentre;
  record->InputPlugin_GetControllerName = InputPlugin_GetControllerName;
}
