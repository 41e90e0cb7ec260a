// Finding the capture table against the fake capture plug-ins, bound through the real loader: the
// capture plug-in's table started once, refusals asked again, the audio plug-in's table when no
// capture plug-in exists and its drop when the audio device reopens.
#include "base/utf.h"
#include "host/core/tests/startup_test_support.h"
#include "host/plugins/extension_tables.h"
#include "host/plugins/plugin_loader.h"

#include "testing/fake_capture/fake_capture.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
constexpr char16_t kCaptureName[] = u"Zorvane_Other_MMDev_Multi";

class CaptureTableTest : public CStartupTest
{
protected:
  void SetUp() override
  {
    CStartupTest::SetUp();
    Host_ForgetCaptureTable(false);
    Host_SetLocalAudioWanted(false);
    const char* bin = std::getenv("ZORV_TEST_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    m_bin = bin;
  }

  void TearDown() override
  {
    Host_ForgetCaptureTable(false);
    Plugin_SetLoader(nullptr);
    m_own.reset();
    m_ownLoader.reset();
    CStartupTest::TearDown();
  }

  // The fake's control through a binding of the test's own, which also keeps the library (and
  // the fake's settings) loaded across the host's bindings.
  const SFakeCaptureControl* Control(const std::u16string& folder, const char16_t* name, uint32_t type)
  {
    m_ownLoader = std::make_unique<CZorvanePluginLoader>(folder);
    m_own = m_ownLoader->LoadPlugin(name, type);
    if (m_own == nullptr)
      return nullptr;
    return static_cast<const SFakeCaptureControl*>(
        m_own->record.Plugin_GetExtensionAPI(kFakeCaptureControlName, nullptr));
  }

  std::filesystem::path m_bin;
  std::unique_ptr<CZorvanePluginLoader> m_ownLoader;
  std::shared_ptr<SLoadedPlugin> m_own;
};

TEST_F(CaptureTableTest, CapturePluginTableIsStartedOnceAndARefusalIsAskedAgain)
{
  const std::u16string folder = (m_bin / kFakeCaptureFolder).u16string();
  Plugin_SetLoader(std::make_unique<CZorvanePluginLoader>(folder));
  const SFakeCaptureControl* capture = Control(folder, kCaptureName, kPluginTypeExtension);
  ASSERT_NE(capture, nullptr);
  capture->SetOfferTable(true);
  capture->SetInitResult(true);
  const uint32_t before = capture->GetInitCalls();

  const SMMDevApi* table = Host_GetMMDevApi(false);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(std::u16string(table->MMDevApi_GetDeviceName(0)), u"Fake capture");
  EXPECT_EQ(Host_GetMMDevApi(false), table);
  EXPECT_EQ(Host_GetMMDevApi(true), table);
  EXPECT_EQ(capture->GetInitCalls(), before + 1) << "the cached table is not started again";
  Host_ForgetCaptureTable(true);
  EXPECT_EQ(Host_GetMMDevApi(true), table) << "only a table of the audio plug-in goes with its device";

  Host_ForgetCaptureTable(false);
  capture->SetInitResult(false);
  EXPECT_EQ(Host_GetMMDevApi(false), nullptr);
  EXPECT_EQ(Host_GetMMDevApi(false), nullptr);
  EXPECT_EQ(capture->GetInitCalls(), before + 3) << "a refusal is not cached";
  capture->SetInitResult(true);
  EXPECT_EQ(Host_GetMMDevApi(false), table);

  Host_ForgetCaptureTable(false);
  capture->SetOfferTable(false);
  EXPECT_EQ(Host_GetMMDevApi(false), nullptr);
  capture->SetOfferTable(true);
}

TEST_F(CaptureTableTest, AudioPluginTableUntilACapturePluginAppears)
{
  // A plug-in folder of the test's own, so the capture plug-in can appear in it.
  const std::filesystem::path plugins = m_dir->Path() / "Plugins";
  std::filesystem::create_directories(plugins);
  const std::string audioFile = Utf_ToUtf8(kFakeAudioCaptureName) + ".so";
  std::filesystem::copy_file(m_bin / kFakeAudioCaptureFolder / audioFile, plugins / audioFile);
  const std::u16string folder = plugins.u16string() + u"/";
  Plugin_SetLoader(std::make_unique<CZorvanePluginLoader>(folder));
  ASSERT_NE(Plugin_GetLoader()->LoadPlugin(kFakeAudioCaptureName, kPluginTypeAudio), nullptr);
  const SZorvanePluginRecord* audio = Plugin_GetRecord(kPluginTypeAudio);
  ASSERT_NE(audio, nullptr);
  const auto* audioControl =
      static_cast<const SFakeCaptureControl*>(audio->Plugin_GetExtensionAPI(kFakeCaptureControlName, nullptr));
  ASSERT_NE(audioControl, nullptr);
  const void* audioTable = audio->Plugin_GetExtensionAPI(kMMDevApiName, nullptr);
  ASSERT_NE(audioTable, nullptr);

  EXPECT_EQ(Host_GetMMDevApi(false), audioTable);
  EXPECT_EQ(audioControl->GetInitCalls(), 1u);
  Host_ForgetCaptureTable(true); // the audio device reopened
  EXPECT_EQ(Host_GetMMDevApi(true), nullptr);
  EXPECT_EQ(Host_GetMMDevApi(false), audioTable);
  EXPECT_EQ(audioControl->GetInitCalls(), 2u);

  // Neither offers a table: nothing, each time, and the capture plug-in is looked for each time.
  Host_ForgetCaptureTable(false);
  audioControl->SetOfferTable(false);
  EXPECT_EQ(Host_GetMMDevApi(false), nullptr);
  EXPECT_EQ(Host_GetMMDevApi(false), nullptr);
  std::filesystem::copy_file(m_bin / kFakeCaptureFolder / "Zorvane_Other_MMDev_Multi.so",
                             plugins / "Zorvane_Other_MMDev_Multi.so");
  const SMMDevApi* table = Host_GetMMDevApi(false);
  ASSERT_NE(table, nullptr);
  EXPECT_NE(static_cast<const void*>(table), audioTable) << "the capture plug-in's own table";
  audioControl->SetOfferTable(true);
}
} // namespace
