// The DSP's register groups, the secondary bank and the hardware stacks.
//
// Group 0 data registers are reached through a table of byte offsets into the active bank, so a
// register code selects its slot with one load; MR0-MR2 are 16-bit slots of the 64-bit MR.
// The active bank always sits at the same place in the state: a bank switch moves bytes, never
// pointers, so tables into the state stay valid across it and across a loaded state.
#include "machine_ki/dsp/adsp_ops.h"

#include "base/log.h"

#include <cstring>
#include <utility>

using adsp::ReadSlot;
using adsp::WriteSlot;

namespace
{
constexpr int32_t kLogWarning = 1;
constexpr uint32_t kMR0Offset = adsp::kSlotMR0;
constexpr uint32_t kMR1Offset = adsp::kSlotMR1;
constexpr uint32_t kMR2Offset = adsp::kSlotMR2;

// Group 0 codes: AX0 AX1 MX0 MX1 AY0 AY1 MY0 MY1 SI SE AR MR0 MR1 MR2 SR0 SR1.
constexpr uint8_t kGroup0Offsets[16] = {
    offsetof(SADSPBank, ax0),
    offsetof(SADSPBank, ax1),
    offsetof(SADSPBank, mx0),
    offsetof(SADSPBank, mx1),
    offsetof(SADSPBank, ay0),
    offsetof(SADSPBank, ay1),
    offsetof(SADSPBank, my0),
    offsetof(SADSPBank, my1),
    offsetof(SADSPBank, si),
    offsetof(SADSPBank, se),
    offsetof(SADSPBank, ar),
    kMR0Offset,
    kMR1Offset,
    kMR2Offset,
    offsetof(SADSPBank, sr),
    offsetof(SADSPBank, sr) + 2,
};
constexpr uint32_t kCodeSE = 9;
constexpr uint32_t kCodeMR1 = 12;
constexpr uint32_t kCodeMR2 = 13;

enum EGroup3 : uint32_t
{
  kAstat,
  kMstat,
  kSstat,
  kImask,
  kIcntl,
  kCntr,
  kSb,
  kPx,
  kRx0,
  kTx0,
  kRx1,
  kTx1,
  kIfc,
  kOwrcntr,
  kUnnamed14,
  kPushPC,
};

uint16_t SignExtend(uint32_t value, uint32_t bits)
{
  const uint32_t sign = 1u << (bits - 1);
  const uint32_t low = value & ((1u << bits) - 1);
  return static_cast<uint16_t>((low ^ sign) - sign);
}

int32_t ClampDepth(int32_t& depth, int32_t size)
{
  if (depth < 0)
    depth = 0;
  else if (depth > size)
    depth = size;
  return depth;
}

// The chip's push: a full stack stores nothing and raises its overflow bit.
template<typename T>
bool Push(T* entries, int32_t& depth, int32_t size, T value, uint32_t& sstat, uint32_t emptyBit, uint32_t overflowBit)
{
  if (ClampDepth(depth, size) >= size)
  {
    sstat |= overflowBit;
    return false;
  }
  entries[depth++] = value;
  sstat &= ~emptyBit;
  return true;
}

// The chip's pop: an empty stack gives its stale bottom entry.
template<typename T> T Pop(const T* entries, int32_t& depth, int32_t size, uint32_t& sstat, uint32_t emptyBit)
{
  if (ClampDepth(depth, size) > 0 && --depth == 0)
    sstat |= emptyBit;
  return entries[depth];
}

// IFC fields name the requests in the chip's priority order; this maps field bit n to the request
// bit it reaches. Request bit 5 has no field bit.
constexpr uint8_t kIfcRequestBits[5] = {0, 1, 3, 4, 2};

uint32_t MapIfcField(uint32_t field)
{
  uint32_t requests = 0;
  for (uint32_t bit = 0; bit < 5; ++bit)
    if (field & (1u << bit))
      requests |= 1u << kIfcRequestBits[bit];
  return requests;
}

void CallHook(const SADSPOwner& owner, ADSPOwnerHook hook)
{
  if (hook)
    hook(owner.context);
}
} // namespace

void CADSPCore::SwapRegisterBanks()
{
  std::swap(m_state->bank, m_state->altBank);
}

void CADSPCore::WriteMstat(uint32_t value)
{
  const uint32_t old = m_state->mstat;
  m_state->mstat = value & 0x7F;
  if ((old ^ m_state->mstat) & kMstatSecReg)
    SwapRegisterBanks();
}

void CADSPCore::PushPC(uint32_t value)
{
  Push(m_state->pcStack, m_state->pcStackDepth, kADSPPCStackSize, value, m_state->sstat, kSstatPCEmpty,
       kSstatPCOverflow);
}

uint32_t CADSPCore::PopPC()
{
  return Pop(m_state->pcStack, m_state->pcStackDepth, kADSPPCStackSize, m_state->sstat, kSstatPCEmpty);
}

