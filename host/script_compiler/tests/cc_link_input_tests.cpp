// Link inputs: definition files, DLL export tables (mingw-built DLLs and a small hand-made one
// with its counts and pointers bent), resource objects from windres, and the library list.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/script_compiler/output/cc_pe.h"
#include "host/script_compiler/tests/cc_module_test_util.h"

namespace
{
// One import as the dynamic symbol table stores it, with ELF fields put to other uses: st_value
// holds the ordinal, st_shndx tells whether there is one, and st_size holds the library number.
struct SImport
{
  std::string name;
  // Zero for an import by name.
  uint32_t ordinal;
  // kCcShnAbs marks an import by ordinal; 0 marks one by name.
  uint16_t section;
  // Counted from 1, so library n is entry n - 1 of the list that Libraries returns.
  uint32_t library;
  bool operator==(const SImport&) const = default;
};

// Lets a failed comparison print readable imports in place of raw bytes.
std::ostream& operator<<(std::ostream& out, const SImport& i)
{
  return out << i.name << " @" << i.ordinal << " sec " << i.section << " lib " << i.library;
}

// A PE32 DLL of the smallest useful shape: one section at RVA 0x1000 (file 0x200) holding the
// export directory and the names "alpha" and "beta".
std::string SmallDll()
{
  // 0x200 bytes of headers and 0x200 bytes of section data. Fields not written below stay zero.
  std::string dll(0x400, '\0');
  dll[0] = 'M';
  dll[1] = 'Z';
  // Offset 60 is e_lfanew, the file offset of the PE signature.
  CcTest_Put32(dll, 60, 0x40);
  CcTest_Put32(dll, 0x40, 0x00004550);
  CcTest_Put16(dll, 0x44, 0x014C);
  CcTest_Put16(dll, 0x46, 1);
  // The optional header follows the 4-byte signature and the 20-byte file header, which puts it at
  // 0x58.
  const size_t optional = 0x40 + 24;
  // The number of data directories; without it the export entry set on the next line does not
  // count, as the "no data directories" case shows.
  CcTest_Put32(dll, optional + 92, 16);
  CcTest_Put32(dll, optional + 96, 0x1000);
  // A PE32 optional header with 16 directories takes 96 + 16 * 8 = 224 bytes, so the section
  // header starts at 0x138.
  const size_t section = optional + 224;
  // Virtual address, raw size and raw offset of the section. An RVA inside it becomes a file
  // offset by subtracting 0xE00: 0x1028 is found at 0x228.
  CcTest_Put32(dll, section + 12, 0x1000);
  CcTest_Put32(dll, section + 16, 0x200);
  CcTest_Put32(dll, section + 20, 0x200);
  // The export directory starts at file offset 0x200; its name count is at +24 and the RVA of its
  // name pointer table at +32.
  CcTest_Put32(dll, 0x200 + 24, 2);
  CcTest_Put32(dll, 0x200 + 32, 0x1028);
  // The pointer table follows the 40-byte directory. Its two entries point to file offsets 0x230
  // and 0x236, where the names are placed below.
  CcTest_Put32(dll, 0x228, 0x1030);
  CcTest_Put32(dll, 0x22C, 0x1036);
  // The length is given so that the string keeps its terminating NUL, which the reader needs to
  // find the end of the name.
  dll.replace(0x230, 6, std::string("alpha\0", 6));
  dll.replace(0x236, 5, std::string("beta\0", 5));
  return dll;
}

// Helpers that feed bytes straight to the loaders and read back what these left in the state:
// imports from the dynamic symbol table, libraries from the DLL list.
class ScriptCcLinkInput : public CcTest
{
protected:
  std::vector<SImport> Imports()
  {
    std::vector<SImport> list;
    SCcSection* table = m_state->dynSymTabSection;
    // Entry 0 is the null symbol that starts an ELF symbol table. The others come in the order
    // they were added, which the expectations rely on.
    for (uint32_t i = 1; i < CcObj_SymbolCount(table); ++i)
    {
      const SCcSymEntry* e = CcObj_Symbol(table, i);
      list.push_back({CcObj_SymbolName(table, e), e->st_value, e->st_shndx, e->st_size});
    }
    return list;
  }

  std::vector<std::string> Libraries()
  {
    std::vector<std::string> names;
    for (int32_t i = 0; i < m_state->loadedDllCount; ++i)
      names.push_back(m_state->loadedDlls[i]->name);
    return names;
  }

