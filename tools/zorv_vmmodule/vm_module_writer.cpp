// ELF to module image. The image keeps the linked addresses: section i sits at relative address
// (its ELF address - base), and the image base field holds base, so the loader's delta moves it.
//
// Refused: relocation kinds other than R_386_32 and the PC-relative pair (R_386_PC32, R_386_PLT32),
// and any reference to an absolute symbol: once the module moves, a PC-relative call to a fixed
// address misses it and an absolute word would be moved with the image. Host calls are therefore
// written "mov $-1,%ecx; call *%ecx".
#include "tools/zorv_vmmodule/vm_module_writer.h"

#include "host/script_host/vm_module_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace
{

constexpr uint32_t kShtProgbits = 1, kShtSymtab = 2, kShtNobits = 8, kShtRel = 9;
constexpr uint32_t kShfAlloc = 2, kShfExec = 4;
constexpr uint16_t kShnAbs = 0xFFF1;
constexpr uint32_t kR386None = 0, kR38632 = 1, kR386Pc32 = 2, kR386Plt32 = 4;
// The image header starts here; Assemble stores this offset in the image's first bytes so that a
// reader can find it.
constexpr uint32_t kNtOffset = 0x40;
constexpr uint32_t kOptionalSize = 0xE0;
// Alignment of section bytes within the file. It is separate from the option that spaces the added
// sections in memory.
constexpr uint32_t kFileAlign = 16;

// The section header fields the writer needs. addr is the linked address and offset the place in
// the file. link and info depend on the type: for a symbol table link is its string table, for a
// relocation section info is the section it patches.
struct SSection
{
  std::string name;
  uint32_t nameOffset, type, flags, addr, offset, size, link, info, entsize;
};

// A section ready to be written, with va relative to the base. For zero-filled data raw stays
// empty while vsize keeps the memory size.
struct SOutSection
{
  std::string name;
  uint32_t va, vsize;
  std::vector<uint8_t> raw;
};

// Reads the ELF bytes in place. It holds a reference, so the vector must outlive it.
class CElf
{
public:
  explicit CElf(const std::vector<uint8_t>& b) : m_b(b) {}
  // Computed in 64 bits, so a 32-bit offset plus a 32-bit size cannot wrap round and pass.
  bool Ok(uint64_t off, uint64_t n) const { return off + n <= m_b.size(); }
  // Returns zero when the value would reach past the end, so a caller that must tell the two apart
  // has to ask Ok first.
  template<typename T> T Get(uint64_t off) const
  {
    T v{};
    if (Ok(off, sizeof(T)))
      std::memcpy(&v, m_b.data() + off, sizeof(T));
    return v;
  }
  // Makes no bounds check; it is used on section ranges that ReadSections has already checked.
  const uint8_t* At(uint64_t off) const { return m_b.data() + off; }

private:
  const std::vector<uint8_t>& m_b;
};

// Returns false so that a check can report and leave in one statement; a null error just drops the
// text.
bool Fail(std::string* error, const std::string& why)
{
  if (error != nullptr)
    *error = why;
  return false;
}

std::string Hex(uint32_t v)
{
  char text[12];
  std::snprintf(text, sizeof(text), "%08X", v);
  return text;
}

// Rounds up and needs a power of two for the mask to work: Align(0x1234, 0x1000) is 0x2000.
uint32_t Align(uint32_t v, uint32_t a)
{
  return (v + a - 1) & ~(a - 1);
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
  std::memcpy(b.data() + at, &v, 4);
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
  std::memcpy(b.data() + at, &v, 2);
}

// Reads the headers in one pass and the names in a second, because the section holding the names
// may come after the ones that need it.
bool ReadSections(const CElf& e, size_t size, std::vector<SSection>& out, std::string* error)
{
  // The magic, the 32-bit class and machine 3 (i386); 52 is the size of the ELF header, so the
  // header fields read next are inside the file.
  if (size < 52 || e.Get<uint32_t>(0) != 0x464C457F || e.Get<uint8_t>(4) != 1 || e.Get<uint16_t>(18) != 3)
    return Fail(error, "not a 32-bit i386 ELF file");
  const uint32_t shoff = e.Get<uint32_t>(32), shnum = e.Get<uint16_t>(48), shstrndx = e.Get<uint16_t>(50);
  // The index test also refuses a file with no sections, since then no index is below the count.
  if (!e.Ok(shoff, uint64_t(shnum) * 40) || shstrndx >= shnum)
    return Fail(error, "section headers outside the file");
  for (uint32_t i = 0; i < shnum; ++i)
  {
    const uint64_t h = shoff + uint64_t(i) * 40;
    out.push_back(SSection{"", e.Get<uint32_t>(h), e.Get<uint32_t>(h + 4), e.Get<uint32_t>(h + 8), e.Get<uint32_t>(h + 12),
                           e.Get<uint32_t>(h + 16), e.Get<uint32_t>(h + 20), e.Get<uint32_t>(h + 24),
                           e.Get<uint32_t>(h + 28), e.Get<uint32_t>(h + 36)});
  }
  const SSection& names = out[shstrndx];
  for (SSection& s : out)
  {
    std::string n;
    for (uint64_t p = uint64_t(names.offset) + s.nameOffset; e.Ok(p, 1) && e.Get<char>(p) != 0; ++p)
      n += e.Get<char>(p);
    s.name = n;
    // A zero-filled section has no bytes in the file, so its size says nothing about the file's
    // length.
    if (s.type != kShtNobits && !e.Ok(s.offset, s.size))
      return Fail(error, "section " + n + " outside the file");
  }
  return true;
}

struct SSymbol
{
  std::string name;
  uint32_t value;
  uint16_t shndx;
  uint8_t info;
};

// Keeps every entry, the empty first one included, because relocations refer to symbols by their
// position in the table.
std::vector<SSymbol> ReadSymbols(const CElf& e, const std::vector<SSection>& sections, uint32_t* symtabIndex)
{
  std::vector<SSymbol> out;
  for (uint32_t i = 0; i < sections.size(); ++i)
  {
    const SSection& s = sections[i];
    if (s.type != kShtSymtab || s.link >= sections.size())
      continue;
    *symtabIndex = i;
    const SSection& strings = sections[s.link];
    for (uint32_t off = 0; off + 16 <= s.size; off += 16)
    {
      const uint64_t at = uint64_t(s.offset) + off;
      std::string name;
      // A name ends at its zero byte or at the end of the string table, whichever comes first.
      for (uint64_t p = uint64_t(strings.offset) + e.Get<uint32_t>(at); p < uint64_t(strings.offset) + strings.size &&
                                                                          e.Get<char>(p) != 0;
           ++p)
        name += e.Get<char>(p);
      out.push_back(SSymbol{name, e.Get<uint32_t>(at + 4), e.Get<uint16_t>(at + 14), e.Get<uint8_t>(at + 12)});
    }
  }
  return out;
}

// Relocation sites (relative addresses) of every kept R_386_32 in an allocated section.
bool CollectRelocations(const CElf& e, const std::vector<SSection>& sections, const std::vector<SSymbol>& symbols,
                        uint32_t base, std::vector<uint32_t>& sites, std::string* error)
{
  for (const SSection& r : sections)
  {
    // Relocations for sections that are not loaded, such as debug data, need no fixing and are
    // passed over.
    if (r.type != kShtRel || r.info >= sections.size() || (sections[r.info].flags & kShfAlloc) == 0)
      continue;
    for (uint32_t off = 0; off + 8 <= r.size; off += 8)
    {
      const uint32_t where = e.Get<uint32_t>(uint64_t(r.offset) + off);
      const uint32_t info = e.Get<uint32_t>(uint64_t(r.offset) + off + 4);
      // The low byte is the kind, the rest the symbol: 0x00000502 is symbol 5 with kind 2.
      const uint32_t type = info & 0xFF, sym = info >> 8;
      if (type == kR386None)
        continue;
      if (type != kR38632 && type != kR386Pc32 && type != kR386Plt32)
        return Fail(error, "relocation type " + std::to_string(type) + " in " + sections[r.info].name);
      // Symbol 0 is how the linker keeps a reference to a bare absolute address.
      if (sym == 0 || sym >= symbols.size() || symbols[sym].shndx == kShnAbs)
        return Fail(error, "reference to an absolute address in " + sections[r.info].name + " at 0x" + Hex(where));
      // An absolute word changes when the image moves and needs a site. A PC-relative one is
      // checked but not recorded, as the distance within the image stays the same.
      if (type == kR38632)
        sites.push_back(where - base);
    }
  }
  // RelocData groups neighbouring sites by page, so unsorted sites would split a page into several
  // blocks.
  std::sort(sites.begin(), sites.end());
  return true;
}

// Writes one block per 4 KB page: an 8-byte head with page and block size, then 16-bit entries
// with kind 3 in the top four bits and the offset below. Sites 0x1004, 0x1010 and 0x2008 give a
// block for 0x1000 with 0x3004 and 0x3010, and one for 0x2000 with 0x3008 and a padding entry, 12
// bytes each.
std::vector<uint8_t> RelocData(const std::vector<uint32_t>& sites)
{
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < sites.size())
  {
    const uint32_t page = sites[i] & ~0xFFFu;
    const size_t start = out.size();
    // Room for the head, which is filled in after the entries because the size is not known
    // before.
    out.resize(start + 8);
    for (; i < sites.size() && (sites[i] & ~0xFFFu) == page; ++i)
    {
      const uint16_t entry = static_cast<uint16_t>(0x3000 | (sites[i] & 0xFFF));
      out.push_back(static_cast<uint8_t>(entry));
      out.push_back(static_cast<uint8_t>(entry >> 8));
    }
    if ((out.size() - start) % 4 != 0)
      out.insert(out.end(), {0, 0}); // a type-0 entry keeps blocks on 4-byte boundaries
    Put32(out, start, page);
    Put32(out, start + 4, static_cast<uint32_t>(out.size() - start));
  }
  if (out.empty())
    out = {0, 0, 0, 0, 8, 0, 0, 0}; // one empty block: the loader requires ".reloc"
  return out;
}

