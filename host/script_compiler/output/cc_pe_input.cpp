// Link inputs besides sources, objects and archives: definition files and DLL export tables name
// what a library exports (entered into ".dynsymtab" for the module linker), and a resource object
// becomes a ".rsrc" section.
//
// Every read of a DLL or a resource object is bounded by the file's size and by the counts it
// states; a file that does not hold what it claims is not taken.
#include <cctype>
#include <cstring>
#include <string>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/output/cc_pe.h"

namespace
{
constexpr size_t kDefLineChars = 399;
constexpr size_t kDefLibraryChars = 79;
constexpr uint16_t kDllMachine386 = 0x014C;
constexpr uint16_t kDllMachineAmd64 = 0x8664;

// A bounded view of a file's bytes.
struct SBytes
{
  const uint8_t* data;
  size_t size;

  // Subtracts only once offset is known to lie within size, so nothing can wrap: with size 100,
  // offset 98 and count 4 the last test is 4 <= 2 and fails. The 64-bit parameters let callers
  // pass sums of 32-bit file fields without overflow.
  bool Has(uint64_t offset, uint64_t count) const { return offset <= size && count <= size - offset; }
  // On failure *value keeps what it held. Callers start their variables at 0 and ignore the result
  // where an earlier Has() already covers the field. memcpy is used because the offset need not be
  // aligned.
  bool Read32(uint64_t offset, uint32_t* value) const
  {
    if (!Has(offset, 4))
      return false;
    std::memcpy(value, data + offset, 4);
    return true;
  }
  bool Read16(uint64_t offset, uint16_t* value) const
  {
    if (!Has(offset, 2))
      return false;
    std::memcpy(value, data + offset, 2);
    return true;
  }
};

// Strips space and every lower character code from both ends, so tabs, carriage returns and line
// feeds go too. Without the unsigned cast, bytes from 128 up could count as negative and be
// stripped.
std::string Trim(const std::string& text)
{
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
    ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
    --end;
  return text.substr(begin, end - begin);
}

// Only text is folded to upper case, so word has to be given in capitals. This is a prefix test; a
// caller that wants the whole word checks the length as well.
bool StartsNoCase(const std::string& text, const char* word)
{
  const size_t n = std::strlen(word);
  if (text.size() < n)
    return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != word[i])
      return false;
  return true;
}

// "@12" at the end of the text after the name: only digits may follow the last '@'.
uint32_t OrdinalOf(const std::string& rest)
{
  const size_t at = rest.rfind('@');
  // 0 means "no ordinal": " @12" gives 12, while " @" and " @12 DATA" both give 0.
  if (at == std::string::npos || at + 1 >= rest.size())
    return 0;
  uint32_t value = 0;
  for (size_t i = at + 1; i < rest.size(); ++i)
  {
    if (!std::isdigit(static_cast<unsigned char>(rest[i])))
      return 0;
    value = value * 10 + uint32_t(rest[i] - '0');
  }
  return value;
}

void EnterImport(SCcState* state, const char* name, uint32_t ordinal, int32_t library)
{
  // Two symbol fields carry import data here: the value holds the ordinal and the size holds the
  // library's number from CcPe_AddDll. CcPe_AddImport and CcPe_BuildImports read them back, so the
  // three must agree.
  CcObj_SetSymbol(state->dynSymTabSection, ordinal, uint32_t(library), CcSym_Info(kCcBindGlobal, 0), 0,
                  ordinal ? kCcShnAbs : kCcShnUndef, name);
}
} // namespace

// Returns a pointer into path, not a copy, so it lives only as long as path does. Both slash kinds
// count: "a/b\c.dll" gives "c.dll".
const char* CcPe_BaseName(const char* path)
{
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\')
      base = p + 1;
  return base;
}

// Returns the library's number counted from 1, which leaves 0 free for "none"; the list index is
// the number less 1. A name already listed, compared with case, gives its existing number.
int32_t CcPe_AddDll(SCcState* state, const char* name)
{
  for (int32_t i = 0; i < state->loadedDllCount; ++i)
    if (std::strcmp(state->loadedDlls[i]->name, name) == 0)
      return i + 1;
  auto* dll = static_cast<SCcDll*>(Cc_Malloc(sizeof(SCcDll) + std::strlen(name)));
  std::strcpy(dll->name, name);
  try
  {
    Cc_ArrayAppend(&state->loadedDlls, &state->loadedDllCount, dll);
  }
  catch (const SCcFatal&)
  {
    // The list does not hold the new record when the append fails, so it has to be freed here
    // before the error travels on.
    Cc_Free(dll);
    throw;
  }
  return state->loadedDllCount;
}