  // Definition files, DLLs and resource objects all enter here. The bytes are passed directly, so
  // the host's file table is not involved and the name serves for the extension and the library
  // name.
  int32_t Load(const char* name, const std::string& bytes)
  {
    return CcPe_LoadDefFile(m_state, name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  // CcObj_FindSection would make a missing section.
  SCcSection* Section(const char* name)
  {
    SCcSection* found = nullptr;
    // Index 0 is skipped because it holds no real section.
    for (int32_t i = 1; i < m_state->sectionCount; ++i)
      if (std::strcmp(m_state->sections[i]->name, name) == 0)
        found = m_state->sections[i];
    return found;
  }

  // Pointers taken from the old state, such as a section, are invalid after this call. A failing
  // ASSERT leaves just this helper, and the calling test goes on.
  void Fresh()
  {
    Cc_DeleteState(m_state);
    m_state = Cc_NewState();
    ASSERT_NE(m_state, nullptr);
  }

  // The resource object windres makes of the script; false when windres is missing.
  bool Windres(const char* script, std::string& bytes)
  {
    CcTest_WriteBytes(m_scratch.path / "r.rc", script);
    const std::string object = (m_scratch.path / "r.o").string();
    int status = -1;
    const std::string build = CcTest_RunTool(
        "i686-w64-mingw32-windres -O coff '" + (m_scratch.path / "r.rc").string() + "' '" + object + "'", &status);
    // The shell's "not found" separates a missing tool, which lets the test skip, from a build
    // that failed, which is reported as an error.
    if (status != 0 && build.find("not found") != std::string::npos)
      return false;
    EXPECT_EQ(status, 0) << build;
    bytes = CcTest_ReadBytes(object);
    return true;
  }

  SCcScratch m_scratch{"linkin"};
};

TEST_F(ScriptCcLinkInput, DefinitionFiles)
{
  struct SCase
  {
    const char* text;
    int32_t result;
    std::vector<SImport> imports;
    std::vector<std::string> libraries;
  };
  // A library is listed once something is imported from it, so an empty EXPORTS part succeeds and
  // adds none. Text between the name and "@" is passed over: "name extra@7" imports name by
  // ordinal 7. A name without a preceding EXPORTS or LIBRARY line, or text after EXPORTS, fails
  // and leaves nothing behind.
  const SCase cases[] = {
      {"LIBRARY lib1\nEXPORTS\nplain\nbyord @12\n", 0, {{"plain", 0, 0, 1}, {"byord", 12, kCcShnAbs, 1}}, {"lib1"}},
      // Keywords in any case, comments, blank lines, control characters around the text; an
      // ordinal followed by a letter is no ordinal.
      {"; made by hand\n\n  library  lib1 \r\nExports\r\n\tname @12x\r\n", 0, {{"name", 0, 0, 1}}, {"lib1"}},
      {"LIBRARY lib1\nEXPORTS\nname extra@7\n", 0, {{"name", 7, kCcShnAbs, 1}}, {"lib1"}},
      {"; nothing but comments\n\n", 0, {}, {}},
      {"LIBRARY lib1\nEXPORTS\n", 0, {}, {}},
      {"LIBRARY lib1\nname\n", -1, {}, {}},
      {"EXPORTS\nname\n", -1, {}, {}},
      {"LIBRARY lib1\nEXPORTS more\nname\n", -1, {}, {}},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.text);
    // Imports and libraries add up within a state, so each file needs a new one.
    Fresh();
    EXPECT_EQ(Load("in.def", c.text), c.result);
    EXPECT_EQ(Imports(), c.imports);
    EXPECT_EQ(Libraries(), c.libraries);
  }
}

TEST_F(ScriptCcLinkInput, LaterLibrariesAndOrdinals)
{
  ASSERT_EQ(Load("a.def", "LIBRARY a\nEXPORTS\nf\ng @3\n"), 0);
  ASSERT_EQ(Load("b.def", "LIBRARY b\nEXPORTS\nf\ng\n"), 0);
  ASSERT_EQ(Load("a2.def", "LIBRARY a\nEXPORTS\nh\n"), 0);
  // f comes from the library read last; g keeps its ordinal from a; a is listed once.
  EXPECT_EQ(Imports(), (std::vector<SImport>{{"f", 0, 0, 2}, {"g", 3, kCcShnAbs, 1}, {"h", 0, 0, 1}}));
  EXPECT_EQ(Libraries(), (std::vector<std::string>{"a", "b"}));
  // Library names are compared with case: "A" is new and becomes number 3, while "b" returns the
  // number it already has.
  EXPECT_EQ(CcPe_AddDll(m_state, "A"), 3);
  EXPECT_EQ(CcPe_AddDll(m_state, "b"), 2);
}

TEST_F(ScriptCcLinkInput, OnlyALowerCaseExtensionMakesADefinitionFile)
{
  EXPECT_EQ(Load("in.DEF", "LIBRARY lib1\nEXPORTS\nname\n"), -1);
  EXPECT_TRUE(Imports().empty());
  // The same refusal through the normal entry point, which goes by the file's content and name and
  // then reports the type as unknown.
  s_files["in.DEF"] = "LIBRARY lib1\nEXPORTS\nname\n";
  EXPECT_EQ(Cc_AddFile(m_state, "in.DEF"), -1);
  const std::vector<SCcLogLine> log = TakeLog();
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().text.find("unrecognized file type"), std::string::npos);
}

TEST_F(ScriptCcLinkInput, ExportsOfASmallDll)
{
  // The directory part of the path is dropped, so the library is recorded as small.dll.
  ASSERT_EQ(Load("dir/small.dll", SmallDll()), 0);
  EXPECT_EQ(Imports(), (std::vector<SImport>{{"alpha", 0, 0, 1}, {"beta", 0, 0, 1}}));
  EXPECT_EQ(Libraries(), std::vector<std::string>{"small.dll"});
  // The same library by a definition file adds no second entry.
  ASSERT_EQ(Load("small.def", "LIBRARY small.dll\nEXPORTS\ngamma\n"), 0);
  EXPECT_EQ(Libraries(), std::vector<std::string>{"small.dll"});
}

TEST_F(ScriptCcLinkInput, DllsThatDoNotHoldWhatTheyClaim)
{
  struct SCase
  {
    const char* what;
    size_t offset;
    uint32_t value;
    // Width of the field in bytes, so that a write leaves its neighbours alone: the 2-byte machine
    // sits right before the section count.
    uint32_t bytes;
    // The reader's own code: 0 for a file taken as a DLL, even with nothing exported, and 1 for
    // one that is refused.
    int32_t result;
    size_t names;
  };
  const size_t optional = 0x40 + 24;
  // A wrong count does not always matter: with 0xFFFF sections the first header still covers the
  // exports, so both names are found. With the second name pointer bent, alpha could be read, yet
  // the list must come back empty.
  const SCase cases[] = {
      {"as made", 0, 'M', 1, 0, 2},
      {"signature", 0x40, 0x4550 + 1, 4, 1, 0},
      {"machine", 0x44, 0x0200, 2, 1, 0},
      {"e_lfanew past the end", 60, 0x7FFFFFF0, 4, 1, 0},
      {"no data directories", optional + 92, 0, 4, 0, 0},
      {"export directory outside every section", optional + 96, 0x5000, 4, 0, 0},
      {"more sections than the file holds", 0x46, 0xFFFF, 2, 0, 2},
      {"no section at all", 0x46, 0, 2, 0, 0},
      {"name count beyond the file", 0x200 + 24, 0xFFFFFFFF, 4, 1, 0},
      {"name table beyond the file", 0x200 + 32, 0x7FFF0000, 4, 1, 0},
      {"name pointer before the file", 0x228, 0x10, 4, 1, 0},
      {"name pointer past the end", 0x22C, 0x9000, 4, 1, 0},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::string dll = SmallDll();
    if (c.bytes == 4)
      CcTest_Put32(dll, c.offset, c.value);
    else if (c.bytes == 2)
      CcTest_Put16(dll, c.offset, uint16_t(c.value));
    else
      dll[c.offset] = char(c.value);
    std::vector<std::string> names;
    EXPECT_EQ(CcPe_ReadDllExports(reinterpret_cast<const uint8_t*>(dll.data()), dll.size(), names), c.result);
    EXPECT_EQ(names.size(), c.names);
  }
  // A name running into the end of the file without its NUL.
  std::string cut = SmallDll().substr(0, 0x239);
  std::vector<std::string> names;
  // Cut at 0x239, the file ends after "bet".
  EXPECT_EQ(CcPe_ReadDllExports(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), names), 1);
  // The sizes end the data at different depths: no data, inside "MZ" and what follows, one byte
  // short of the 64-byte DOS header, inside the optional header at 0x58, and inside the section
  // header at 0x138.
  for (size_t size : {size_t(0), size_t(3), size_t(63), size_t(0x60), size_t(0x150)})
    EXPECT_EQ(CcPe_ReadDllExports(reinterpret_cast<const uint8_t*>(cut.data()), size, names), 1) << size;
  // Taken, but with nothing to import from it, no library is added.
  std::string outside = SmallDll();
  // The same field as in the "export directory outside every section" case, now taken through the
  // loader.
  CcTest_Put32(outside, 0x40 + 24 + 96, 0x5000);
  EXPECT_EQ(Load("outside.dll", outside), 0);
  EXPECT_TRUE(Libraries().empty());
  // An image of this system starts with its own magic, not "MZ": never taken as a DLL.
  std::string ours = SmallDll();
  CcTest_Put16(ours, 0, 0x8193);
  EXPECT_EQ(Load("ours.dll", ours), -1);
  EXPECT_TRUE(Libraries().empty());
}