// Lays out a 40-byte head, the function addresses, the name addresses and then the strings. Two
// exports put the tables at 40 and 48 and the first string at 56. The map hands out names in
// sorted order, and slot i of both tables belongs to the same export.
std::vector<uint8_t> ExportData(const std::map<std::string, uint32_t>& exports, uint32_t va)
{
  const uint32_t count = static_cast<uint32_t>(exports.size());
  const uint32_t functions = 40, names = functions + 4 * count, strings = names + 4 * count;
  std::vector<uint8_t> out(strings);
  Put32(out, 20, count);
  Put32(out, 24, count);
  Put32(out, 28, va + functions);
  Put32(out, 32, va + names);
  uint32_t i = 0;
  for (const auto& [name, rva] : exports)
  {
    Put32(out, functions + 4 * i, rva);
    // Taken before the name is appended, so the current end is where the string will start.
    Put32(out, names + 4 * i, va + static_cast<uint32_t>(out.size()));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    ++i;
  }
  return out;
}

// Writes the headers, then each section's bytes padded to the file alignment. Fields not set here
// stay zero from the vector's initial fill.
std::vector<uint8_t> Assemble(const std::vector<SOutSection>& sections, uint32_t entry, uint32_t exportIndex,
                              const SVMModuleWriterOptions& o)
{
  const uint32_t count = static_cast<uint32_t>(sections.size());
  // Four sections need 64 + 24 + 224 + 160 = 472 bytes of headers, rounded up to 480.
  uint32_t offset = Align(kNtOffset + 24 + kOptionalSize + 40 * count, kFileAlign);
  std::vector<uint8_t> img(offset);
  Put16(img, 0, kVMImageMagic0);
  Put16(img, 2, kVMImageMagic1);
  Put32(img, 0x30, 1);
  Put32(img, kVMImageNtOffset, kNtOffset);
  const uint32_t n = kNtOffset;
  Put32(img, n, kVMImageSignature);
  Put16(img, n + 4, kVMImageMachine);
  Put16(img, n + 6, static_cast<uint16_t>(count));
  Put16(img, n + 20, kOptionalSize);
  Put16(img, n + 24, kVMImageOptionalMagic);
  Put32(img, n + 40, entry);
  Put32(img, n + 52, o.base);
  Put32(img, n + 56, o.alignment);
  // Address and size of the export data, the first entry of the header's directory.
  Put32(img, n + 120, sections[exportIndex].va);
  Put32(img, n + 124, sections[exportIndex].vsize);
  for (uint32_t i = 0; i < count; ++i)
  {
    const SOutSection& s = sections[i];
    const size_t h = n + 24 + kOptionalSize + 40 * i;
    // The field holds 8 bytes, so longer names are cut and an 8-letter name has no zero after it.
    std::memcpy(img.data() + h, s.name.data(), std::min<size_t>(8, s.name.size()));
    Put32(img, h + 8, s.vsize);
    Put32(img, h + 12, s.va);
    Put32(img, h + 16, static_cast<uint32_t>(s.raw.size()));
    // A section without file bytes gets offset 0; its memory size in vsize still tells how much to
    // reserve.
    Put32(img, h + 20, s.raw.empty() ? 0 : offset);
    img.insert(img.end(), s.raw.begin(), s.raw.end());
    img.resize(Align(static_cast<uint32_t>(img.size()), kFileAlign));
    // Moves on after the padding, so the next header points at the aligned start of its bytes.
    offset = static_cast<uint32_t>(img.size());
  }
  return img;
}

} // namespace

