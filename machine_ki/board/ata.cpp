/*
 * Emulates an ATA disk's task file and its programmed transfers through one 512-byte buffer. A
 * write to register 7 starts a command, which finishes at once or through a scheduler event that
 * comes back to OnEvent and CompleteCommand. Completion moves a sector between the buffer and the
 * disk callbacks, sets DRQ when the guest has data to move, and raises the interrupt; emptying or
 * filling the buffer through register 0 then drives the next sector. All of this shares m_regs,
 * whose times are in scheduler microseconds. Init has to run first, since resets and commands use
 * the scheduler.
 */
#include "machine_ki/board/ata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr uint32_t kDefaultCylinders = 419;
constexpr uint32_t kDefaultHeads = 13;
constexpr uint32_t kDefaultSectorsPerTrack = 47;
constexpr double kResetStepUs = 2000.0;
constexpr double kIndexPeriodUs = 11111.111111111111; // one revolution at 5400 rpm
constexpr double kNextSectorUs = 0.4;
// The kind fills the low 16 bits of the event parameter and the command sits above it: a finished
// 0x20 arrives as 0x200001.
constexpr uint32_t kKindCompletion = 1;
constexpr uint32_t kKindReset1 = 2;
constexpr uint32_t kKindReset2 = 3;
constexpr uint8_t kLbaBit = 0x40;
constexpr uint8_t kDriveSelectBit = 0x10;

void EventThunk(void* user, uint64_t param, double time)
{
  static_cast<CKIATADevice*>(user)->OnEvent(param, time);
}

// Places an ASCII string into IDENTIFY words, first character at the lower byte address.
void PutString(uint16_t* words, const char* text, size_t bytes)
{
  uint8_t* dst = reinterpret_cast<uint8_t*>(words);
  // Longer text is cut with no terminator and shorter text is padded with zeros: "6.666" fills 5
  // of its 8 bytes.
  size_t n = std::min(std::strlen(text), bytes);
  std::memcpy(dst, text, n);
  std::memset(dst + n, 0, bytes - n);
}

bool IsReadCommand(uint8_t c)
{
  return c == 0x20 || c == 0x21 || c == 0x40 || c == 0x41 || c == 0xC4;
}
} // namespace

void CKIATADevice::Init(CEventScheduler* scheduler, const SKIATADiskCallbacks& disk)
{
  m_scheduler = scheduler;
  m_disk = disk;
  m_extraReadTime = 0.0;
  m_line = nullptr;
  m_lineUser = nullptr;
  PowerOnRegisters();
  std::memset(m_identify, 0, sizeof(m_identify));
  // The scheduler is handed addresses inside this object, so the drive must not move afterwards;
  // assigning m_regs as a whole keeps them valid.
  scheduler->AddListenerClock(&m_regs.lastIndexPulse);
  scheduler->AddListenerClock(&m_regs.busyUntil);
  m_eventId = scheduler->RegisterHandler(EventThunk, this);
}

void CKIATADevice::SetInterruptLine(PFN_InterruptLine line, void* user)
{
  m_line = line;
  m_lineUser = user;
}

void CKIATADevice::SetLog(PFN_Log log, void* user)
{
  m_log = log;
  m_logUser = user;
}

void CKIATADevice::Log(const char* format, int value) const
{
  if (!m_log)
    return;
  char text[96];
  std::snprintf(text, sizeof(text), format, value);
  m_log(m_logUser, 2, text);
}

void CKIATADevice::PowerOnRegisters()
{
  m_regs = SKIATARegisters{};
  m_regs.cylinders = kDefaultCylinders;
  m_regs.heads = kDefaultHeads;
  m_regs.sectorsPerTrack = kDefaultSectorsPerTrack;
  m_regs.multipleCount = 1;
}

void CKIATADevice::SetGeometry(uint32_t cylinders, uint32_t heads, uint32_t sectorsPerTrack, uint32_t sectorCount)
{
  m_regs.cylinders = cylinders;
  m_regs.heads = heads;
  m_regs.sectorsPerTrack = sectorsPerTrack;
  std::memset(m_identify, 0, sizeof(m_identify));
  uint16_t* w = m_identify;
  const uint16_t lo = static_cast<uint16_t>(sectorCount), hi = static_cast<uint16_t>(sectorCount >> 16);
  w[0] = 0x045A;
  w[1] = w[54] = static_cast<uint16_t>(cylinders);
  w[3] = w[55] = static_cast<uint16_t>(heads);
  w[6] = w[56] = static_cast<uint16_t>(sectorsPerTrack);
  PutString(w + 10, "00ST9150AG0000000000", 20);
  w[22] = 4;
  PutString(w + 23, "6.666", 8);
  PutString(w + 27, "ST9150AG    ", 40);
  w[47] = 0x8010;
  w[49] = 0x0F03;
  w[51] = 2;
  w[52] = 2;
  w[53] = 3;
  w[57] = w[60] = w[100] = lo;
  w[58] = w[61] = w[101] = hi;
  w[62] = 7;
  w[63] = 0x0407;
  w[64] = 3;
  w[65] = w[66] = w[68] = 120;
  w[67] = w[69] = w[70] = 333;
}

