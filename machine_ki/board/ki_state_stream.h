// The layout of the machine's state stream (little-endian, version 4): the fixed records the
// save and load sides share, and the sizes of the raw fields between them.
#pragma once

#include "machine_ki/board/ki_machine.h"

#include <cstddef>
#include <cstdint>

inline constexpr size_t kKILowRamBytes = 0x80000;
inline constexpr size_t kKIMainRamBytes = 0x800000;
inline constexpr size_t kKIStateBlockABytes = 160;
inline constexpr size_t kKIStateBlockBBytes = 32;
inline constexpr uint32_t kKIStateLowPages = 2048;
inline constexpr size_t kKIStateAtaBytes = 584;
inline constexpr size_t kKIStateAtaTimingBytes = 32;
inline constexpr size_t kKIStateIdentifyBytes = 512;
inline constexpr size_t kKIStateInstanceHeadBytes = 44;
/// The part of low RAM the checksum covers (with the CPU record).
inline constexpr uint32_t kKIChecksumRamStart = 0x3FA00;
inline constexpr uint32_t kKIChecksumRamBytes = 0x1400;

/// Machine block A.
struct SKIStateBlockA
{
  uint64_t frameNumber;
  double cpuTime;
  double dspTime;
  double framePeriod;
  uint32_t control;
  uint32_t soundControl;
  uint32_t soundCommand;
  uint32_t reserved44;
  uint64_t inputA;
  uint64_t inputB;
  uint64_t status;
  uint64_t dipLatch;
  uint64_t openBus;
  double lastAppliedRate;
  uint32_t jitterSeed;
  uint32_t forwardCountdown;
  uint32_t flags;
  uint32_t flags2;
  float listener[12];
};
static_assert(sizeof(SKIStateBlockA) == kKIStateBlockABytes);
static_assert(offsetof(SKIStateBlockA, control) == 32 && offsetof(SKIStateBlockA, inputA) == 48);
static_assert(offsetof(SKIStateBlockA, lastAppliedRate) == 88 && offsetof(SKIStateBlockA, flags) == 104);
static_assert(offsetof(SKIStateBlockA, listener) == 112);

/// Machine block B (from version 2).
struct SKIStateBlockB
{
  uint64_t stereoMarker;
  uint32_t upperSystem[2];
  uint8_t reserved[16];
};
static_assert(sizeof(SKIStateBlockB) == kKIStateBlockBBytes);

/// What precedes each DSP instance's DSP state and board block.
#pragma pack(push, 4)
struct SKIStateInstanceHead
{
  double time;
  uint64_t reserved;
  float position[3];
  float radius;
  uint32_t rampValid;
  float leftGain;
  float rightGain;
};
#pragma pack(pop)
static_assert(sizeof(SKIStateInstanceHead) == kKIStateInstanceHeadBytes);
inline constexpr size_t kKIStateInstanceBytes =
    kKIStateInstanceHeadBytes + sizeof(SADSPState) + sizeof(SKISoundBoardBlock);
static_assert(kKIStateInstanceBytes == 13956);
