// Bytes into the current text section: opcodes, 32-bit fields with their relocations, ModRM
// operands, and the forward-jump chains threaded through the displacement fields.
#include <cstring>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_value.h"
#include "host/script_compiler/output/cc_obj.h"

// Writes instruction bytes at gCcCodePos in the current text section, growing the section as
// needed. While gCcNoCode is set, CcGen_EmitByte writes nothing and the position stands still, so
// code that is only parsed leaves no trace. A forward jump has no target yet, so its 32-bit
// displacement field holds the position of the next field waiting for the same target, and 0 ends
// the list. CcGen_Jump and CcGen_TestJump extend such a chain and return its new head, which the
// caller must keep until CcGen_PatchChainTo replaces the links with real displacements.
int32_t gCcCodePos = 0;

namespace
{
constexpr int32_t kRelocAbsolute = 1;

bool FitsIn8(int32_t value)
{
  return value >= -128 && value <= 127;
}

// Reads or writes a jump field; chains point only into code this compile wrote.
bool FieldInside(int32_t position)
{
  // The sum is taken in 64 bits so that a position near the 32-bit limit cannot wrap and pass.
  return gCcCurTextSection && position >= 0 && uint64_t(position) + 4 <= gCcCurTextSection->dataAllocated;
}

uint32_t ReadField(int32_t position)
{
  // A field outside the section reads as 0, which ends a chain walk.
  uint32_t value = 0;
  if (FieldInside(position))
    std::memcpy(&value, gCcCurTextSection->data + position, 4);
  return value;
}

int32_t MaxChainLength()
{
  // The shortest jump with a 32-bit field is five bytes, so 100 bytes of code hold at most 20
  // fields and the bound is 21.
  return gCcCodePos / 5 + 1;
}

void WriteField(int32_t position, uint32_t value)
{
  if (FieldInside(position))
    std::memcpy(gCcCurTextSection->data + position, &value, 4);
}
} // namespace

void CcGen_EmitByte(int32_t byte)
{
  if (gCcNoCode)
    return;
  if (!gCcCurTextSection)
    Cc_Error("internal compiler error: code outside a function");
  const uint32_t end = uint32_t(gCcCodePos) + 1;
  if (end > gCcCurTextSection->dataAllocated)
    CcObj_SectionRealloc(gCcCurTextSection, end);
  gCcCurTextSection->data[gCcCodePos] = uint8_t(byte);
  gCcCodePos = int32_t(end);
}

void CcGen_EmitOp(uint32_t op)
{
  // The lowest byte goes out first, so 0xEC81 becomes 81 EC. The loop stops once the rest is zero,
  // so a leading zero byte is lost and has to go through CcGen_EmitByte.
  while (op)
  {
    CcGen_EmitByte(int32_t(op & 0xFF));
    op >>= 8;
  }
}

void CcGen_EmitWord32(uint32_t value)
{
  for (int32_t i = 0; i < 4; ++i)
    CcGen_EmitByte(int32_t((value >> (8 * i)) & 0xFF));
}

int32_t CcGen_EmitOpAddr(uint32_t op, int32_t value)
{
  // With no field written, the chain passed in is still the right head.
  if (gCcNoCode)
    return value;
  CcGen_EmitOp(op);
  const int32_t position = gCcCodePos;
  CcGen_EmitWord32(uint32_t(value));
  return position;
}

void CcGen_EmitAddr32(uint16_t location, SCcSym* sym, int32_t value)
{
  // The relocation has to be added before the word moves gCcCodePos past the field it names.
  if ((location & kCcLocSym) && sym && !gCcNoCode)
    CcSym_AddReloc(gCcCurTextSection, sym, uint32_t(gCcCodePos), kRelocAbsolute);
  CcGen_EmitWord32(uint32_t(value));
}

