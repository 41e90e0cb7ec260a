// Script sounds: the sound resources a module owns (data resources of kinds 0-3) and the mixer
// functions the playback services call, as a record so that tests can stand in for the mixer.
#pragma once

#include "host/script_host/vm_object.h"

#include "host/audio/audio_mixer.h"
#include "host/audio/audio_sources.h"
#include "host/audio/spatial_param.h"

#include <cstdint>
#include <memory>

/// Resource kinds; the handle kind in the VM's data registry is the resource kind plus one.
inline constexpr uint32_t kVMSound_Wave = 0;
inline constexpr uint32_t kVMSound_MOD = 1;
inline constexpr uint32_t kVMSound_MP3 = 2;
inline constexpr uint32_t kVMSound_AudSeq = 3;

struct SVMSoundResource
{
  CZorvaneVM* vm = nullptr;
  uint64_t handle = 0;
  uint32_t kind = 0;
  /// Kind 0: 16-bit mono samples at 48 kHz; kinds 1 and 2: the file's bytes. Shared with the
  /// sounds that play them, so a release while they play does not cut them.
  TAudioBytes bytes;
  uint64_t size = 0;
  /// Kind 3: the parsed sequence and the handle of the resource it plays.
  std::shared_ptr<SAudioSequence> sequence;
  uint32_t sequenceSize = 0;
  uint64_t inner = 0;
};

/// The sound resource a handle names (any of kinds 0-3), or null.
const SVMSoundResource* VMSound_Resource(CZorvaneVM* vm, uint64_t handle);

/// The mixer as the playback services see it.
struct SVMSoundApi
{
  uint64_t (*playWave)(TAudioBytes samples, uint64_t size, bool loop, const SAudioSpatialParam* params, uint32_t flags);
  uint64_t (*playMOD)(TAudioBytes bytes, uint64_t size, bool loop, const SAudioSpatialParam* params, uint32_t flags);
  uint64_t (*playMP3)(TAudioBytes bytes, uint64_t size, bool loop, const SAudioSpatialParam* params, uint32_t flags);
  uint64_t (*playSequence)(std::shared_ptr<SAudioSequence> record, uint32_t recordSize, const SAudSeqInner& inner,
                           bool loop, const SAudioSpatialParam* params, uint32_t flags);
  void (*setOption)(uint64_t handle, uint32_t option, uint64_t value);
  void (*setParams)(uint64_t handle, const SAudioSpatialParam* params);
  void (*stop)(uint64_t handle);
  bool (*isFinished)(uint64_t handle);
  void (*queue)(const SAudioCommand& command);
  bool (*position)(uint64_t handle, double* ms);
  int32_t (*loadHRIRSet)(const void* blob, uint32_t size, uint32_t rate);
  void (*setListener)(const float position[3], const float axis1[3], const float axis2[3], const float axis3[3]);
};

/// The host mixer's functions.
const SVMSoundApi& VMSound_HostMixer();
/// The record a VM's services call: its own when set (tests), the host mixer's otherwise.
inline const SVMSoundApi& VMSound_Api(const CZorvaneVM* vm)
{
  return vm->soundApi != nullptr ? *vm->soundApi : VMSound_HostMixer();
}
