// Folder listings 198 and 328 and the content request 199 over temporary ROM and user data
// folders, called as the gate calls them.
#include "host/script_host/tests/vm_service_fixture.h"

#include "base/utf.h"
#include "host/files/archive_format.h"
#include "host/files/file_object.h"
#include "host/run/frame_state.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace
{

// Gives each test its own folder tree with a ROM folder, a user data folder and a folder outside
// both, and points the VM at the first two. The tests place names and argument blocks in VM memory
// through Text, Sizes and the base fixture's helpers, call a service, and read the results back
// from the same memory.
class ScriptHostListing : public CVMServiceTest
{
protected:
  void SetUp() override
  {
    CVMServiceTest::SetUp();
    // The services refuse calls from other threads, so the test's thread is made the main one.
    m.vm.mainThread = std::this_thread::get_id();
    // The process id keeps test processes running side by side apart; remove_all clears what an
    // earlier process with the same id may have left.
    m_dir = fs::temp_directory_path() / ("zorv_script_list_" + std::to_string(getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "roms" / "sub");
    fs::create_directories(m_dir / "user" / "ScriptData" / "saves" / "deeper");
    fs::create_directories(m_dir / "outside");
    std::ofstream(m_dir / "outside" / "secret.txt") << "x";
    // Made out of order and in mixed case: a plain byte comparison would put B.zip before ab.zip.
    for (const char* name : {"cd.zip", "ab.zip", "B.zip"})
      std::ofstream(m_dir / "roms" / name) << "x";
    std::ofstream(m_dir / "user" / "ScriptData" / "saves" / "x.txt") << "x";
    // A link inside the script data that leads out of it, for the tests that a listing does not
    // follow it.
    fs::create_directory_symlink(m_dir / "outside", m_dir / "user" / "ScriptData" / "saves" / "away");
    // The trailing slash matters: the tests form full paths by appending a name directly.
    m.vm.romFolder = (m_dir / "roms").string() + "/";
    m.vm.userDataFolder = (m_dir / "user").string() + "/";
    std::u16string drop;
    // A pending request is held outside the fixture, so any left by an earlier test are drained
    // first.
    while (Host_TakeContentRequest(drop))
    {
    }
  }
  void TearDown() override
  {
    fs::remove_all(m_dir);
    CVMServiceTest::TearDown();
  }
  uint32_t Text(const std::string& t) { return Put(t.c_str(), t.size() + 1); }
  std::string TextAt(uint32_t at) { return std::string(*VMView_String(&m.vm.cpu, at, 4096)); }
  // Builds the second argument block: the buffer's size in bytes, then the largest number of
  // entries.
  uint32_t Sizes(int32_t bufferSize, int32_t maxCount) { return Words({uint32_t(bufferSize), uint32_t(maxCount)}); }

  fs::path m_dir;
};

TEST_F(ScriptHostListing, RomFolderNames)
{
  struct Case
  {
    const char* what;
    int32_t bufferSize, maxCount;
    std::vector<std::string> names; // in the order written, each at the offset after the last
  };
  // With their NULs the names take 7, 6 and 7 bytes. So 13 bytes hold exactly two, 10 bytes hold
  // one, and 6 bytes are one short of the first.
  const Case cases[] = {
      {"all files, folders left out, by name without regard to case", 100, 10, {"ab.zip", "B.zip", "cd.zip"}},
      {"a 10-byte buffer holds the first name only", 10, 10, {"ab.zip"}},
      {"exactly room for two names and their NULs", 13, 10, {"ab.zip", "B.zip"}},
      {"the maximum count", 100, 2, {"ab.zip", "B.zip"}},
      {"no room at all", 6, 10, {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Both areas are filled with values the service would not write here, so a write past the last
    // name or offset shows.
    const uint32_t buffer = Put(std::string(128, '\x7F').data(), 128);
    const uint32_t offsets = Words(std::vector<uint32_t>(12, 0xEEEEEEEE));
    EXPECT_EQ(Call(198, Words({buffer, offsets}), Sizes(c.bufferSize, c.maxCount)), int32_t(c.names.size()));
    // Names are packed without gaps: the offsets run 0, 7, 13.
    uint32_t expected = 0;
    for (size_t i = 0; i < c.names.size(); ++i)
    {
      EXPECT_EQ(m.Word(offsets + uint32_t(i) * 4), expected);
      EXPECT_EQ(TextAt(buffer + expected), c.names[i]);
      expected += uint32_t(c.names[i].size() + 1);
    }
    EXPECT_EQ(m.Word(offsets + uint32_t(c.names.size()) * 4), 0xEEEEEEEEu) << "no offset past the last name";
    EXPECT_EQ(VMView_Get<uint8_t>(&m.vm.cpu, buffer + expected), uint8_t(0x7F)) << "nothing past the last name";
  }

  // Refusals: P or a of 0, no ROM folder, off the main thread.
  const uint32_t record = Words({Put(std::string(64, 0).data(), 64), Words({0, 0, 0})});
  EXPECT_EQ(Call(198, 0, Sizes(64, 3)), 0);
  EXPECT_EQ(Call(198, record, 0), 0);
  // Starts at -1, so that the 0 must come from the call on the other thread.
  int32_t offThread = -1;
  std::thread([&] { offThread = Call(198, record, Sizes(64, 3)); }).join();
  EXPECT_EQ(offThread, 0);
  // Cleared last, because the refusals above have to fail for their own reasons while a ROM folder
  // is set.
  m.vm.romFolder.clear();
  EXPECT_EQ(Call(198, record, Sizes(64, 3)), 0);
}

// The ROM folder's listing is the folder browser's: members of a mounted archive that lie in the
// folder are listed beside the files on disk, once each.
TEST_F(ScriptHostListing, RomFolderListsMembersOfMountedArchives)
{
  // packed.zip exists in the archive alone, ab.zip also on disk, and no.zip lies outside the ROM
  // folder. Three files on disk and one new name make the 4 expected below.
  const std::vector<SZorvArcSource> members = {{"roms/packed.zip", {1}}, {"roms/ab.zip", {2}}, {"elsewhere/no.zip", {3}}};
  const std::vector<uint8_t> archive = ZorvArc_Build(members);
  std::ofstream(m_dir / "pack.zarc", std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()), std::streamsize(archive.size()));
  const std::u16string programDir = File_GetProgramDir();
  // The members' paths are relative to the program folder, so it is moved to the test's folder for
  // "roms/" to mean the ROM folder.
  File_SetProgramDir(Utf_ToUtf16(m_dir.string() + "/"));
  ASSERT_TRUE(Host_MountArchive(Utf_ToUtf16((m_dir / "pack.zarc").string())));
  const uint32_t buffer = Put(std::string(128, 0).data(), 128);
  const uint32_t offsets = Words(std::vector<uint32_t>(8, 0));
  const int32_t written = Call(198, Words({buffer, offsets}), Sizes(128, 8));
  // The mounts and the program folder are global, so both are restored before the ASSERT, which
  // would leave the test on failure.
  Host_UnmountArchives();
  File_SetProgramDir(programDir);
  ASSERT_EQ(written, 4);
  std::vector<std::string> names;
  for (int32_t i = 0; i < written; ++i)
    names.push_back(TextAt(buffer + m.Word(offsets + uint32_t(i) * 4)));
  EXPECT_EQ(names, (std::vector<std::string>{"ab.zip", "B.zip", "cd.zip", "packed.zip"}));
}

TEST_F(ScriptHostListing, ScriptDataEntries)
{
  const std::string root = m.vm.userDataFolder + "ScriptData/";
  const uint32_t buffer = Put(std::string(512, 0).data(), 512);
  // Room for 8 entries of four words each.
  const uint32_t entries = Put(std::string(16 * 8, 0).data(), 16 * 8);
  ASSERT_EQ(Call(328, Words({buffer, entries, Text("saves")}), Sizes(512, 8)), 3);
  struct Entry
  {
    uint32_t folder;
    std::string path;
  };
  // Folders first; the link is listed as what it is, not as the folder it names.
  const Entry expected[] = {
      {1, root + "saves/deeper"},
      {0, root + "saves/away"},
      {0, root + "saves/x.txt"},
  };
  uint32_t offset = 0;
  for (uint32_t i = 0; i < 3; ++i)
  {
    SCOPED_TRACE(expected[i].path);
    // An entry is a folder flag and three offsets into one stored path: the full path, the part
    // below ScriptData, and the last name. For saves/deeper the third offset is 6 past the second,
    // the length of "saves/".
    const uint32_t e = entries + i * 16;
    EXPECT_EQ(m.Word(e), expected[i].folder);
    EXPECT_EQ(m.Word(e + 4), offset);
    EXPECT_EQ(m.Word(e + 8), offset + uint32_t(root.size()));
    EXPECT_EQ(m.Word(e + 12), offset + uint32_t(expected[i].path.rfind('/') + 1));
    EXPECT_EQ(TextAt(buffer + offset), expected[i].path);
    offset += uint32_t(expected[i].path.size() + 1);
  }
  // The root itself, by the empty name.
  EXPECT_EQ(Call(328, Words({buffer, entries, Text("")}), Sizes(512, 8)), 1);
  // Overwrites the first listing from offset 0; "saves" is the one entry directly under
  // ScriptData.
  EXPECT_EQ(TextAt(buffer), root + "saves");

  struct Refusal
  {
    const char* what;
    std::string name;
  };
  const Refusal refusals[] = {
      {"a folder reached through a link leads outside", "saves/away"},
      {"a missing folder", "none"},
      {"dots cannot climb out", "../../outside"},
  };
  for (const Refusal& r : refusals)
  {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(Call(328, Words({buffer, entries, Text(r.name)}), Sizes(512, 8)), 0);
  }
  // Emptied so that the comparison sees the message for the absolute path alone.
  s_log.clear();
  EXPECT_EQ(Call(328, Words({buffer, entries, Text("/etc")}), Sizes(512, 8)), 0);
  EXPECT_EQ(s_log, std::vector<std::string>{"No script user path for '/etc'\n"});
  EXPECT_EQ(Call(328, Words({buffer, entries, Text("saves")}), 0), 0);
}

TEST_F(ScriptHostListing, ContentRequest)
{
  struct Case
  {
    const char* what;
    std::string name;
    bool accepted;
  };
  const Case cases[] = {
      {"a file of the ROM folder", "ab.zip", true},
      {"its full path", m.vm.romFolder + "cd.zip", true},
      {"a missing file", "zz.zip", false},
      {"a folder", "sub", false},
      {"dots cannot climb out", "../user/ScriptData/saves/x.txt", false},
      {"an empty name", "", false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call(199, Text(c.name)), c.accepted ? 1 : 0);
    std::u16string path;
    // Taking the request also removes it, so each case starts with none pending; a refused name
    // must have left none.
    EXPECT_EQ(Host_TakeContentRequest(path), c.accepted);
    // Both accepted forms end as the ROM folder plus the last name. For a name without a slash,
    // rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    if (c.accepted)
      EXPECT_EQ(path, Utf_ToUtf16(m.vm.romFolder + c.name.substr(c.name.rfind('/') + 1)));
  }
  int32_t offThread = -1;
  std::thread([&] { offThread = Call(199, Text("ab.zip")); }).join();
  EXPECT_EQ(offThread, 0);
  EXPECT_EQ(Call(199, 0), 0);
  m.vm.romFolder.clear();
  EXPECT_EQ(Call(199, Text("ab.zip")), 0);
  std::u16string path;
  // Confirms that none of the three refusals above queued a request.
  EXPECT_FALSE(Host_TakeContentRequest(path));
}

} // namespace
