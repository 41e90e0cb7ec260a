// Link-time symbol work: commons into .bss, the linker's own symbols, symbol values turned into
// addresses, and relocations applied to the section contents.
//
// Deliberate choices: relocations relative to a global offset table (types 9 and 10) are fatal,
// since no output of this compiler builds one; the line for a relocation type without a rule
// names the field by its section offset rather than a host address.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/output/cc_obj.h"

namespace
{
// Takes symbols from section offsets to final addresses and then patches the code and data that
// refer to them. CcObj_AddLinkerSymbols has to run before section addresses are laid out, because
// placing commons makes .bss grow. CcObj_RelocateSymbols needs those addresses, and
// CcObj_RelocateSection needs the symbol values it leaves behind.
constexpr size_t kLinkerNameBytes = 1024;

bool IsIdentifierName(const char* name)
{
  if (!*name)
    return false;
  // The 0x80 test keeps the answer independent of the locale. A dot fails, so ".data" is no
  // identifier name, and an empty name is refused above.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
    if (!(std::isalnum(*p) || *p == '_') || *p >= 0x80)
      return false;
  return true;
}

void SetLinkerSymbol(SCcState* state, const char* name, uint32_t value, const SCcSection* section)
{
  // The value is an offset within the section; CcObj_RelocateSymbols adds the address later.
  CcObj_SetSymbol(state->symTabSection, value, 0, CcSym_Info(kCcBindGlobal, 0), 0, uint16_t(section->number), name);
}

uint32_t Read32(const uint8_t* field)
{
  // Fields can sit at any byte offset, so they are copied instead of read through a cast pointer.
  uint32_t value;
  std::memcpy(&value, field, 4);
  return value;
}
void Write32(uint8_t* field, uint32_t value)
{
  std::memcpy(field, &value, 4);
}
uint16_t Read16(const uint8_t* field)
{
  uint16_t value;
  std::memcpy(&value, field, 2);
  return value;
}
void Write16(uint8_t* field, uint32_t value)
{
  const uint16_t low = uint16_t(value);
  std::memcpy(field, &low, 2);
}

uint32_t FieldBytes(uint32_t type)
{
  // CcObj_RelocateSection checks bounds with this width, so it must cover what ApplyOne writes for
  // the type.
  return (type == 20 || type == 21) ? 2 : 4;
}

void ApplyOne(SCcState* state, SCcSection* section, const SCcReloc& reloc, uint32_t symbolValue)
{
  const uint32_t type = reloc.r_info & 0xFF;
  uint8_t* field = section->data + reloc.r_offset;
  const uint32_t place = section->address + reloc.r_offset;
  switch (type)
  {
  case 1: Write32(field, Read32(field) + symbolValue); return;
  case 2:
  // Relative to the field's own address, with the addend already in the field: holding -4, with
  // symbol 0x2000 and place 0x1010, it becomes 0xFEC. Unsigned wraparound makes backward distances
  // work.
  case 4: Write32(field, Read32(field) + symbolValue - place); return;
  case 3:
  case 43:
  case 5: return; // no global offset table: its offsets are all 0
  case 6:
  // Overwrites the field, so any addend stored there is ignored.
  case 7: Write32(field, symbolValue); return;
  // Gives an offset from the image base: symbol 0x401000 with base 0x400000 and a zero field gives
  // 0x1000.
  case 8: Write32(field, Read32(field) + symbolValue - state->peImageBase); return;
  case 9:
  case 10: Cc_Error("unsupported relocation type %d", int(type));
  case 20:
  case 21:
    if (state->outputFormat != 1)
      Cc_Error("can only produce 16-bit binary files");
    // Only type 21 is relative to the place; both keep the low 16 bits of the sum.
    Write16(field, Read16(field) + symbolValue - (type == 21 ? place : 0));
    return;
  default:
    // Logged without stopping the link, and the field keeps its old contents.
    ZorvCC_LogError("FIXME: handle reloc type %d at %x [%x] to %x\n", int(type), place, reloc.r_offset, symbolValue);
    return;
  }
}
} // namespace

