// Objects: written and read back, classified by their first bytes, checked by binutils once
// patched to plain ELF, and refused cleanly when truncated or corrupted.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "host/script_compiler/output/cc_obj.h"
#include "host/script_compiler/output/cc_obj_file.h"
#include "host/script_compiler/tests/cc_test_env.h"

namespace
{

// Builds objects in memory through the section, symbol and relocation calls, writes them out,
// loads them into a new state and compares, and also gives the loader foreign, damaged and
// shortened input. BuildSample supplies the usual object as a byte string, which survives
// FreshState while pointers into the old state do not. The global section pointers are read again
// after each change of state. Where outside tools are needed, the object is first patched to plain
// ELF, and the test is skipped if the tool is missing. Get32 and Put32 check no bounds, so offsets
// must lie inside the bytes.
uint32_t Get32(const std::string& bytes, size_t at)
{
  uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}
// Overwrites four bytes in place and never grows the string. memcpy is used because an offset need
// not be aligned.
void Put32(std::string& bytes, size_t at, uint32_t value)
{
  std::memcpy(bytes.data() + at, &value, 4);
}

class ScriptCcObject : public CcTest
{
protected:
  // A small unit: "answer" in .data pointing at "helper", "main" in .text calling "helper"
  // (PC-relative) and reading "answer" (absolute), a local, a common and a weak reference.
  std::string BuildSample()
  {
    SCcSection* table = m_state->symTabSection;
    // The pointer leads to the 16 new bytes inside the section and is used at once, since adding
    // to the section again may move its data.
    uint8_t* code = CcObj_SectionPtrAdd(gCcTextSection, 16);
    // A call at 0, an absolute load into eax at 5 and a ret at 10, filled up with nops. The call
    // operand starts as -4, because the processor counts from the end of the 4-byte field while
    // the relocation counts from its start.
    const uint8_t kCode[16] = {0xE8, 0xFC, 0xFF, 0xFF, 0xFF, 0xA1, 0, 0, 0, 0, 0xC3, 0x90, 0x90, 0x90, 0x90, 0x90};
    std::memcpy(code, kCode, 16);
    CcObj_SectionPtrAdd(gCcDataSection, 8);
    // The arguments are value, size, info, other, section and name. In info the high four bits are
    // the binding and the low four the type: 0x12 is a global function, 0x11 a global object, 0x01
    // a local object and 0x20 a weak symbol without a type.
    CcObj_PutSymbol(table, 0, 16, 0x12, 0, 1, "main");
    const int32_t answer = CcObj_PutSymbol(table, 4, 4, 0x11, 0, 2, "answer");
    // Added after two globals on purpose: ELF wants locals first, so building the object has to
    // sort the table and renumber the relocations.
    CcObj_PutSymbol(table, 0, 4, 0x01, 0, 2, "hidden_local");
    // Section 0xFFF2 marks a common symbol, for which the value is the alignment, here 8, and not
    // an address.
    CcObj_PutSymbol(table, 8, 64, 0x11, 0, 0xFFF2, "shared_buffer");
    const int32_t helper = CcObj_PutSymbol(table, 0, 0, 0x12, 0x40, 0, "_helper@8");
    CcObj_PutSymbol(table, 0, 0, 0x20, 0, 0, "optional");
    // Type 2 is PC-relative and type 1 absolute. Offsets 1 and 6 are the operand fields just
    // behind the opcodes E8 and A1.
    CcObj_PutReloc(table, gCcTextSection, 1, 2, helper);
    CcObj_PutReloc(table, gCcTextSection, 6, 1, answer);
    CcObj_PutReloc(table, gCcDataSection, 4, 1, helper);
    std::string bytes;
    // EXPECT and not ASSERT, as a fatal assertion returns without a value and this function
    // returns a string.
    EXPECT_EQ(CcObj_BuildObject(m_state, bytes), 0);
    return bytes;
  }

  // Replaces the state in the middle of a test. Section, symbol and relocation pointers taken
  // earlier are dead afterwards and must be fetched again; object bytes kept in a string stay
  // valid.
  void FreshState()
  {
    Cc_DeleteState(m_state);
    m_state = Cc_NewState();
    ASSERT_NE(m_state, nullptr);
  }

