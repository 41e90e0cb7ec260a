// The fake VR plug-in: records what the host asks of a headset.
#include "testing/fake_vr/fake_vr.h"
#include "testing/fake_plugin_common.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace
{

// Poses as a headset plug-in and writes down what the host asks of it. Plug-in initialisation
// gives the host a lookup function, which serves the VR table to the host and the control table to
// the test. Both tables work on one global state, so an answer set through the control table shows
// in the host's next call. The state's mutex is not recursive, so no function may call Record
// while holding it.
struct SFakeVRState
{
  std::mutex mutex; // eye images come from the frame's thread
  bool offerTable = true;
  bool initResult = true;
  float angles[2] = {};
  std::vector<std::string> calls;
};
SFakeVRState s_state;

using Lock = std::lock_guard<std::mutex>;

// The format attribute sits on a separate declaration because GCC rejects it after the declarator
// of a definition.
void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...)
{
  // vsnprintf cuts a longer line at 159 characters and still terminates it.
  char line[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  Lock lock(s_state.mutex);
  s_state.calls.emplace_back(line);
}

bool Init(const SZorvanePluginRecord* video)
{
  // A record whose slot 0 is empty is logged just like a missing record.
  if (video == nullptr || video->Plugin_GetType == nullptr)
    Record("init null");
  else
    Record("init %u", video->Plugin_GetType());
  Lock lock(s_state.mutex);
  return s_state.initResult;
}

void SetLens(const void* data, uint32_t size)
{
  if (data == nullptr)
    Record("lens none");
  else
    Record("lens %u", size);
}

SVRFloat4 SetEyeImage(const void* image, uint32_t width, uint32_t height, bool eye, bool linear, SVRFloat4 carried)
{
  // -1 marks a missing image, so it reads "px-1" and differs from an image that starts with byte
  // 0.
  const int first = image != nullptr ? *static_cast<const uint8_t*>(image) : -1;
  Record("eye %d %ux%u %d %g px%d", eye ? 1 : 0, width, height, linear ? 1 : 0, double(carried.v[0]), first);
  return {{7.0f, 8.0f, 9.0f, 10.0f}};
}

VRFrameValue BeginFrame(int32_t width, int32_t height, uint32_t mode, float a, float b, float c)
{
  Record("frame %dx%d %u %.1f %.1f %.1f", width, height, mode, double(a), double(b), double(c));
  // A fixed start value makes the chain traceable: 100 passed to BeginSubFrame gives 101, and that
  // passed to EndSubFrame gives 102.
  return 100;
}

void GetHeadAngles(float out[2])
{
  // One lock covers both reads, so the pair never mixes two SetHeadAngles calls.
  Lock lock(s_state.mutex);
  out[0] = s_state.angles[0];
  out[1] = s_state.angles[1];
}

VRFrameValue BeginSubFrame(VRFrameValue value)
{
  Record("begin-sub %llu", static_cast<unsigned long long>(value));
  return value + 1;
}

VRFrameValue EndSubFrame(VRFrameValue value)
{
  Record("end-sub %llu", static_cast<unsigned long long>(value));
  return value + 1;
}

const SVRApi kTable = {
    .VRApi_Init = Init,
    .VRApi_Shutdown = [] { Record("shutdown"); },
    .VRApi_Reserved2 = nullptr,
    .VRApi_SetLens = SetLens,
    .VRApi_SetEyeImage = SetEyeImage,
    .VRApi_BeginFrame = BeginFrame,
    .VRApi_GetHeadAngles = GetHeadAngles,
    .VRApi_EndSubFrame = EndSubFrame,
    .VRApi_BeginSubFrame = BeginSubFrame,
};

const SFakeVRControl kControl = {
    .SetOfferTable = [](bool offer) { Lock lock(s_state.mutex); s_state.offerTable = offer; },
    .SetInitResult = [](bool ok) { Lock lock(s_state.mutex); s_state.initResult = ok; },
    .SetHeadAngles =
        [](float pitch, float yaw) {
          Lock lock(s_state.mutex);
          s_state.angles[0] = pitch;
          s_state.angles[1] = yaw;
        },
    .TakeCalls =
        [] {
          Lock lock(s_state.mutex);
          // Taking and emptying the list under one lock means a call recorded meanwhile is neither
          // lost nor returned twice.
          return std::exchange(s_state.calls, {});
        },
};

const void* GetExtensionAPI(const char* name, void*)
{
  if (name == nullptr)
    return nullptr;
  // Answered before offerTable is looked at, so a test can still reach the controls while the VR
  // table is withheld.
  if (std::strcmp(name, kFakeVRControlName) == 0)
    return &kControl;
  Lock lock(s_state.mutex);
  return (s_state.offerTable && std::strcmp(name, kVRApiName) == 0) ? &kTable : nullptr;
}

constexpr char kDescription[] = "Fake VR";

} // namespace

ZORV_FAKE_PLUGIN_VERSION_ENTRY()

ZORV_PLUGIN_EXPORT bool ZorvanePlugin_Init(SZorvanePluginRecord* record, const SZorvaneHostApi*)
{
  FakePlugin_InitCommon<kPluginTypeVR, kDescription>(record);
  record->Plugin_SetWindow = [](ZorvWindowHandle, ZorvDrawSurfaceHandle, ZorvInstanceHandle) { Record("window"); };
  record->Plugin_GetExtensionAPI = GetExtensionAPI;
  record->Plugin_OnUnload = [] {};
  return true;
}
