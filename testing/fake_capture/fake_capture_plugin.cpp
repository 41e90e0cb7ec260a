// The fake capture plug-in: a capture table whose Init can refuse (see fake_capture.h).
#include "testing/fake_capture/fake_capture.h"
#include "testing/fake_plugin_common.h"

#include "plugin_api/extension_api.h"

namespace
{
// Called only on the main thread.
struct SFakeCaptureState
{
  // Handed to FakePlugin_AnswerExtension on each extension query, so a change applies from the
  // next query on; a table pointer the host already holds stays valid.
  bool offerTable = true;
  bool initResult = true;
  uint32_t initCalls = 0;
};
SFakeCaptureState s_state;

const SMMDevApi kTable = {
    .MMDevApi_Init =
        [](void*) {
          // Counted before the answer is given, so a refused Init shows in GetInitCalls too.
          ++s_state.initCalls;
          return s_state.initResult;
        },
    .MMDevApi_GetDeviceCount = [] { return int32_t(1); },
    .MMDevApi_GetDeviceName = [](int32_t index) { return index <= 0 ? u"Fake capture" : u"<invalid index>"; },
    .MMDevApi_GetDefaultDevice = [] { return int32_t(0); },
    .MMDevApi_StartCapture = [](int32_t) { return true; },
    .MMDevApi_StopCapture = [] {},
    .MMDevApi_IsLoopback = [] { return false; },
    .MMDevApi_GetSampleRate = [] { return int32_t(48000); },
    .MMDevApi_ReadFrames = [](int16_t*, int32_t, int32_t, bool) { return int32_t(0); },
};

const SFakeCaptureControl kControl = {
    .SetOfferTable = [](bool offer) { s_state.offerTable = offer; },
    .SetInitResult = [](bool ok) { s_state.initResult = ok; },
    .GetInitCalls = [] { return s_state.initCalls; },
};

// A named array with static storage, because it is passed as a template argument and a string
// literal cannot be one.
constexpr char kDescription[] = "Fake capture";
} // namespace

ZORV_FAKE_PLUGIN_VERSION_ENTRY()

ZORV_PLUGIN_EXPORT bool ZorvanePlugin_Init(SZorvanePluginRecord* record, const SZorvaneHostApi*)
{
  FakePlugin_InitCommon<ZORV_FAKE_CAPTURE_TYPE, kDescription>(record);
  // The lambda captures nothing, which lets it convert to a plain function pointer; it reaches the
  // switches through s_state. It is assigned after the common setup, so this assignment has the
  // last word.
  record->Plugin_GetExtensionAPI = [](const char* name, void*) {
    return FakePlugin_AnswerExtension(name, kFakeCaptureControlName, &kControl, kMMDevApiName, &kTable,
                                      s_state.offerTable);
  };
  record->Plugin_OnUnload = [] {};
  return true;
}
