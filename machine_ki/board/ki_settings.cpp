/*
 * Turns the stored setting values into the four numbers the machine runs on, and keeps a second
 * set of those numbers for netplay. Constant tables hold the setting ranges and the values behind
 * the choices; the free functions index them and pack the switches into one word. CKISettings
 * fills its value blocks from the tables, hands out pointers into them through Values, and
 * converts them afresh on each FromSettings call. MakeSnapshot and ApplySnapshot fill the atomic
 * copy, which Choose prefers once it exists and netplay is active.
 */
#include "machine_ki/board/ki_settings.h"

#include <algorithm>
#include <cstring>

// Row order must match the first ten rows of kKISettingDescs: FromSettings passes the values by
// position and the names are not compared. The bit ranges do not overlap; bits 6, 7 and those from
// 16 up belong to no switch.
const SKIDipSwitch kKIDipSwitches[kKIDipCount] = {
    {"KI_DIPBlood", 0, 2, false},   {"KI_DIPAttrAudio", 2, 1, false}, {"KI_DIPEndMoves", 3, 1, false},
    {"KI_DIPVioWarn", 4, 1, false}, {"KI_DIPRedBlood", 5, 1, false},  {"KI_DIPCoinage", 8, 1, true},
    {"KI_DIPCoinSet", 9, 3, true},  {"KI_DIPCountry", 12, 2, true},   {"KI_DIPCoinCount", 14, 1, true},
    {"KI_DIPTest", 15, 1, true},
};

namespace
{
const char16_t* const kTimingLabels[] = {u"STR_KI_TIMING_0", u"STR_KI_TIMING_1", u"STR_KI_TIMING_2",
                                         u"STR_KI_TIMING_3"};
// Each label must sit at the index of its kClocks entry: the default choice 1 shows "1.0" and
// selects 100.
const char16_t* const kClockLabels[] = {u"0.5", u"1.0", u"2.0", u"3.0"};
const char16_t* const kReadTimeLabels[] = {u"STR_NONE", u"STR_LEVEL_LOW", u"STR_LEVEL_MED", u"STR_LEVEL_HIGH"};

// Contains compares these rates exactly, so changing a digit makes this side refuse snapshots that
// carry the old value.
constexpr double kRefreshRates[4] = {60.0, 58.9622645, 30.0, 15.0};
constexpr int32_t kClocks[4] = {50, 100, 200, 300};
constexpr int32_t kReadTimes[4] = {0, 5000, 10000, 20000};
constexpr uint32_t kBindOrder[12] = {0, 10, 11, 1, 2, 9, 5, 6, 7, 8, 3, 4};
// Indexed by element, not by bind position. These bits differ from those in kKIInputMap: element 1
// is 0x8 here but 0x2 in its row there.
constexpr uint32_t kButtonBits[12] = {0x1, 0x8, 0x10, 0x800, 0x400, 0x40, 0x80, 0x100, 0x200, 0x2, 0x4, 0x20};

// Values are written from outside through the pointer Values returns, so the range is enforced
// here, at the point of use: -1 becomes 0 and 7 becomes 3.
size_t ClampIndex(int32_t v)
{
  return static_cast<size_t>(std::clamp(v, 0, 3));
}

// Exact equality also turns away a NaN rate, which equals no table entry.
template<typename T, size_t N> bool Contains(const T (&table)[N], T v)
{
  return std::find(std::begin(table), std::end(table), v) != std::end(table);
}
} // namespace

// The first 13 rows are int32 settings and the last three bytes; this split must stay in step with
// kKIIntSettingCount, which picks the storage array. For the switches, each maximum is the largest
// value its bit width holds, such as 7 for three bits.
const SKISettingDesc kKISettingDescs[kKISettingCount] = {
    {"KI_DIPBlood", 3, 3, 0, 3, nullptr, 0},
    {"KI_DIPAttrAudio", 3, 1, 0, 1, nullptr, 0},
    {"KI_DIPEndMoves", 3, 1, 0, 1, nullptr, 0},
    {"KI_DIPVioWarn", 3, 1, 0, 1, nullptr, 0},
    {"KI_DIPRedBlood", 3, 1, 0, 1, nullptr, 0},
    {"KI_DIPCoinage", 3, 0, 0, 1, nullptr, 0},
    {"KI_DIPCoinSet", 3, 0, 0, 7, nullptr, 0},
    {"KI_DIPCountry", 3, 0, 0, 3, nullptr, 0},
    {"KI_DIPCoinCount", 3, 0, 0, 1, nullptr, 0},
    {"KI_DIPTest", 3, 0, 0, 1, nullptr, 0},
    {"KI_MachTiming", 3, 0, 0, 3, kTimingLabels, 4},
    {"KI_MIPSClock", 3, 1, 0, 3, kClockLabels, 4},
    {"KI_ExtraReadTime", 3, 0, 0, 3, kReadTimeLabels, 4},
    {"KI_HDFlush", 5, 1, 0, 1, nullptr, 0},
    {"KI_PreserveCache", 5, 0, 0, 1, nullptr, 0},
    {"KI_RandCycles", 5, 0, 0, 1, nullptr, 0},
};

