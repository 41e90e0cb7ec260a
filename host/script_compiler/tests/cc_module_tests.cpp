// The module image linker and writer: header fields, layout, exports and the definition file,
// base relocations, import tables and stubs, the link's messages, and binutils' reading of an
// image whose magics are turned back into PE's.
#include <algorithm>
#include <string>
#include <vector>

#include "host/script_compiler/output/cc_pe.h"
#include "host/script_compiler/tests/cc_module_test_util.h"

namespace
{
// Compiles short C sources held in s_files, links them into module images in a scratch folder, and
// checks the bytes, the messages and the definition file that come out. Link drives most of the
// tests: it adds the inputs to m_state, calls the writer and reads the result back into m_image,
// which SymbolRva, FileOffset, StringAt and the shared readers then take apart. Symbol addresses
// are therefore asked for after the link. A few tests go below Link and call address assignment or
// section classing directly on m_state. The entry source here is appended wherever a library needs
// its _dllstart.
constexpr char kEntry[] = "int _dllstart(unsigned base, unsigned reason, void *reserved) { return 2; }\n";

class ScriptCcModule : public CcTest
{
protected:
  void SetUp() override
  {
    // The base goes first, since the lines below write to the m_state it leaves ready. With shared
    // output each source has to bring its own _dllstart, unless it defines WinMain as the windowed
    // test does.
    CcTest::SetUp();
    m_state->noStdLib = 1;
    m_state->outputType = kCcOutputShared;
  }

  // Joins the pending messages into one string for searching. Where it is streamed after an
  // assertion it runs on failure alone, because gtest evaluates the streamed part only then.
  std::string Log()
  {
    std::string text;
    for (const SCcLogLine& line : TakeLog())
      text += line.text;
    return text;
  }

  // Compiles the source (and any extra inputs already in s_files) and links it to m.mod.
  int32_t Link(const std::string& source, const std::vector<std::string>& inputs = {}, const char* name = "m.mod")
  {
    // The result tells how far the link got: -2 when the source itself is refused, -3 when an
    // extra input is, otherwise what the writer returned. The two early returns leave m_path and
    // m_image as they were, which is empty in a new fixture.
    s_files["s.c"] = source;
    if (Cc_AddFile(m_state, "s.c") != 0)
      return -2;
    for (const std::string& input : inputs)
      if (Cc_AddFile(m_state, input.c_str()) != 0)
        return -3;
    m_path = (m_scratch.path / name).string();
    const int32_t result = CcPe_OutputModule(m_state, m_path.c_str());
    // Read back even when the writer failed: a file that was not made gives an empty string, and a
    // file left from before gives its old bytes. The failure tests depend on both.
    m_image = CcTest_ReadBytes(m_path);
    return result;
  }

  // After a link st_value holds an absolute address, so the library base is taken off: 0x10001000
  // with a base of 0x10000000 gives 0x1000. An unknown name gives 0. The result means nothing for
  // a windowed program, which has another base.
  uint32_t SymbolRva(const char* name)
  {
    const int32_t index = CcObj_FindSymbol(m_state->symTabSection, name);
    return index > 0 ? CcObj_Symbol(m_state->symTabSection, uint32_t(index))->st_value - kCcPeLibraryBase : 0;
  }

  // The bytes of the image at an RVA (through the section table).
  size_t FileOffset(uint32_t rva)
  {
    const uint32_t count = CcTest_Get16(m_image, 0x86);
    for (uint32_t i = 0; i < count; ++i)
    {
      // The section table starts at 376, which is the PE header at 0x80 plus 4 signature bytes, 20
      // of file header and 0xE0 of optional header. Each entry takes 40 bytes.
      const size_t at = 376 + 40 * size_t(i);
      const uint32_t va = CcTest_Get32(m_image, at + 12);
      const uint32_t raw = CcTest_Get32(m_image, at + 16);
      // Bounded by the raw size and not the virtual one, so an address in the zero-filled tail of
      // .data has no file offset. With .text at RVA 0x1000 and raw offset 0x200, RVA 0x1010 gives
      // 0x210.
      if (rva >= va && rva < va + raw)
        return CcTest_Get32(m_image, at + 20) + (rva - va);
    }
    // An address outside the stored data gives the image size, for which the readers return 0 and
    // StringAt an empty string.
    return m_image.size();
  }

