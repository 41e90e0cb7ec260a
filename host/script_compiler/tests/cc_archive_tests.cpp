// Archives: a small generator makes them with a 4-byte or 8-byte symbol index, odd-sized
// members and broken headers; members load whole or only when needed, pass after pass.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/script_compiler/output/cc_obj.h"
#include "host/script_compiler/output/cc_obj_file.h"
#include "host/script_compiler/tests/cc_test_env.h"

namespace
{
// Tests CcObj_LoadArchive on ar archives put together byte by byte and on one written by the
// system's ar tool. The fixture builds object members through m_state, MakeArchive joins
// signature, optional symbol index and padded members, and the tests then ask the symbol table
// which names became defined. Building an object replaces m_state, so a test has to make its
// members first, call FreshState, enter the undefined references that drive the selection, and
// load last.
struct SArchiveMember
{
  std::string name;
  std::string data;
  std::vector<std::string> symbols; // named by the index
};

// The padded fields take 16 + 12 + 6 + 6 + 8 + 10 = 58 bytes and the two end marks bring the
// header to 60. The size comes in as text so that a test can write forms such as "-5". A text
// longer than its field would push the later fields out of place.
std::string MemberHeader(const std::string& name, const std::string& sizeText)
{
  char header[61];
  std::snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10s`\n", name.c_str(), "0", "0", "0", "644",
                sizeText.c_str());
  return std::string(header, 60);
}

// Fills the string from its last byte backwards, so BigEndian(1000, 4) gives 00 00 03 E8.
std::string BigEndian(uint64_t value, size_t width)
{
  std::string out(width, '\0');
  for (size_t i = 0; i < width; ++i)
    out[width - 1 - i] = char((value >> (8 * i)) & 0xFF);
  return out;
}

// An archive of the members with a symbol index of the given width (0: none).
std::string MakeArchive(const std::vector<SArchiveMember>& members, size_t width)
{
  std::vector<std::pair<std::string, size_t>> entries; // symbol, member number
  for (size_t m = 0; m < members.size(); ++m)
    for (const std::string& symbol : members[m].symbols)
      entries.push_back({symbol, m});
  std::string names;
  for (const auto& entry : entries)
    names += entry.first + '\0';
  // Count, one offset per entry, then the names. For the three symbols of Members() at width 4
  // this is 4 + 12 + 17 = 33 bytes; header and pad byte make indexTotal 94, so the first member
  // starts at 8 + 94 = 102. The offsets depend on this size, so it has to be known before them.
  const size_t indexSize = width ? width + entries.size() * width + names.size() : 0;
  const size_t indexTotal = width ? 60 + indexSize + (indexSize & 1) : 0;
  std::vector<size_t> offsets;
  size_t at = 8 + indexTotal;
  for (const SArchiveMember& member : members)
  {
    // The offset is that of the member's header, not of its data.
    offsets.push_back(at);
    at += 60 + member.data.size() + (member.data.size() & 1);
  }
  std::string out = "!<arch>\n";
  if (width)
  {
    std::string index = BigEndian(entries.size(), width);
    // The 8-byte index gets bits set above the low 32 of each offset, and its members are still
    // expected to load, so the loader has to take the offset from the low half.
    for (const auto& entry : entries)
      index += BigEndian((width == 8 ? 0xABCD00000000ull : 0) | offsets[entry.second], width);
    index += names;
    out += MemberHeader(width == 4 ? "/" : "/SYM64/", std::to_string(index.size())) + index;
    if (index.size() & 1)
      out += '\n';
  }
  for (const SArchiveMember& member : members)
  {
    out += MemberHeader(member.name, std::to_string(member.data.size())) + member.data;
    if (member.data.size() & 1)
      out += '\n';
  }
  return out;
}

class ScriptCcArchive : public CcTest
{
protected:
  void FreshState()
  {
    Cc_DeleteState(m_state);
    m_state = Cc_NewState();
    ASSERT_NE(m_state, nullptr);
  }
  // An object defining one function and referring to another (either may be empty).
  std::string MakeObject(const char* defines, const char* uses)
  {
    FreshState();
    CcObj_SectionPtrAdd(gCcTextSection, 8);
    if (*defines)
      CcObj_PutSymbol(m_state->symTabSection, 0, 8, 0x12, 0, 1, defines);
    if (*uses)
    {
      // Section number 0 leaves this symbol undefined, where the 1 above makes one defined. The
      // relocation names the symbol by the returned index, so the symbol has to be entered first.
      const int32_t index = CcObj_PutSymbol(m_state->symTabSection, 0, 0, 0x12, 0, 0, uses);
      CcObj_PutReloc(m_state->symTabSection, gCcTextSection, 4, 2, index);
    }
    std::string bytes;
    EXPECT_EQ(CcObj_BuildObject(m_state, bytes), 0);
    return bytes;
  }
  // a.o needs b.o, no member needs c.o, and odd.txt is no object and has three bytes, which forces
  // a pad byte.
  std::vector<SArchiveMember> Members()
  {
    return {{"a.o", MakeObject("alpha", "beta"), {"alpha"}},
            {"odd.txt", "abc", {}},
            {"b.o", MakeObject("beta", ""), {"beta"}},
            {"c.o", MakeObject("gamma", ""), {"gamma"}}};
  }
  // A name missing from the table gives index 0, and a name only referred to has an entry with
  // section 0; both count as not defined.
  bool Defined(const char* name)
  {
    const int32_t index = CcObj_FindSymbol(m_state->symTabSection, name);
    return index != 0 && CcObj_Symbol(m_state->symTabSection, uint32_t(index))->st_shndx != 0;
  }
  int32_t Load(const std::string& archive, bool onlyNeeded)
  {
    return CcObj_LoadArchive(m_state, reinterpret_cast<const uint8_t*>(archive.data()), archive.size(), onlyNeeded);
  }
};

TEST_F(ScriptCcArchive, MembersLoadWholeOrOnlyWhenNeeded)
{
  const std::vector<SArchiveMember> members = Members();
  struct Case
  {
    size_t width;
    bool onlyNeeded;
    bool gamma; // loaded too
  };
  // With width 0 there is no index to look names up in, so even a load of needed members only is
  // expected to bring in gamma.
  const Case kCases[] = {{4, true, false}, {8, true, false}, {4, false, true},
                         {8, false, true}, {0, false, true}, {0, true, true}};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(std::to_string(c.width) + (c.onlyNeeded ? " only needed" : " whole"));
    const std::string archive = MakeArchive(members, c.width);
    FreshState();
    CcObj_SetSymbol(m_state->symTabSection, 0, 0, 0x12, 0, 0, "alpha");
    EXPECT_EQ(Load(archive, c.onlyNeeded), 0);
    EXPECT_TRUE(Defined("alpha"));
    EXPECT_TRUE(Defined("beta")); // needed only by the first member: a second pass
    EXPECT_EQ(Defined("gamma"), c.gamma);
    EXPECT_EQ(m_state->errorCount, 0);
  }
}

TEST_F(ScriptCcArchive, SizesReadAsCNumbers)
{
  const std::string object = MakeObject("delta", "");
  for (const std::string& sizeText : {std::to_string(object.size()), "0x" + [&]
                                                                         {
                                                                           char hex[16];
                                                                           std::snprintf(hex, sizeof hex, "%zx",
                                                                                         object.size());
                                                                           return std::string(hex);
                                                                         }()})
  {
    SCOPED_TRACE(sizeText);
    FreshState();
    EXPECT_EQ(Load("!<arch>\n" + MemberHeader("d.o", sizeText) + object, false), 0);
    EXPECT_TRUE(Defined("delta"));
  }
}

TEST_F(ScriptCcArchive, BrokenArchivesAreRefused)
{
  const std::string good = MakeArchive(Members(), 4);
  const std::string object = MakeObject("delta", "");
  struct Case
  {
    const char* what;
    std::string bytes;
    bool onlyNeeded;
    const char* message; // null: -1 without a message
  };
  // The count of 1000 would need 4000 bytes of offsets in a member of 8. The bad offset sits in an
  // index of the right size, 4 + 4 + 2 = 10 bytes. The explicit string lengths keep the closing
  // null byte, which a plain literal would lose.
  const Case kCases[] = {
      {"no signature", "!<arcx>\n", false, "invalid archive"},
      {"cut member header", good.substr(0, 8 + 30), false, "invalid archive"},
      {"member past the end", "!<arch>\n" + MemberHeader("d.o", "99999") + object, false, "invalid archive"},
      {"negative size", "!<arch>\n" + MemberHeader("d.o", "-5") + object, false, "invalid archive"},
      {"index count past its member",
       "!<arch>\n" + MemberHeader("/", "8") + BigEndian(1000, 4) + std::string("abc\0", 4), true, nullptr},
      {"index offset past the end",
       "!<arch>\n" + MemberHeader("/", "10") + BigEndian(1, 4) + BigEndian(0x7FFFFFF0, 4) + std::string("x\0", 2), true,
       "invalid archive"},
      {"member cut inside", good.substr(0, good.size() - 40), false, "invalid archive"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    FreshState();
    // The index with the bad offset lists "x", so this reference gives the loader a reason to
    // follow it.
    CcObj_SetSymbol(m_state->symTabSection, 0, 0, 0x12, 0, 0, "x");
    TakeLog();
    EXPECT_EQ(Load(c.bytes, c.onlyNeeded), -1);
    const std::vector<SCcLogLine> log = TakeLog();
    if (c.message)
    {
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log[0].text, std::string("(ZorvCC) zcc: error: ") + c.message + "\n");
    }
    else
      EXPECT_TRUE(log.empty());
  }
}

TEST_F(ScriptCcArchive, AnIndexNamingTheWrongMemberEnds)
{
  // "alpha" is listed at the member defining only "beta": one load, then nothing more to do.
  std::vector<SArchiveMember> members = {{"b.o", MakeObject("beta", ""), {"alpha"}}};
  const std::string archive = MakeArchive(members, 4);
  FreshState();
  CcObj_SetSymbol(m_state->symTabSection, 0, 0, 0x12, 0, 0, "alpha");
  // The load succeeds although "alpha" stays undefined. A loader repeating until each listed name
  // was defined would never finish on this index.
  EXPECT_EQ(Load(archive, true), 0);
  EXPECT_TRUE(Defined("beta"));
  EXPECT_FALSE(Defined("alpha"));
}
} // namespace

namespace
{
// The members go in as ELF so that ar can read their symbols for its index, and are turned back
// inside the finished archive.
TEST_F(ScriptCcArchive, ArchivesOfTheSystemArchiverWithMembersPatchedBack)
{
  const std::vector<SArchiveMember> members = Members();
  const std::string folder = ::testing::TempDir() + "zorv_cc_ar_" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  std::string command = "cd '" + folder + "' && rm -f lib.a && ar rcs lib.a";
  for (const SArchiveMember& member : members)
  {
    if (member.name.size() < 2 || member.name.substr(member.name.size() - 2) != ".o")
      continue;
    std::ofstream(folder + "/" + member.name, std::ios::binary) << CcTest_ObjectAsElf(member.data);
    command += " " + member.name;
  }
  if (std::system((command + " 2>/dev/null").c_str()) != 0)
  {
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << "ar is not usable here";
  }
  std::ifstream in(folder + "/lib.a", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string archive = text.str();
  std::filesystem::remove_all(folder);
  // Each object member gets our magic back; the archiver wrote a "/" index of its own.
  ASSERT_EQ(archive.substr(8, 2), "/ ");
  // Steps from header to header. The size text starts at 16 + 12 + 6 + 6 + 8 = 48, and an odd size
  // is followed by one pad byte.
  for (size_t pos = 8; pos + 60 <= archive.size();)
  {
    const size_t size = std::strtoul(archive.substr(pos + 48, 10).c_str(), nullptr, 10);
    // The literal is split because the hex escape would otherwise take the E as a further digit.
    if (archive.compare(pos + 60, 4,
                        "\x7F"
                        "ELF") == 0)
    {
      // Four bytes replace four, so the sizes and the index offsets stay right. Bytes 6 and 20
      // belong to the version fields of the ELF header.
      archive.replace(pos + 60, 4, "ZORE");
      archive[pos + 60 + 6] = 3;
      archive[pos + 60 + 20] = 3;
    }
    pos += 60 + size + (size & 1);
  }
  FreshState();
  CcObj_SetSymbol(m_state->symTabSection, 0, 0, 0x12, 0, 0, "alpha");
  EXPECT_EQ(Load(archive, true), 0);
  EXPECT_TRUE(Defined("alpha"));
  EXPECT_TRUE(Defined("beta"));
  EXPECT_FALSE(Defined("gamma"));
  FreshState();
  EXPECT_EQ(Load(archive, false), 0);
  EXPECT_TRUE(Defined("gamma"));
  EXPECT_EQ(m_state->errorCount, 0);
}
} // namespace