void CKIATADevice::Reset()
{
  // Must precede PowerOnRegisters, which clears irqPending: afterwards LowerInterrupt would return
  // early and leave the line high.
  LowerInterrupt();
  PowerOnRegisters();
  // Drops the completion of an interrupted command, which would otherwise fire during the reset.
  m_scheduler->RemoveEvents(m_eventId);
  ScheduleCompletion(0, kKindReset1, kResetStepUs);
}

void CKIATADevice::RaiseInterrupt()
{
  if (m_regs.irqPending)
    return;
  m_regs.irqPending = 1;
  if (m_line)
    m_line(m_lineUser, 1);
}

void CKIATADevice::LowerInterrupt()
{
  if (!m_regs.irqPending)
    return;
  m_regs.irqPending = 0;
  if (m_line)
    m_line(m_lineUser, 0);
}

void CKIATADevice::ScheduleCompletion(uint8_t command, uint32_t kind, double delay)
{
  const double now = m_scheduler->Now();
  m_scheduler->InsertEvent(m_eventId, (uint64_t{command} << 16) | kind, now + delay);
  // The maximum keeps a short delay from ending an earlier, longer busy period.
  m_regs.busyUntil = std::max(m_regs.busyUntil, now + delay);
  if (m_regs.busyUntil > now)
    m_regs.status |= kATAStatusBSY;
  else
    m_regs.status &= ~kATAStatusBSY;
}

void CKIATADevice::UpdateBusyAndIndex()
{
  const double now = m_scheduler->Now();
  if (m_regs.busyUntil > now)
    m_regs.status |= kATAStatusBSY;
  else
    m_regs.status &= ~kATAStatusBSY;
  // IDX shows in a single status read per period: the time restarts at that read, so one shortly
  // after clears the bit again.
  if (now - m_regs.lastIndexPulse >= kIndexPeriodUs)
  {
    m_regs.status |= kATAStatusIDX;
    m_regs.lastIndexPulse = now;
  }
  else
    m_regs.status &= ~kATAStatusIDX;
}

// For CHS with 13 heads and 47 sectors per track, cylinder 1, head 2, sector 3 gives (1 * 13 + 2)
// * 47 + 3 - 1 = 707.
uint32_t CKIATADevice::CurrentSector() const
{
  const SKIATARegisters& r = m_regs;
  if (r.deviceHead & kLbaBit)
    return (uint32_t{r.deviceHead & 0x0Fu} << 24) | (uint32_t{r.cylinderHigh} << 16) | (uint32_t{r.cylinderLow} << 8) |
           r.sectorNumber;
  const uint32_t cylinder = uint32_t{r.cylinderHigh} << 8 | r.cylinderLow;
  // Sector number 0 is not a CHS sector; the wrap sends it far past any disk (an error status).
  return (cylinder * r.heads + (r.deviceHead & 0x0Fu)) * r.sectorsPerTrack + r.sectorNumber - 1;
}

void CKIATADevice::SetAddress(uint32_t sector)
{
  m_regs.currentSector = sector;
  if (m_disk.prefetch)
    m_disk.prefetch(sector, m_disk.user);
}