  // Reads up to the first NUL. A string that runs to the end of the image still stops there, as
  // c_str() ends in a NUL of its own.
  std::string StringAt(uint32_t rva)
  {
    const size_t at = FileOffset(rva);
    return at < m_image.size() ? std::string(m_image.c_str() + at) : std::string();
  }

  // Made once per test, so the links of a loop that calls TearDown and SetUp again share this
  // folder.
  SCcScratch m_scratch{"module"};
  std::string m_path;
  std::string m_image;
};

TEST_F(ScriptCcModule, HeaderOfAScriptModule)
{
  // Both words must be set before the link that copies them into the header. The 64-bit one is
  // stored low half first, so 0x55667788 is expected at 0x28 and 0x11223344 at 0x2C.
  gScriptHeaderWord64 = 0x1122334455667788ull;
  gScriptHeaderWord32 = 0x00000101u;
  // Three bytes of data make a section of odd size, which the checksum adds with its last byte alone.
  ASSERT_EQ(Link(std::string("char odd[3] = {1, 2, 3};\n") + kEntry), 0) << Log();
  // Put back to 0 because the values outlast this link and would show up in the headers of later
  // ones.
  gScriptHeaderWord64 = 0;
  gScriptHeaderWord32 = 0;
  struct SField
  {
    uint32_t offset;
    uint32_t bytes;
    uint32_t value;
  };
  // Offset, width and value of fixed header fields. The optional header begins at 0x98, so the
  // image base lies at 0x98 + 28 = 0xB4, followed by the section and file alignments at 0xB8 and
  // 0xBC. The 16 at 0xF4 is the number of data directories, which start at 0xF8.
  const SField golden[] = {
      {0x00, 2, 0x8193},     {0x02, 2, 0xC0D3},     {0x28, 4, 0x55667788}, {0x2C, 4, 0x11223344}, {0x30, 4, 0x101},
      {0x3C, 4, 0x80},       {0x80, 4, 0x81990053}, {0x84, 2, 0x6666},     {0x94, 2, 0xE0},       {0x96, 2, 0x230E},
      {0x98, 2, 0x0666},     {0x9A, 1, 6},          {0xB4, 4, 0x10000000}, {0xB8, 4, 0x1000},     {0xBC, 4, 0x200},
      {0xC0, 2, 4},          {0xC8, 2, 4},          {0xD4, 4, 0x200},      {0xDC, 2, 2},          {0xE0, 4, 0x100000},
      {0xE4, 4, 0x1000},     {0xE8, 4, 0x100000},   {0xEC, 4, 0x1000},     {0xF4, 4, 16},
  };
  for (const SField& field : golden)
  {
    // The single byte goes through uint8_t, as a plain char of 0x80 or more could be sign-extended
    // and never match.
    const uint32_t value = field.bytes == 4   ? CcTest_Get32(m_image, field.offset)
                           : field.bytes == 2 ? CcTest_Get16(m_image, field.offset)
                                              : uint8_t(m_image[field.offset]);
    EXPECT_EQ(value, field.value) << "at 0x" << std::hex << field.offset;
  }
  // The length is given because the signature holds a NUL, at which a plain literal would be cut.
  // This pins the stored order of 0x81990053: low byte first.
  EXPECT_EQ(m_image.substr(0x80, 4), std::string("\x53\x00\x99\x81", 4));
  EXPECT_EQ(CcTest_Get32(m_image, 0xA8), SymbolRva("_dllstart"));
  const SCcTestSection text = CcTest_FindSection(m_image, ".text");
  const SCcTestSection data = CcTest_FindSection(m_image, ".data");
  ASSERT_TRUE(text.found && data.found);
  // Code that can be executed and read, then below it initialized data that can be read and
  // written.
  EXPECT_EQ(text.characteristics, 0x60000020u);
  EXPECT_EQ(data.characteristics, 0xC0000040u);
  EXPECT_EQ(CcTest_Get32(m_image, 0xAC), text.rva);
  EXPECT_EQ(CcTest_Get32(m_image, 0xB0), data.rva);
  EXPECT_EQ(CcTest_Get32(m_image, 0x9C), text.rawSize);
  // The size of initialized data counts .reloc as well as .data, each by its raw size.
  EXPECT_EQ(CcTest_Get32(m_image, 0xA0), data.rawSize + CcTest_FindSection(m_image, ".reloc").rawSize);
  EXPECT_EQ(text.rawOffset, 0x200u);
  EXPECT_EQ(text.rva, 0x1000u);
  EXPECT_EQ(CcTest_Get32(m_image, 0xD8), CcTest_WholeFileChecksum(m_image));
  EXPECT_EQ(m_image.size() % 0x200, 0u);
}

TEST_F(ScriptCcModule, BssMergedBehindData)
{
  ASSERT_EQ(Link(std::string("int d = 1;\nint b[100];\nint *use(void) { return b; }\n") + kEntry), 0) << Log();
  EXPECT_FALSE(CcTest_FindSection(m_image, ".bss").found);
  const SCcTestSection data = CcTest_FindSection(m_image, ".data");
  ASSERT_TRUE(data.found);
  // Four bytes of d and 400 of b make at least 404 in memory, while the file stores d alone,
  // rounded up to one 0x200 unit.
  EXPECT_GE(data.virtualSize, 404u);
  EXPECT_EQ(data.rawSize, 0x200u);
  // The end of b must be the end of the section, which shows that b lies behind the stored data
  // and is counted in the virtual size.
  EXPECT_EQ(SymbolRva("b") - data.rva + 400, data.virtualSize);
  // One section after another: .reloc follows .data's whole virtual size.
  EXPECT_EQ(CcTest_FindSection(m_image, ".reloc").rva, (data.rva + data.virtualSize + 0xFFF) & ~0xFFFu);
}

TEST_F(ScriptCcModule, ExportsSortedWithOrdinalsAndTheirDefinitionFile)
{
  ASSERT_EQ(Link("__attribute__((dllexport)) int f(void) { return 1; }\n"
                 "__attribute__((dllexport)) int dllmain(void) { return 2; }\n"
                 "int hidden(void) { return 3; }\n" +
                     std::string(kEntry)),
            0)
      << Log();
  // Directory 0 is the export table. In it +16 is the ordinal base, +20 and +24 count functions
  // and names, and +28, +32 and +36 hold the RVAs of the three arrays.
  const uint32_t directory = CcTest_Get32(m_image, 0xF8);
  ASSERT_NE(directory, 0u);
  const size_t at = FileOffset(directory);
  EXPECT_EQ(StringAt(CcTest_Get32(m_image, at + 12)), "m.mod");
  EXPECT_EQ(CcTest_Get32(m_image, at + 16), 1u);
  ASSERT_EQ(CcTest_Get32(m_image, at + 20), 2u);
  ASSERT_EQ(CcTest_Get32(m_image, at + 24), 2u);
  const size_t functions = FileOffset(CcTest_Get32(m_image, at + 28));
  const size_t names = FileOffset(CcTest_Get32(m_image, at + 32));
  const size_t ordinals = FileOffset(CcTest_Get32(m_image, at + 36));
  // The source defines f first. The names must come out sorted, as PE loaders may search them by
  // halves.
  const char* expected[] = {"dllmain", "f"};
  for (uint32_t k = 0; k < 2; ++k)
  {
    EXPECT_EQ(StringAt(CcTest_Get32(m_image, names + 4 * k)), expected[k]);
    // This array holds indexes into the function array, without the ordinal base: "f" has index 1
    // and is exported as ordinal 1 + 1 = 2.
    EXPECT_EQ(CcTest_Get16(m_image, ordinals + 2 * k), k);
    EXPECT_EQ(CcTest_Get32(m_image, functions + 4 * k), SymbolRva(expected[k]));
  }
  EXPECT_EQ(CcTest_ReadBytes(m_scratch.path / "m.def"), "LIBRARY m.mod\n\nEXPORTS\ndllmain\nf\n");
}

TEST_F(ScriptCcModule, NothingExportedWritesNoDefinitionFile)
{
  ASSERT_EQ(Link(std::string("int hidden(void) { return 3; }\n") + kEntry), 0) << Log();
  EXPECT_EQ(CcTest_Get32(m_image, 0xF8), 0u);
  EXPECT_EQ(CcTest_Get32(m_image, 0xFC), 0u);
  EXPECT_FALSE(std::filesystem::exists(m_scratch.path / "m.def"));
}

TEST_F(ScriptCcModule, NothingToRelocateStillCarriesOneEmptyBlock)
{
  ASSERT_EQ(Link(kEntry), 0) << Log();
  const SCcTestSection reloc = CcTest_FindSection(m_image, ".reloc");
  ASSERT_TRUE(reloc.found);
  EXPECT_EQ(reloc.characteristics, 0x42000040u);
  // The 8 bytes are a block header alone: page 0 and its own size 8, with no entries behind it.
  EXPECT_EQ(reloc.virtualSize, 8u);
  EXPECT_EQ(CcTest_Get32(m_image, reloc.rawOffset), 0u);
  EXPECT_EQ(CcTest_Get32(m_image, reloc.rawOffset + 4), 8u);
  // Base relocations are directory 5, at 0xF8 + 40 = 0x120.
  EXPECT_EQ(CcTest_Get32(m_image, 0xF8 + 5 * 8), reloc.rva);
  EXPECT_EQ(CcTest_Get32(m_image, 0xF8 + 5 * 8 + 4), 8u);
}

TEST_F(ScriptCcModule, RelocationBlocksFollowTheRelocationOrder)
{
  // Relocations in .text at 0x10, 0x2010 and 0x20: the first page gets two blocks, each padded
  // with a 0 entry to an even count.
  std::memset(CcObj_SectionPtrAdd(gCcTextSection, 0x3000), 0x90, 0x3000);
  // .text lands at RVA 0x1000, so these become 0x1010, 0x3010 and 0x1020. The order is deliberate:
  // the third returns to the first page after another page has intervened, and must open a new
  // block instead of joining the first.
  for (uint32_t offset : {0x10u, 0x2010u, 0x20u})
    CcObj_PutReloc(m_state->symTabSection, gCcTextSection, offset, 1, 0);
  CcObj_PutReloc(m_state->symTabSection, gCcTextSection, 0x30, 2, 0); // not a base relocation
  SCcPeInfo info;
  info.state = m_state;
  info.fileName = (m_scratch.path / "r.mod").c_str();
  info.moduleType = kCcPeModuleLibrary;
  info.imageBase = kCcPeLibraryBase;
  info.sectionAlign = 0x1000;
  info.fileAlign = 0x200;
  // Address assignment is called without the rest of the link, so no entry point is needed and the
  // relocation section can be read from memory.
  CcPe_AssignAddresses(&info);
  ASSERT_NE(info.relocSection, nullptr);
  const std::string blocks(reinterpret_cast<const char*>(info.relocSection->data), info.relocSection->dataOffset);
  std::string expected;
  // The first pair names the type that the bare braces after it take. In an entry the top four
  // bits are the type, 3 for a 32-bit address, and the rest is the offset in the page: RVA 0x1020
  // gives page 0x1000 and entry 0x3020.
  for (const auto& [page, entry] : {std::pair{0x1000u, 0x3010u}, {0x3000u, 0x3010u}, {0x1000u, 0x3020u}})
  {
    std::string block(12, '\0');
    CcTest_Put32(block, 0, page);
    // A block is 8 bytes of header, one 2-byte entry and 2 bytes of padding.
    CcTest_Put32(block, 4, 12);
    CcTest_Put16(block, 8, uint16_t(entry));
    expected += block;
  }
  EXPECT_EQ(blocks, expected);
}

TEST_F(ScriptCcModule, WindowedProgramHasItsOwnBaseAndNoRelocations)
{
  // The output type from SetUp is unchanged; the WinMain source is what makes this a program and
  // not a library.
  ASSERT_EQ(Link("int __attribute__((stdcall)) WinMain(int a, int b, int c, int d) { return 0; }\n"
                 "int *p = 0; void _winstart(void) { WinMain(0, 0, 0, 0); }\n"),
            0)
      << Log();
  EXPECT_EQ(CcTest_Get32(m_image, 0xB4), kCcPeProgramBase);
  // Compared with the 0x230E of a library, the DLL bit 0x2000 is clear and bit 0x0001, relocations
  // stripped, is set. This agrees with the missing .reloc below.
  EXPECT_EQ(CcTest_Get16(m_image, 0x96), 0x030F);
  EXPECT_EQ(CcTest_Get16(m_image, 0xDC), 2);
  EXPECT_FALSE(CcTest_FindSection(m_image, ".reloc").found);
  EXPECT_EQ(CcTest_Get32(m_image, 0xF8 + 5 * 8), 0u);
}

TEST_F(ScriptCcModule, SectionClasses)
{
  struct SCase
  {
    const char* name;
    int32_t type;
    int32_t flags;
    int32_t peClass;
  };
  // Type and flags are not enough to tell the classes apart: .rsrc, .iedat, .pdata and .rodata
  // have the same ones and differ by name. Debug and .reloc sections get a class without being
  // allocated, while .tbss gets -1 although it is.
  const SCase cases[] = {
      {".text", kCcSecProgBits, kCcSecAlloc | kCcSecExec | kCcSecWrite, kCcPeClassCode},
      {".data", kCcSecProgBits, kCcSecAlloc | kCcSecWrite, kCcPeClassData},
      {".bss", kCcSecNoBits, kCcSecAlloc | kCcSecWrite, kCcPeClassBss},
      {".rsrc", kCcSecProgBits, kCcSecAlloc, kCcPeClassResource},
      {".iedat", kCcSecProgBits, kCcSecAlloc, kCcPeClassImportData},
      {".pdata", kCcSecProgBits, kCcSecAlloc, kCcPeClassException},
      {".rodata", kCcSecProgBits, kCcSecAlloc, kCcPeClassOther},
      {".stab", kCcSecProgBits, 0, kCcPeClassDebug},
      {".stabstr", kCcSecStrTab, 0, kCcPeClassDebug},
      {".reloc", kCcSecProgBits, 0, kCcPeClassReloc},
      {".comment", kCcSecProgBits, 0, -1},
      {".symtab", kCcSecSymTab, 0, -1},
      {".rel.text", kCcSecRel, 0, -1},
      {".tbss", kCcSecNoBits, kCcSecAlloc, -1},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    const SCcSection* section = CcObj_NewSection(m_state, c.name, c.type, c.flags);
    EXPECT_EQ(CcPe_SectionClass(section), c.peClass);
  }
}

TEST_F(ScriptCcModule, LongSectionNamesAreCutToEight)
{
  ASSERT_EQ(Link("__attribute__((section(\".longsectionname\"))) int v = 1;\n" + std::string(kEntry)), 0) << Log();
  // The name field of a section header has 8 bytes and needs no NUL when full, so the first eight
  // characters remain.
  EXPECT_TRUE(CcTest_FindSection(m_image, ".longsec").found);
}

TEST_F(ScriptCcModule, ImportsThroughStubsAndSlots)
{
  // The library comes from a pragma, found by the library search.
  s_files["lib/other.def"] = "LIBRARY other.dll\nEXPORTS\next_f\next_d @12\n_ext_u\next_h\n";
  Cc_AppendOwned(&m_state->libraryPaths, &m_state->libraryPathCount, Cc_StrDup("lib"));
  ASSERT_EQ(Link("#pragma comment(lib, \"other\")\n"
                 "int ext_f(int);\n"
                 "__attribute__((dllimport)) extern int ext_d;\n"
                 "int ext_u(void);\n"
                 "extern int __imp_ext_h;\n"
                 "int use(void) { return ext_f(1) + ext_f(2) + ext_d + ext_u() + __imp_ext_h; }\n" +
                     std::string(kEntry)),
            0)
      << Log();
  const uint32_t importRva = CcTest_Get32(m_image, 0xF8 + 8);
  ASSERT_NE(importRva, 0u);
  EXPECT_EQ(CcTest_Get32(m_image, 0xF8 + 8 + 4), 40u); // one library and the zero descriptor
  const size_t descriptor = FileOffset(importRva);
  EXPECT_EQ(StringAt(CcTest_Get32(m_image, descriptor + 12)), "other.dll");
  // Offset 16 of the descriptor is its address table. Directory 12 must point at the same place.
  const uint32_t iat = CcTest_Get32(m_image, descriptor + 16);
  EXPECT_EQ(CcTest_Get32(m_image, 0xF8 + 12 * 8), iat);
  std::vector<std::string> entries;
  for (size_t at = FileOffset(iat);; at += 4)
  {
    // The reader gives 0 past the end of the image, so the loop ends even if the closing zero
    // entry is absent.
    const uint32_t entry = CcTest_Get32(m_image, at);
    if (entry == 0)
      break;
    // With the top bit set the low 16 bits are an ordinal, so 0x8000000C becomes "#12". Otherwise
    // the entry is the RVA of a 2-byte hint with the name behind it.
    entries.push_back(entry & 0x80000000u ? "#" + std::to_string(entry & 0xFFFF) : StringAt(entry + 2));
  }
  // By name or by ordinal; "_ext_u" found with the leading '_' added, "ext_h" behind "__imp_".
  EXPECT_EQ(entries.size(), 4u);
  EXPECT_NE(std::find(entries.begin(), entries.end(), "ext_f"), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "#12"), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "_ext_u"), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "ext_h"), entries.end());
  // ext_f called twice and ext_u once: two stubs at the end of .text.
  const SCcTestSection text = CcTest_FindSection(m_image, ".text");
  const std::string code = m_image.substr(text.rawOffset, text.virtualSize);
  size_t stubs = 0;
  // A stub is 8 bytes: FF 25, the 4-byte address of the slot, and two zeros. Only the last 16
  // bytes of .text count, so a matching pattern in ordinary code is not taken for a stub.
  for (size_t at = 0; at + 8 <= code.size(); at += 8)
    if (uint8_t(code[at]) == 0xFF && uint8_t(code[at + 1]) == 0x25 && code[at + 6] == 0 && code[at + 7] == 0 &&
        at >= code.size() - 16)
      ++stubs;
  EXPECT_EQ(stubs, 2u);
  // The symbol of an imported function resolves to its stub. ext_f has the first of the two, 16
  // bytes before the end.
  EXPECT_EQ(SymbolRva("ext_f"), text.rva + code.size() - 16);
}