// Walks three states in order: a LIBRARY line, an EXPORTS line, then one name per line. Blank
// lines and lines starting with ';' are skipped in each state. The -1 returns come only before the
// first name, so a refused file has entered no symbols.
int32_t CcPe_ReadDefFile(SCcState* state, const uint8_t* bytes, size_t size)
{
  enum class EExpect
  {
    Library,
    Exports,
    Names
  };
  EExpect expect = EExpect::Library;
  std::string library;
  int32_t libraryIndex = 0;
  size_t at = 0;
  while (at < size)
  {
    // A line ends at a line feed; a longer one is read in pieces of 399 characters, as the
    // reader's buffer would.
    std::string raw;
    while (at < size && raw.size() < kDefLineChars)
    {
      const char c = char(bytes[at++]);
      raw += c;
      if (c == '\n')
        break;
    }
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == ';')
      continue;
    switch (expect)
    {
    case EExpect::Library:
      if (!StartsNoCase(line, "LIBRARY"))
        return -1;
      library = Trim(line.substr(7)).substr(0, kDefLibraryChars);
      expect = EExpect::Exports;
      break;
    case EExpect::Exports:
      // EXPORTS must stand alone on its line, whereas LIBRARY is followed by the library's name.
      if (line.size() != 7 || !StartsNoCase(line, "EXPORTS"))
        return -1;
      expect = EExpect::Names;
      break;
    case EExpect::Names:
    {
      // The library is registered at its first name, so a definition file without names adds none.
      if (libraryIndex == 0)
        libraryIndex = CcPe_AddDll(state, library.c_str());
      const size_t space = line.find(' ');
      // The name ends at the first space: "Foo @12" gives "Foo" and ordinal 12. Without a space,
      // npos makes substr take the whole line.
      const std::string name = line.substr(0, space);
      const uint32_t ordinal = space == std::string::npos ? 0 : OrdinalOf(line.substr(space));
      EnterImport(state, name.c_str(), ordinal, libraryIndex);
      break;
    }
    }
  }
  return 0;
}

// Returns 0 with the exported names, which may be none, or 1 with an empty list for a file that
// cannot be read as a supported PE image.
int32_t CcPe_ReadDllExports(const uint8_t* bytes, size_t size, std::vector<std::string>& names)
{
  names.clear();
  const SBytes file{bytes, size};
  uint32_t ntOffset = 0;
  uint32_t signature = 0;
  uint16_t machine = 0;
  uint16_t sectionCount = 0;
  if (!file.Has(0, 64) || !file.Read32(60, &ntOffset) || !file.Read32(ntOffset, &signature) ||
      signature != 0x00004550 || !file.Has(uint64_t(ntOffset) + 4, 20))
    return 1;
  const uint64_t fileHeader = uint64_t(ntOffset) + 4;
  file.Read16(fileHeader, &machine);
  file.Read16(fileHeader + 2, &sectionCount);
  uint32_t optionalBytes = 0;
  uint32_t countAt = 0;
  if (machine == kDllMachine386)
  {
    // The optional header's size and the place of its directory count follow from the machine
    // type: 224 and 92 for the 32-bit form, 240 and 108 for the 64-bit one. The export directory's
    // address comes right after the count.
    optionalBytes = 224;
    countAt = 92;
  }
  else if (machine == kDllMachineAmd64)
  {
    optionalBytes = 240;
    countAt = 108;
  }
  else
    return 1;
  const uint64_t optional = fileHeader + 20;
  if (!file.Has(optional, optionalBytes))
    return 1;
  uint32_t directoryCount = 0;
  uint32_t exportRva = 0;
  file.Read32(optional + countAt, &directoryCount);
  file.Read32(optional + countAt + 4, &exportRva);
  if (directoryCount == 0)
    return 0;
  // Only the sections the header counts, and only those inside the file.
  int64_t delta = 0;
  bool found = false;
  for (uint32_t i = 0; i < sectionCount && !found; ++i)
  {
    const uint64_t header = optional + optionalBytes + uint64_t(i) * 40;
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
    if (!file.Read32(header + 12, &virtualAddress) || !file.Read32(header + 16, &rawSize) ||
        !file.Read32(header + 20, &rawOffset))
      return 1;
    if (exportRva >= virtualAddress && uint64_t(exportRva) < uint64_t(virtualAddress) + rawSize)
    {
      // The distance from image addresses to file offsets in this section. With virtual address
      // 0x1000 and raw offset 0x400 it is 0xC00, so address 0x1080 is found at file offset 0x480.
      // The name table and the names are translated with the same distance.
      delta = int64_t(virtualAddress) - int64_t(rawOffset);
      found = true;
    }
  }
  if (!found)
    return 0;
  const auto fileOffset = [delta](uint32_t rva) { return uint64_t(int64_t(rva) - delta); };
  const uint64_t directory = fileOffset(exportRva);
  uint32_t nameCount = 0;
  uint32_t namesRva = 0;
  if (int64_t(exportRva) - delta < 0 || !file.Has(directory, 40) || !file.Read32(directory + 24, &nameCount) ||
      !file.Read32(directory + 32, &namesRva))
    return 1;
  const uint64_t pointers = fileOffset(namesRva);
  // The count is widened before the multiplication, so a huge nameCount cannot wrap to a small
  // size. After this check the pointer reads in the loop cannot fail.
  if (int64_t(namesRva) - delta < 0 || !file.Has(pointers, uint64_t(nameCount) * 4))
    return 1;
  for (uint32_t i = 0; i < nameCount; ++i)
  {
    uint32_t nameRva = 0;
    file.Read32(pointers + uint64_t(i) * 4, &nameRva);
    const int64_t start = int64_t(nameRva) - delta;
    if (start < 0 || uint64_t(start) >= size)
    {
      names.clear();
      return 1;
    }
    // The terminator has to be found inside the file before a string is built from the bare
    // pointer, or the copy could run past the buffer.
    const void* end = std::memchr(bytes + start, 0, size - size_t(start));
    if (!end)
    {
      names.clear();
      return 1;
    }
    names.emplace_back(reinterpret_cast<const char*>(bytes + start));
  }
  return 0;
}

