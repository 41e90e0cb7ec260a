// The KI machine's settings as the plug-in keeps them: the value block behind the 16 setting
// records, the DIP word built from the ten DIP switches, the four shared values netplay peers
// exchange in the settings snapshot, the input map and the bind-all order.
#pragma once

#include "plugin_api/machine_api.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr int kKISettingCount = 16;
inline constexpr int kKIDipCount = 10;
inline constexpr int kKISettingMachTiming = 10;
inline constexpr int kKISettingMIPSClock = 11;
inline constexpr int kKISettingExtraReadTime = 12;
inline constexpr int kKISettingHDFlush = 13;
inline constexpr int kKISettingPreserveCache = 14;
inline constexpr int kKISettingRandCycles = 15;
inline constexpr int kKIIntSettingCount = 13; // settings 0..12 hold int32 values, 13..15 bytes

/// One row of the DIP switch table.
struct SKIDipSwitch
{
  const char* name;
  uint32_t firstBit;
  uint32_t width;
  bool inverted;
  uint32_t Mask() const { return (1u << width) - 1; }
};
extern const SKIDipSwitch kKIDipSwitches[kKIDipCount];

/// Static description of one setting (the 80-byte host record is built from it).
struct SKISettingDesc
{
  const char* name;
  int32_t type; // 3 = int32 choice, 5 = bool byte
  int32_t defaultValue;
  int32_t minimum;
  int32_t maximum;
  const char16_t* const* labels;
  int32_t labelCount;
};
extern const SKISettingDesc kKISettingDescs[kKISettingCount];

inline constexpr uint32_t kKISnapshotVersion = 3;

/// The four values that must agree between peers.
struct SKISharedValues
{
  double refreshRate;
  uint64_t dipWord;
  int32_t cpuClockMHz;
  int32_t extraReadTime;
};

/// Refresh rate of a `KI_MachTiming` value; out-of-range values are clamped to 0..3.
double KI_RefreshRateForTiming(int32_t timing);
/// CPU clock in MHz of a `KI_MIPSClock` value, clamped.
int32_t KI_ClockForSetting(int32_t clock);
/// Extra ATA read time in microseconds of a `KI_ExtraReadTime` value, clamped.
int32_t KI_ExtraReadTimeForSetting(int32_t level);
/// The DIP word from the ten DIP settings' current values (each masked to its width).
uint64_t KI_ComputeDipWord(const int32_t values[kKIDipCount]);
/// True when a snapshot from outside may be applied: size 32, version 3 and every shared value
/// one the settings can produce (a zero rate would hang the frame loop, a zero clock divide by 0).
bool KI_IsSnapshotAcceptable(const void* snapshot, uint32_t size);

/// Bind-all order: position < 12 maps through the sequence, later positions to themselves.
uint32_t KI_GetBindOrderElement(uint32_t position);
bool KI_IsBindOrderIndexValid(uint32_t position);
/// Board bit a pressed player button (0..11) clears; 0 for other elements.
uint32_t KI_ButtonBoardBit(uint32_t element);

/// The input map's 37 rows, in map order.
extern const SMachineInputDesc kKIInputMap[kMachineInputMapRows];

/// Case-insensitive (ASCII) comparison of whole extensions, dot included. Null or empty is false.
bool KI_IsImageExtension(const char16_t* extension);

/// The plug-in's setting values and shared-value snapshot. One instance per process.
class CKISettings
{
public:
  CKISettings() { ResetToDefaults(); }

  /// Copies each setting's default over its current value.
  void ResetToDefaults();
  /// Pointer to the five values (current, default, min, max, step) of setting `index`: int32s
  /// for 0..12, bytes for 13..15. The host writes the current value through it.
  void* Values(int index);
  int32_t CurrentInt(int index) const;
  bool CurrentBool(int index) const;

  /// The shared values from the current settings (range-checked as they are table indices).
  SKISharedValues FromSettings() const;
  /// The shared values in use: the snapshot's while netplay is active and one exists.
  SKISharedValues Choose(bool netplayActive) const;

  void MakeSnapshot(SKISettingsSnapshot* out);
  bool ApplySnapshot(const SKISettingsSnapshot* in, uint32_t size);
  bool HasSnapshot() const { return m_snapshotPresent.load(); }

private:
  int32_t m_ints[kKIIntSettingCount][5];
  uint8_t m_bools[kKISettingCount - kKIIntSettingCount][5];

  // Written by netplay on one thread, read by the runner on another: sequentially consistent
  // atomics give the full fences on both sides of each access.
  std::atomic<uint32_t> m_snapReserved{0};
  std::atomic<double> m_snapRefreshRate{60.0};
  std::atomic<uint64_t> m_snapDipWord{~0ull};
  std::atomic<int32_t> m_snapClock{100};
  std::atomic<int32_t> m_snapReadTime{0};
  std::atomic<bool> m_snapshotPresent{false};
};