void CcGen_EmitModRm(int32_t regField, uint16_t location, SCcSym* sym, int32_t offset)
{
  const int32_t reg = regField << 3;
  const uint16_t kind = location & kCcLocMask;
  if (kind == kCcLocConst)
  {
    CcGen_EmitByte(0x05 + reg);
    CcGen_EmitAddr32(location, sym, offset);
  }
  else if (kind == kCcLocLocal)
  {
    // Offsets from EBP take the one-byte form when they fit: register field 1 with offset -8 gives
    // 4D F8.
    if (FitsIn8(offset))
    {
      CcGen_EmitByte(0x45 + reg);
      CcGen_EmitByte(offset);
    }
    else
    {
      CcGen_EmitByte(0x85 + reg);
      CcGen_EmitWord32(uint32_t(offset));
    }
  }
  else
  {
    CcGen_EmitByte(0x00 + reg + kind);
  }
}

void CcGen_PatchChainTo(int32_t chain, int32_t target)
{
  // Joined chains may point forwards as well as back; a chain has at most one field per jump
  // written, which bounds the walk.
  for (int32_t steps = MaxChainLength(); chain && FieldInside(chain) && steps > 0; --steps)
  {
    // The link shares its four bytes with the displacement, so it is read before being
    // overwritten. A field at 100 with target 150 receives 46, counted from the field's end.
    const int32_t next = int32_t(ReadField(chain));
    WriteField(chain, uint32_t(target - chain - 4));
    chain = next;
  }
}

void CcGen_PatchChainHere(int32_t chain)
{
  CcGen_PatchChainTo(chain, gCcCodePos);
}

int32_t CcGen_Jump(int32_t chain)
{
  return CcGen_EmitOpAddr(0xE9, chain);
}

void CcGen_JumpTo(int32_t target)
{
  const int32_t distance = target - gCcCodePos;
  // The displacement counts from the end of the instruction, two bytes long here and five below:
  // from 100 to 90 gives EB F4.
  if (FitsIn8(distance - 2))
  {
    CcGen_EmitByte(0xEB);
    CcGen_EmitByte(distance - 2);
  }
  else
  {
    CcGen_EmitByte(0xE9);
    CcGen_EmitWord32(uint32_t(distance - 5));
  }
}

int32_t CcGen_TestJump(int32_t invert, int32_t chain)
{
  if (gCcNoCode)
  {
    --gCcValueTop; // nothing was emitted for it, so nothing is resolved
    return chain;
  }
  SCcValue* top = gCcValueTop;
  const uint16_t kind = top->location & kCcLocMask;
  if (kind == kCcLocCmp)
  {
    CcGen_EmitByte(0x0F);
    // Subtracting 0x10 turns the condition code into the second byte of a near jump, and its low
    // bit negates the condition: 0x94 gives 0x84 (JE), or 0x85 (JNE) when invert is 1.
    chain = CcGen_EmitOpAddr(uint32_t((int32_t(top->constant.i) - 0x10) ^ invert), chain);
  }
  else if (kind == kCcLocJmp || kind == kCcLocJmpInv)
  {
    const int32_t own = int32_t(top->constant.i);
    // The pending jumps already leave on the wanted outcome, so the caller's chain is hung on
    // their last field and their head becomes the new head.
    if ((kind & 1) == invert)
    {
      if (own)
      {
        int32_t last = own;
        for (int32_t next, steps = MaxChainLength(); (next = int32_t(ReadField(last))) != 0 && steps > 0; --steps)
          last = next;
        WriteField(last, uint32_t(chain));
        chain = own;
      }
    }
    else
    {
      // The pending jumps leave on the opposite outcome: falling through takes a new jump, and
      // they land just behind it.
      chain = CcGen_Jump(chain);
      CcGen_PatchChainHere(own);
    }
  }
  else
  {
    Cc_Error("internal compiler error: conditional jump on a plain value");
  }
  --gCcValueTop;
  return chain;
}

void CcGen_JumpToIfTrue(int32_t target)
{
  // The top entry must hold a condition code. Code 0x95 gives 75 in the short form and 0F 85 in
  // the six-byte near form.
  const int32_t code = int32_t(gCcValueTop->constant.i);
  const int32_t distance = target - gCcCodePos;
  if (FitsIn8(distance - 2))
  {
    CcGen_EmitByte(code - 0x20);
    CcGen_EmitByte(distance - 2);
  }
  else
  {
    CcGen_EmitByte(0x0F);
    CcGen_EmitByte(code - 0x10);
    CcGen_EmitWord32(uint32_t(distance - 6));
  }
  --gCcValueTop;
}