// Reads sections, symbols and relocations, copies the loaded sections, and adds ".edata" and
// ".reloc" behind them. On failure the result is empty and the reason is in error.
std::vector<uint8_t> VMModuleWriter_FromElf(const std::vector<uint8_t>& elf, const SVMModuleWriterOptions& o,
                                            std::string* error)
{
  // Align masks with alignment - 1, which is wrong for other values.
  if (o.alignment == 0 || (o.alignment & (o.alignment - 1)) != 0)
    return Fail(error, "alignment must be a power of two"), std::vector<uint8_t>{};
  const CElf e(elf);
  std::vector<SSection> sections;
  if (!ReadSections(e, elf.size(), sections, error))
    return {};
  uint32_t symtab = 0;
  const std::vector<SSymbol> symbols = ReadSymbols(e, sections, &symtab);
  std::vector<uint32_t> sites;
  if (!CollectRelocations(e, sections, symbols, o.base, sites, error))
    return {};
  std::vector<SOutSection> out;
  // The added sections never start below 0x1000, even if the copied ones end earlier.
  uint32_t end = 0x1000;
  for (const SSection& s : sections)
  {
    if ((s.flags & kShfAlloc) == 0 || s.size == 0 || (s.type != kShtProgbits && s.type != kShtNobits))
      continue;
    // The unsigned subtraction below would wrap to a huge relative address.
    if (s.addr < o.base)
    {
      Fail(error, "section " + s.name + " lies below the base");
      return {};
    }
    SOutSection os{s.name, s.addr - o.base, s.size, {}};
    if (s.type == kShtProgbits)
      os.raw.assign(e.At(s.offset), e.At(s.offset) + s.size);
    // Takes the maximum because sections need not be listed in address order.
    end = std::max(end, os.va + s.size);
    out.push_back(std::move(os));
  }
  std::map<std::string, uint32_t> exports;
  // Exports are global symbols (binding 1) defined in an executable section. The index tests drop
  // undefined symbols and the reserved high indices before sections is accessed.
  for (const SSymbol& sym : symbols)
    if ((sym.info >> 4) == 1 && sym.shndx != 0 && sym.shndx < sections.size() &&
        (sections[sym.shndx].flags & kShfExec) != 0)
      exports[sym.name] = sym.value - o.base;
  // Checked before the [] lookup, which would insert a missing name with address 0.
  if (exports.count("dllmain") == 0)
  {
    Fail(error, "no global function dllmain");
    return {};
  }
  const uint32_t entry = exports["dllmain"];
  const uint32_t exportVa = Align(end, o.alignment);
  std::vector<uint8_t> exportBytes = ExportData(exports, exportVa);
  // Saved before the bytes are moved into the section.
  const uint32_t exportSize = static_cast<uint32_t>(exportBytes.size());
  out.push_back(SOutSection{".edata", exportVa, exportSize, std::move(exportBytes)});
  std::vector<uint8_t> reloc = RelocData(sites);
  const uint32_t relocVa = Align(exportVa + exportSize, o.alignment);
  const uint32_t relocSize = static_cast<uint32_t>(reloc.size());
  out.push_back(SOutSection{".reloc", relocVa, relocSize, std::move(reloc)});
  // ".edata" is second to last, so its index is size - 2; adding a section after it means changing
  // this.
  return Assemble(out, entry, static_cast<uint32_t>(out.size() - 2), o);
}
