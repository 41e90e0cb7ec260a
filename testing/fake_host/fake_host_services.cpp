// The fake host's entries 35-73 (display, input, audio, netplay, scripts) and the table itself.
#include "testing/fake_host/fake_host_private.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{

// --- 35-45: display, window, pointer, effects, resampling ----------------------------------------

// A 960 x 720 window the host places where it likes.
void GetDisplayModeInfo(SDisplayModeInfo* out)
{
  FakeHost_Count(35);
  *out = {};
  // Set after the whole record is cleared, so fields not named here read as zero.
  out->x = kDisplayPositionAny;
  out->y = kDisplayPositionAny;
  out->width = 960;
  out->height = 720;
  out->bitsPerPixel = 32;
  out->frequency = 60;
}

void DrawUIBackdrop()
{
  FakeHost_Count(36);
}

void* GetFrameBuffer(uint32_t index, uint32_t width, uint32_t height, uint32_t bytesPerPixel, bool many)
{
  FakeHost_Count(37);
  // Widening the first factor makes the whole product use size_t. In 32 bits, 65536 x 16384 x 4
  // would wrap to 0 and give an empty buffer.
  return FakeHost_FrameBuffer(index, static_cast<size_t>(width) * height * bytesPerPixel);
}

void SyncPluginWindow()
{
  FakeHost_Count(38);
}
void ReleaseHostWindow()
{
  FakeHost_Count(39);
}
bool IsPointerInputEnabled()
{
  return FakeHost_Count(40), false;
}

void GetMouseParams(float* sensitivity, float* threshold)
{
  FakeHost_Count(41);
  *sensitivity = 1.0f;
  *threshold = 0.5f;
}

void AddPointerMotion(int32_t, int32_t, int32_t)
{
  FakeHost_Count(42);
}

// Bytes of each screen-effect data type (uint32, int32, bool, float, float2, float3, float4,
// float4x3, float4x4); no script sets values here, so the answer is zero of that size.
void GetEffectValue(void* out, const std::string&, uint32_t dataType)
{
  // Indexed by dataType, so the order of the sizes must follow the order of the types listed
  // above.
  static constexpr uint32_t kSizes[] = {4, 4, 1, 4, 8, 12, 16, 48, 64};
  FakeHost_Count(43);
  // An unknown type leaves out untouched, because its size is not known here.
  if (dataType < std::size(kSizes))
    std::memset(out, 0, kSizes[dataType]);
}

// Nearest-frame stereo resampling; writes exactly outCount values.
void ResampleAudio(int16_t* out, uint32_t outCount, const int16_t* in, uint32_t inCount)
{
  FakeHost_Count(44);
  // Both counts are in 16-bit values, not frames, so each is halved for left and right. An odd
  // last input value is ignored.
  const uint32_t outFrames = outCount / 2;
  const uint32_t inFrames = inCount / 2;
  for (uint32_t i = 0; i < outFrames; i++)
  {
    // Scales the output frame to an input frame: four output frames from two input frames read 0,
    // 0, 1, 1. The product is 64-bit so long blocks do not wrap, and as i is below outFrames the
    // result stays below inFrames. Without input the output is silence.
    const uint32_t src = inFrames ? static_cast<uint32_t>(uint64_t{i} * inFrames / outFrames) : 0;
    out[2 * i] = inFrames ? in[2 * src] : 0;
    out[2 * i + 1] = inFrames ? in[2 * src + 1] : 0;
  }
  // An odd count leaves one value after the last full frame; it is zeroed so no old data remains
  // in the block.
  if (outCount & 1)
    out[outCount - 1] = 0;
}

void PushTextInput(const char*, uint32_t)
{
  FakeHost_Count(45);
}

// --- 46-52: netplay ------------------------------------------------------------------------------

void SendNetMessage(ZorvSocketHandle, const void*, uint32_t)
{
  FakeHost_Count(46);
}

bool IsIPv4Address(const char* text)
{
  FakeHost_Count(47);
  int parts = 0;
  const char* c = text;
  while (parts < 4)
  {
    int digits = 0;
    int value = 0;
    // Up to four digits are read although three is the limit: the fourth is what lets the next
    // test reject "1234". The cap also keeps value small however long the digit run is.
    while (*c >= '0' && *c <= '9' && digits < 4)
      value = value * 10 + (*c++ - '0'), digits++;
    if (digits == 0 || digits > 3 || value > 255)
      return false;
    parts++;
    // A dot is required after the first three groups. After the fourth the pointer stays put, so
    // the final test can demand the end of the text.
    if (parts < 4 && *c++ != '.')
      return false;
  }
  return *c == '\0';
}

