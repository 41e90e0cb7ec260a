// The placement record of one sound. Plug-ins see it only through host entries 60-63.
#pragma once

#include "host/audio/fft.h"
#include "plugin_api/handles.h"

#include <cstdint>
#include <memory>

/// Where and how loud one sound is placed. The last four fields are the sound's own convolution
/// state: copying a record into a source keeps the source's values of them.
struct SAudioSpatialParam
{
  float position[3] = {0.0f, 0.0f, 0.0f};
  float radius = 0.0f; ///< distance at which the distance gain reaches 0; 0 = no fall-off
  float gain = 1.0f;
  uint8_t quadraticFalloff = 1;
  uint8_t applyVolume = 0;
  uint8_t applyStart = 0;
  uint8_t keepParams = 0;
  float volume = 0.0f;
  double startPosition = 0.0; ///< microseconds
  int32_t setIndex = -1;      ///< negative = no impulse-response set
  int32_t secondSetIndex = -1;
  float blend = 0.0f; ///< weight of the second set's pair when above 0
  std::shared_ptr<TambComplex[]> prevLeft;
  std::shared_ptr<TambComplex[]> prevRight;
  uint32_t spectrumSize = 0;
  float prevGain = 1.0f;
};

/// Copies the placement fields of `from` into `to`, keeping `to`'s convolution state.
void Spatial_CopyPlacement(SAudioSpatialParam& to, const SAudioSpatialParam& from);
