// The arithmetic of the machine's audio mix: how many values a frame delivers, distance panning
// of a DSP instance with gain ramps, and saturation. Plain values in and out, so the mix's
// numbers are tested apart from the machine.
#pragma once

#include <cstdint>
#include <span>

/// What panning reads: the listener's position and its second (panning) axis, and the source.
struct SKIPanPlace
{
  float listener[3];
  float axis[3];
  float source[3];
  float radius;
};

/// What panning keeps from frame to frame (saved with the instance).
struct SKIPanGains
{
  uint32_t rampValid;
  float left;
  float right;
};

/// 2 x (rate / refresh, truncated): the values one frame delivers (0 for a refresh of 0 or less).
uint32_t KIMix_ValuesPerFrame(uint32_t rate, double refresh);
/// How many of `waiting` values go out now: 0 below `perFrame`, else `perFrame`, or two more when
/// more than min(perFrame, 480) would still wait.
uint32_t KIMix_DeliverCount(uint32_t waiting, uint32_t perFrame);
/// The left and right gains for a place. Values from scripts may be anything: a gain that is not
/// finite counts as 0.
void KIMix_PanGains(const SKIPanPlace& place, float* left, float* right);
/// Adds `mono` panned into the stereo pairs of `mix` (2 x mono.size() values), ramping from the
/// previous gains when they changed, and stores the new ones.
void KIMix_Pan(std::span<int32_t> mix, std::span<const int16_t> mono, const SKIPanPlace& place, SKIPanGains* gains);
int16_t KIMix_Saturate(int32_t value);