  std::string TempPath(const char* name)
  {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zorv_cc_obj_tests";
    std::filesystem::create_directories(folder);
    // The process id in front of the name keeps test runs that go on at the same time from using
    // each other's files. The folder is shared, so tests remove just their own entries.
    return (folder / (std::to_string(::getpid()) + name)).string();
  }
};

TEST_F(ScriptCcObject, ClassifiesByFirstBytes)
{
  struct Case
  {
    std::string bytes;
    int32_t type;
  };
  // 52 bytes is the size of a 32-bit ELF header, the least that can be classified as an object.
  std::string object(52, '\0');
  std::memcpy(object.data(), "ZORE", 4);
  // Byte 16 is the low byte of the ELF file type: 1 relocatable, 2 executable, 3 shared.
  auto withType = [&](char type)
  {
    std::string bytes = object;
    bytes[16] = type;
    return bytes;
  };
  std::string elf = withType(1);
  elf[0] = 0x7F;
  elf.replace(1, 3, "ELF");
  // Type 1 gives 1 and type 3 gives 2, while an executable gives 0. The genuine ELF magic is
  // refused even with a good type, and so is a header one byte short. An archive is known by its 8
  // magic bytes, so without the newline it gives 0.
  const Case kCases[] = {
      {withType(1), 1},
      {withType(3), 2},
      {withType(2), 0},
      {elf, 0},
      {withType(1).substr(0, 51), 0},
      {"!<arch>\n", 3},
      {"!<arch>\nxxxxxxxxxxxx", 3},
      {"!<arch>", 0},
      {"", 0},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(CcObj_GetType(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.type)
        << c.bytes.size();
}

TEST_F(ScriptCcObject, HeaderAndLayout)
{
  const std::string bytes = BuildSample();
  ASSERT_GE(bytes.size(), 52u);
  // After the magic come 1 for 32-bit, 1 for little-endian and a version of 3, which the word at
  // 20 repeats. Plain ELF has 1 in both version fields.
  EXPECT_EQ(bytes.substr(0, 7), std::string("ZORE\x01\x01\x03", 7));
  EXPECT_EQ(Get32(bytes, 20), 3u);
  const uint32_t shoff = Get32(bytes, 32);
  EXPECT_EQ(shoff % 4, 0u);
  // The section count is a 16-bit field at 48, put together from its two bytes. The index of the
  // name table follows at 50.
  const uint32_t shnum = uint8_t(bytes[48]) | uint32_t(uint8_t(bytes[49])) << 8;
  EXPECT_EQ(uint32_t(m_state->sectionCount), shnum);
  EXPECT_EQ(bytes.size(), shoff + shnum * 40); // nothing follows the header table
  EXPECT_STREQ(m_state->sections[shnum - 1]->name, ".shstrtab");
  EXPECT_EQ(uint32_t(uint8_t(bytes[50])), shnum - 1);
  // ELF reserves header 0, which must be all zeros here.
  for (uint32_t i = 0; i < 40; ++i)
    EXPECT_EQ(bytes[shoff + i], 0);
  for (uint32_t i = 1; i < shnum; ++i)
  {
    const SCcSection* section = m_state->sections[i];
    SCOPED_TRACE(section->name);
    // Building also records the file offsets in the state, so they can be compared with the
    // headers in the bytes.
    EXPECT_EQ(section->fileOffset % uint32_t(section->alignment), 0u);
    EXPECT_EQ(Get32(bytes, shoff + i * 40 + 16), section->fileOffset);
  }
  // The sorted table: entry 0 and hidden_local before the globals.
  EXPECT_EQ(m_state->symTabSection->info, 2);
}

TEST_F(ScriptCcObject, RoundTripKeepsNamesValuesSizesAndSections)
{
  const std::string bytes = BuildSample();
  struct Sym
  {
    std::string name;
    uint32_t value, size;
    uint8_t info, other;
    std::string section;
  };
  // Records each symbol with the name of its section and not the number, because a section may
  // have another number in the state that loads it.
  auto collect = [&]()
  {
    std::vector<Sym> symbols;
    SCcSection* table = m_state->symTabSection;
    // Starts at 1, as entry 0 is the empty symbol.
    for (uint32_t i = 1; i < CcObj_SymbolCount(table); ++i)
    {
      const SCcSymEntry* e = CcObj_Symbol(table, i);
      // Section numbers from 0xFF00 up are reserved and index nothing, so they are kept as
      // numbers: the common symbol gives "65522".
      std::string section = e->st_shndx == 0        ? "UND"
                            : e->st_shndx >= 0xFF00 ? std::to_string(e->st_shndx)
                                                    : m_state->sections[e->st_shndx]->name;
      symbols.push_back({CcObj_SymbolName(table, e), e->st_value, e->st_size, e->st_info, e->st_other, section});
    }
    return symbols;
  };
  // Taken after the build, when the table is already sorted, so both lists can be compared index
  // by index.
  const std::vector<Sym> before = collect();
  FreshState();
  TakeLog();
  ASSERT_EQ(CcObj_Load(m_state, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0), 0)
      << (TakeLog().empty() ? "" : "");
  const std::vector<Sym> after = collect();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i)
  {
    SCOPED_TRACE(before[i].name);
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].value, before[i].value);
    EXPECT_EQ(after[i].size, before[i].size);
    EXPECT_EQ(after[i].info, before[i].info);
    EXPECT_EQ(after[i].other, before[i].other);
    EXPECT_EQ(after[i].section, before[i].section);
  }
  ASSERT_NE(gCcTextSection->reloc, nullptr);
  EXPECT_EQ(gCcTextSection->dataOffset, 16u);
  const SCcReloc* relocs = reinterpret_cast<const SCcReloc*>(gCcTextSection->reloc->data);
  // Two relocations of 8 bytes each.
  ASSERT_EQ(gCcTextSection->reloc->dataOffset, 16u);
  EXPECT_EQ(relocs[0].r_offset, 1u);
  // The symbol index is in the upper 24 bits of r_info and the type in the low 8. The check goes
  // through the name, since the index may change on loading.
  EXPECT_EQ(CcObj_SymbolName(m_state->symTabSection, CcObj_Symbol(m_state->symTabSection, relocs[0].r_info >> 8)),
            std::string("_helper@8"));
  EXPECT_EQ(relocs[1].r_info & 0xFF, 1u);
  EXPECT_EQ(m_state->errorCount, 0);
}

