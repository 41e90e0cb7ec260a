// The board's I/O handler tables and its registers at 0x10000080..0x100000BF. The two board
// variants differ only in which word address holds which register. The rest of the physical
// map (RAM, boot ROM, the hole, the open-bus latch) is the processor's load and store path,
// which the guest and the tests both go through.
#include "machine_ki/board/ki_machine.h"

namespace
{
constexpr uint32_t kBoardFirstSlot = 8;
constexpr uint32_t kBoardLastSlot = 11;
constexpr uint32_t kAtaFirstSlot = 16;
constexpr uint32_t kAtaLastSlot = 31;
constexpr uint32_t kAtaTaskFile = 0x10000100;
constexpr uint32_t kAtaControl = 0x10000170;
constexpr uint64_t kHandshakeBit = 0x2;

enum class EReg
{
  None,
  InputA,
  InputB,
  Status,
  Dip,
  Control,
  SoundReset,
  SoundControl,
  SoundCommand,
};

// Register at each word address 0x80, 0x88, 0x90, 0x98, 0xA0: {read, write} per variant.
struct SRegRow
{
  EReg read[2];
  EReg write[2];
};
constexpr SRegRow kRegMap[5] = {
    /*0x80*/ {{EReg::InputA, EReg::Status}, {EReg::Control, EReg::SoundControl}},
    /*0x88*/ {{EReg::InputB, EReg::Dip}, {EReg::SoundReset, EReg::None}},
    /*0x90*/ {{EReg::Status, EReg::InputB}, {EReg::SoundControl, EReg::SoundReset}},
    /*0x98*/ {{EReg::None, EReg::InputA}, {EReg::SoundCommand, EReg::Control}},
    /*0xA0*/ {{EReg::Dip, EReg::None}, {EReg::None, EReg::SoundCommand}},
};

const SRegRow* RowOf(uint32_t address)
{
  uint32_t word = (address & 0xFF) & ~3u;
  if (word < 0x80 || word > 0xA0 || (word & 7) != 0)
    return nullptr;
  return &kRegMap[(word - 0x80) / 8];
}

uint64_t WidthMask(uint32_t bytes)
{
  return bytes >= 8 ? ~0ull : (1ull << (bytes * 8)) - 1;
}

// Byte-lane merge: value byte k goes to lane (address & 3) + k; lanes past the fourth drop.
uint32_t MergeLanes(uint32_t old, uint32_t address, uint64_t value, uint32_t bytes)
{
  uint32_t lane = address & 3;
  for (uint32_t k = 0; k < bytes && lane + k < 4; ++k)
  {
    uint32_t shift = (lane + k) * 8;
    old = (old & ~(0xFFu << shift)) | (static_cast<uint32_t>((value >> (k * 8)) & 0xFF) << shift);
  }
  return old;
}

uint64_t ReadNothing(void*, uint32_t)
{
  return 0;
}
void WriteNothing(void*, uint32_t, uint64_t) {}
} // namespace

/// The board register handlers, one per width; friends of the machine.
struct SKIBoardRegisters
{
  template<uint32_t Bytes> static uint64_t Read(void* machine, uint32_t address)
  {
    auto* m = static_cast<CKIMachine*>(machine);
    const SRegRow* row = RowOf(address);
    EReg reg = row ? row->read[m->m_variant ? 1 : 0] : EReg::None;
    uint64_t v = 0;
    switch (reg)
    {
    case EReg::InputA: v = m->m_inputA; break;
    case EReg::InputB: v = m->m_inputB; break;
    case EReg::Status: v = m->ReadStatus(); break;
    case EReg::Dip: v = m->m_dipLatch; break;
    default: break;
    }
    return v & WidthMask(Bytes);
  }

  template<uint32_t Bytes> static void Write(void* machine, uint32_t address, uint64_t value)
  {
    auto* m = static_cast<CKIMachine*>(machine);
    const SRegRow* row = RowOf(address);
    EReg reg = row ? row->write[m->m_variant ? 1 : 0] : EReg::None;
    switch (reg)
    {
    case EReg::Control: m->WriteControl(MergeLanes(m->m_control, address, value, Bytes)); break;
    case EReg::SoundReset: m->WriteSoundReset(address, value); break;
    case EReg::SoundControl: m->WriteSoundControl(MergeLanes(m->m_soundControl, address, value, Bytes)); break;
    case EReg::SoundCommand: m->m_soundCommand = MergeLanes(m->m_soundCommand, address, value, Bytes); break;
    default: break;
    }
  }
};

/// The drive's ports: task-file register n at 0x10000100 + 8n, device control and alternate
/// status at 0x10000170. Byte accesses carry the low 8 bits, wider ones the low 16.
struct SKIAtaPorts
{
  static int TaskFileIndex(uint32_t address)
  {
    const uint32_t word = address & ~3u;
    return word >= kAtaTaskFile && word <= kAtaTaskFile + 0x3C ? static_cast<int>((word - kAtaTaskFile) >> 3) : -1;
  }

