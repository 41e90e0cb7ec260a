// Sound playback, 186 and 269-278: scripts play their sound resources through the host mixer,
// place and fade them, seek, query and stop them, load impulse-response sets and place the
// listener. Playing-sound handles are the mixer's own; one it does not know is ignored. Ramps and
// seeks go through the mixer's command queue and never wait for the mixer.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_sound.h"
#include "host/script_host/vm_view.h"

#include "base/log.h"
#include "host/audio/music/music_sources.h"
#include "host/audio/spatial.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace
{

// Turns script requests into calls on the function table that VMSound_Api returns for the VM.
// Arguments come in as VM addresses, and the services read the words, cells and records behind
// them through VMView before they call that table. PlaySound and PlaySoundOnce meet in Start,
// which picks the player by resource kind and has NoteStarted add the handle to vm->soundsStarted;
// VMHost_StopScriptSounds later walks that list. Handles and resource numbers are 64-bit with 0
// for none, and times are milliseconds on the script side and a thousand times that on the mixer
// side.
constexpr uint32_t kParamsSize = 48;
// The list size that triggers a prune, not a cap: if none of the 256 has finished, the list still
// grows, and each later start prunes again.
constexpr size_t kPruneAt = 256;

// The 48-byte script parameter record at `at` over the mixer's defaults.
std::optional<SAudioSpatialParam> ParamsAt(const SVMCpuState* s, uint32_t at)
{
  uint8_t r[kParamsSize];
  // Nothing is decoded unless the whole record can be read, so callers get a full set of
  // parameters or none.
  if (!VMView_Read(s, at, r, sizeof(r)))
    return std::nullopt;
  SAudioSpatialParam p;
  uint32_t flags;
  double startMs;
  std::memcpy(p.position, r, 12);
  std::memcpy(&p.radius, r + 12, 4);
  std::memcpy(&p.gain, r + 16, 4);
  // These flags sit inside the record and are separate from the play flags given to Start: 4 makes
  // the volume count and 8 the start position.
  std::memcpy(&flags, r + 20, 4);
  std::memcpy(&p.setIndex, r + 24, 4);
  std::memcpy(&p.secondSetIndex, r + 28, 4);
  std::memcpy(&p.blend, r + 32, 4);
  std::memcpy(&p.volume, r + 36, 4);
  std::memcpy(&startMs, r + 40, 8);
  p.applyVolume = (flags & 4) != 0;
  p.applyStart = (flags & 8) != 0;
  // Milliseconds to microseconds: 250 ms becomes 250000.
  p.startPosition = startMs * 1000.0;
  return p;
}

// Keeps the list of started sounds short: finished ones leave it once it grows.
void NoteStarted(CZorvaneVM* vm, uint64_t handle)
{
  // A start that failed has nothing to stop later.
  if (handle == 0)
    return;
  auto& started = vm->soundsStarted;
  if (started.size() >= kPruneAt)
  {
    const SVMSoundApi& api = VMSound_Api(vm);
    started.erase(std::remove_if(started.begin(), started.end(), [&](uint64_t h) { return api.isFinished(h); }),
                  started.end());
  }
  started.push_back(handle);
}

// Starts a resource; the new sound's handle, or 0 (with the messages for a sequence without an
// inner resource and for a kind that does not play).
uint64_t Start(CZorvaneVM* vm, const SVMSoundResource& r, uint32_t flags, const SAudioSpatialParam* params)
{
  const SVMSoundApi& api = VMSound_Api(vm);
  const bool loop = (flags & 1) != 0;
  uint64_t handle = 0;
  switch (r.kind)
  {
  case kVMSound_Wave: handle = api.playWave(r.bytes, r.size, loop, params, flags); break;
  case kVMSound_MOD:
    handle = api.playMOD(r.bytes, r.size, loop, params, flags);
    // The option needs the handle of a playing sound, so it can only be set after the start has
    // succeeded.
    if (handle != 0 && (flags & 2) != 0)
      api.setOption(handle, 2, 1);
    break;
  case kVMSound_MP3: handle = api.playMP3(r.bytes, r.size, loop, params, flags); break;
  case kVMSound_AudSeq:
  {
    const SVMSoundResource* inner = VMSound_Resource(vm, r.inner);
    // The inner resource must be one that plays by itself; a sequence inside a sequence is refused
    // like a missing one.
    if (inner == nullptr || inner->kind == kVMSound_AudSeq)
    {
      Log_Printf(1, "AudSeq with no external resource.\n");
      return 0;
    }
    const SAudSeqInner played{inner->kind, inner->bytes, inner->size};
    handle = api.playSequence(r.sequence, r.sequenceSize, played, loop, params, flags);
    break;
  }
  default: Log_Printf(1, "Sound played on invalid resource type: %i\n", int(r.kind)); return 0;
  }
  // Both play services pass here, so sounds whose handle the script never receives can still be
  // stopped with the VM.
  NoteStarted(vm, handle);
  return handle;
}

// 271: {out cell, resource cell, flags, parameter record or 0}.
int32_t PlaySound(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  uint32_t w[4];
  if (p == nullptr || !VMView_Read(s, VMView_AddressOf(s, p), w, sizeof(w)))
    return 0;
  // The word holds the address of a cell, and the cell holds the resource number. With an
  // unreadable cell or number 0 the out cell keeps its old value.
  const uint64_t resource = VMView_GetU64(s, w[1]).value_or(0);
  if (resource == 0)
    return 0;
  CZorvaneVM* vm = VMHost_Vm(s);
  const SVMSoundResource* r = VMSound_Resource(vm, resource);
  // Stays empty when the record address is 0 or unreadable; the sound then starts without
  // parameters instead of being refused.
  std::optional<SAudioSpatialParam> params;
  if (w[3] != 0)
    params = ParamsAt(s, w[3]);
  const uint64_t handle = r != nullptr ? Start(vm, *r, w[2], params ? &*params : nullptr) : 0;
  // A resource that is unknown or fails to start stores 0, so the script does not keep an older
  // handle.
  VMView_PutU64(s, w[0], handle);
  return 0;
}

// P points at the cell with the resource number. The sound starts with no flags and no parameters,
// and its handle is not given back.
int32_t PlaySoundOnce(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  const uint64_t resource = p != nullptr ? VMView_GetU64(s, VMView_AddressOf(s, p)).value_or(0) : 0;
  if (const SVMSoundResource* r = VMSound_Resource(vm, resource))
    Start(vm, *r, 0, nullptr);
  return 0;
}

// Reads the handle cell at P. A null P and an unreadable cell both become 0, which the callers
// treat as no sound.
uint64_t HandleAtP(const SVMCpuState* s, const uint8_t* p)
{
  return p != nullptr ? VMView_GetU64(s, VMView_AddressOf(s, p)).value_or(0) : 0;
}

// P holds the handle and a is the address of a parameter record. Both must be readable, or the
// sound keeps its settings.
int32_t SetSoundParams(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const uint64_t handle = HandleAtP(s, p);
  const auto params = ParamsAt(s, static_cast<uint32_t>(a));
  if (handle != 0 && params)
    VMSound_Api(VMHost_Vm(s)).setParams(handle, &*params);
  return 0;
}

// The handle is not taken out of soundsStarted here, so VMHost_StopScriptSounds may stop it a
// second time.
int32_t StopSound(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  if (const uint64_t handle = HandleAtP(s, p))
    VMSound_Api(VMHost_Vm(s)).stop(handle);
  return 0;
}

// Handle 0 counts as finished, so a script that waits for the end of a sound that never started
// does not wait forever.
int32_t IsSoundFinished(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const uint64_t handle = HandleAtP(s, p);
  return handle == 0 || VMSound_Api(VMHost_Vm(s)).isFinished(handle) ? 1 : 0;
}

// 275 {handle, &target, &rate} and 276 {handle, &start, &target, &rate}.
template<bool kFrom> int32_t RampSoundVolume(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  uint32_t w[4];
  // Target and rate are the last two words in both forms: words 1 and 2 of three, or words 2 and 3
  // of four.
  const uint32_t words = kFrom ? 4 : 3;
  if (p == nullptr || !VMView_Read(s, VMView_AddressOf(s, p), w, words * 4))
    return 0;
  const auto handle = VMView_GetU64(s, w[0]);
  const auto start = kFrom ? VMView_Get<float>(s, w[1]) : std::optional<float>(0.0f);
  const auto target = VMView_Get<float>(s, w[words - 2]);
  const auto rate = VMView_Get<float>(s, w[words - 1]);
  if (!handle || !start || !target || !rate)
    return 0;
  SAudioCommand c;
  c.kind = kAudioCommandVolumeRamp;
  c.handle = *handle;
  // Without a given start, startVolume is only a filler 0, and this field tells the two cases
  // apart.
  c.startGiven = kFrom ? 1 : 0;
  c.startVolume = *start;
  c.targetVolume = *target;
  c.rate = *rate;
  VMSound_Api(VMHost_Vm(s)).queue(c);
  return 0;
}

// Takes {handle, &milliseconds}. The answer is 1 even when nothing was queued, so it says nothing
// about success.
int32_t SeekSound(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  uint32_t w[2];
  if (p == nullptr || !VMView_Read(s, VMView_AddressOf(s, p), w, sizeof(w)))
    return 1;
  const auto handle = VMView_GetU64(s, w[0]);
  const auto ms = VMView_Get<double>(s, w[1]);
  if (handle && ms)
  {
    SAudioCommand c;
    c.kind = kAudioCommandSeek;
    c.handle = *handle;
    c.position = *ms * 1000.0;
    VMSound_Api(VMHost_Vm(s)).queue(c);
  }
  return 1;
}

int32_t GetSoundPosition(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  uint32_t w[2];
  // The destination is checked before the mixer is asked, so the answer 1 means that the position
  // has a place to go. On 0 the cell is left alone.
  if (p == nullptr || !VMView_Read(s, VMView_AddressOf(s, p), w, sizeof(w)) || VMView_Span(s, w[1], 8) == nullptr)
    return 0;
  const uint64_t handle = VMView_GetU64(s, w[0]).value_or(0);
  double ms = 0.0;
  if (handle == 0 || !VMSound_Api(VMHost_Vm(s)).position(handle, &ms))
    return 0;
  VMView_Put<double>(s, w[1], ms);
  return 1;
}

// 269: a null or out-of-memory blob is refused here; the mixer would read null as its default set.
int32_t LoadImpulseResponses(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  // A negative size turns into 2 GB or more here and then has to pass the span check.
  const uint32_t size = static_cast<uint32_t>(a);
  if (p == nullptr || size == 0 || VMView_Span(s, VMView_AddressOf(s, p), size) == nullptr)
    return -1;
  return VMSound_Api(VMHost_Vm(s)).loadHRIRSet(p, size, 0);
}

int32_t SetListener(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  uint32_t w[4];
  float v[4][3];
  if (p == nullptr || !VMView_Read(s, VMView_AddressOf(s, p), w, sizeof(w)))
    return 0;
  // All four vectors of three floats are read before the mixer is called, so one bad address
  // leaves the whole listener as it was.
  for (int i = 0; i < 4; ++i)
    if (!VMView_Read(s, w[i], v[i], 12))
      return 0;
  VMSound_Api(VMHost_Vm(s)).setListener(v[0], v[1], v[2], v[3]);
  return 0;
}

// Fits Audio_GetSourcePosition to the table's position entry by turning microseconds into
// milliseconds; *ms is written only on success.
bool HostPosition(uint64_t handle, double* ms)
{
  double us = 0.0;
  if (!Audio_GetSourcePosition(handle, &us))
    return false;
  *ms = us / 1000.0;
  return true;
}

} // namespace