bool IsNetplayActive()
{
  return FakeHost_Count(48), FakeHost_NetplayActive();
}
bool IsNetplayHost()
{
  return FakeHost_Count(49), false;
}
void JoinNetSession(const void*)
{
  FakeHost_Count(50);
}
void OnNetDisconnected()
{
  FakeHost_Count(51);
}
void OnNetReconnected()
{
  FakeHost_Count(52);
}

// --- 53-63: host mix and spatial audio -----------------------------------------------------------

bool HasHostAudio()
{
  return FakeHost_Count(53), false;
}

void RenderHostAudio(int16_t* out, uint32_t frames, uint32_t)
{
  FakeHost_Count(54);
  // The call is counted even without a buffer. Frames are stereo, hence two values each.
  if (out != nullptr)
    std::fill_n(out, static_cast<size_t>(frames) * 2, int16_t{0});
}

void MixSaturate16(int16_t* dst, const int16_t* src, uint32_t count)
{
  FakeHost_Count(55);
  // The operands are promoted to int, so the sum cannot wrap before it is clamped: 30000 + 10000 =
  // 40000 becomes 32767.
  for (uint32_t i = 0; i < count; i++)
    dst[i] = static_cast<int16_t>(std::clamp(dst[i] + src[i], -32768, 32767));
}

int32_t RegisterHRIR(const void*, uint32_t, uint32_t)
{
  return FakeHost_Count(56), -1;
}
uint32_t GetSpatialTailLength()
{
  return FakeHost_Count(57), 0x4000;
}
bool IsSpatialAudioEnabled()
{
  return FakeHost_Count(58), false;
}
void SetListener(const float*, const float*, const float*, const float*)
{
  FakeHost_Count(59);
}

// The record's layout is the host's; plug-ins only pass the pointer back, so a zeroed block of
// bytes stands in for it.
constexpr size_t kSpatialParamBytes = 128;

SAudioSpatialParam* CreateSpatialParam()
{
  FakeHost_Count(60);
  // The caller owns the block and gives it back through DestroySpatialParam, whose free matches
  // this calloc.
  return static_cast<SAudioSpatialParam*>(std::calloc(1, kSpatialParamBytes));
}

void DestroySpatialParam(SAudioSpatialParam* p)
{
  FakeHost_Count(61);
  std::free(p);
}

void SetSpatialParam(SAudioSpatialParam*, const float*, int32_t, float, float)
{
  FakeHost_Count(62);
}

// Without impulse responses the mono block is copied to both channels and no tail is produced.
void SpatializeMono(int16_t* stereoOut, int32_t* tailOut, SAudioSpatialParam*, const int16_t* mono, uint32_t count)
{
  FakeHost_Count(63);
  // stereoOut needs room for twice count values and must not overlap mono, because writing frame i
  // at 2i and 2i + 1 would overwrite input not yet read.
  for (uint32_t i = 0; i < count; i++)
    stereoOut[2 * i] = stereoOut[2 * i + 1] = mono[i];
  // The tail length is optional; a caller that does not want it passes null.
  if (tailOut != nullptr)
    *tailOut = 0;
}

// --- 64-73: miscellaneous ------------------------------------------------------------------------

uint32_t GetFixed64()
{
  return FakeHost_Count(64), 64;
}
uint32_t GetDiscImageExtCount()
{
  return FakeHost_Count(65), 0;
}
const char16_t* GetDiscImageExt(uint32_t)
{
  // Any index gets an empty string instead of null, in line with the extension count of 0.
  return FakeHost_Count(66), u"";
}
uint32_t CallScript1(void*, bool, uint32_t, int32_t)
{
  return FakeHost_Count(67), 0;
}
uint32_t CallScript2(void*, bool, uint32_t, int32_t, int32_t)
{
  return FakeHost_Count(68), 0;
}