void CKIATADevice::AdvanceAddress()
{
  SKIATARegisters& r = m_regs;
  if (r.deviceHead & kLbaBit)
  {
    const uint32_t next = (CurrentSector() + 1) & 0x0FFFFFFF;
    r.sectorNumber = static_cast<uint8_t>(next);
    r.cylinderLow = static_cast<uint8_t>(next >> 8);
    r.cylinderHigh = static_cast<uint8_t>(next >> 16);
    r.deviceHead = static_cast<uint8_t>((r.deviceHead & 0xF0) | (next >> 24));
  }
  else if (r.sectorNumber < r.sectorsPerTrack)
    ++r.sectorNumber;
  else
  {
    // Sectors count from 1, so the carry goes to 1: with 13 heads and 47 sectors, sector 47 of
    // head 12 on cylinder 0 moves to sector 1, head 0, cylinder 1 (linear 610 to 611).
    r.sectorNumber = 1;
    const uint32_t head = r.deviceHead & 0x0F;
    if (head + 1 < r.heads)
      r.deviceHead = static_cast<uint8_t>((r.deviceHead & 0xF0) | (head + 1));
    else
    {
      r.deviceHead &= 0xF0;
      const uint32_t cylinder = (uint32_t{r.cylinderHigh} << 8 | r.cylinderLow) + 1;
      r.cylinderLow = static_cast<uint8_t>(cylinder);
      r.cylinderHigh = static_cast<uint8_t>(cylinder >> 8);
    }
  }
  SetAddress(CurrentSector());
}

uint16_t CKIATADevice::ReadRegister(uint32_t index)
{
  SKIATARegisters& r = m_regs;
  // The bus reads as all ones when no drive is present or the select bit names the other drive.
  if ((r.configuration & 4) || ((r.deviceHead & kDriveSelectBit) != 0) != ((r.configuration & 2) != 0))
    return 0xFFFF;
  if (index == 7)
  {
    UpdateBusyAndIndex();
    LowerInterrupt();
    return r.status;
  }
  // While BSY is stored, other registers answer with the status; the read that finds the busy time
  // over still does so, and the next one is served.
  if (r.status & kATAStatusBSY)
  {
    UpdateBusyAndIndex();
    return r.status;
  }
  if (index == 0)
  {
    uint16_t word;
    std::memcpy(&word, r.buffer + std::min<uint32_t>(r.bufferPosition, 510), 2);
    r.bufferPosition += 2;
    r.lastDataWord = word;
    if (r.bufferPosition >= 512)
      OnReadBufferDrained();
    return r.lastDataWord;
  }
  if (index < 8 && m_unservedReads[index]++ == 0)
    Log("ATA cs0 unimplemented: %i\n", static_cast<int>(index));
  return 0xFFFF;
}

uint16_t CKIATADevice::ReadAltStatus()
{
  SKIATARegisters& r = m_regs;
  if ((r.configuration & 4) || ((r.deviceHead & kDriveSelectBit) != 0) != ((r.configuration & 2) != 0))
    return 0xFFFF;
  UpdateBusyAndIndex();
  LowerInterrupt();
  return r.status;
}

void CKIATADevice::WriteRegister(uint32_t index, uint16_t value)
{
  SKIATARegisters& r = m_regs;
  if (r.configuration & 4)
    return;
  const uint8_t byte = static_cast<uint8_t>(value);
  switch (index)
  {
  case 0:
    std::memcpy(r.buffer + std::min<uint32_t>(r.bufferPosition, 510), &value, 2);
    r.lastDataWord = value;
    r.bufferPosition += 2;
    if (r.bufferPosition >= 512)
      OnWriteBufferFilled();
    break;
  case 1: Log("ATA cs0 write unimplemented: %i\n", 1); break;
  // A count of 0 asks for 256 sectors, which is why the field is wider than a byte.
  case 2: r.sectorCount = byte ? byte : 256; break;
  case 3: r.sectorNumber = byte; break;
  case 4: r.cylinderLow = byte; break;
  case 5: r.cylinderHigh = byte; break;
  case 6:
    if ((byte ^ r.deviceHead) & kDriveSelectBit)
      Log("ATA drv unimplemented\n");
    r.deviceHead = byte;
    break;
  case 7: StartCommand(byte); break;
  default: break;
  }
}

void CKIATADevice::WriteDeviceControl(uint8_t value)
{
  if (m_regs.configuration & 4)
    return;
  const uint8_t changed = value ^ m_regs.deviceControl;
  m_regs.deviceControl = value;
  if (changed & 0x02)
    Log("ATA devcontrol NIEn unimplemented\n");
  if (changed & 0x04)
    Log("ATA devcontrol SRst unimplemented\n");
}