TEST_F(ScriptCcLinkInput, MingwDllsGiveTheNamesObjdumpLists)
{
  // beta is defined before alpha on purpose: the export name table is sorted, so the expected
  // order differs from the source.
  CcTest_WriteBytes(m_scratch.path / "d.c", "__declspec(dllexport) int beta(void) { return 2; }\n"
                                            "__declspec(dllexport) int alpha(void) { return 1; }\n"
                                            "__declspec(dllexport) int gamma_value = 3;\n");
  // The two compilers produce PE32 and PE32+ files, whose data directories lie at different
  // offsets in the optional header.
  for (const char* compiler : {"i686-w64-mingw32-gcc", "x86_64-w64-mingw32-gcc"})
  {
    SCOPED_TRACE(compiler);
    const std::string dll = (m_scratch.path / (std::string(compiler) + ".dll")).string();
    int status = -1;
    const std::string build =
        CcTest_RunTool(std::string(compiler) + " -shared -o '" + dll + "' '" + (m_scratch.path / "d.c").string() + "'",
                       &status);
    if (status != 0 && build.find("not found") != std::string::npos)
    {
      std::cout << "skipped, " << compiler << " is missing\n";
      continue;
    }
    ASSERT_EQ(status, 0) << build;
    const std::string dump = CcTest_RunTool("objdump -p '" + dll + "'", &status);
    ASSERT_EQ(status, 0) << dump;
    std::vector<std::string> listed;
    const size_t table = dump.find("[Ordinal/Name Pointer] Table");
    ASSERT_NE(table, std::string::npos) << dump;
    std::istringstream lines(dump.substr(table));
    std::string line;
    // Drops the table's heading, which contains a bracket itself and would otherwise be read as a
    // name.
    std::getline(lines, line);
    // The table ends at the first line without a bracket. What follows "] " on a line is taken as
    // the name.
    while (std::getline(lines, line) && line.find(']') != std::string::npos)
      listed.push_back(line.substr(line.find(']') + 2));
    const std::string bytes = CcTest_ReadBytes(dll);
    std::vector<std::string> names;
    ASSERT_EQ(CcPe_ReadDllExports(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), names), 0);
    EXPECT_EQ(names, listed);
    // The fixed list guards against both sides being wrong alike, for example both empty.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "gamma_value"}));
  }
}