// Hexadecimal after "0x" or "$" (at most 8 digits), else unsigned decimal; 0 without a number.
template<typename Char> uint32_t ParseNumberText(const Char* text)
{
  if (text == nullptr)
    return 0;
  uint32_t value = 0;
  // The second character is read only when the first is '0', so an empty string is not read past
  // its terminator.
  if (text[0] == '$' || (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')))
  {
    const Char* c = text + (text[0] == '$' ? 1 : 2);
    // Eight hexadecimal digits fill 32 bits exactly, and later ones are ignored: "0x123456789"
    // gives 0x12345678.
    for (int digits = 0; digits < 8; digits++, c++)
    {
      const int d = (*c >= '0' && *c <= '9')   ? *c - '0'
                    : (*c >= 'a' && *c <= 'f') ? *c - 'a' + 10
                    : (*c >= 'A' && *c <= 'F') ? *c - 'A' + 10
                                               : -1;
      // The first character that is not a digit ends the number, and what was read so far is kept:
      // "0x1G" gives 1, and "0x" alone gives 0.
      if (d < 0)
        break;
      value = value * 16 + static_cast<uint32_t>(d);
    }
    return value;
  }
  // Spaces and signs are not skipped, so " 5" gives 0. Large values wrap modulo 2^32: "4294967297"
  // gives 1.
  for (const Char* c = text; *c >= '0' && *c <= '9'; c++)
    value = value * 10 + static_cast<uint32_t>(*c - '0');
  return value;
}

uint32_t ParseNumber(const char* text)
{
  return FakeHost_Count(69), ParseNumberText(text);
}
uint32_t ParseNumberW(const char16_t* text)
{
  return FakeHost_Count(70), ParseNumberText(text);
}
const char* GetEditionName()
{
  return FakeHost_Count(71), "Zorvane Test";
}
const char16_t* GetEditionNameW()
{
  return FakeHost_Count(72), u"Zorvane Test";
}
ZorvThreadHandle GetEmuThread()
{
  return FakeHost_Count(73), nullptr;
}

SZorvaneHostApi MakeTable()
{
  // Value initialisation makes each entry null before filling starts, so an entry without an
  // assignment below stays null.
  SZorvaneHostApi api{};
  FakeHost_FillFileEntries(&api);
  // Each assignment is type-checked against the table's function pointer, so a signature that
  // drifts from the plug-in interface stops the build.
  api.HostApi_GetDisplayModeInfo = GetDisplayModeInfo;
  api.HostApi_DrawUIBackdrop = DrawUIBackdrop;
  api.HostApi_GetFrameBuffer = GetFrameBuffer;
  api.HostApi_SyncPluginWindow = SyncPluginWindow;
  api.HostApi_ReleaseHostWindow = ReleaseHostWindow;
  api.HostApi_IsPointerInputEnabled = IsPointerInputEnabled;
  api.HostApi_GetMouseParams = GetMouseParams;
  api.HostApi_AddPointerMotion = AddPointerMotion;
  api.HostApi_GetEffectValue = GetEffectValue;
  api.HostApi_ResampleAudio = ResampleAudio;
  api.HostApi_PushTextInput = PushTextInput;
  api.HostApi_SendNetMessage = SendNetMessage;
  api.HostApi_IsIPv4Address = IsIPv4Address;
  api.HostApi_IsNetplayActive = IsNetplayActive;
  api.HostApi_IsNetplayHost = IsNetplayHost;
  api.HostApi_JoinNetSession = JoinNetSession;
  api.HostApi_OnNetDisconnected = OnNetDisconnected;
  api.HostApi_OnNetReconnected = OnNetReconnected;
  api.HostApi_HasHostAudio = HasHostAudio;
  api.HostApi_RenderHostAudio = RenderHostAudio;
  api.HostApi_MixSaturate16 = MixSaturate16;
  api.HostApi_RegisterHRIR = RegisterHRIR;
  api.HostApi_GetSpatialTailLength = GetSpatialTailLength;
  api.HostApi_IsSpatialAudioEnabled = IsSpatialAudioEnabled;
  api.HostApi_SetListener = SetListener;
  api.HostApi_CreateSpatialParam = CreateSpatialParam;
  api.HostApi_DestroySpatialParam = DestroySpatialParam;
  api.HostApi_SetSpatialParam = SetSpatialParam;
  api.HostApi_SpatializeMono = SpatializeMono;
  api.HostApi_GetFixed64 = GetFixed64;
  api.HostApi_GetDiscImageExtCount = GetDiscImageExtCount;
  api.HostApi_GetDiscImageExt = GetDiscImageExt;
  api.HostApi_CallScript1 = CallScript1;
  api.HostApi_CallScript2 = CallScript2;
  api.HostApi_ParseNumber = ParseNumber;
  api.HostApi_ParseNumberW = ParseNumberW;
  api.HostApi_GetEditionName = GetEditionName;
  api.HostApi_GetEditionNameW = GetEditionNameW;
  api.HostApi_GetEmuThread = GetEmuThread;
  return api;
}

} // namespace

const SZorvaneHostApi* FakeHost_GetApi()
{
  // Built on the first call; the language guarantees that this happens once even when several
  // threads arrive together. FakeHost_Reset leaves the table alone, so plug-ins may keep the
  // pointer across resets.
  static const SZorvaneHostApi s_api = MakeTable();
  return &s_api;
}
