// The capture extension's state, its table and the capture thread.
#include "capture_mmdev/mmdev_plugin.h"

#include "capture_mmdev/capture_ring.h"

#include "base/utf.h"
#include "platform/audio_capture.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Lists the sound server's sources and captures one of them for the host, with all functions
// sharing the single object behind State(). Api_Init must succeed before Api_StartCapture can open
// a source, size the ring and start the thread that copies packets into it; Api_ReadFrames then
// converts from that ring. Starts and initialisations are counted separately: the last stop ends
// the capture, and the last unload also drops the device list.
constexpr uint32_t kReadFrames = 480; // 10 ms at 48 kHz
constexpr size_t kMaxNameUnits = 2048;

// The capture thread touches only stream, stop and ring; the counts and device lists are plain
// members used by the calls from the host.
struct SMMDevState
{
  int64_t initCount = 0;
  const SZorvaneHostApi* host = nullptr;
  SMMDevApi api{};
  bool enumerated = false;
  // -1 means no successful listing, while 0 means a listing that found no devices.
  int32_t deviceCount = -1;
  int32_t defaultDevice = -1;
  std::vector<SPlatCaptureSource> sources;
  std::vector<std::u16string> names;
  int32_t captureRefs = 0;
  std::atomic<bool> loopback{false};
  SPlatCaptureStream* stream = nullptr;
  std::atomic<bool> capturing{false};
  SCaptureRing ring;
  std::thread thread;
  std::atomic<bool> stop{false};
};

SMMDevState& State()
{
  static SMMDevState s_state;
  return s_state;
}

void CaptureThread(SMMDevState& s)
{
  // Read without the lock: the format is set before this thread starts and changes only after it
  // has been joined.
  const uint32_t frameBytes = s.ring.format.FrameBytes();
  std::vector<uint8_t> packet(size_t(kReadFrames) * frameBytes);
  while (!s.stop.load())
  {
    // A failed read only skips this pass.
    if (!Plat_ReadCaptureStream(s.stream, packet.data(), packet.size()))
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
      continue;
    }
    // Locked only after the read has finished, so the host's reader never waits for the device.
    std::lock_guard lock(s.ring.lock);
    CaptureRing_Write(s.ring, packet.data(), kReadFrames, false);
  }
}

void StopCapture()
{
  SMMDevState& s = State();
  // The old count is tested: 2 becomes 1 and capture goes on, while 1 or less falls through to the
  // teardown.
  if (s.captureRefs-- >= 2)
    return;
  s.captureRefs = 0;
  s.loopback = false;
  s.capturing = false;
  // The order matters: the thread uses the stream until it has been joined, so closing comes after
  // that.
  s.stop = true;
  if (s.thread.joinable())
    s.thread.join();
  s.stop = false;
  Plat_CloseCaptureStream(s.stream);
  s.stream = nullptr;
  std::lock_guard lock(s.ring.lock);
  // An empty ring makes CaptureRing_ReadFrames return 0, even for a read that passed the capturing
  // check just before the stop.
  s.ring.bytes = {};
  s.ring.writePos = 0;
  s.ring.readPos = 0;
}

void ReleaseDevices()
{
  SMMDevState& s = State();
  if (s.stream || s.captureRefs > 0)
  {
    // Forces the count to 1 so that a single StopCapture tears down, however many starts are
    // outstanding.
    s.captureRefs = 1;
    StopCapture();
  }
  s.sources.clear();
  s.names.clear();
  s.enumerated = false;
  s.deviceCount = -1;
  s.defaultDevice = -1;
}

void LogDevice(int32_t index, const std::u16string& name)
{
  const SZorvaneHostApi* host = State().host;
  if (host && host->HostApi_LogPrintfW)
    host->HostApi_LogPrintfW(0, u"Audio capture device %i: %ls\n", index, name.c_str());
}

bool Api_Init(void*)
{
  SMMDevState& s = State();
  // A failed listing is remembered too: later calls return false without asking the server again
  // until ReleaseDevices clears the flag.
  if (s.enumerated)
    return s.deviceCount >= 0;
  ReleaseDevices();
  // Set after ReleaseDevices, which would otherwise clear it again.
  s.enumerated = true;
  std::string defaultName;
  if (!Plat_ListCaptureSources(&s.sources, &defaultName))
  {
    s.sources.clear();
    return false;
  }
  s.deviceCount = int32_t(s.sources.size());
  for (int32_t i = 0; i < s.deviceCount; ++i)
  {
    const SPlatCaptureSource& source = s.sources[size_t(i)];
    std::u16string name = Utf_ToUtf16(source.description + " (" + source.name + ")");
    if (name.size() > kMaxNameUnits)
      name.resize(kMaxNameUnits);
    if (source.name == defaultName)
      s.defaultDevice = i;
    LogDevice(i, name);
    s.names.push_back(std::move(name));
  }
  // Falls back to the first source when none carries the server's default name.
  if (s.defaultDevice < 0 && s.deviceCount > 0)
    s.defaultDevice = 0;
  return true;
}