void CADSPCore::PushCount(uint32_t value)
{
  Push(m_state->countStack, m_state->countStackDepth, kADSPCountStackSize, value, m_state->sstat, kSstatCountEmpty,
       kSstatCountOverflow);
}

uint32_t CADSPCore::PopCount()
{
  return Pop(m_state->countStack, m_state->countStackDepth, kADSPCountStackSize, m_state->sstat, kSstatCountEmpty);
}

bool CADSPCore::PushLoop(uint32_t value)
{
  return Push(m_state->loopStack, m_state->loopStackDepth, kADSPLoopStackSize, value, m_state->sstat, kSstatLoopEmpty,
              kSstatLoopOverflow);
}

uint64_t CADSPCore::PopStatus()
{
  return Pop(m_state->statusStack, m_state->statusStackDepth, kADSPStatusStackSize, m_state->sstat, kSstatStatusEmpty);
}

uint32_t CADSPCore::ReadRegister(uint32_t group, uint32_t code)
{
  code &= 15;
  switch (group & 3)
  {
  case 0: return ReadSlot(m_state->bank, kGroup0Offsets[code]);
  case 1:
  case 2:
  {
    // Codes 12-15 mirror the L registers.
    const SADSPDag& dag = m_state->dag[((group - 1) << 2) + (code & 3)];
    if (code < 4)
      return dag.i;
    if (code < 8)
      return static_cast<uint32_t>(dag.m);
    return dag.l;
  }
  default: break;
  }
  switch (code)
  {
  case kAstat: return m_state->astat;
  case kMstat: return m_state->mstat;
  case kSstat: return m_state->sstat;
  case kImask: return m_state->imask;
  case kIcntl: return m_state->icntl;
  case kCntr: return m_state->cntr;
  case kSb: return static_cast<uint16_t>(m_state->bank.sb);
  case kPx: return m_state->px;
  default: Log_Printf(kLogWarning, "ReadInternalReg unimplemented: %i\n", static_cast<int>(code)); return 0;
  }
}

void CADSPCore::WriteRegister(uint32_t group, uint32_t code, uint32_t value)
{
  code &= 15;
  group &= 3;
  if (group == 0)
  {
    SADSPBank& bank = m_state->bank;
    if (code == kCodeSE)
      bank.se = static_cast<int16_t>(SignExtend(value, 8));
    else if (code == kCodeMR2)
      WriteSlot(bank, kMR2Offset, SignExtend(value, 8));
    else
    {
      WriteSlot(bank, kGroup0Offsets[code], static_cast<uint16_t>(value));
      if (code == kCodeMR1)
        WriteSlot(bank, kMR2Offset, (value & 0x8000) ? 0xFFFF : 0);
    }
    return;
  }
  if (group != 3)
  {
    if (code >= 12)
      return;
    SADSPDag& dag = m_state->dag[((group - 1) << 2) + (code & 3)];
    if (code < 4)
    {
      dag.i = value & kADSPAddressMask;
      dag.base = dag.i & dag.mask;
    }
    else if (code < 8)
      dag.m = static_cast<int16_t>(SignExtend(value, 14));
    else
    {
      dag.l = value & kADSPAddressMask;
      dag.mask = ADSP_CircularMask(dag.l);
      dag.base = dag.i & dag.mask;
    }
    return;
  }
  switch (code)
  {
  case kAstat: m_state->astat = value & 0xFF; break;
  case kMstat: WriteMstat(value); break;
  case kImask:
    m_state->imask = value & 0x3F;
    CallHook(*m_owner, m_owner->checkInterrupts);
    break;
  case kIcntl:
    m_state->icntl = value & 0x1F;
    CallHook(*m_owner, m_owner->checkInterrupts);
    break;
  case kCntr:
    // The old count is saved even when that push overflows; the load happens either way.
    PushCount(m_state->cntr);
    m_state->cntr = value & kADSPAddressMask;
    break;
  case kSb: m_state->bank.sb = static_cast<int16_t>(SignExtend(value, 5)); break;
  case kPx: m_state->px = value & 0xFF; break;
  case kTx0: break;
  case kTx1: CallHook(*m_owner, m_owner->recomputeSampleTimer); break;
  case kIfc:
    m_state->irqLatched &= ~MapIfcField((value >> 1) & 0x1F);
    m_state->irqLatched |= MapIfcField((value >> 7) & 0x1F);
    break;
  case kOwrcntr: m_state->cntr = value & kADSPAddressMask; break;
  case kPushPC: PushPC(value & kADSPAddressMask); break;
  default: // SSTAT, RX0, RX1 and code 14
    Log_Printf(kLogWarning, "WriteInternalReg unimplemented: %i\n", static_cast<int>(code));
    break;
  }
}