void CKIATADevice::StartCommand(uint8_t command)
{
  SKIATARegisters& r = m_regs;
  // Tests the stored bits: BSY goes away through a register read or OnEvent, not by time alone,
  // and a command sent before that is dropped.
  if (r.status & (kATAStatusBSY | kATAStatusDRQ))
    return;
  r.command = command;
  LowerInterrupt();
  r.bufferPosition = 0;
  r.status &= ~(kATAStatusDRQ | kATAStatusERR);
  switch (command)
  {
  case 0x20:
  case 0x21: BeginRead(); break;
  case 0x30:
  case 0x31:
    // A write takes its data first: DRQ is set with no delay or interrupt, and the first interrupt
    // follows once WriteSector has stored a sector.
    r.irqCountdown = 1;
    SetAddress(CurrentSector());
    r.status |= kATAStatusDRQ;
    break;
  case 0x91:
  case 0xEC: ScheduleCompletion(command, kKindCompletion, 10); break;
  case 0xF9: RaiseInterrupt(); break;
  default: Log("ATA command unimplemented: %i\n", command); break;
  }
}

void CKIATADevice::BeginRead()
{
  SKIATARegisters& r = m_regs;
  r.irqCountdown = 1;
  const uint32_t target = CurrentSector();
  const uint32_t perCylinder = r.heads * r.sectorsPerTrack;
  double delay = 0.0;
  if (perCylinder != 0 && target != r.currentSector)
  {
    const uint32_t a = r.currentSector / perCylinder, b = target / perCylinder;
    const uint32_t distance = a > b ? a - b : b - a;
    // Going from cylinder 0 to 100 of 419 takes 100 * 13000 / 419 + 1300, about 4403 µs; a move
    // within the cylinder takes 0.4 µs.
    delay = distance == 0 ? kNextSectorUs : distance * 13000.0 / std::max<uint32_t>(r.cylinders, 1) + 1300.0;
  }
  SetAddress(target);
  if (m_extraReadTime > 0)
    delay += m_extraReadTime;
  if (delay > 0)
    ScheduleCompletion(r.command, kKindCompletion, delay);
  else
    CompleteCommand(r.command);
}

void CKIATADevice::FailTransfer()
{
  m_regs.error |= 0x80;
  m_regs.status |= kATAStatusERR;
  RaiseInterrupt();
}

void CKIATADevice::ReadSectors(uint8_t command)
{
  SKIATARegisters& r = m_regs;
  // A missing callback or a short read ends the command: FailTransfer sets neither DRQ nor a new
  // event.
  if (!m_disk.read || m_disk.read(r.buffer, r.currentSector, m_disk.user) < 512)
  {
    FailTransfer();
    return;
  }
  // The count drops only when the guest has drained the buffer, so 1 marks the last sector, after
  // which the address stays put.
  const bool last = r.sectorCount == 1;
  if (!last)
    AdvanceAddress();
  if (r.irqCountdown != 0)
    --r.irqCountdown;
  if (r.irqCountdown == 0 || (last && command != 0xC4))
  {
    r.irqCountdown = command == 0xC4 ? r.multipleCount : 1;
    RaiseInterrupt();
  }
  if (command != 0x40 && command != 0x41)
  {
    r.status |= kATAStatusDRQ;
    return;
  }
  r.bufferPosition = 0;
  r.status &= ~kATAStatusDRQ;
  OnReadBufferDrained();
}

void CKIATADevice::WriteSector(uint8_t command)
{
  SKIATARegisters& r = m_regs;
  if (!m_disk.write || m_disk.write(r.buffer, r.currentSector, m_disk.user) < 512)
  {
    FailTransfer();
    return;
  }
  // Unlike a read, a write counts down here: a count of 2 advances, leaves 1 and sets DRQ; the
  // second call leaves the address, reaches 0 and asks for no more data.
  if (r.sectorCount != 1)
    AdvanceAddress();
  if (r.sectorCount != 0)
    --r.sectorCount;
  const bool last = r.sectorCount == 0;
  if (!last)
    r.status |= kATAStatusDRQ;
  if (r.irqCountdown != 0)
    --r.irqCountdown;
  if (r.irqCountdown == 0 || last)
  {
    r.irqCountdown = command == 0xC5 ? r.multipleCount : 1;
    RaiseInterrupt();
  }
}

void CKIATADevice::OnReadBufferDrained()
{
  SKIATARegisters& r = m_regs;
  r.bufferPosition = 0;
  r.status &= ~kATAStatusDRQ;
  // Stopping at 0 also keeps the 16-bit count from wrapping to 65535.
  if (!IsReadCommand(r.command) || r.sectorCount == 0)
    return;
  if (--r.sectorCount == 0)
    return;
  if (r.command == 0xC4)
    ReadSectors(r.command);
  else
    ScheduleCompletion(r.command, kKindCompletion, kNextSectorUs);
}