namespace
{
constexpr SMachineInputDesc Row(uint32_t e, uint32_t b, uint32_t s, uint32_t k, uint32_t c)
{
  return {e, b, s, k, c, 0};
}
} // namespace

// A row's position is not its element number: element 11 comes before 9 and 10, so index 9 holds
// element 11.
const SMachineInputDesc kKIInputMap[kMachineInputMapRows] = {
    Row(0, 0x1, 0, 2, 3),      Row(1, 0x2, 0, 15, 1),    Row(2, 0x4, 0, 16, 2),    Row(3, 0x8, 0, 1, 11),
    Row(4, 0x10, 0, 14, 12),   Row(5, 0x20, 0, 35, 9),   Row(6, 0x40, 0, 36, 10),  Row(7, 0x80, 0, 33, 7),
    Row(8, 0x100, 0, 34, 8),   Row(11, 0x800, 0, 17, 5), Row(9, 0x200, 0, 3, 4),   Row(10, 0x400, 0, 4, 6),
    Row(12, 0, 0x1, 0, 0),     Row(13, 0, 0x2, 0, 0),    Row(14, 0, 0x4, 0, 0),    Row(15, 0, 0x8, 0, 0),
    Row(16, 0, 0x10, 0, 0),    Row(17, 0, 0x20, 0, 0),   Row(18, 0, 0x40, 0, 0),   Row(19, 0, 0x80, 0, 0),
    Row(20, 0, 0x100, 0, 0),   Row(21, 0, 0, 0, 18),     Row(22, 0, 0, 0, 17),     Row(23, 0, 0, 0, 20),
    Row(24, 0, 0, 0, 19),      Row(25, 0, 0, 0, 22),     Row(26, 0, 0, 0, 21),     Row(27, 0, 0, 0, 24),
    Row(28, 0, 0, 0, 23),      Row(29, 0, 0x200, 0, 0),  Row(30, 0, 0x400, 0, 0),  Row(31, 0, 0x800, 0, 0),
    Row(32, 0, 0x1000, 0, 0),  Row(33, 0, 0x2000, 0, 0), Row(34, 0, 0x4000, 0, 0), Row(35, 0, 0x8000, 0, 0),
    Row(36, 0, 0x10000, 0, 0),
};

double KI_RefreshRateForTiming(int32_t timing)
{
  return kRefreshRates[ClampIndex(timing)];
}
int32_t KI_ClockForSetting(int32_t clock)
{
  return kClocks[ClampIndex(clock)];
}
int32_t KI_ExtraReadTimeForSetting(int32_t level)
{
  return kReadTimes[ClampIndex(level)];
}

// Each switch replaces its own bits in a word of ones. KI_DIPCountry at 1 is inverted within two
// bits to 2, so bit 13 is set and bit 12 cleared. With all the defaults the result is all ones.
uint64_t KI_ComputeDipWord(const int32_t values[kKIDipCount])
{
  uint64_t word = ~0ull;
  for (int i = 0; i < kKIDipCount; ++i)
  {
    const SKIDipSwitch& d = kKIDipSwitches[i];
    // Masked: a value read raw from a configuration file must not spill into its neighbours.
    uint64_t v = static_cast<uint32_t>(values[i]) & d.Mask();
    if (d.inverted)
      v ^= d.Mask();
    word = (word & ~(static_cast<uint64_t>(d.Mask()) << d.firstBit)) | (v << d.firstBit);
  }
  return word;
}

bool KI_IsSnapshotAcceptable(const void* snapshot, uint32_t size)
{
  // The size must be checked before the copy below, which reads a whole SKISettingsSnapshot.
  if (!snapshot || size != sizeof(SKISettingsSnapshot))
    return false;
  SKISettingsSnapshot s;
  std::memcpy(&s, snapshot, sizeof(s));
  return s.version == kKISnapshotVersion && Contains(kRefreshRates, s.refreshRate) &&
         Contains(kClocks, s.cpuClockMHz) && Contains(kReadTimes, s.extraReadTimeUs);
}

uint32_t KI_GetBindOrderElement(uint32_t position)
{
  // The table holds each of 0 to 11 once, so together with the identity mapping above it no
  // element is visited twice.
  return position < 12 ? kBindOrder[position] : position;
}
bool KI_IsBindOrderIndexValid(uint32_t position)
{
  return position < 12;
}
uint32_t KI_ButtonBoardBit(uint32_t element)
{
  return element < 12 ? kButtonBits[element] : 0;
}