TEST_F(ScriptCcObject, ASecondObjectAppendsAtItsAlignment)
{
  const std::string bytes = BuildSample();
  FreshState();
  // Three bytes already present push the loaded code to the next multiple of 4. So main moves from
  // 0 to 4 and the first relocation from 1 to 5.
  CcObj_SectionPtrAdd(gCcTextSection, 3);
  ASSERT_EQ(CcObj_Load(m_state, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0), 0);
  const int32_t main = CcObj_FindSymbol(m_state->symTabSection, "main");
  EXPECT_EQ(CcObj_Symbol(m_state->symTabSection, uint32_t(main))->st_value, 4u);
  const SCcReloc* relocs = reinterpret_cast<const SCcReloc*>(gCcTextSection->reloc->data);
  EXPECT_EQ(relocs[0].r_offset, 5u);
}

TEST_F(ScriptCcObject, BinutilsReadThePatchedObject)
{
  const std::string path = TempPath("sample.o");
  {
    // The inner block closes the stream, so that the whole file is on disk before readelf opens
    // it.
    std::ofstream out(path, std::ios::binary);
    out << CcTest_ObjectAsElf(BuildSample());
  }
  int status = -1;
  const std::string elf = CcTest_RunTool("readelf -a -W '" + path + "'", &status);
  // A shell exits with 127 when it cannot find the command.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    GTEST_SKIP() << "readelf is missing";
  EXPECT_EQ(status, 0) << elf;
  // readelf can warn about a malformed file and still exit with 0, so the text is searched as
  // well.
  EXPECT_EQ(elf.find("Warning"), std::string::npos) << elf;
  EXPECT_EQ(elf.find("Error"), std::string::npos) << elf;
  for (const char* line :
       {"FUNC    GLOBAL DEFAULT    1 main", "OBJECT  GLOBAL DEFAULT    2 answer",
        "OBJECT  LOCAL  DEFAULT    2 hidden_local", "OBJECT  GLOBAL DEFAULT  COM shared_buffer",
        "FUNC    GLOBAL DEFAULT [<other>: 40]   UND _helper@8", "NOTYPE  WEAK   DEFAULT  UND optional"})
    EXPECT_NE(elf.find(line), std::string::npos) << line << "\n" << elf;
  const std::string dump = CcTest_RunTool("objdump -dr '" + path + "'", &status);
  EXPECT_EQ(status, 0) << dump;
  EXPECT_NE(dump.find("1: R_386_PC32\t_helper@8"), std::string::npos) << dump;
  EXPECT_NE(dump.find("6: R_386_32\tanswer"), std::string::npos) << dump;
  std::filesystem::remove(path);
}