TEST_F(ScriptCcModule, LinkMessages)
{
  struct SCase
  {
    const char* source;
    const char* message;
  };
  const SCase cases[] = {
      {"int missing(void);\nint use(void) { return missing(); }\n", "undefined symbol 'missing'"},
      {"int f(void) { return 0; }\n", "undefined symbol '_dllstart'"},

  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.source);
    // Each case needs a state without the symbols and errors of the one before it.
    TearDown();
    SetUp();
    // The entry is left out of the case that expects it to be missing, and added to the others so
    // that theirs is the message that appears.
    const bool needsEntry = std::string(c.message).find("_dllstart") == std::string::npos;
    EXPECT_EQ(Link(c.source + std::string(needsEntry ? kEntry : "")), -1);
    const std::string log = Log();
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_TRUE(m_image.empty());
  }
}

TEST_F(ScriptCcModule, ASymbolDefinedByTwoInputsStopsTheLink)
{
  s_files["t.c"] = "int f(void) { return 2; }\n";
  // The clash is found while t.c is being added, hence -3: the writer is never called and m_image
  // stays empty.
  EXPECT_EQ(Link("int f(void) { return 1; }\n" + std::string(kEntry), {"t.c"}), -3);
  EXPECT_NE(Log().find("'f' defined twice"), std::string::npos);
  EXPECT_TRUE(m_image.empty());
}

