// Sections, symbol tables and relocations of one compile: the records the code generator, the
// object reader and writer and the module linker share. The layouts are those of 32-bit
// little-endian ELF for the i386; only the outer file differs.
#pragma once

#include <cstdint>

#include "host/script_compiler/zorv_cc.h"

inline constexpr int32_t kCcSecProgBits = 1;
inline constexpr int32_t kCcSecSymTab = 2;
inline constexpr int32_t kCcSecStrTab = 3;
inline constexpr int32_t kCcSecHash = 5;
inline constexpr int32_t kCcSecNoBits = 8;
inline constexpr int32_t kCcSecRel = 9;

inline constexpr int32_t kCcSecWrite = 0x1;
inline constexpr int32_t kCcSecAlloc = 0x2;
inline constexpr int32_t kCcSecExec = 0x4;
inline constexpr int32_t kCcSecImported = 0x40000000;
inline constexpr int32_t kCcSecPrivate = int32_t(0x80000000u);

inline constexpr uint16_t kCcShnUndef = 0;
inline constexpr uint16_t kCcShnLoReserve = 0xFF00;
inline constexpr uint16_t kCcShnAbs = 0xFFF1;
inline constexpr uint16_t kCcShnCommon = 0xFFF2;

inline constexpr uint8_t kCcBindLocal = 0;
inline constexpr uint8_t kCcBindGlobal = 1;
inline constexpr uint8_t kCcBindWeak = 2;

inline constexpr uint8_t kCcOtherReplaceable = 0x04;
inline constexpr uint8_t kCcOtherExported = 0x10;
inline constexpr uint8_t kCcOtherImported = 0x20;
inline constexpr uint8_t kCcOtherDecorated = 0x40;

/// One section. Allocated zero-filled with its name stored inline after the record.
struct SCcSection
{
  uint32_t dataOffset; ///< bytes in use; type 8 sections only move this counter
  uint8_t* data;
  uint32_t dataAllocated;
  int32_t nameOffset;
  int32_t number; ///< index in the state's sections; 0xFFF2 for ".common", 0 for other private ones
  int32_t type;
  int32_t flags;
  int32_t info;
  int32_t alignment;
  int32_t entrySize;
  uint32_t size;
  uint32_t address;
  uint32_t fileOffset; ///< while a source file compiles: dataOffset at its start
  int32_t hashedCount;
  SCcSection* link;
  SCcSection* reloc; ///< a symbol table parks its hash section here during one source file
  SCcSection* hash;
  char name[1];
};

/// One ELF32 symbol entry (16 bytes).
struct SCcSymEntry
{
  uint32_t st_name;
  uint32_t st_value;
  uint32_t st_size;
  uint8_t st_info;
  uint8_t st_other;
  uint16_t st_shndx;
};
static_assert(sizeof(SCcSymEntry) == 16);
inline constexpr uint32_t kCcSymEntryBytes = 16;

/// One ELF32 REL entry (8 bytes); the addend is the field's present content.
struct SCcReloc
{
  uint32_t r_offset;
  uint32_t r_info;
};
static_assert(sizeof(SCcReloc) == 8);

inline uint8_t CcSym_Bind(uint8_t info)
{
  return uint8_t(info >> 4);
}
inline uint8_t CcSym_Kind(uint8_t info)
{
  return uint8_t(info & 0xF);
}
inline uint8_t CcSym_Info(uint8_t bind, uint8_t kind)
{
  return uint8_t((bind << 4) | (kind & 0xF));
}

/// The standard sections of the running compile (null outside one).
extern SCcSection* gCcTextSection;
extern SCcSection* gCcDataSection;
extern SCcSection* gCcBssSection;
extern SCcSection* gCcCommonSection;
extern SCcSection* gCcSymtabSection;
extern SCcSection* gCcStabSection;
extern SCcSection* gCcStabStrSection;

void CcObj_InitSections(SCcState* state);
void CcObj_InitDebugSections(SCcState* state);
void CcObj_FreeSections(SCcState* state);
SCcSection* CcObj_NewSection(SCcState* state, const char* name, int32_t type, int32_t flags);
/// hashName null: no hash section.
SCcSection* CcObj_NewSymtab(SCcState* state, const char* name, int32_t type, int32_t flags, const char* stringTableName,
                            const char* hashName, int32_t hashFlags);
SCcSection* CcObj_FindSection(SCcState* state, const char* name);
/// alignment is a power of two.
uint32_t CcObj_SectionAdd(SCcSection* section, uint32_t size, uint32_t alignment);
/// Valid until the section grows again.
uint8_t* CcObj_SectionPtrAdd(SCcSection* section, uint32_t size);
void CcObj_SectionReserve(SCcSection* section, uint32_t size);
void CcObj_SectionRealloc(SCcSection* section, uint32_t newSize);
uint32_t CcObj_PutString(SCcSection* stringTable, const char* text);
void CcObj_PutReloc(SCcSection* symbolTable, SCcSection* section, uint32_t offset, int32_t type, int32_t symbolIndex);
/// text null: no string.
void CcObj_PutStab(const char* text, int32_t type, int32_t description, uint32_t value);

/// Entry count of a symbol table and one entry (index checked by the caller).
uint32_t CcObj_SymbolCount(const SCcSection* symbolTable);
SCcSymEntry* CcObj_Symbol(SCcSection* symbolTable, uint32_t index);
/// The entry's name ("" when out of the string table).
const char* CcObj_SymbolName(SCcSection* symbolTable, const SCcSymEntry* entry);
uint32_t CcObj_ElfHash(const char* name);
int32_t CcObj_PutSymbol(SCcSection* symbolTable, uint32_t value, uint32_t size, uint8_t info, uint8_t other,
                        uint16_t sectionNumber, const char* name);
int32_t CcObj_FindSymbol(SCcSection* symbolTable, const char* name);
int32_t CcObj_SetSymbol(SCcSection* symbolTable, uint32_t value, uint32_t size, uint8_t info, uint8_t other,
                        uint16_t sectionNumber, const char* name);
/// bucketCount 0 keeps the present count.
void CcObj_RebuildHash(SCcSection* symbolTable, uint32_t bucketCount);
void CcObj_BeginFile(SCcState* state);
void CcObj_EndFile(SCcState* state);
void CcObj_SortSymbols(SCcState* state, SCcSection* symbolTable);

void CcObj_AddLinkerSymbols(SCcState* state);
void CcObj_RelocateSymbols(SCcState* state, SCcSection* symbolTable);
void CcObj_RelocateSection(SCcState* state, SCcSection* section);
