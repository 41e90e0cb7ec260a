// Movie frame records, the script input block and the per-frame input decisions.
#include "host/run/input_gather.h"

#include <algorithm>
#include <cstring>

namespace
{
void PutU32(uint8_t* at, uint32_t value)
{
  std::memcpy(at, &value, 4);
}

uint32_t GetU32(const uint8_t* at)
{
  uint32_t value = 0;
  std::memcpy(&value, at, 4);
  return value;
}

void AppendU32(std::vector<uint8_t>& out, uint32_t value)
{
  // Low byte first on every host: 0x01020304 goes out as 04 03 02 01.
  for (int i = 0; i < 4; i++)
    out.push_back(uint8_t(value >> (8 * i)));
}

/// One record's fields in movie order: buttons bytes 0-2, four axes, system low byte, flags low byte.
void AppendRecordFields(const SMachineInput& record, std::vector<uint8_t>& out)
{
  // Button bits 24 to 31 are not stored; a record takes 3 + 16 + 1 + 1 = 21 bytes.
  for (int i = 0; i < 3; i++)
    out.push_back(uint8_t(record.buttons >> (8 * i)));
  for (int32_t axis : record.axes)
    AppendU32(out, uint32_t(axis));
  out.push_back(uint8_t(record.systemButtons));
  out.push_back(uint8_t(record.flags));
}
} // namespace

void Input_AppendMovieFrame(const SMachineInput* records, uint32_t count, std::vector<uint8_t>& out)
{
  count = std::min(count, kMachineInputMaxRecords);
  const SMachineInput neutral{};
  const bool several = count > 1;
  // 0xFE announces a single record, 0xFF a mask and further records after the first. A count of 0
  // still writes a neutral record behind a count byte of 0.
  out.push_back(several ? 0xFF : 0xFE);
  out.push_back(uint8_t(count));
  AppendRecordFields(count > 0 ? records[0] : neutral, out);
  if (!several)
    return;
  // Each record after the first sets four bits: a count of 3 gives 0xFF. The modulo keeps the
  // shift below 32, so record 9 shares its bits with record 1.
  uint32_t mask = 0;
  for (uint32_t k = 1; k < count; k++)
    mask |= 0xFu << ((4 * (k - 1)) % 32);
  AppendU32(out, mask);
  for (uint32_t k = 1; k < count; k++)
    AppendRecordFields(records[k], out);
}

void Input_FillScriptBlock(uint8_t* block, uint32_t blockAddress, const SMachineInput* records, uint32_t count)
{
  count = std::min(count, kMachineInputMaxRecords);
  // Zeroing first leaves header bytes 8 to 23 and the last 16 bytes of each record at zero, since
  // nothing below writes them.
  std::memset(block, 0, kScriptInputBlockBytes);
  PutU32(block + 0, count);
  PutU32(block + 4, kMachineInputMaxRecords);
  PutU32(block + 24, blockAddress + kScriptInputHeaderBytes);
  for (uint32_t i = 0; i < count; i++)
  {
    uint8_t* at = block + kScriptInputHeaderBytes + i * kScriptInputRecordBytes;
    const SMachineInput& record = records[i];
    PutU32(at + 0, record.controllerType);
    PutU32(at + 4, record.buttons);
    PutU32(at + 8, record.systemButtons);
    const bool axesValid = (record.flags & kMachineInputAxesValid) != 0;
    for (int a = 0; a < 4; a++)
      PutU32(at + 12 + 4 * a, axesValid ? uint32_t(record.axes[a]) : 0);
  }
}

uint32_t Input_ReadScriptBlock(const uint8_t* block, SMachineInput* records, bool localOnly)
{
  // The script can leave any count in the block; clamping keeps the reads inside the 16 records.
  const uint32_t count = std::min(GetU32(block), kMachineInputMaxRecords);
  const uint32_t copied = localOnly ? std::min<uint32_t>(count, 1) : count;
  for (uint32_t i = 0; i < copied; i++)
  {
    const uint8_t* at = block + kScriptInputHeaderBytes + i * kScriptInputRecordBytes;
    SMachineInput& record = records[i];
    record.controllerType = GetU32(at + 0);
    record.buttons = GetU32(at + 4);
    record.systemButtons = GetU32(at + 8);
    for (int a = 0; a < 4; a++)
      record.axes[a] = int32_t(GetU32(at + 12 + 4 * a));
  }
  // With localOnly the full count still comes back, though at most record 0 was updated.
  return count;
}

uint32_t Input_FramesPerStep(int32_t ffSpeed, bool fastForwardActive)
{
  static constexpr uint32_t kFrames[] = {2, 3, 4, 8};
  // The range test guards the table index; a speed of 2 gives 4 frames.
  if (!fastForwardActive || ffSpeed < 0 || ffSpeed > 3)
    return 1;
  return kFrames[ffSpeed];
}

bool Input_IsRewindActive(int32_t rewindCount, bool rewindKeyHeld, bool rewindToggle, bool fastForwardToggle)
{
  // A held key rewinds even with the fast-forward toggle on; the rewind toggle yields to it.
  return rewindCount > 0 && (rewindKeyHeld || (rewindToggle && !fastForwardToggle));
}

bool Input_ApplyHoldOff(SMachineInput& record0, uint32_t holdOffMask)
{
  // False lets the caller drop its hold-off.
  if ((record0.buttons & holdOffMask) == 0)
    return false;
  record0.buttons &= ~holdOffMask;
  return true;
}

uint32_t Input_PlaybackNotice(uint32_t playerButtons, uint32_t abortMask)
{
  // The abort mask is tested first, so other buttons held with it cannot hide an abort.
  if ((playerButtons & abortMask) != 0)
    return kPlaybackNoticeAborted;
  return playerButtons != 0 ? kPlaybackNoticePlaying : kPlaybackNoticeNone;
}