TEST_F(ScriptCcModule, DataImportWithoutTheAttributeIsNamedInTheMessage)
{
  s_files["other.def"] = "LIBRARY other.dll\nEXPORTS\next_x\n";
  // A call can go through a stub, but a direct read of ext_x cannot; without the attribute the
  // code has no access through the slot. The library does export the name, which is why the
  // message can suggest the attribute.
  EXPECT_EQ(Link("extern int ext_x;\nint use(void) { return ext_x; }\n" + std::string(kEntry), {"other.def"}), -1);
  EXPECT_NE(Log().find("undefined symbol 'ext_x', missing __declspec(dllimport)?"), std::string::npos);
}

TEST_F(ScriptCcModule, FailedWritesKeepTheOldFiles)
{
  // The definition file's place is taken by a folder: the module is not written.
  std::filesystem::create_directories(m_scratch.path / "m.def");
  // The old content is a marker: if the writer had touched the module before failing on the
  // definition file, "old" would be gone from m_image.
  CcTest_WriteBytes(m_scratch.path / "m.mod", "old");
  EXPECT_EQ(Link("__attribute__((dllexport)) int f(void) { return 1; }\n" + std::string(kEntry)), -1);
  EXPECT_NE(Log().find("could not create '" + (m_scratch.path / "m.def").string() + "': "), std::string::npos);
  EXPECT_EQ(m_image, "old");
}