TEST_F(ScriptCcObject, FailedWriteKeepsTheOldFile)
{
  const std::string path = TempPath("occupied");
  // A folder with something in it stands at the target path; neither opening it for writing nor
  // renaming a file over it can succeed.
  std::filesystem::create_directories(path + "/keep");
  TakeLog();
  EXPECT_EQ(CcObj_Output(m_state, path.c_str()), -1);
  EXPECT_EQ(m_state->errorCount, 1);
  const std::vector<SCcLogLine> log = TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().text, "(ZorvCC) zcc: error: could not write '" + path + "'\n");
  EXPECT_TRUE(std::filesystem::exists(path + "/keep"));
  std::filesystem::remove_all(path);
}

TEST_F(ScriptCcObject, WrittenFileLoadsBack)
{
  const std::string path = TempPath("written.o");
  CcObj_PutSymbol(m_state->symTabSection, 0, 0, 0x12, 0, 1, "entry");
  ASSERT_EQ(CcObj_Output(m_state, path.c_str()), 0);
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string bytes = text.str();
  FreshState();
  ASSERT_EQ(CcObj_Load(m_state, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0), 0);
  // FindSymbol gives 0 for an unknown name, which is why no real symbol can have that index.
  EXPECT_NE(CcObj_FindSymbol(m_state->symTabSection, "entry"), 0);
  std::filesystem::remove(path);
}