bool KI_IsImageExtension(const char16_t* extension)
{
  static constexpr std::u16string_view kImage = u".zorhard";
  if (!extension || !*extension)
    return false;
  size_t i = 0;
  for (; i < kImage.size(); ++i)
  {
    char16_t c = extension[i];
    if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c - u'A' + u'a');
    // A shorter extension fails here on its terminator, so nothing past its end is read.
    if (c != kImage[i])
      return false;
  }
  return extension[i] == 0;
}

// Also writes the default, range and step, which the constructor relies on because the arrays have
// no initialisers of their own.
void CKISettings::ResetToDefaults()
{
  for (int i = 0; i < kKISettingCount; ++i)
  {
    const SKISettingDesc& d = kKISettingDescs[i];
    if (i < kKIIntSettingCount)
    {
      int32_t* v = m_ints[i];
      v[0] = d.defaultValue, v[1] = d.defaultValue, v[2] = d.minimum, v[3] = d.maximum, v[4] = 1;
    }
    else
    {
      uint8_t* v = m_bools[i - kKIIntSettingCount];
      v[0] = static_cast<uint8_t>(d.defaultValue), v[1] = static_cast<uint8_t>(d.defaultValue);
      v[2] = static_cast<uint8_t>(d.minimum), v[3] = static_cast<uint8_t>(d.maximum), v[4] = 1;
    }
  }
}

void* CKISettings::Values(int index)
{
  if (index < 0 || index >= kKISettingCount)
    return nullptr;
  // The pointer leads into this object, so it lasts only as long as the object does, and the
  // caller must pick the element type from the index.
  return index < kKIIntSettingCount ? static_cast<void*>(m_ints[index])
                                    : static_cast<void*>(m_bools[index - kKIIntSettingCount]);
}

// A byte setting's index gives 0 here, whatever its value; CurrentBool likewise gives false for an
// int32 setting.
int32_t CKISettings::CurrentInt(int index) const
{
  return index >= 0 && index < kKIIntSettingCount ? m_ints[index][0] : 0;
}

bool CKISettings::CurrentBool(int index) const
{
  return index >= kKIIntSettingCount && index < kKISettingCount && m_bools[index - kKIIntSettingCount][0] != 0;
}

SKISharedValues CKISettings::FromSettings() const
{
  int32_t dips[kKIDipCount];
  for (int i = 0; i < kKIDipCount; ++i)
    dips[i] = m_ints[i][0];
  return {KI_RefreshRateForTiming(m_ints[kKISettingMachTiming][0]), KI_ComputeDipWord(dips),
          KI_ClockForSetting(m_ints[kKISettingMIPSClock][0]),
          KI_ExtraReadTimeForSetting(m_ints[kKISettingExtraReadTime][0])};
}

SKISharedValues CKISettings::Choose(bool netplayActive) const
{
  // The flag is read before the values and stored after them, so a reader that sees it set cannot
  // get the members' initial values in place of the first snapshot's.
  if (netplayActive && m_snapshotPresent.load())
    return {m_snapRefreshRate.load(), m_snapDipWord.load(), m_snapClock.load(), m_snapReadTime.load()};
  return FromSettings();
}

// The snapshot is stored here as well as handed out, so this side keeps using the same numbers
// during netplay even if a setting changes afterwards. A null out still stores it.
void CKISettings::MakeSnapshot(SKISettingsSnapshot* out)
{
  SKISharedValues v = FromSettings();
  m_snapRefreshRate.store(v.refreshRate);
  m_snapDipWord.store(v.dipWord);
  m_snapClock.store(v.cpuClockMHz);
  m_snapReadTime.store(v.extraReadTime);
  m_snapshotPresent.store(true);
  if (!out)
    return;
  *out = {kKISnapshotVersion, m_snapReserved.load(), v.refreshRate, v.dipWord, v.cpuClockMHz, v.extraReadTime};
}

bool CKISettings::ApplySnapshot(const SKISettingsSnapshot* in, uint32_t size)
{
  // Checked before any store, so a refused snapshot leaves an earlier one in force.
  if (!KI_IsSnapshotAcceptable(in, size))
    return false;
  SKISettingsSnapshot s;
  std::memcpy(&s, in, sizeof(s));
  m_snapReserved.store(s.reserved);
  m_snapRefreshRate.store(s.refreshRate);
  m_snapDipWord.store(s.dipWord);
  m_snapClock.store(s.cpuClockMHz);
  m_snapReadTime.store(s.extraReadTimeUs);
  m_snapshotPresent.store(true);
  return true;
}
