// The controller database: the line filter, the key, the token parser, and loading through the
// host (file beside the program, else the built-in copy).
#include "input_directinput/controller_db.h"
#include "testing/fake_host/fake_host.h"

#include "base/utf.h"
#include "kControllerDBPack.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace
{
// Product id in the high word, vendor id in the low word. The GUID text stores both low byte
// first: "5e04" is 0x045E and "8e02" is 0x028E.
constexpr uint32_t kXbox360Key = 0x028E045E;

// Each text is scanned into a fresh database. A kept line must yield one entry under its key with
// the mapping text untouched; a refused line must leave the database empty.
TEST(ControllerDBScan, LinesKeptAndIgnored)
{
  struct Case
  {
    const char* name;
    const char* text;
    size_t entries;
    uint32_t key;
    const char* mapping; // of the entry for `key`
  };
  // The accepted GUIDs start with 03000000 and have zeros after the product id. In "first line
  // wins" both lines carry the same key, so the count stays 1. In "line ends in the name" the next
  // comma lies on the following line and must not be taken as the end of the name.
  static constexpr Case kCases[] = {
      {"plain", "030000005e0400008e02000000000000,X360,a:b0,b:b1\n", 1, kXbox360Key, "a:b0,b:b1"},
      {"crlf keeps the CR", "030000005e0400008e02000000000000,X360,a:b0\r\n", 1, kXbox360Key, "a:b0\r"},
      {"comments and blanks", "# c\n  \t\n#x,y,z\n030000005e0400008e02000000000000,X,a:b0", 1, kXbox360Key, "a:b0"},
      {"first line wins", "030000005e0400008e02000000000000,A,a:b1\n030000005e0400008e02000000000000,B,a:b2\n", 1,
       kXbox360Key, "a:b1"},
      {"upper-case hex", "030000005E0400008E02000000000000,X,a:b0\n", 1, kXbox360Key, "a:b0"},
      {"version not zero", "030000005e0400008e02000001010000,X,a:b0\n", 0, 0, nullptr},
      {"not USB", "050000005e0400008e02000000000000,X,a:b0\n", 0, 0, nullptr},
      {"short GUID", "030000005e0400008e0200000000,X,a:b0\n", 0, 0, nullptr},
      {"no name field", "030000005e0400008e02000000000000\n", 0, 0, nullptr},
      {"line ends in the name", "030000005e0400008e02000000000000,X\na:b0,\n", 0, 0, nullptr},
      {"empty mapping", "030000005e0400008e02000000000000,X,\n", 0, 0, nullptr},
      {"not hex", "03000000zz0400008e02000000000000,X,a:b0\n", 0, 0, nullptr},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SControllerDB db;
    ControllerDB_Scan(db, c.text);
    ASSERT_EQ(db.entries.size(), c.entries);
    // A null mapping marks a refused line, which has no entry to look up.
    if (!c.mapping)
      continue;
    SControllerDBEntry* entry = ControllerDB_Find(db, c.key);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(*entry->text, c.mapping);
    // Scanning stores only the text; the elements are filled by ControllerDB_ParseEntry, which
    // callers run on the entry they need.
    EXPECT_FALSE(entry->parsed);
  }
}

// Checks one binding token at a time. The code ranges are buttons 0-127, axes 128-133 and hats
// 134-137, and value holds an axis direction or a hat angle as a fraction of a turn.
TEST(ControllerDBParse, Bindings)
{
  struct Case
  {
    const char* binding;
    bool combined;
    bool ok;
    int32_t code;
    float value;
  };
  // A hat's number after the dot is a direction mask: in "h3.12", 12 is 4 + 8, down and left,
  // which is 225 degrees or 0.625. Mask 0 is the centred hat, -1, and 5 is refused because up and
  // down exclude each other. With combined triggers a plain a2 or a5 becomes one direction of axis
  // 130, while a token with its own sign keeps its own axis.
  static constexpr Case kCases[] = {
      {"b0", false, true, 0, 0},      {"b127", false, true, 127, 0},        {"b128", false, false, 0, 0},
      {"b", false, true, 0, 0},       {"h0.1", false, true, 134, 0},        {"h3.12", false, true, 137, 0.625f},
      {"h0.0", false, true, 134, -1}, {"h0.5", false, false, 0, 0},         {"h4.1", false, false, 0, 0},
      {"h0", false, false, 0, 0},     {"h0.13", false, false, 0, 0},        {"a0", false, true, 128, 0},
      {"-a1", false, true, 129, -1},  {"+a5", false, true, 133, 1},         {"a6", false, false, 0, 0},
      {"a2", true, true, 130, 1},     {"a5", true, true, 130, -1},          {"+a2", true, true, 130, 1},
      {"-a5", true, true, 133, -1},   {"a2", false, true, 130, 0},          {"x1", false, false, 0, 0},
      {"", false, false, 0, 0},       {"b99999999999", false, false, 0, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.binding);
    SControllerDBElement e;
    ASSERT_EQ(ControllerDB_ParseBinding(c.binding, c.combined, e), c.ok);
    // A refused token must leave the code at -1, so that a caller cannot mistake it for button 0.
    if (!c.ok)
    {
      EXPECT_EQ(e.code, -1);
      continue;
    }
    EXPECT_EQ(e.code, c.code);
    EXPECT_FLOAT_EQ(e.value, c.value);
  }
}

// Feeds one line with good, odd and bad tokens. Tokens that are unknown or refused are skipped
// without failing the whole entry.
TEST(ControllerDBParse, EntryTokens)
{
  // No scan is needed: setting the text by hand is enough for ControllerDB_ParseEntry, which
  // creates the data.
  SControllerDBEntry entry;
  entry.text = std::make_shared<const std::string>(
      " A:B3, dpup : h0.1,LeftX:a0,leftx:-a1,guide:b8,platform:Linux,junk,b:b200,righty:a4\r# tail");
  ASSERT_TRUE(ControllerDB_ParseEntry(entry, false));
  ASSERT_TRUE(entry.parsed);
  const SControllerDBData& d = *entry.data;
  EXPECT_TRUE(d.elements[1].valid);
  EXPECT_EQ(d.elements[1].code, 3);    // upper case parses like lower case
  EXPECT_FALSE(d.elements[9].valid);   // "dpup " with a space is not a name
  EXPECT_EQ(d.elements[26].code, 129); // a later token overwrites
  EXPECT_FLOAT_EQ(d.elements[26].value, -1.0f);
  EXPECT_FALSE(d.elements[2].valid);   // b200 refused
  EXPECT_EQ(d.elements[29].code, 132); // the CR ends the last token
  // Elements without a token stay invalid. That includes 17, although leftx is given: the parser
  // does not derive half-axis elements from a whole axis.
  for (int e : {0, 17, 24, 25, 30, 31})
    EXPECT_FALSE(d.elements[e].valid) << e;
}

// The scan keeps the CR in the mapping text, so the two texts differ here and it is the parser
// that must make them equal. The last token, righty, is the one the CR touches.
TEST(ControllerDBParse, CrLfParsesLikeLf)
{
  SControllerDB lf, crlf;
  ControllerDB_Scan(lf, "030000005e0400008e02000000000000,X,a:b0,righty:a4\n");
  ControllerDB_Scan(crlf, "030000005e0400008e02000000000000,X,a:b0,righty:a4\r\n");
  SControllerDBEntry& a = lf.entries[0];
  SControllerDBEntry& b = crlf.entries[0];
  ControllerDB_ParseEntry(a, false);
  ControllerDB_ParseEntry(b, false);
  for (int e = 0; e < kControllerDBElementCount; ++e)
  {
    EXPECT_EQ(a.data->elements[e].valid, b.data->elements[e].valid) << e;
    EXPECT_EQ(a.data->elements[e].code, b.data->elements[e].code) << e;
  }
}

// Loading through host entries: a file beside the program wins; without it, the packed copy.
class ControllerDBLoadTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    FakeHost_Reset();
    // mkdtemp writes the final name into this array, so it must be writable and cannot be a
    // pointer to a literal.
    char dir[] = "/tmp/zorv-cdb-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    m_dir = dir;
    FakeHost_SetExeDir(Utf_ToUtf16(m_dir + "/"));
    // A copy of the table, so a test can replace one entry without changing the fake host for
    // others.
    m_host = *FakeHost_GetApi();
    // The lambda captures nothing, because only then does it convert to the plain function pointer
    // the entry needs.
    m_host.HostApi_GetControllerDB = [](int32_t* inflated, int32_t* stored) -> const void*
    {
      *inflated = int32_t(kControllerDBPack_gamecontrollerdb_txt.inflatedSize);
      *stored = int32_t(kControllerDBPack_gamecontrollerdb_txt.storedSize);
      return kControllerDBPack_gamecontrollerdb_txt.data;
    };
  }
  void TearDown() override
  {
    // rmdir removes only an empty folder, so the file goes first. A test that wrote no file just
    // gets an ignored error here.
    std::remove((m_dir + "/gamecontrollerdb.txt").c_str());
    rmdir(m_dir.c_str());
  }
  std::string m_dir;
  SZorvaneHostApi m_host{};
};

