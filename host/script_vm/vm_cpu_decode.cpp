// Operand decoding: ModRM, SIB and displacement into an offset and a segment, for both address
// sizes. Decoding never fails: every byte value has a meaning, and bytes past the end of memory
// read as zero.
#include "host/script_vm/vm_cpu_private.h"

using namespace vmcpu;

namespace
{

uint32_t FetchDisp8(SVMCpuState* s)
{
  return static_cast<uint32_t>(static_cast<int8_t>(Fetch8(s)));
}

// 16-bit forms: base pairs by r/m; BP-based forms default to SS.
uint32_t DecodeOffset16(SVMCpuState* s, uint32_t mod, uint32_t rm, uint32_t* seg)
{
  const uint32_t bx = s->regs[kVMReg_EBX] & 0xFFFFu, bp = s->regs[kVMReg_EBP] & 0xFFFFu;
  const uint32_t si = s->regs[kVMReg_ESI] & 0xFFFFu, di = s->regs[kVMReg_EDI] & 0xFFFFu;
  if (mod == 0 && rm == 6)
  {
    *seg = kVMSeg_DS;
    return Fetch16(s);
  }
  static constexpr uint8_t kSegOf[8] = {kVMSeg_DS, kVMSeg_DS, kVMSeg_SS, kVMSeg_SS,
                                        kVMSeg_DS, kVMSeg_DS, kVMSeg_SS, kVMSeg_DS};
  const uint32_t bases[8] = {bx + si, bx + di, bp + si, bp + di, si, di, bp, bx};
  uint32_t offset = bases[rm];
  *seg = kSegOf[rm];
  if (mod == 1)
    offset += FetchDisp8(s);
  else if (mod == 2)
    offset += Fetch16(s);
  return offset & 0xFFFFu;
}

uint32_t DecodeOffset32(SVMCpuState* s, uint32_t mod, uint32_t rm, uint32_t* seg)
{
  uint32_t offset = 0;
  if (rm == 4)
    VMCpu_DecodeSIB(s, mod, &offset, seg);
  else if (mod == 0 && rm == 5)
  {
    *seg = kVMSeg_DS;
    return Fetch32(s);
  }
  else
  {
    offset = s->regs[rm];
    *seg = rm == kVMReg_EBP ? kVMSeg_SS : kVMSeg_DS;
  }
  if (mod == 1)
    offset += FetchDisp8(s);
  else if (mod == 2)
    offset += Fetch32(s);
  return offset;
}

} // namespace

void VMCpu_DecodeSIB(SVMCpuState* s, uint32_t mod, uint32_t* offset, uint32_t* segment)
{
  const uint32_t sib = Fetch8(s);
  const uint32_t base = sib & 7u, index = (sib >> 3) & 7u, scale = sib >> 6;
  uint32_t value = 0;
  uint32_t seg = kVMSeg_DS;
  if (base == 5 && mod == 0)
    value = Fetch32(s);
  else
  {
    value = s->regs[base];
    if (base == kVMReg_ESP || base == kVMReg_EBP)
      seg = kVMSeg_SS;
  }
  // Index 4 means no index; the index never changes the segment.
  if (index != 4)
    value += s->regs[index] << scale;
  *offset = value;
  *segment = seg;
}

uint32_t VMCpu_DecodeEAOffset(SVMCpuState* s, uint32_t modrm, uint32_t* segment)
{
  const uint32_t mod = (modrm >> 6) & 3u, rm = modrm & 7u;
  uint32_t seg = kVMSeg_DS;
  uint32_t offset = s->addrSize32 ? DecodeOffset32(s, mod, rm, &seg) : DecodeOffset16(s, mod, rm, &seg);
  if (s->segOverride)
    seg = s->overrideSeg;
  if (segment != nullptr)
    *segment = seg;
  return offset;
}

uint32_t VMCpu_DecodeEA(SVMCpuState* s, uint32_t modrm)
{
  uint32_t seg = kVMSeg_DS;
  uint32_t offset = VMCpu_DecodeEAOffset(s, modrm, &seg);
  return s->seg[seg].base + offset;
}