TEST_F(ScriptCcLinkInput, ResourceObjectsFromWindres)
{
  std::string bytes;
  if (!Windres("STRINGTABLE\nBEGIN\n  1, \"hello\"\n  2, \"world\"\nEND\n1 RCDATA { \"abc\" }\n", bytes))
    GTEST_SKIP() << "windres is missing";
  ASSERT_EQ(CcTest_Get16(bytes, 0), 0x014C);
  // As windres makes it, the machine is not ours.
  EXPECT_EQ(CcPe_LoadResource(m_state, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), -1);
  // A refused object must not leave an empty section in the state.
  EXPECT_EQ(Section(".rsrc"), nullptr);
  // Replaces the machine field, which opens a COFF header, with the one the loader accepts. The
  // bent copies below are made from these bytes, so each fails for its own change and not for the
  // machine.
  CcTest_Put16(bytes, 0, 0x6666);
  ASSERT_EQ(Load("r.res", bytes), 0);
  SCcSection* rsrc = Section(".rsrc");
  ASSERT_NE(rsrc, nullptr);
  // The first section header follows the 20-byte COFF header: its data size is at 36, data offset
  // at 40, relocation offset at 44 and relocation count at 52.
  EXPECT_EQ(rsrc->dataOffset, CcTest_Get32(bytes, 36));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rsrc->data), rsrc->dataOffset),
            bytes.substr(CcTest_Get32(bytes, 40), CcTest_Get32(bytes, 36)));
  ASSERT_NE(rsrc->reloc, nullptr);
  const uint16_t count = CcTest_Get16(bytes, 52);
  ASSERT_EQ(rsrc->reloc->dataOffset, count * sizeof(SCcReloc));
  for (uint16_t i = 0; i < count; ++i)
  {
    SCcReloc reloc;
    std::memcpy(&reloc, rsrc->reloc->data + i * sizeof reloc, sizeof reloc);
    // The low byte of r_info is the type, and 8 is R_386_RELATIVE, which adds the load base to the
    // stored address.
    EXPECT_EQ(reloc.r_info & 0xFF, 8u);
    // A COFF relocation takes 10 bytes and begins with the offset it applies to; its type is at
    // +8, which the first bent case below uses.
    EXPECT_EQ(reloc.r_offset, CcTest_Get32(bytes, CcTest_Get32(bytes, 44) + 10 * i));
  }
  // The same object bent: a relocation of another type, one outside the data, data past the end.
  struct SCase
  {
    const char* what;
    size_t offset;
    uint32_t value;
    bool wide;
  };
  const size_t firstReloc = CcTest_Get32(bytes, 44);
  const SCase cases[] = {
      {"relocation type 6", firstReloc + 8, 6, false},
      {"relocation outside the data", firstReloc, 0xFFFF, true},
      {"relocations past the end", 52, 0xFFFF, false},
      {"data past the end", 36, 0x10000, true},
      {"two sections", 2, 2, false},
  };
  for (const SCase& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::string bent = bytes;
    if (c.wide)
      CcTest_Put32(bent, c.offset, c.value);
    else
      CcTest_Put16(bent, c.offset, uint16_t(c.value));
    // The earlier good load left its .rsrc in this state, so the return value is what tells here.
    EXPECT_EQ(CcPe_LoadResource(m_state, reinterpret_cast<const uint8_t*>(bent.data()), bent.size()), -1);
  }
}