TEST_F(ScriptCcObject, CorruptedObjectsAreRefusedWithTheirMessage)
{
  const std::string good = BuildSample();
  // These positions are worked out once, up front, because the loop below deletes the state they
  // come from. A header field is at shoff + section number * 40 + its offset in the header.
  const uint32_t shoff = Get32(good, 32);
  const int32_t symtab = m_state->symTabSection->number;
  const uint32_t symtabHeader = shoff + uint32_t(symtab) * 40;
  const uint32_t symbols = Get32(good, symtabHeader + 16);
  const uint32_t strtabHeader = shoff + uint32_t(m_state->symTabSection->link->number) * 40;
  const int32_t relText = gCcTextSection->reloc->number;
  struct Case
  {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* message;
  };
  // Each case breaks one thing. In a section header +16 is the file offset, +20 the size, +24 the
  // link and +28 the info field, which for relocations names the target section. A symbol takes 16
  // bytes, so symbols + 16 is the first real one and 14 further on is its section. Very large
  // offsets also test for wrap-around: 0xFFFFFFF0 + 40 is 0x18 in 32 bits, which would look as if
  // it lay inside the file.
  const Case kCases[] = {
      {"big-endian", [](std::string& b) { b[5] = 2; }, "invalid object file"},
      {"not i386", [](std::string& b) { b[18] = 62; }, "invalid object file"},
      {"too many sections",
       [](std::string& b)
       {
         // Together 0x7FFF, or 32767 headers of 40 bytes, far more than the file holds.
         b[48] = char(0xFF);
         b[49] = 0x7F;
       },
       "invalid object file"},
      {"headers past the end", [](std::string& b) { Put32(b, 32, 0xFFFFFFF0u); }, "invalid object file"},
      {"name table index", [](std::string& b) { b[50] = char(0xF0); }, "invalid object file"},
      {"section data past the end", [&](std::string& b) { Put32(b, shoff + 40 + 20, 0x7FFFFFFF); },
       "invalid object file"},
      {"section offset past the end", [&](std::string& b) { Put32(b, shoff + 40 + 16, 0xFFFFFFFF); },
       "invalid object file"},
      {"link out of range", [&](std::string& b) { Put32(b, symtabHeader + 24, 999); }, "invalid object file"},
      {"relocation target out of range", [&](std::string& b) { Put32(b, shoff + uint32_t(relText) * 40 + 28, 999); },
       "invalid object file"},
      {"section name out of range", [&](std::string& b) { Put32(b, shoff + 40, 0x10000); }, "invalid object file"},
      {"symbol name out of range", [&](std::string& b) { Put32(b, symbols + 16, 0x10000); }, "invalid object file"},
      {"symbol section out of range", [&](std::string& b) { b[symbols + 16 + 14] = 0x70; }, "invalid object file"},
      {"string table without NUL",
       [&](std::string& b)
       {
         const uint32_t at = Get32(b, strtabHeader + 16), size = Get32(b, strtabHeader + 20);
         // Every byte is overwritten, the final NUL included, so a name read from here would run
         // on into whatever follows the table.
         for (uint32_t i = 0; i < size; ++i)
           b[at + i] = 'x';
       },
       "invalid object file"},
      {"second symbol table", [&](std::string& b) { Put32(b, shoff + 40 * 5 + 4, 2); },
       "object must contain only one symtab"},
      {"relocation to a missing symbol",
       [&](std::string& b)
       {
         const uint32_t at = Get32(b, shoff + uint32_t(relText) * 40 + 16);
         // The second word of the first relocation: symbol 200, which the table does not have,
         // with the valid type 2 kept so that the symbol alone is at fault. Its offset, 1, is the
         // one shown in the message.
         Put32(b, at + 4, (200u << 8) | 2);
       },
       "Invalid relocation entry [ 6] '.rel.text' @ 00000001"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    // Damage is done to a copy, so the cases do not add up.
    std::string bytes = good;
    c.damage(bytes);
    FreshState();
    TakeLog();
    EXPECT_EQ(CcObj_Load(m_state, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0), -1);
    const std::vector<SCcLogLine> log = TakeLog();
    // One message per refusal: the loader must stop at the first fault and not report what follows
    // from it.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, std::string("(ZorvCC) zcc: error: ") + c.message + "\n");
  }
}

TEST_F(ScriptCcObject, EveryTruncationIsRefusedWithoutReadingPastTheEnd)
{
  const std::string good = BuildSample();
  // The section headers are the last thing in the file, so even a single missing byte cuts into
  // one of them and no shorter length can be valid.
  for (size_t length = 0; length < good.size(); ++length)
  {
    FreshState();
    // A copy of exactly this length, so the sanitizer sees any read past it.
    std::vector<uint8_t> bytes(good.begin(), good.begin() + std::ptrdiff_t(length));
    EXPECT_EQ(CcObj_Load(m_state, bytes.data(), bytes.size(), 0), -1) << length;
  }
}
} // namespace