void CcObj_AddLinkerSymbols(SCcState* state)
{
  SCcSection* table = state->symTabSection;
  const uint32_t count = CcObj_SymbolCount(table);
  for (uint32_t i = 1; i < count; ++i)
  {
    SCcSymEntry* entry = CcObj_Symbol(table, i);
    if (entry->st_shndx != kCcShnCommon)
      continue;
    // Until it is placed, a common symbol holds its alignment in st_value, as in ELF; the offset
    // in .bss then replaces it.
    const uint32_t offset = CcObj_SectionAdd(gCcBssSection, entry->st_size, entry->st_value);
    entry = CcObj_Symbol(table, i);
    entry->st_value = offset;
    entry->st_shndx = uint16_t(gCcBssSection->number);
  }
  SetLinkerSymbol(state, "_etext", gCcTextSection->dataOffset, gCcTextSection);
  SetLinkerSymbol(state, "_edata", gCcDataSection->dataOffset, gCcDataSection);
  // Must follow the loop above, since _end has to lie past the commons just added.
  SetLinkerSymbol(state, "_end", gCcBssSection->dataOffset, gCcBssSection);
  for (int32_t i = 1; i < state->sectionCount; ++i)
  {
    const SCcSection* section = state->sections[i];
    // Only allocated program data whose name can be part of a C identifier gets the bounds below.
    // A section "tab" of 0x20 bytes gets __start_tab at offset 0 and __stop_tab at 0x20, one past
    // its last byte.
    if (section->type != kCcSecProgBits || !(section->flags & kCcSecAlloc) || !IsIdentifierName(section->name))
      continue;
    char name[kLinkerNameBytes];
    std::snprintf(name, sizeof name, "__start_%s", section->name);
    SetLinkerSymbol(state, name, 0, section);
    std::snprintf(name, sizeof name, "__stop_%s", section->name);
    SetLinkerSymbol(state, name, section->dataOffset, section);
  }
}

void CcObj_RelocateSymbols(SCcState* state, SCcSection* symbolTable)
{
  const uint32_t count = CcObj_SymbolCount(symbolTable);
  // Entry 0 is the reserved null symbol of an ELF table.
  for (uint32_t i = 1; i < count; ++i)
  {
    SCcSymEntry* entry = CcObj_Symbol(symbolTable, i);
    if (entry->st_shndx == kCcShnUndef)
    {
      const char* name = CcObj_SymbolName(symbolTable, entry);
      // An undefined weak symbol resolves to 0 without a message. Others are reported and the loop
      // goes on, so one run lists them all; _fp_hw alone is let through silently.
      if (CcSym_Bind(entry->st_info) == kCcBindWeak)
        entry->st_value = 0;
      else if (std::strcmp(name, "_fp_hw") != 0)
        Cc_ReportError("undefined symbol '%s'", name);
      continue;
    }
    // Reserved indexes name no real section, so there is no address to add.
    if (entry->st_shndx >= kCcShnLoReserve)
      continue;
    if (entry->st_shndx >= state->sectionCount)
    {
      Cc_ReportError("invalid section for symbol '%s'", CcObj_SymbolName(symbolTable, entry));
      continue;
    }
    // Offset 0x10 in a section at 0x401000 becomes 0x401010. The sum replaces the offset, so a
    // table must pass through here only once.
    entry->st_value += state->sections[entry->st_shndx]->address;
  }
}

void CcObj_RelocateSection(SCcState* state, SCcSection* section)
{
  const SCcSection* rel = section->reloc;
  if (!rel)
    return;
  SCcSection* table = state->symTabSection;
  const uint32_t symbols = CcObj_SymbolCount(table);
  for (uint32_t at = 0; at + sizeof(SCcReloc) <= rel->dataOffset; at += sizeof(SCcReloc))
  {
    SCcReloc reloc;
    std::memcpy(&reloc, rel->data + at, sizeof reloc);
    // The symbol index is above the low 8 bits that hold the type: 0x502 means symbol 5, type 2.
    // The offset is compared with the section size before the subtraction, which would otherwise
    // wrap.
    const uint32_t symbol = reloc.r_info >> 8;
    // Loaded objects are checked on reading; this keeps any other path inside the buffers.
    if (symbol >= symbols || !section->data || reloc.r_offset > section->dataOffset ||
        section->dataOffset - reloc.r_offset < FieldBytes(reloc.r_info & 0xFF))
      Cc_Error("invalid relocation at 0x%x in '%s'", reloc.r_offset, section->name);
    ApplyOne(state, section, reloc, CcObj_Symbol(table, symbol)->st_value);
  }
}
