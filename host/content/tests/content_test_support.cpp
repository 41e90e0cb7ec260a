// The content tests' fixture.
#include "host/content/tests/content_test_support.h"

#include "base/utf.h"
#include "host/content/content_load.h"
#include "host/plugins/host_api.h"
#include "host/run/host_runner.h"
#include "host/core/log.h"
#include "host/plugins/plugin_choice.h"
#include "host/core/startup.h"
#include "testing/fake_machine/fake_machine.h"

#include <cstring>
#include <fstream>

namespace
{
// Builds a scratch host for each content test, with helpers that write input files and read back
// what the host did. SetUp points the configuration at a scratch data folder, writes the main file
// before loading it, starts the machine API and creates the runner last; TearDown destroys the
// runner first. The file helpers write into the scratch games folder, while the frame helpers work
// on the host's current runner. Disc paths collect in this one list, which SetUp empties so that
// no test sees an earlier test's paths.
std::vector<std::u16string> s_openedDiscs;

// Stands in for the disc-image reader: any path without "nodisc" opens as a disc whose id is fixed.
// The fake machine never looks inside the image, so an aliased dummy object serves.
bool OpenFakeDisc(std::shared_ptr<CZorvaneCDImageBase>& image, uint64_t& id, const char16_t* path)
{
  // Recorded before the check below, so refused paths are listed as well.
  s_openedDiscs.emplace_back(path);
  if (std::u16string_view(path).find(u"nodisc") != std::u16string_view::npos)
    return false;
  static int s_anchor = 0;
  // The aliasing constructor owns the int but points at the anchor: dropping the last reference
  // deletes only the int, and no disc-image destructor runs on the dummy.
  image =
      std::shared_ptr<CZorvaneCDImageBase>(std::make_shared<int>(0), reinterpret_cast<CZorvaneCDImageBase*>(&s_anchor));
  id = 0xD15CD15Cull;
  return true;
}

} // namespace

void CContentTest::SetUp()
{
  CStartupTest::SetUp();
  Log_SetEnabled(true, false);
  Log_ConnectLibrarySinks();
  m_games = m_dir->Path() / "games";
  m_data = m_dir->Path() / "data";
  std::filesystem::create_directories(m_games);
  std::filesystem::create_directories(m_data);
  // Kept whole so that TearDown can put it back; only the user data folder differs during a test.
  m_savedEnv = Config_GetEnv();
  SConfigEnv env = m_savedEnv;
  env.userDataDir = Utf_ToUtf16(m_data.string() + "/");
  Config_SetEnv(env);
  Host_SetUserDataDir(env.userDataDir);
  WriteMainConfig("");
  Config_LoadMainFile();
  Plugin_SetLoader(std::make_unique<CZorvanePluginLoader>());
  m_api = Host_GetMachineApi();
  // A failed ASSERT leaves SetUp at once, but GoogleTest still calls TearDown, which therefore
  // checks m_api for null.
  ASSERT_NE(m_api, nullptr);
  ASSERT_TRUE(m_api->MachineApi_GlobalInit());
  g_Host.contentPath.clear();
  g_Host.discPath.clear();
  g_Host.contentIds[0] = g_Host.contentIds[1] = 0;
  s_openedDiscs.clear();
  Host_SetDiscImageOpener(OpenFakeDisc);
  Host_CreateRunner();
}

void CContentTest::TearDown()
{
  Host_DestroyRunner();
  Host_ReleaseBiosImages();
  Host_SetDiscImageOpener(nullptr);
  if (m_api != nullptr)
    m_api->MachineApi_GlobalShutdown();
  g_Host.contentPath.clear();
  g_Host.discPath.clear();
  g_Settings.RecentFiles.clear();
  Config_SetEnv(m_savedEnv);
  Host_SetUserDataDir(u"");
  Log_SetEnabled(false, false);
  CStartupTest::TearDown();
}

void CContentTest::WriteMainConfig(const std::string& body) const
{
  // Frames run on the main thread (RunAhead 0), so the tests decide when a frame runs.
  std::string members =
      std::string(kFakePluginsConfig) + R"(, "System": {"RunAhead": 0}, "Video": {"VSync": 0, "DisplayFrequency": 60})";
  // The body is pasted after a comma, so it must be bare root members such as "A": 1, without
  // outer braces.
  if (!body.empty())
    members += ", " + body;
  std::ofstream(m_data / "HarrowquillConfig.zorvcfg") << "{\"ZorvaneConfig\": {" << members << "}}";
}

std::u16string CContentTest::PutFile(const std::string& name, const std::vector<uint8_t>& bytes) const
{
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // path is returned.
  std::ofstream(m_games / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return Utf_ToUtf16((m_games / name).string());
}

std::u16string CContentTest::PutFile(const std::string& name, const std::string& text) const
{
  return PutFile(name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::u16string CContentTest::PutCart(const std::string& name, bool refused) const
{
  // The name is part of the content, so differently named carts differ in bytes: "a.fcart" holds
  // "cartridge a.fcart", or "refusea.fcart" when refused.
  return PutFile(name, (refused ? "refuse" : "cartridge ") + name);
}

std::u16string CContentTest::PutImage(const std::string& name) const
{
  return PutFile(name, "machine image " + name);
}

void CContentTest::PutContentConfig(const std::string& stem, const std::string& body) const
{
  std::ofstream(m_games / (stem + ".zorvcfg")) << "{\"ZorvaneConfig\": {" << body << "}}";
}

std::string CContentTest::ReadGameFile(const std::string& name) const
{
  std::ifstream in(m_games / name, std::ios::binary);
  // A file that can't be opened reads as an empty string, the same as an empty file.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t CContentTest::CartLoads()
{
  return LoggedWith("Fake machine: loaded a cartridge").size();
}

size_t CContentTest::PathLoads()
{
  return LoggedWith("Fake machine: loaded a path").size();
}

void CContentTest::RunFrames(int frames)
{
  CZorvaneEmuRunner* runner = Host_GetRunner();
  for (int i = 0; i < frames; i++)
  {
    runner->RunFrame();
    SEmuFrameOutput frame;
    runner->TakeFrame(frame);
  }
}

uint64_t CContentTest::MachineCounter()
{
  // The buffer starts zeroed, so a save that writes nothing yields a counter of 0.
  std::vector<uint8_t> bytes(kFakeMachineMaxStateSize);
  SMachineStateBuffer buffer{bytes.data(), uint32_t(bytes.size()), 0, 0};
  Host_GetRunner()->SaveState(&buffer, false);
  uint64_t counter = 0;
  // The counter is the eight bytes after the first four of the state; memcpy avoids a misaligned
  // read.
  std::memcpy(&counter, bytes.data() + 4, 8);
  return counter;
}

std::vector<std::u16string>& CContentTest::OpenedDiscs()
{
  return s_openedDiscs;
}