  template<uint32_t Bytes> static uint64_t Read(void* machine, uint32_t address)
  {
    CKIATADevice& ata = static_cast<CKIMachine*>(machine)->GetAta();
    const uint64_t mask = Bytes == 1 ? 0xFF : 0xFFFF;
    if (int n = TaskFileIndex(address); n >= 0)
      return ata.ReadRegister(static_cast<uint32_t>(n)) & mask;
    if ((address & ~3u) == kAtaControl)
      return ata.ReadAltStatus() & mask;
    return 0;
  }

  template<uint32_t Bytes> static void Write(void* machine, uint32_t address, uint64_t value)
  {
    CKIATADevice& ata = static_cast<CKIMachine*>(machine)->GetAta();
    const uint16_t v = static_cast<uint16_t>(Bytes == 1 ? value & 0xFF : value & 0xFFFF);
    if (int n = TaskFileIndex(address); n >= 0)
      ata.WriteRegister(static_cast<uint32_t>(n), v);
    else if ((address & ~3u) == kAtaControl)
      ata.WriteDeviceControl(static_cast<uint8_t>(v));
  }
};

void CKIMachine::InstallIOHandlers()
{
  for (uint32_t s = 0; s < kKIIOSlots; ++s)
  {
    for (int w = 0; w < 4; ++w)
    {
      m_ioRead[s][w] = ReadNothing;
      m_ioWrite[s][w] = WriteNothing;
    }
  }
  for (uint32_t s = kBoardFirstSlot; s <= kBoardLastSlot; ++s)
  {
    m_ioRead[s][0] = SKIBoardRegisters::Read<8>;
    m_ioRead[s][1] = SKIBoardRegisters::Read<4>;
    m_ioRead[s][2] = SKIBoardRegisters::Read<2>;
    m_ioRead[s][3] = SKIBoardRegisters::Read<1>;
    m_ioWrite[s][0] = SKIBoardRegisters::Write<8>;
    m_ioWrite[s][1] = SKIBoardRegisters::Write<4>;
    m_ioWrite[s][2] = SKIBoardRegisters::Write<2>;
    m_ioWrite[s][3] = SKIBoardRegisters::Write<1>;
  }
  for (uint32_t s = kAtaFirstSlot; s <= kAtaLastSlot; ++s)
  {
    m_ioRead[s][0] = SKIAtaPorts::Read<8>;
    m_ioRead[s][1] = SKIAtaPorts::Read<4>;
    m_ioRead[s][2] = SKIAtaPorts::Read<2>;
    m_ioRead[s][3] = SKIAtaPorts::Read<1>;
    m_ioWrite[s][0] = SKIAtaPorts::Write<8>;
    m_ioWrite[s][1] = SKIAtaPorts::Write<4>;
    m_ioWrite[s][2] = SKIAtaPorts::Write<2>;
    m_ioWrite[s][3] = SKIAtaPorts::Write<1>;
  }
}

void CKIMachine::SetCommandForwarder(void (*forward)(void* user, uint8_t command), void* user)
{
  m_forward = forward;
  m_forwardUser = user;
}

uint64_t CKIMachine::ReadStatus()
{
  // A stereo-view clone has no listener for its commands, so it never waits for the DSP.
  if (m_soundBoard.CommandTaken() || (m_flags & kKIFlagStereoView))
  {
    m_status |= kHandshakeBit;
    return m_status;
  }
  m_status &= ~kHandshakeBit;
  if (m_flags & (kKIFlagStereoView | kKIFlagNoPicture))
    EndCpuSlice();
  return m_status;
}

void CKIMachine::WriteControl(uint32_t merged)
{
  if ((merged ^ m_control) & 0x4)
  {
    m_flags ^= kKIFlagPageParity;
    if (m_flags & kKIFlagCaptureRequest)
    {
      m_flags |= kKIFlagPageFlipInCapture;
      OnSchedulerChanged();
    }
  }
  m_control = merged;
}

void CKIMachine::WriteSoundReset(uint32_t address, uint64_t value)
{
  if (address & 1)
    return;
  if ((value & 1) == 0)
    m_flags &= ~kKIFlagSoundPairing;
  m_soundBoard.WriteResetLine(static_cast<uint32_t>(value & 1));
}

void CKIMachine::WriteSoundControl(uint32_t merged)
{
  const bool rising = (merged & 0x2) && !(m_soundControl & 0x2);
  m_soundControl = merged;
  if (!rising)
    return;
  const uint8_t command = static_cast<uint8_t>(m_soundCommand & 0xFF);
  ++m_soundCommandsSent;
  m_soundBoard.WriteCommandLatch(static_cast<uint16_t>(m_soundCommand & 0xFFFF));
  if (m_flags & kKIFlagSoundPairing)
    m_flags &= ~kKIFlagSoundPairing;
  else
  {
    m_flags |= kKIFlagSoundPairing;
    if (m_forward && command == 0x55)
      m_forwardCountdown = 4;
  }
  if (m_forwardCountdown)
  {
    --m_forwardCountdown;
    if (m_forward)
      m_forward(m_forwardUser, command);
  }
}