void CKIATADevice::OnWriteBufferFilled()
{
  SKIATARegisters& r = m_regs;
  r.status &= ~kATAStatusDRQ;
  r.bufferPosition = 0;
  if (r.command == 0x30 || r.command == 0x31)
    ScheduleCompletion(r.command, kKindCompletion, 100);
  else if (r.command == 0xC5)
  {
    if (r.irqCountdown == 1)
      WriteSector(r.command);
    else
      ScheduleCompletion(r.command, kKindCompletion, 100);
  }
}

void CKIATADevice::CompleteCommand(uint8_t command)
{
  SKIATARegisters& r = m_regs;
  switch (command)
  {
  case 0x20:
  case 0x21:
  case 0x40:
  case 0x41:
  case 0xC4: ReadSectors(command); break;
  case 0x30:
  case 0x31:
  case 0xC5: WriteSector(command); break;
  case 0x91:
    // Takes the geometry from the task file: a count of 47 with head bits 12 sets 47 sectors and
    // 13 heads.
    r.sectorsPerTrack = r.sectorCount;
    r.heads = (r.deviceHead & 0x0Fu) + 1;
    RaiseInterrupt();
    break;
  case 0xC6: r.multipleCount = r.sectorCount; break;
  case 0xEC:
    for (int i = 0; i < 256; ++i)
    {
      // Swaps each word's bytes; on a little-endian host 0x045A is read through register 0 as
      // 0x5A04, and the text "ST" as 0x5354.
      const uint16_t w = static_cast<uint16_t>((m_identify[i] >> 8) | (m_identify[i] << 8));
      std::memcpy(r.buffer + i * 2, &w, 2);
    }
    r.status |= kATAStatusDRQ;
    RaiseInterrupt();
    break;
  default: break;
  }
}

void CKIATADevice::OnEvent(uint64_t param, double time)
{
  SKIATARegisters& r = m_regs;
  // BSY is settled before the event is handled, as the handler may schedule more work and set it
  // again.
  if (r.busyUntil > time)
    r.status |= kATAStatusBSY;
  else
    r.status &= ~kATAStatusBSY;
  const uint32_t kind = static_cast<uint32_t>(param & 0xFFFF);
  const uint8_t command = static_cast<uint8_t>(param >> 16);
  if (kind == kKindCompletion)
    CompleteCommand(command);
  else if (kind == kKindReset1)
  {
    r.bufferPosition = 0;
    // Replaces the whole status; the second step then sets BSY again, so a reset keeps the drive
    // busy for 4000 µs in all.
    r.status = kATAStatusDRDY | kATAStatusDSC;
    ScheduleCompletion(0, kKindReset2, kResetStepUs);
  }
  else if (kind == kKindReset2)
  {
    r.sectorCount = 1;
    r.sectorNumber = 1;
    r.cylinderLow = r.cylinderHigh = 0;
    r.deviceHead = 0;
  }
}

// The position limit keeps data copies inside the buffer, and finite times matter as an infinite
// busyUntil would hold BSY for good.
bool CKIATADevice::CheckRegisters(std::span<const uint8_t> block)
{
  if (block.size() < sizeof(SKIATARegisters))
    return false;
  SKIATARegisters in;
  std::memcpy(&in, block.data(), sizeof(in));
  // A finished transfer leaves a count of 0 behind: the drive itself saves that.
  return !(in.bufferPosition > 510 || (in.bufferPosition & 1) || in.sectorCount > 256 ||
           in.heads == 0 || in.sectorsPerTrack == 0 || in.cylinders == 0 || in.multipleCount == 0 ||
           !std::isfinite(in.busyUntil) || !std::isfinite(in.lastIndexPulse));
}

void CKIATADevice::SetIdentify(const uint8_t* block)
{
  std::memcpy(m_identify, block, sizeof(m_identify));
}

bool CKIATADevice::LoadRegisters(std::span<const uint8_t> block)
{
  if (!CheckRegisters(block))
    return false;
  SKIATARegisters in;
  std::memcpy(&in, block.data(), sizeof(in));
  // The line's present level is kept so that RaiseInterrupt and LowerInterrupt see a change:
  // copying a saved 1 over a current 0 would leave the line low.
  const bool wasPending = m_regs.irqPending != 0;
  m_regs = in;
  m_regs.irqPending = wasPending ? 1 : 0;
  if (in.irqPending)
    RaiseInterrupt();
  else
    LowerInterrupt();
  return true;
}