namespace
{
TEST_F(ScriptCcObject, ObjectsOfAnotherCompilerLoadOnceGivenOurMagic)
{
  const std::string source = TempPath("other.c");
  const std::string object = TempPath("other.o");
  {
    std::ofstream out(source);
    out << "int counter;\nint value = 5;\nextern int helper(int);\n"
           "int run(void) { return helper(value) + counter; }\n";
  }
  int status = -1;
  // Without position-independent code gcc refers to value and counter by absolute address and
  // calls helper PC-relative, the two relocation types checked at the end.
  const std::string output =
      CcTest_RunTool("gcc -m32 -fno-pic -fno-asynchronous-unwind-tables -O1 -c '" + source + "' -o '" + object + "'", &status);
  if (status != 0)
    GTEST_SKIP() << "gcc -m32 is not usable here: " << output;
  std::ifstream in(object, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string bytes = text.str();
  ASSERT_EQ(CcObj_GetType(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0); // real ELF magic
  // Only the magic is replaced. The version fields stay as gcc wrote them, so the loader has to
  // take those too.
  std::memcpy(bytes.data(), "ZORE", 4);
  CcObj_SectionPtrAdd(gCcTextSection, 2); // this object's code then starts at 2 or above
  ASSERT_EQ(CcObj_Load(m_state, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0), 0);
  EXPECT_EQ(m_state->errorCount, 0);
  SCcSection* table = m_state->symTabSection;
  struct Case
  {
    const char* name;
    const char* section; // null: undefined
  };
  const Case kCases[] = {{"run", ".text"}, {"value", ".data"}, {"counter", ".bss"}, {"helper", nullptr}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const int32_t index = CcObj_FindSymbol(table, c.name);
    ASSERT_NE(index, 0);
    const SCcSymEntry* entry = CcObj_Symbol(table, uint32_t(index));
    if (!c.section)
      EXPECT_EQ(entry->st_shndx, 0);
    else
      EXPECT_STREQ(m_state->sections[entry->st_shndx]->name, c.section);
  }
  // Not compared with an exact number, since the alignment of the code is up to gcc.
  const uint32_t start = CcObj_Symbol(table, uint32_t(CcObj_FindSymbol(table, "run")))->st_value;
  EXPECT_GE(start, 2u);
  ASSERT_NE(gCcTextSection->reloc, nullptr);
  bool sawAbsolute = false, sawRelative = false;
  const SCcReloc* relocs = reinterpret_cast<const SCcReloc*>(gCcTextSection->reloc->data);
  for (uint32_t i = 0; i < gCcTextSection->reloc->dataOffset / 8; ++i)
  {
    // Strictly greater, because at least an opcode byte comes before the first operand in run.
    EXPECT_GT(relocs[i].r_offset, start); // shifted by where the code landed
    EXPECT_LT(relocs[i].r_info >> 8, CcObj_SymbolCount(table));
    sawAbsolute |= (relocs[i].r_info & 0xFF) == 1;
    sawRelative |= (relocs[i].r_info & 0xFF) == 2;
  }
  EXPECT_TRUE(sawAbsolute);
  EXPECT_TRUE(sawRelative);
  std::filesystem::remove(source);
  std::filesystem::remove(object);
}
} // namespace

namespace
{
// Code and data built through the section interface, linked with a caller from the system
// compiler by the system linker, and run under user-mode emulation: the exit status adds up
// what each piece returned.
TEST_F(ScriptCcObject, LinksWithTheSystemLinkerAndRuns)
{
  SCcSection* table = m_state->symTabSection;
  // The functions start at 0, 8, 16 and 28, which the symbol values below repeat. Moving an
  // instruction means changing those values and the relocation offsets 1 and 9.
  const uint8_t kCode[] = {
      0xA1, 0,    0,    0,    0,    0x01, 0xC0, 0xC3,                   // zorv_get: mov eax,[answer]; add; ret
      0xE9, 0xFC, 0xFF, 0xFF, 0xFF, 0x90, 0x90, 0x90,                   // zorv_call: jmp helper
      0x8B, 0x44, 0x24, 0x04, 0x03, 0x44, 0x24, 0x08, 0xC2, 0x08, 0x00, // _add@8: a + b, ret 8
      0x90, 0xB8, 0x07, 0,    0,    0,    0xC3,                         // maybe_hook: 7
  };
  std::memcpy(CcObj_SectionPtrAdd(gCcTextSection, sizeof kCode), kCode, sizeof kCode);
  // zorv_get adds the value to itself, so 21 comes back as 42, which shows that the absolute
  // relocation reached this word.
  const uint32_t answerValue = 21;
  std::memcpy(CcObj_SectionPtrAdd(gCcDataSection, 4), &answerValue, 4);
  CcObj_PutSymbol(table, 0, 8, 0x12, 0, 1, "zorv_get");
  CcObj_PutSymbol(table, 8, 5, 0x12, 0, 1, "zorv_call");
  CcObj_PutSymbol(table, 16, 11, 0x12, 0x40, 1, "_add@8");
  // Info 0x22 is a weak function. It is defined here, so the caller's weak reference must find it
  // and not be left at 0.
  CcObj_PutSymbol(table, 28, 6, 0x22, 0, 1, "maybe_hook");
  const int32_t answer = CcObj_PutSymbol(table, 0, 4, 0x11, 0, 2, "answer");
  // A common symbol of 4 bytes aligned to 4. The linker has to allocate it; the caller writes 3 to
  // it and reads it back.
  CcObj_PutSymbol(table, 4, 4, 0x11, 0, 0xFFF2, "counter");
  const int32_t helper = CcObj_PutSymbol(table, 0, 0, 0x10, 0, 0, "helper");
  CcObj_PutReloc(table, gCcTextSection, 1, 1, answer);
  CcObj_PutReloc(table, gCcTextSection, 9, 2, helper);
  std::string object;
  ASSERT_EQ(CcObj_BuildObject(m_state, object), 0);

  const std::string folder = TempPath("run");
  std::filesystem::create_directories(folder);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // tools run.
  std::ofstream(folder + "/ours.o", std::ios::binary) << CcTest_ObjectAsElf(object);
  // The caller has no C library: _start exits through int 0x80 with call number 1 and the sum in
  // ebx. add2 is bound to the name "_add@8" and declared stdcall, matching the ret 8 that removes
  // its two arguments.
  std::ofstream(folder + "/caller.c")
      << "extern int zorv_get(void);\nextern int zorv_call(void);\n"
         "extern int __attribute__((stdcall)) add2(int, int) __asm__(\"\\\"_add@8\\\"\");\n"
         "extern int maybe_hook(void) __attribute__((weak));\nextern int counter;\n"
         "int helper(void) { return 5; }\n"
         "void _start(void) {\n  counter = 3;\n"
         "  int r = zorv_get() + zorv_call() + add2(10, 20) + maybe_hook() + counter;\n"
         "  __asm__ volatile(\"int $0x80\" : : \"a\"(1), \"b\"(r));\n  for (;;) {}\n}\n";
  int status = -1;
  const std::string build = CcTest_RunTool("cd '" + folder +
                                        "' && gcc -m32 -fno-pic -ffreestanding -nostdlib -O1 -c caller.c -o caller.o"
                                        " && ld -m elf_i386 -z noexecstack -e _start -o prog ours.o caller.o",
                                    &status);
  // Signs of an absent 32-bit toolchain skip the test. Any other build error may come from our
  // object, and fails it.
  if (status != 0 && (build.find("not found") != std::string::npos || build.find("No such file") != std::string::npos ||
                      build.find("cannot find") != std::string::npos))
  {
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << "no 32-bit toolchain: " << build;
  }
  ASSERT_EQ(status, 0) << build;
  const std::string run = CcTest_RunTool("qemu-i386 '" + folder + "/prog'", &status);
  // Removed before the checks, so that neither a failure nor a skip leaves the folder behind.
  std::filesystem::remove_all(folder);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    GTEST_SKIP() << "qemu-i386 is missing";
  ASSERT_TRUE(WIFEXITED(status)) << run;
  // The sum is 87 and has to stay below 256, as an exit status keeps 8 bits. The differing terms
  // help to tell which call went wrong.
  EXPECT_EQ(WEXITSTATUS(status), 42 + 5 + 30 + 7 + 3) << run;
}
} // namespace

namespace
{
TEST_F(ScriptCcObject, EmptyUnallocatedSectionsAreWrittenWithoutAName)
{
  CcObj_NewSection(m_state, ".note.empty", 1, 0);
  // Flag 0x2 means allocated, the one difference from the section before it. It is also created
  // right after that one, so number - 1 below is .note.empty.
  SCcSection* allocated = CcObj_NewSection(m_state, ".empty_alloc", 1, 0x2);
  std::string bytes;
  ASSERT_EQ(CcObj_BuildObject(m_state, bytes), 0);
  const uint32_t shoff = Get32(bytes, 32);
  // The first word of a section header is the offset of its name, and 0 stands for no name.
  EXPECT_EQ(Get32(bytes, shoff + uint32_t(allocated->number - 1) * 40), 0u); // .note.empty
  EXPECT_NE(Get32(bytes, shoff + uint32_t(allocated->number) * 40), 0u);
  EXPECT_EQ(Get32(bytes, shoff + 3 * 40), uint32_t(gCcBssSection->nameOffset)); // empty but allocated
  // Without this, the comparison above would also pass if both sides were 0.
  EXPECT_NE(gCcBssSection->nameOffset, 0);
}

TEST_F(ScriptCcObject, RawBinaryHoldsOnlyAllocatedDataAtItsOffsets)
{
  // Format 1 writes the raw section contents without header or tables.
  m_state->outputFormat = 1;
  std::memcpy(CcObj_SectionPtrAdd(gCcTextSection, 3), "\xC3\x90\x90", 3);
  std::memcpy(CcObj_SectionPtrAdd(gCcDataSection, 2), "\x11\x22", 2);
  // The 64 bytes of .bss and the symbol after them must leave no trace in the output.
  CcObj_SectionAdd(gCcBssSection, 64, 4);
  CcObj_PutSymbol(m_state->symTabSection, 0, 0, 0x12, 0, 1, "entry");
  std::string bytes;
  ASSERT_EQ(CcObj_BuildObject(m_state, bytes), 0);
  // Three bytes of code, one zero to bring .data to offset 4, and two of data. The length is given
  // because of the zero in the middle.
  EXPECT_EQ(bytes, std::string("\xC3\x90\x90\0\x11\x22", 6));
}

TEST_F(ScriptCcObject, StabsOfSeveralObjectsJoinWithShiftedStrings)
{
  CcObj_InitDebugSections(m_state);
  CcObj_PutStab("one.h", 0x84, 0, 0);
  std::string bytes;
  ASSERT_EQ(CcObj_BuildObject(m_state, bytes), 0);
  FreshState();
  CcObj_InitDebugSections(m_state);
  CcObj_PutStab("main.c", 0x64, 0, 0);
  // The sizes before loading are the amounts by which the loaded strings and entries are moved.
  const uint32_t stringsBefore = gCcStabStrSection->dataOffset;
  const uint32_t stabBefore = gCcStabSection->dataOffset;
  ASSERT_EQ(CcObj_Load(m_state, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0), 0);
  // The object's two entries follow without alignment; its non-zero string offsets moved.
  ASSERT_EQ(gCcStabSection->dataOffset, stabBefore + 24);
  uint32_t name;
  std::memcpy(&name, gCcStabSection->data + stabBefore, 4);
  EXPECT_EQ(name, 1 + stringsBefore); // the zero entry's own offset 1, shifted
  // The second loaded entry. Its name offset must lead to "one.h" in the joined strings, past
  // those of main.c.
  std::memcpy(&name, gCcStabSection->data + stabBefore + 12, 4);
  EXPECT_STREQ(reinterpret_cast<const char*>(gCcStabStrSection->data) + name, "one.h");
}
} // namespace

namespace
{
TEST_F(ScriptCcObject, ASecondLinkOnceSectionAddsNothingAndItsSymbolsResolveToTheFirst)
{
  // Type 1 holds data, and flags 0x6 make the section allocated and executable.
  SCcSection* once = CcObj_NewSection(m_state, ".gnu.linkonce.t.shared", 1, 0x6);
  std::memcpy(CcObj_SectionPtrAdd(once, 4), "\x90\x90\x90\xC3", 4);
  CcObj_SectionPtrAdd(gCcTextSection, 8);
  const int32_t shared = CcObj_PutSymbol(m_state->symTabSection, 0, 4, 0x12, 0, uint16_t(once->number), "shared");
  // The reference comes from .text, which is not link-once, so both copies of it survive and both
  // must find the one remaining definition.
  CcObj_PutReloc(m_state->symTabSection, gCcTextSection, 4, 2, shared);
  std::string bytes;
  ASSERT_EQ(CcObj_BuildObject(m_state, bytes), 0);
  FreshState();
  // The same object twice stands for two units that each carry the shared function. An ordinary
  // global defined twice would be an error.
  for (int pass = 0; pass < 2; ++pass)
    ASSERT_EQ(CcObj_Load(m_state, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0), 0) << pass;
  EXPECT_EQ(m_state->errorCount, 0);
  SCcSection* merged = nullptr;
  for (int32_t i = 1; i < m_state->sectionCount; ++i)
    if (std::strcmp(m_state->sections[i]->name, ".gnu.linkonce.t.shared") == 0)
      merged = m_state->sections[i];
  ASSERT_NE(merged, nullptr);
  // Four bytes and not eight: the second copy was dropped, not appended.
  EXPECT_EQ(merged->dataOffset, 4u);
  const int32_t index = CcObj_FindSymbol(m_state->symTabSection, "shared");
  ASSERT_NE(index, 0);
  ASSERT_EQ(gCcTextSection->reloc->dataOffset, 16u);
  const SCcReloc* relocs = reinterpret_cast<const SCcReloc*>(gCcTextSection->reloc->data);
  EXPECT_EQ(relocs[0].r_info >> 8, uint32_t(index));
  EXPECT_EQ(relocs[1].r_info >> 8, uint32_t(index));
  // The second 8 bytes of .text start at 8, so the relocation at 4 moves to 12.
  EXPECT_EQ(relocs[1].r_offset, 12u);
}
} // namespace