TEST_F(ScriptCcModule, UnwritableModuleIsReported)
{
  s_files["s.c"] = kEntry;
  ASSERT_EQ(Cc_AddFile(m_state, "s.c"), 0);
  // The folder "missing" is never created, so the link succeeds and opening the file fails. The
  // entry source exports nothing, so no definition file can fail first.
  const std::string path = (m_scratch.path / "missing" / "m.mod").string();
  EXPECT_EQ(CcPe_OutputModule(m_state, path.c_str()), -1);
  EXPECT_NE(Log().find("could not write '" + path + "': "), std::string::npos);
}

TEST_F(ScriptCcModule, BinutilsReadTheImageWithPeMagics)
{
  s_files["other.def"] = "LIBRARY other.dll\nEXPORTS\next_f\n";
  // Each piece gives objdump something to list: ext_f an import, the address in pg a base
  // relocation, and zeta before alpha an export order that has to be sorted.
  ASSERT_EQ(Link("int ext_f(int);\nint g = 7;\nint *pg = &g;\n"
                 "__attribute__((dllexport)) int zeta(void) { return ext_f(*pg); }\n"
                 "__attribute__((dllexport)) int alpha(void) { return 1; }\n" +
                     std::string(kEntry),
                 {"other.def"}),
            0)
      << Log();
  CcTest_WriteBytes(m_scratch.path / "m.pe", CcTest_ModuleAsPe(m_image));
  int status = -1;
  const std::string dump = CcTest_RunTool("objdump -x -p '" + (m_scratch.path / "m.pe").string() + "'", &status);
  // The shell's "not found" skips the test. Any other objdump failure means the image could not be
  // read, and fails it.
  if (status != 0 && dump.find("not found") != std::string::npos)
    GTEST_SKIP() << "objdump is missing";
  ASSERT_EQ(status, 0) << dump;
  for (const char* line : {"file format pei-i386", "ImageBase\t\t10000000", "Subsystem\t\t00000002",
                           "DLL Name: other.dll", "ext_f", "[   0] alpha", "[   1] zeta", "Ordinal Base 1",
                           "PE File Base Relocations", "HIGHLOW", " .text ", " .data ", " .reloc "})
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
}
} // namespace