const SVMSoundApi& VMSound_HostMixer()
{
  // The entries are matched by position. The wave, MOD and MP3 players take the same arguments, so
  // swapping them could compile unnoticed.
  static const SVMSoundApi kHost{Audio_PlayWave,     Audio_PlayMOD,          Audio_PlayMP3,
                                 Audio_PlaySequence, Audio_SetSourceOption,  Audio_SetSourceParams,
                                 Audio_StopSource,   Audio_IsSourceFinished, Audio_QueueCommand,
                                 HostPosition,       Audio_LoadHRIRSet,      Audio_SetListener};
  return kHost;
}

// Finished sounds may still be in the list and are stopped too. Clearing it keeps a second call
// from stopping the same handles again.
void VMHost_StopScriptSounds(CZorvaneVM* vm)
{
  const SVMSoundApi& api = VMSound_Api(vm);
  for (uint64_t handle : vm->soundsStarted)
    api.stop(handle);
  vm->soundsStarted.clear();
}

// Writes up to index 278, so the table must have at least 279 entries.
void VMHost_FillSoundServices(VMHostServiceFn* table)
{
  table[186] = PlaySoundOnce;
  table[269] = LoadImpulseResponses;
  table[270] = SetListener;
  table[271] = PlaySound;
  table[272] = SetSoundParams;
  table[273] = StopSound;
  table[274] = IsSoundFinished;
  table[275] = RampSoundVolume<false>;
  table[276] = RampSoundVolume<true>;
  table[277] = SeekSound;
  table[278] = GetSoundPosition;
}
