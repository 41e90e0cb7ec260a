// Reading objects of the compiler's own format into the current link.
//
// Unlike a trusting reader, every count, offset and index of the file is checked before use:
// the headers, the section bounds, the links, the string tables and the symbols are all checked
// before anything is merged, so a bad file gives "invalid object file" and leaves the link as
// it was. Relocation entries are checked as they are rewritten.
#include <cstring>
#include <vector>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/output/cc_obj.h"
#include "host/script_compiler/output/cc_obj_file.h"

namespace
{
// One section carrying this bit makes the whole object count as compressed. Its only effect here
// is that SkippedAsDebug then drops the ".debug_" sections.
constexpr uint32_t kFlagCompressed = 0x800;
constexpr uint32_t kFlagGroupMember = 0x200;

// One section header decoded from the file. ReadHeaders fills it by position, so the field order
// must match its initializer; the address at byte 12 of the header is left out.
struct SInputSection
{
  uint32_t name, type, flags, offset, size, link, info, alignment, entrySize;
};

// Where an input section went.
struct SSectionRecord
{
  // Null when the section was not taken; the later passes test this before they use the other
  // fields.
  SCcSection* target;
  // Added to symbol values, relocation offsets and stab string offsets, because each of them
  // counts from the start of this object's own section.
  uint32_t offset;  // where this object's data starts in the target
  // Taken before any alignment padding, so it can be lower than offset: a target holding 5 bytes
  // with alignment 4 gives oldSize 5 and offset 8.
  uint32_t oldSize; // the target's size before
  // Only a section created for this object takes over link and info from the file; an existing
  // target keeps its own.
  bool isNew;
  bool linkOnceSkipped;
};

// Assembles the value byte by byte, so it works at odd addresses and on hosts of either byte
// order.
uint32_t Get16(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t Get32(const uint8_t* p)
{
  return Get16(p) | Get16(p + 2) << 16;
}

// The object being read. It borrows the caller's bytes, and sections keeps the file's own
// numbering including entry 0, so indexes from the file can be used directly.
struct SObject
{
  const uint8_t* bytes;
  size_t size;
  std::vector<SInputSection> sections;
  uint32_t nameTable;
  int32_t symtab = -1;
  bool compressed = false;
};

// Compares against the space left instead of adding offset and size, which could wrap: with 100
// bytes, offset 90 and size 0xFFFFFFFF, the size is compared with 10 and refused.
bool InBounds(const SObject& object, uint32_t offset, uint32_t size)
{
  return offset <= object.size && size <= object.size - offset;
}

// A string of a string table section, or null when it runs past the section without a NUL.
const char* StringAt(const SObject& object, uint32_t section, uint32_t offset)
{
  const SInputSection& table = object.sections[section];
  // ReadHeaders does not bounds-check type 8 sections, since they own no file bytes, so their
  // offset must not be followed here.
  if (table.type == kCcSecNoBits || offset >= table.size)
    return nullptr;
  const char* start = reinterpret_cast<const char*>(object.bytes + table.offset + offset);
  return std::memchr(start, 0, table.size - offset) ? start : nullptr;
}

// Decodes and checks the section table; nothing is merged yet. The type test comes first because
// it also proves that all 52 header bytes are present before the other fields are read.
bool ReadHeaders(SObject& object)
{
  const uint8_t* header = object.bytes;
  if (CcObj_GetType(header, object.size) != kCcFileObject || header[5] != 1 || Get16(header + 18) != kCcObjMachine386)
    return false;
  const uint32_t shoff = Get32(header + 32);
  const uint32_t count = Get16(header + 48);
  object.nameTable = Get16(header + 50);
  // count is at most 65535, so its product with 40 stays far below the 32-bit limit.
  if (count == 0 || object.nameTable >= count || !InBounds(object, shoff, count * kCcObjSectionHeaderBytes))
    return false;
  for (uint32_t i = 0; i < count; ++i)
  {
    const uint8_t* p = object.bytes + shoff + i * kCcObjSectionHeaderBytes;
    const SInputSection s = {Get32(p),      Get32(p + 4),  Get32(p + 8),  Get32(p + 16), Get32(p + 20),
                             Get32(p + 24), Get32(p + 28), Get32(p + 32), Get32(p + 36)};
    // The test on link lets CheckSymbols, EnterSymbols and LinkSections use it as an index without
    // testing again.
    if ((s.type != uint32_t(kCcSecNoBits) && !InBounds(object, s.offset, s.size)) || s.link >= count)
      return false;
    // A power of two shares no bit with the number below it: 16 & 15 is 0, while 12 & 11 is 8 and
    // is refused. Zero passes and is treated as 1 in MergeSections.
    if (s.alignment > (1u << 16) || (s.alignment & (s.alignment - 1)) != 0)
      return false;
    // For a relocation section, info is the index of the section it patches; RewriteRelocations
    // indexes records with it unchecked.
    if (s.type == uint32_t(kCcSecRel) && s.info >= count)
      return false;
    object.sections.push_back(s);
  }
  // Needs a second loop because the name table may stand anywhere in the section list. Afterwards
  // SectionName gives a string for each index from 1 up.
  for (uint32_t i = 1; i < count; ++i)
    if (!StringAt(object, object.nameTable, object.sections[i].name))
      return false;
  return true;
}

const char* SectionName(const SObject& object, uint32_t index)
{
  return StringAt(object, object.nameTable, object.sections[index].name);
}

bool CheckSymbols(const SObject& object)
{
  if (object.symtab < 0)
    return true;
  const SInputSection& table = object.sections[uint32_t(object.symtab)];
  if (object.sections[table.link].type != uint32_t(kCcSecStrTab))
    return false;
  // Entry 0 is skipped, and a trailing piece shorter than 16 bytes is ignored, which matches the
  // rounded-down count in EnterSymbols.
  for (uint32_t at = kCcSymEntryBytes; at + kCcSymEntryBytes <= table.size; at += kCcSymEntryBytes)
  {
    const uint8_t* p = object.bytes + table.offset + at;
    const uint32_t shndx = Get16(p + 14);
    if (Get32(p) != 0 && !StringAt(object, table.link, Get32(p)))
      return false;
    // Numbers from 0xFF00 up, such as absolute and common, are markers and not section indexes, so
    // they are not held against the section count.
    if (shndx != 0 && shndx < kCcShnLoReserve && shndx >= object.sections.size())
      return false;
  }
  return true;
}

// Besides program data, zero data and relocations, this takes ELF's init, fini and preinit arrays
// (14 to 16). Symbol tables are not copied as sections, because EnterSymbols enters their symbols
// one by one.
bool IsTakenType(uint32_t type)
{
  return type == 1 || type == 8 || type == 9 || type == 14 || type == 15 || type == 16;
}

bool StartsWith(const char* text, const char* prefix)
{
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Also finds sections created earlier for the same object, so two input sections of one name end
// up in one target.
SCcSection* FindNumbered(SCcState* state, const char* name)
{
  for (int32_t i = 1; i < state->sectionCount; ++i)
    if (std::strcmp(state->sections[i]->name, name) == 0)
      return state->sections[i];
  return nullptr;
}

// MergeSections copies bytes as they are and inflates nothing, so one compressed section rules out
// all ".debug_" sections of the object, along with the relocations that patch them.
bool SkippedAsDebug(const SObject& object, uint32_t index)
{
  if (!object.compressed)
    return false;
  const SInputSection& s = object.sections[index];
  if (StartsWith(SectionName(object, index), ".debug_"))
    return true;
  return s.type == uint32_t(kCcSecRel) && s.info < object.sections.size() &&
         StartsWith(SectionName(object, s.info), ".debug_");
}

// The second pass: every taken section appended to its target. False: "invalid section type".
bool MergeSections(SCcState* state, const SObject& object, std::vector<SSectionRecord>& records)
{
  for (uint32_t i = 1; i < object.sections.size(); ++i)
  {
    const SInputSection& s = object.sections[i];
    const char* name = SectionName(object, i);
    if (i == object.nameTable || (!IsTakenType(s.type) && std::strcmp(name, ".stabstr") != 0) ||
        SkippedAsDebug(object, i))
      continue;
    const uint32_t alignment = s.alignment ? s.alignment : 1;
    SSectionRecord& record = records[i];
    SCcSection* target = FindNumbered(state, name);
    // The first copy of a link-once section wins. The mark lets EnterSymbols point this object's
    // global symbols at the copy already present.
    if (target && StartsWith(name, ".gnu.linkonce"))
    {
      record.linkOnceSkipped = true;
      continue;
    }
    if (!target)
    {
      target = CcObj_NewSection(state, name, int32_t(s.type), int32_t(s.flags & ~kFlagGroupMember));
      target->alignment = int32_t(alignment);
      target->entrySize = int32_t(s.entrySize);
      record.isNew = true;
    }
    else if (target->type != int32_t(s.type))
      return false;
    record.target = target;
    record.oldSize = target->dataOffset;
    const bool isStab = std::strcmp(name, ".stab") == 0 || std::strcmp(name, ".stabstr") == 0;
    // Stab data is appended without padding, since ShiftStabStrings walks it as an unbroken run of
    // 12-byte entries. For other sections, adding zero bytes with the alignment yields the aligned
    // start.
    record.offset = isStab ? target->dataOffset : CcObj_SectionAdd(target, 0, alignment);
    if (s.type == uint32_t(kCcSecNoBits))
      CcObj_SectionAdd(target, s.size, 1);
    else if (s.size)
      std::memcpy(CcObj_SectionPtrAdd(target, s.size), object.bytes + s.offset, s.size);
  }
  return true;
}
} // namespace

int32_t CcObj_GetType(const uint8_t* bytes, size_t size)
{
  if (size >= kCcObjHeaderBytes && std::memcmp(bytes, kCcObjMagic, 4) == 0)
  {
    const uint32_t type = Get16(bytes + 16);
    if (type == kCcObjTypeRelocatable)
      return kCcFileObject;
    return type == kCcObjTypeShared ? kCcFileLibraryObject : kCcFileOther;
  }
  if (size >= 8 && std::memcmp(bytes, "!<arch>\n", 8) == 0)
    return kCcFileArchive;
  return kCcFileOther;
}

namespace
{
// Third pass: links of new sections, and relocation sections tied to their taken targets.
void LinkSections(const SObject& object, std::vector<SSectionRecord>& records)
{
  for (uint32_t i = 1; i < object.sections.size(); ++i)
  {
    SSectionRecord& record = records[i];
    const SInputSection& s = object.sections[i];
    if (!record.target || !record.isNew)
      continue;
    // The file's symbol table is never merged as a section, so a link to it is redirected to the
    // state's own table.
    if (s.link != 0)
      record.target->link = int32_t(s.link) == object.symtab ? gCcState->symTabSection : records[s.link].target;
    if (s.type != uint32_t(kCcSecRel))
      continue;
    if (s.info != 0 && s.info < records.size() && records[s.info].target)
    {
      record.target->info = records[s.info].target->number;
      records[s.info].target->reloc = record.target;
    }
    else
    {
      // The patched section was not taken, so its relocations are dropped: the target shrinks back
      // to its old size, and the cleared record makes RewriteRelocations pass over it.
      record.target->dataOffset = record.oldSize;
      record = SSectionRecord{};
    }
  }
}

// Each object counts stab string offsets from its own ".stabstr". With those strings landing at
// 40, an entry's offset 7 becomes 47; 0 means no string and stays 0.
void ShiftStabStrings(SCcState* state, const std::vector<SSectionRecord>& records, const SObject& object)
{
  const SSectionRecord* stab = nullptr;
  const SSectionRecord* strings = nullptr;
  for (uint32_t i = 1; i < object.sections.size(); ++i)
  {
    if (!records[i].target)
      continue;
    if (std::strcmp(SectionName(object, i), ".stab") == 0)
      stab = &records[i];
    else if (std::strcmp(SectionName(object, i), ".stabstr") == 0)
      strings = &records[i];
  }
  (void)state;
  if (!stab || !strings)
    return;
  SCcSection* target = stab->target;
  // Starts at this object's first entry, so entries of objects loaded earlier are not shifted a
  // second time.
  for (uint32_t at = stab->offset; at + 12 <= target->dataOffset; at += 12)
  {
    uint32_t name;
    std::memcpy(&name, target->data + at, 4);
    if (name != 0)
    {
      name += strings->offset;
      std::memcpy(target->data + at, &name, 4);
    }
  }
}

// Returns a map from the file's symbol indexes to those in the state's table. An index left at 0
// has no counterpart, and RewriteRelocations fails on a relocation that uses it.
std::vector<uint32_t> EnterSymbols(SCcState* state, const SObject& object, const std::vector<SSectionRecord>& records)
{
  const SInputSection& table = object.sections[uint32_t(object.symtab)];
  const uint32_t count = table.size / kCcSymEntryBytes;
  std::vector<uint32_t> map(count, 0);
  for (uint32_t i = 1; i < count; ++i)
  {
    const uint8_t* p = object.bytes + table.offset + i * kCcSymEntryBytes;
    const char* name = Get32(p) ? StringAt(object, table.link, Get32(p)) : "";
    uint32_t value = Get32(p + 4);
    uint32_t shndx = Get16(p + 14);
    const uint8_t info = p[12];
    // A symbol defined in a section moves with its data: value 0x10 in a section that landed at
    // 0x40 becomes 0x50. Undefined, absolute and common symbols keep value and number.
    if (shndx != 0 && shndx < kCcShnLoReserve)
    {
      const SSectionRecord& record = records[shndx];
      if (record.linkOnceSkipped)
      {
        if (CcSym_Bind(info) != kCcBindLocal)
          map[i] = uint32_t(CcObj_FindSymbol(state->symTabSection, name));
        continue;
      }
      if (!record.target)
        continue;
      shndx = uint32_t(record.target->number);
      value += record.offset;
    }
    map[i] = uint32_t(CcObj_SetSymbol(state->symTabSection, value, Get32(p + 8), info, p[13], uint16_t(shndx), name));
  }
  return map;
}

bool RewriteRelocations(const SObject& object, const std::vector<SSectionRecord>& records,
                        const std::vector<uint32_t>& map)
{
  for (uint32_t i = 1; i < object.sections.size(); ++i)
  {
    const SSectionRecord& record = records[i];
    if (!record.target || object.sections[i].type != uint32_t(kCcSecRel))
      continue;
    const uint32_t targetOffset = records[object.sections[i].info].offset;
    SCcSection* rel = record.target;
    // Only this object's entries are touched; those before record.offset already hold the state's
    // symbol indexes.
    for (uint32_t at = record.offset; at + 8 <= rel->dataOffset; at += 8)
    {
      SCcReloc entry;
      std::memcpy(&entry, rel->data + at, sizeof entry);
      const uint32_t symbol = entry.r_info >> 8;
      // Without a symbol table the map is empty, and map[0] is 0, so an entry that names no symbol
      // is refused as well.
      if (symbol >= map.size() || map[symbol] == 0)
      {
        Cc_ReportError("Invalid relocation entry [%2d] '%s' @ %.8x", int(i), SectionName(object, i), entry.r_offset);
        return false;
      }
      // The symbol index sits above the 8-bit type: with map[5] equal to 9, 0x502 becomes 0x902.
      entry.r_info = (map[symbol] << 8) | (entry.r_info & 0xFF);
      entry.r_offset += targetOffset;
      std::memcpy(rel->data + at, &entry, sizeof entry);
    }
  }
  return true;
}

// Runs the passes in their required order: sections are placed before symbols can be moved, and
// symbols are entered before relocations can be renumbered. LinkSections may clear records, so it
// precedes the passes that read them.
int32_t LoadChecked(SCcState* state, SObject& object)
{
  if (!ReadHeaders(object))
  {
    Cc_ReportError("invalid object file");
    return -1;
  }
  for (uint32_t i = 1; i < object.sections.size(); ++i)
  {
    if (object.sections[i].type == uint32_t(kCcSecSymTab))
    {
      if (object.symtab >= 0)
      {
        Cc_ReportError("object must contain only one symtab");
        return -1;
      }
      object.symtab = int32_t(i);
    }
    if (object.sections[i].flags & kFlagCompressed)
      object.compressed = true;
  }
  if (!CheckSymbols(object))
  {
    Cc_ReportError("invalid object file");
    return -1;
  }
  std::vector<SSectionRecord> records(object.sections.size(), SSectionRecord{});
  if (!MergeSections(state, object, records))
  {
    Cc_ReportError("invalid section type");
    return -1;
  }
  LinkSections(object, records);
  ShiftStabStrings(state, records, object);
  std::vector<uint32_t> map;
  if (object.symtab >= 0)
    map = EnterSymbols(state, object, records);
  return RewriteRelocations(object, records, map) ? 0 : -1;
}
} // namespace

int32_t CcObj_Load(SCcState* state, const uint8_t* bytes, size_t size, size_t fileOffset)
{
  // Keeps the subtraction below from wrapping. Offsets inside the object count from fileOffset, so
  // an object can be read in place from within a larger file.
  if (fileOffset > size)
  {
    Cc_ReportError("invalid object file");
    return -1;
  }
  SObject object{bytes + fileOffset, size - fileOffset, {}, 0};
  try
  {
    return LoadChecked(state, object);
  }
  catch (const SCcFatal&)
  {
    // A fatal error thrown during any pass becomes an ordinary failure code here.
    return -1;
  }
}