int32_t Api_GetDeviceCount()
{
  return State().deviceCount;
}

// A negative index means the default device. The text belongs to the state's name list, so the
// pointer is good only until ReleaseDevices clears that list.
const char16_t* Api_GetDeviceName(int32_t index)
{
  SMMDevState& s = State();
  if (index < 0)
    index = s.defaultDevice;
  return index >= 0 && index < int32_t(s.names.size()) ? s.names[size_t(index)].c_str() : u"<invalid index>";
}

int32_t Api_GetDefaultDevice()
{
  return State().defaultDevice;
}

bool OpenCapture(int32_t index)
{
  SMMDevState& s = State();
  if (s.stream || s.deviceCount < 0)
    return false;
  // An index outside the list selects the default device, so with three devices index 7 does not
  // fail; the second check fails only when there is no default.
  if (index < 0 || index >= s.deviceCount)
    index = s.defaultDevice;
  if (index < 0 || index >= s.deviceCount)
    return false;
  const SPlatCaptureSource& source = s.sources[size_t(index)];
  SPlatCaptureFormat format; // float samples first; the stream falls back to 16-bit
  s.stream = Plat_OpenCaptureStream(source.name.c_str(), &format);
  if (!s.stream)
    return false;
  const bool isFloat = format.sample == EPlatCaptureSample::Float32;
  // Failing here leaves the stream open; Api_StartCapture closes it through StopCapture.
  if (!CaptureRing_Reset(s.ring, {isFloat, isFloat ? 32u : 16u, format.channels, format.rate}))
    return false;
  s.loopback = source.monitor;
  s.capturing = true;
  // Must be false before the thread starts, or its loop would end at once.
  s.stop = false;
  s.thread = std::thread(CaptureThread, std::ref(s));
  return true;
}

bool Api_StartCapture(int32_t index)
{
  SMMDevState& s = State();
  // Only the first start opens a device. Later ones just add to the count and ignore their index,
  // even if it names another device.
  if (s.captureRefs++ > 0)
    return true;
  if (OpenCapture(index))
    return true;
  // The count is 1 here, so this runs the full teardown and leaves it at 0 for the next attempt.
  StopCapture();
  return false;
}

void Api_StopCapture()
{
  if (State().captureRefs > 0)
    StopCapture();
}

bool Api_IsLoopback()
{
  return State().loopback.load();
}

int32_t Api_GetSampleRate()
{
  SMMDevState& s = State();
  // The ring keeps its last format after a stop, so the flag decides whether a rate is reported.
  return s.capturing.load() ? int32_t(s.ring.format.sampleRate) : 0;
}

int32_t Api_ReadFrames(int16_t* out, int32_t count, int32_t outFrames, bool lowLatency)
{
  SMMDevState& s = State();
  return s.capturing.load() ? CaptureRing_ReadFrames(s.ring, out, count, outFrames, lowLatency) : 0;
}

uint32_t Plugin_GetType()
{
  return kPluginTypeExtension;
}

const char* Plugin_GetAuthor()
{
  return "Zorvane";
}

const char* Plugin_GetDescription()
{
  return "MM device extension component.";
}

void Plugin_SetWindow(ZorvWindowHandle, ZorvDrawSurfaceHandle, ZorvInstanceHandle) {}

const void* Plugin_GetExtensionAPI(const char* name, void*)
{
  // The null test comes first because strcmp needs a valid string.
  return name && std::strcmp(name, kMMDevApiName) == 0 ? &State().api : nullptr;
}

void Plugin_OnUnload()
{
  SMMDevState& s = State();
  // Each MMDevPlugin_FillRecord needs its own unload; only the last one releases the capture and
  // the devices.
  if (s.initCount-- > 1)
    return;
  s.initCount = 0;
  ReleaseDevices();
}
} // namespace

void MMDevPlugin_FillRecord(SZorvanePluginRecord* record, const SZorvaneHostApi* host)
{
  SMMDevState& s = State();
  // The table is filled on the first initialisation only, whereas the host pointer below is
  // replaced on each call.
  if (s.initCount++ == 0)
    s.api = {Api_Init,         Api_GetDeviceCount, Api_GetDeviceName, Api_GetDefaultDevice, Api_StartCapture,
             Api_StopCapture,  Api_IsLoopback,     Api_GetSampleRate, Api_ReadFrames};
  s.host = host;
  *record = SZorvanePluginRecord{};
  record->Plugin_GetType = Plugin_GetType;
  record->Plugin_GetAuthor = Plugin_GetAuthor;
  record->Plugin_GetDescription = Plugin_GetDescription;
  record->Plugin_SetWindow = Plugin_SetWindow;
  record->Plugin_GetExtensionAPI = Plugin_GetExtensionAPI;
  record->Plugin_OnUnload = Plugin_OnUnload;
}

const SMMDevApi* MMDevPlugin_GetApi()
{
  return &State().api;
}