TEST_F(ControllerDBLoadTest, BuiltInCopyWithoutAFile)
{
  SControllerDB db;
  ASSERT_TRUE(ControllerDB_Load(db, &m_host));
  SControllerDBEntry* pad = ControllerDB_Find(db, kXbox360Key);
  ASSERT_NE(pad, nullptr);
  ControllerDB_ParseEntry(*pad, false);
  EXPECT_EQ(pad->data->elements[1].code, 0);
  EXPECT_EQ(pad->data->elements[14].code, 133); // righttrigger: RZ on this platform
  // Product 0x05C4 in the high word, vendor 0x054C in the low word; a second model shows that more
  // than one line was loaded.
  EXPECT_NE(ControllerDB_Find(db, 0x05C4054C), nullptr);
}

TEST_F(ControllerDBLoadTest, FileBesideTheProgramWins)
{
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // load. Its GUID holds vendor 0x0001 and product 0x0002, hence key 0x00020001.
  std::ofstream(m_dir + "/gamecontrollerdb.txt") << "03000000010000000200000000000000,Pad,a:b5\n";
  SControllerDB db;
  ASSERT_TRUE(ControllerDB_Load(db, &m_host));
  // A count of 1 shows that the file replaces the built-in copy and is not merged with it.
  EXPECT_EQ(db.entries.size(), 1u);
  EXPECT_NE(ControllerDB_Find(db, 0x00020001), nullptr);
}

TEST_F(ControllerDBLoadTest, EmptyFileFallsBackAndBrokenBuiltInFails)
{
  // Opening the stream already creates the file; nothing is written, so it exists with length 0
  // and yields no entries.
  std::ofstream(m_dir + "/gamecontrollerdb.txt").flush();
  SControllerDB db;
  ASSERT_TRUE(ControllerDB_Load(db, &m_host));
  EXPECT_NE(ControllerDB_Find(db, kXbox360Key), nullptr);
  m_host.HostApi_GetControllerDB = [](int32_t* inflated, int32_t* stored) -> const void*
  {
    // Static, because the caller uses the returned pointer after the lambda has ended.
    static const uint8_t kBroken[] = {0x78, 0x9C, 0x01, 0x02};
    *inflated = 100;
    *stored = int32_t(sizeof(kBroken));
    return kBroken;
  };
  EXPECT_FALSE(ControllerDB_Load(db, &m_host));
  // The database still held the entries of the first load, so a failed load must empty it and not
  // leave the old ones behind.
  EXPECT_TRUE(db.entries.empty());
  EXPECT_FALSE(ControllerDB_Load(db, FakeHost_GetApi())); // the fake host has no built-in copy
}
} // namespace
