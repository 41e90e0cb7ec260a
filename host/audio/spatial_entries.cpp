// The listener and the host entries that create, set and release placement records.
#include "host/audio/spatial_private.h"

#include <mutex>

namespace
{
// A null `from` leaves `to` as it was, so a caller can move the listener and keep its axes.
void CopyVector(float* to, const float* from)
{
  if (from)
    std::copy(from, from + 3, to);
}
} // namespace

void Spatial_CopyPlacement(SAudioSpatialParam& to, const SAudioSpatialParam& from)
{
  // The assignment below overwrites every field, so the convolution state is set aside first and
  // put back afterwards.
  auto prevLeft = std::move(to.prevLeft);
  auto prevRight = std::move(to.prevRight);
  const uint32_t spectrumSize = to.spectrumSize;
  const float prevGain = to.prevGain;
  to = from;
  to.prevLeft = std::move(prevLeft);
  to.prevRight = std::move(prevRight);
  to.spectrumSize = spectrumSize;
  to.prevGain = prevGain;
}

void Audio_SetListener(const float position[3], const float axis1[3], const float axis2[3], const float axis3[3])
{
  // One hold of the lock covers all four vectors, so a mix can't pair a new position with old
  // axes.
  std::lock_guard lock(AudioMixer_Mix().lock);
  SSpatialState& s = Spatial_State();
  CopyVector(s.position, position);
  CopyVector(s.axes[0], axis1);
  CopyVector(s.axes[1], axis2);
  CopyVector(s.axes[2], axis3);
}

uint32_t HostApi_GetSpatialTailLength()
{
  return kSpatialTailValues;
}

bool HostApi_IsSpatialAudioEnabled()
{
  const SAudioMixerHooks& hooks = AudioMixer_Hooks();
  // A missing hook and values such as 0, 2 or -1 all read as off.
  return hooks.spatialSetting && hooks.spatialSetting() == 1;
}

SAudioSpatialParam* HostApi_CreateSpatialParam()
{
  // A failed allocation gives the caller null instead of an exception.
  return new (std::nothrow) SAudioSpatialParam();
}

void HostApi_DestroySpatialParam(SAudioSpatialParam* params)
{
  delete params;
}

void HostApi_SetSpatialParam(SAudioSpatialParam* params, const float position[3], int32_t setIndex, float radius,
                             float gain)
{
  if (!params)
    return;
  CopyVector(params->position, position);
  params->setIndex = setIndex;
  params->radius = radius;
  params->gain = gain;
}
