/*
 * Loads the fake video plug-in for each test, copies its record into m_video and installs host
 * hooks that read the fixture's statics, so a test steers the clock, the folder and the open
 * device by assigning to them. Frame moves the clock before it draws, and Calls filters the
 * plug-in's call log by prefix. TearDown destroys the front end before it counts live textures and
 * removes the hooks, since textures still held would otherwise count as leaks.
 */
#include "frontend_test_fixture.h"

#include "host/core/log.h"
#include "testing/fake_host/fake_host.h"

#include <cstring>

std::atomic<double> FrontEndTest::s_now{0.0};
int FrontEndTest::s_holdOffCalls = 0;
int FrontEndTest::s_resumeCalls = 0;
std::u16string FrontEndTest::s_folder;
const SZorvanePluginRecord* FrontEndTest::s_openVideo = nullptr;

void FrontEndTest::SetUp()
{
  Log_SetConsoleSink([](int32_t, const char*, const char*) {});
  m_plugin = TestPlugin_Load(kFakeVideoPluginName, FakeHost_GetApi());
  ASSERT_TRUE(m_plugin->IsLoaded()) << m_plugin->error;
  m_control = TestPlugin_GetExtension<SFakeVideoControl>(*m_plugin, kFakeVideoControlName);
  ASSERT_NE(m_control, nullptr);
  m_video = m_plugin->record;
  s_openVideo = &m_video;
  s_now = 1000.0;
  s_holdOffCalls = s_resumeCalls = 0;
  s_folder = u"/nonexistent-zorv-folder/";
  SFrontEndHostHooks hooks;
  hooks.getVideo = [] { return s_openVideo; };
  hooks.setHoldOff = [] { ++s_holdOffCalls; };
  hooks.notifyMachineResume = [] { ++s_resumeCalls; };
  hooks.now = [] { return s_now.load(); };
  hooks.programFolder = [] { return s_folder.c_str(); };
  FrontEnd_SetHostHooks(hooks);
  FrontEnd_SetMenuOps(nullptr);
}

void FrontEndTest::TearDown()
{
  m_fe.reset();
  if (m_savedSettings)
    g_Settings = *m_savedSettings;
  m_savedSettings.reset();
  // TearDown also runs when an assertion in SetUp failed, and then m_control may still be null.
  if (m_control)
  {
    EXPECT_EQ(m_control->GetLiveTextureCount(), 0) << "the front end left textures behind";
  }
  FrontEnd_SetHostHooks({});
  FrontEnd_SetMenuOps(nullptr);
  s_openVideo = nullptr;
  Log_SetConsoleSink(nullptr);
}

std::vector<std::string> FrontEndTest::Calls(const char* prefix) const
{
  std::vector<std::string> calls;
  for (uint32_t i = 0; i < m_control->GetCallCount(); ++i)
    if (std::strncmp(m_control->GetCall(i), prefix, std::strlen(prefix)) == 0)
      calls.emplace_back(m_control->GetCall(i));
  return calls;
}

void FrontEndTest::Frame(double now)
{
  s_now = now;
  FrontEnd_Frame(*m_fe, &m_video, m_fe->m_textSystem, now);
}

std::unique_ptr<CZorvaneFrontEnd> FrontEndTest::Make(CZorvaneTextSystem* text)
{
  return std::make_unique<CZorvaneFrontEnd>(text);
}

void FrontEndTest::UseDefaultTouchSettings()
{
  // Only the first call saves the settings. A second call in the same test would otherwise save
  // the already changed values, and TearDown would restore those.
  if (!m_savedSettings)
    m_savedSettings = std::make_unique<SZorvaneSettings>(g_Settings);
  Config_GetDefaultSettings(g_Settings);
  g_Settings.Input.TouchUI = 1;
}