TEST_F(ScriptCcLinkInput, AResourceReachesTheModulesResourceDirectory)
{
  std::string bytes;
  if (!Windres("1 RCDATA { \"abc\" }\n", bytes))
    GTEST_SKIP() << "windres is missing";
  int status = -1;
  CcTest_Put16(bytes, 0, 0x6666);
  s_files["r.res"] = bytes;
  s_files["s.c"] = "int _dllstart(unsigned b, unsigned r, void *p) { return 2; }\n";
  // Keeps the module to the two files given, which is why s.c brings its own _dllstart.
  m_state->noStdLib = 1;
  m_state->outputType = kCcOutputShared;
  ASSERT_EQ(Cc_AddFile(m_state, "s.c"), 0);
  ASSERT_EQ(Cc_AddFile(m_state, "r.res"), 0);
  const std::string path = (m_scratch.path / "m.mod").string();
  ASSERT_EQ(CcPe_OutputModule(m_state, path.c_str()), 0);
  const std::string image = CcTest_ReadBytes(path);
  const SCcTestSection rsrc = CcTest_FindSection(image, ".rsrc");
  ASSERT_TRUE(rsrc.found);
  // The PE flags for initialized data that can be read, and neither written nor executed.
  EXPECT_EQ(rsrc.characteristics, 0x40000040u);
  // The image's data directories start at 0xF8 with 8 bytes an entry; number 2 is the resource
  // directory.
  EXPECT_EQ(CcTest_Get32(image, 0xF8 + 2 * 8), rsrc.rva);
  // objdump does not know the module's own format, so the image is first rewritten as a PE file.
  CcTest_WriteBytes(m_scratch.path / "m.pe", CcTest_ModuleAsPe(image));
  const std::string dump = CcTest_RunTool("objdump -x -p '" + (m_scratch.path / "m.pe").string() + "'", &status);
  ASSERT_EQ(status, 0) << dump;
  // binutils walks the directory: the data entry's address was moved by the section's RVA.
  EXPECT_NE(dump.find("Resource Directory"), std::string::npos) << dump;
  // Reads the value at the first relocation in the object as windres wrote it: the payload's
  // offset from the start of the section. Adding the section's RVA gives the address the linked
  // image must hold.
  const uint32_t stored = CcTest_Get32(bytes, CcTest_Get32(bytes, 40) + CcTest_Get32(bytes, CcTest_Get32(bytes, 44)));
  char leaf[64];
  // The size 3 is the length of "abc", stored without a terminator.
  std::snprintf(leaf, sizeof leaf, "Leaf: Addr: 0x%06x, Size: 0x000003", rsrc.rva + stored);
  EXPECT_NE(dump.find(leaf), std::string::npos) << leaf << "\n" << dump;
  EXPECT_EQ(dump.find("Corrupt"), std::string::npos) << dump;
}
} // namespace
