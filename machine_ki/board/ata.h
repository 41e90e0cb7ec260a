// CKIATADevice: the board's ATA hard disk, one master drive with PIO transfers through a 512-byte
// buffer, a seek and busy model on the machine's scheduler, a spinning index pulse and one
// interrupt line.
//
// Deliberate deviations from the drive it stands for:
// - With the LBA bit of the device/head register set, the address is the 28-bit LBA
//   ((dh & 0x0F) << 24 | cylinder high << 16 | cylinder low << 8 | sector number), and advancing
//   to the next sector increments that address; IDENTIFY advertises LBA, so it is served.
// - Reads of registers 1-6 are not served (0xFFFF), as the game never reads them. Each register
//   logs its first unserved read only and counts the rest, so a guest polling one cannot flood
//   the log. Features, nIEN and SRST are stored and logged but have no effect.
// - The read-verify, read/write-multiple and set-multiple commands (0x40, 0x41, 0xC4, 0xC5, 0xC6)
//   log and start nothing, although their completion paths exist.
// - A state block is checked before it is used: buffer position even and at most 510, sector
//   count 1-256, geometry and multiple count not zero; a block that fails changes nothing.
#pragma once

#include "machine_ki/board/event_scheduler.h"

#include <cstdint>
#include <span>

/// The drive's saved registers: 584 bytes, a stored layout (little-endian).
struct SKIATARegisters
{
  uint32_t configuration;   // 0x000: bit 1 drive number, bit 2 no drive present
  uint8_t reserved4;        // 0x004
  uint8_t error;            // 0x005
  uint8_t reserved6[2];     // 0x006
  uint8_t sectorNumber;     // 0x008
  uint8_t cylinderLow;      // 0x009
  uint8_t cylinderHigh;     // 0x00A
  uint8_t deviceHead;       // 0x00B: bits 0-3 head, bit 4 drive select, bit 6 LBA
  uint8_t status;           // 0x00C
  uint8_t command;          // 0x00D
  uint8_t deviceControl;    // 0x00E
  uint8_t reserved15[5];    // 0x00F
  uint16_t lastDataWord;    // 0x014
  uint16_t sectorCount;     // 0x016: 1-256
  double lastIndexPulse;    // 0x018, µs
  double busyUntil;         // 0x020, µs
  uint32_t bufferPosition;  // 0x028
  uint8_t buffer[512];      // 0x02C
  uint32_t currentSector;   // 0x22C
  uint32_t irqCountdown;    // 0x230
  uint32_t cylinders;       // 0x234
  uint32_t heads;           // 0x238
  uint32_t sectorsPerTrack; // 0x23C
  uint32_t multipleCount;   // 0x240
  uint8_t irqPending;       // 0x244
  uint8_t reserved581[3];   // 0x245
};
static_assert(sizeof(SKIATARegisters) == 584);

inline constexpr uint8_t kATAStatusERR = 0x01;
inline constexpr uint8_t kATAStatusIDX = 0x02;
inline constexpr uint8_t kATAStatusDRQ = 0x08;
inline constexpr uint8_t kATAStatusDSC = 0x10;
inline constexpr uint8_t kATAStatusDRDY = 0x40;
inline constexpr uint8_t kATAStatusBSY = 0x80;

/// Sector callbacks of the chunk store: prefetch hint, read and write of 512 bytes (bytes done).
struct SKIATADiskCallbacks
{
  uint32_t (*prefetch)(uint32_t sector, void* user) = nullptr;
  uint32_t (*read)(uint8_t* buffer, uint32_t sector, void* user) = nullptr;
  uint32_t (*write)(const uint8_t* buffer, uint32_t sector, void* user) = nullptr;
  void* user = nullptr;
};

class CKIATADevice
{
public:
  using PFN_InterruptLine = void (*)(void* user, int level);
  using PFN_Log = void (*)(void* user, int32_t level, const char* text);

  /// Defaults (419 cylinders, 13 heads, 47 sectors per track), the callbacks, the two rebased
  /// time fields and the drive's event handler. The scheduler must outlive the drive.
  void Init(CEventScheduler* scheduler, const SKIATADiskCallbacks& disk);
  void SetInterruptLine(PFN_InterruptLine line, void* user);
  void SetLog(PFN_Log log, void* user);
  /// Geometry for IDENTIFY and the address arithmetic until the next reset.
  void SetGeometry(uint32_t cylinders, uint32_t heads, uint32_t sectorsPerTrack, uint32_t sectorCount);
  /// Power-on registers, BSY for 2000 µs, then the two reset steps.
  void Reset();
  void SetExtraReadTime(double us) { m_extraReadTime = us; }

  uint16_t ReadRegister(uint32_t index);
  uint16_t ReadAltStatus();
  void WriteRegister(uint32_t index, uint16_t value);
  void WriteDeviceControl(uint8_t value);
  /// The scheduler handler: param = (command << 16) | kind (1 completion, 2 and 3 reset steps).
  void OnEvent(uint64_t param, double time);

  /// The linear sector the task file addresses (CHS, or 28-bit LBA with bit 6 of device/head).
  uint32_t CurrentSector() const;
  const SKIATARegisters& GetRegisters() const { return m_regs; }
  const uint16_t* GetIdentify() const { return m_identify; }
  uint32_t GetEventId() const { return m_eventId; }
  /// Loads a 584-byte block; false (nothing changed) when it is short or inconsistent.
  bool LoadRegisters(std::span<const uint8_t> block);
  /// True when a 584-byte block from outside is one `LoadRegisters` accepts.
  static bool CheckRegisters(std::span<const uint8_t> block);
  /// Replaces the 512-byte IDENTIFY block (a state's copy).
  void SetIdentify(const uint8_t* block);
  bool IsInterruptPending() const { return m_regs.irqPending != 0; }
  /// Reads of task-file register `index` (1-6) that were not served since the drive was made.
  uint64_t GetUnservedReads(uint32_t index) const { return index < 8 ? m_unservedReads[index] : 0; }

private:
  void ScheduleCompletion(uint8_t command, uint32_t kind, double delay);
  void UpdateBusyAndIndex();
  void RaiseInterrupt();
  void LowerInterrupt();
  void BeginRead();
  void ReadSectors(uint8_t command);
  void WriteSector(uint8_t command);
  void OnReadBufferDrained();
  void OnWriteBufferFilled();
  void CompleteCommand(uint8_t command);
  void StartCommand(uint8_t command);
  void AdvanceAddress();
  void SetAddress(uint32_t sector);
  void FailTransfer();
  void Log(const char* format, int value = 0) const;
  void PowerOnRegisters();

  SKIATARegisters m_regs{};
  uint16_t m_identify[256] = {};
  double m_extraReadTime = 0.0;
  CEventScheduler* m_scheduler = nullptr;
  SKIATADiskCallbacks m_disk;
  uint32_t m_eventId = 0;
  PFN_InterruptLine m_line = nullptr;
  void* m_lineUser = nullptr;
  PFN_Log m_log = nullptr;
  void* m_logUser = nullptr;
  uint64_t m_unservedReads[8] = {}; // by register; only the first of each is logged
};