int32_t CcPe_LoadResource(SCcState* state, const uint8_t* bytes, size_t size)
{
  const SBytes file{bytes, size};
  uint16_t machine = 0;
  uint16_t sectionCount = 0;
  // 60 bytes cover the 20-byte COFF file header and one 40-byte section header, so the fixed reads
  // below at 36 to 52 cannot fail. The name compare takes in the terminating zero, which rules out
  // longer names.
  if (!file.Has(0, 60) || !file.Read16(0, &machine) || machine != kCcPeMachine || !file.Read16(2, &sectionCount) ||
      sectionCount != 1 || std::memcmp(bytes + 20, ".rsrc\0", 6) != 0)
    return -1;
  uint32_t rawSize = 0;
  uint32_t rawOffset = 0;
  uint32_t relocOffset = 0;
  uint16_t relocCount = 0;
  file.Read32(36, &rawSize);
  file.Read32(40, &rawOffset);
  file.Read32(44, &relocOffset);
  file.Read16(52, &relocCount);
  SCcSection* section = CcObj_NewSection(state, ".rsrc", kCcSecProgBits, kCcSecAlloc);
  section->alignment = 4;
  if (!file.Has(rawOffset, rawSize))
    return -1;
  if (rawSize)
    std::memcpy(CcObj_SectionPtrAdd(section, rawSize), bytes + rawOffset, rawSize);
  // A local symbol at the start of the section; every relocation below is made against it.
  const int32_t symbol = CcObj_PutSymbol(state->symTabSection, 0, 0, CcSym_Info(kCcBindLocal, 0), 0,
                                         uint16_t(section->number), ".rsrc");
  for (uint32_t i = 0; i < relocCount; ++i)
  {
    // A COFF relocation takes 10 bytes: the offset, a symbol index that is not used here, and the
    // type at +8.
    const uint64_t record = uint64_t(relocOffset) + uint64_t(i) * 10;
    uint32_t offset = 0;
    uint16_t type = 0;
    if (!file.Read32(record, &offset) || !file.Read16(record + 8, &type) || type != 7)
      return -1;
    // The field must lie inside the resource data.
    if (offset > rawSize || rawSize - offset < 4)
      return -1;
    // Entered as type 8. CcPe_BuildReloc copies only type 1, so these fields get no base
    // relocation.
    CcObj_PutReloc(state->symTabSection, section, offset, 8, symbol);
  }
  return 0;
}

// Picks the reader: the extension ".def", compared with case, decides first. Other files are tried
// as a resource object, then as a DLL if they start with "MZ". DLL names are entered without
// ordinals, under the file's base name.
int32_t CcPe_LoadDefFile(SCcState* state, const char* fileName, const uint8_t* bytes, size_t size)
{
  const char* base = CcPe_BaseName(fileName);
  const char* dot = std::strrchr(base, '.');
  if (dot && std::strcmp(dot, ".def") == 0)
    return CcPe_ReadDefFile(state, bytes, size);
  if (CcPe_LoadResource(state, bytes, size) == 0)
    return 0;
  if (size < 4 || bytes[0] != 'M' || bytes[1] != 'Z')
    return -1;
  std::vector<std::string> names;
  if (CcPe_ReadDllExports(bytes, size, names) != 0)
    return -1;
  if (names.empty())
    return 0;
  const int32_t library = CcPe_AddDll(state, base);
  for (const std::string& name : names)
    EnterImport(state, name.c_str(), 0, library);
  return 0;
}
