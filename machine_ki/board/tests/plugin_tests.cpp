// Loads the built plug-in the way the host does and checks its identity, table and records.
#include "machine_ki/board/tests/fake_host.h"
#include "machine_ki/board/zorhard_format.h"
#include "tools/zorhard/zorhard_writer.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{
using KIPlugin = KIPluginFixture;

// Pins the values that the host reads before any machine exists, so a change to one of them shows
// up here even if the machine itself still works.
TEST_F(KIPlugin, RecordAndIdentity)
{
  EXPECT_EQ(m_record.Plugin_GetType(), 64u);
  EXPECT_STREQ(m_record.Plugin_GetDescription(), "KI machine component.");
  // The record is read as a plain array of pointers so that slots 4 to 110 can be checked by
  // index. A slot filled by mistake is then reported by its number.
  const void* const* slots = reinterpret_cast<const void* const*>(&m_record);
  for (int i = 4; i <= 110; ++i)
    EXPECT_EQ(slots[i], nullptr) << "slot " << i;
  EXPECT_STREQ(m_api->MachineApi_GetShortName(), "KI");
  EXPECT_EQ(m_api->MachineApi_GetMachineHash(), FakeHash("KI", 2));
  // The line above ties the hash to its name and seed, and this literal fixes the result, so a
  // change to both the hash routine and the component still fails.
  EXPECT_EQ(m_api->MachineApi_GetMachineHash(), 0x092A5707B5BDBDF9ull);
  EXPECT_EQ(std::u16string(m_api->MachineApi_GetFilePrefix()), u"ki_");
  EXPECT_EQ(std::u16string(m_api->MachineApi_GetMachineName()), u"machine_ki");
  EXPECT_EQ(m_api->MachineApi_GetMaxStateSize(), 0x1400000u);
  EXPECT_EQ(m_api->MachineApi_GetMaxPlayers(), 2);
  EXPECT_TRUE(m_api->MachineApi_IsControllerTypeSupported(0));
  EXPECT_FALSE(m_api->MachineApi_IsControllerTypeSupported(1));
  EXPECT_EQ(m_api->MachineApi_GetDisplayWidth(nullptr, 640, 480), 640u);
  // Both values start at 7, so a sum of 14 is what remains when the call with 1 leaves them alone.
  uint64_t low = 7, high = 7;
  m_api->MachineApi_GetMemoryRange(&low, &high, 1);
  EXPECT_EQ(low + high, 14u);
  m_api->MachineApi_GetMemoryRange(&low, &high, 0);
  EXPECT_EQ(high, 0xE00000u);
  char name[256], value[256];
  m_api->MachineApi_GetScriptDefine(0, name, value);
  EXPECT_STREQ(name, "_ZORV_MACH_KI_");
  EXPECT_STREQ(value, "1");
  // The menu and the built-in script module unpack without a word.
  EXPECT_TRUE(g_fake.log.empty());
}

// The menu text is a fragment, not a complete JSON document: a run of objects, each followed by a
// comma. The raw bytes are checked first, then the parsed structure.
TEST_F(KIPlugin, MenuFragmentStructure)
{
  int32_t size = 0;
  const char* text = m_api->MachineApi_GetMenuText(&size);
  ASSERT_NE(text, nullptr);
  // Equal lengths mean that the reported size leaves out the terminator and that no zero byte sits
  // inside the text.
  ASSERT_EQ(static_cast<size_t>(size), std::strlen(text));
  std::string s(text, size);
  for (size_t i = 0; i < s.size(); ++i)
  {
    if (s[i] == '\n')
    {
      // The test for i > 0 comes first so that a line feed at the very start fails cleanly instead
      // of reading before the string.
      ASSERT_TRUE(i > 0 && s[i - 1] == '\r') << "bare LF at " << i;
    }
  }
  ASSERT_EQ(s.substr(s.size() - 4), "},\r\n"); // every object is followed by a comma
  // Cutting three characters drops the final comma, CR and LF but keeps the closing brace. JSON
  // allows no trailing comma, so the parse would otherwise fail.
  std::string array = "[" + s.substr(0, s.size() - 3) + "]";
  rapidjson::Document doc;
  ASSERT_FALSE(doc.Parse(array.c_str()).HasParseError());
  ASSERT_EQ(doc.Size(), 10u);
  EXPECT_STREQ(doc[0]["ItemType"].GetString(), "Spacer");
  EXPECT_EQ(doc[0]["AdditionalHeight"].GetDouble(), 4.0);
  const auto& dir = doc[1];
  EXPECT_STREQ(dir["Text"].GetString(), "STR_KI_DIPSWITCHES");
  EXPECT_EQ(dir["ValueSpacing"].GetDouble(), 220.0);
  EXPECT_EQ(dir["OffsetChildren"][0].GetDouble(), 260.0);
  const char* dips[] = {"KI_DIPBlood",   "KI_DIPAttrAudio", "KI_DIPEndMoves", "KI_DIPVioWarn",   "KI_DIPRedBlood",
                        "KI_DIPCoinage", "KI_DIPCoinSet",   "KI_DIPCountry",  "KI_DIPCoinCount", "KI_DIPTest"};
  ASSERT_EQ(dir["Children"].Size(), 10u);
  for (unsigned i = 0; i < 10; ++i)
  {
    EXPECT_STREQ(dir["Children"][i]["PrefName"].GetString(), dips[i]);
    EXPECT_STREQ(dir["Children"][i]["ItemType"].GetString(), "UserPref");
  }
  // A null entry stands for a spacer. These eight items follow the first spacer and the DIP switch
  // directory, so entry i is doc[2 + i], which accounts for all ten objects.
  const char* order[] = {"KI_HDFlush",       nullptr, "KI_MachTiming",   "KI_MIPSClock", "KI_RandCycles",
                         "KI_ExtraReadTime", nullptr, "KI_PreserveCache"};
  for (unsigned i = 0; i < 8; ++i)
  {
    const auto& item = doc[2 + i];
    if (!order[i])
    {
      EXPECT_STREQ(item["ItemType"].GetString(), "Spacer");
    }
    else
    {
      EXPECT_STREQ(item["PrefName"].GetString(), order[i]);
      EXPECT_EQ(std::string(item["Description"].GetString()), std::string(item["Text"].GetString()) + "_D");
    }
  }
}

// Collects the keys of the English string table, then looks up each menu key and each timing label
// in it, so that no text reaches the user as a bare key.
TEST_F(KIPlugin, EveryMenuTextHasAString)
{
  const char* src = std::getenv("ZORV_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  std::ifstream file(std::string(src) + "/machine_ki/board/ki_strings_en.txt");
  ASSERT_TRUE(file);
  std::set<std::string> keys;
  for (std::string line; std::getline(file, line);)
    keys.insert(line.substr(0, line.find('=')));
  int32_t size = 0;
  std::string menu = m_api->MachineApi_GetMenuText(&size);
  // The search pattern includes the opening quote, so a match at 10 gives a key that starts at 11
  // and runs to the next quote. Searching on from at + 1 finds the next key, whichever field holds
  // it.
  for (size_t at = menu.find("\"STR_KI_"); at != std::string::npos; at = menu.find("\"STR_KI_", at + 1))
  {
    std::string key = menu.substr(at + 1, menu.find('"', at + 1) - at - 1);
    EXPECT_TRUE(keys.count(key)) << key;
  }
  // The timing labels live in the settings record, so the menu scan above does not cover them.
  // Index 10 must stay in step with the order of the settings.
  const SMachineSetting* timing = m_api->MachineApi_GetSettings()->first + 10;
  for (int i = 0; i < timing->labelCount; ++i)
  {
    std::u16string label = timing->labels[i];
    EXPECT_TRUE(keys.count(std::string(label.begin(), label.end())));
  }
}

// A failed unpack must fail initialisation and leave a log entry of level 2. The second call must
// then succeed, so a failure may not leave state behind that blocks a retry.
TEST_F(KIPlugin, MenuInflateFailureFailsInit)
{
  g_fake.inflateFails = true;
  EXPECT_FALSE(m_api->MachineApi_GlobalInit());
  ASSERT_FALSE(g_fake.log.empty());
  EXPECT_EQ(g_fake.log.back().first, 2);
  g_fake.inflateFails = false;
  EXPECT_TRUE(m_api->MachineApi_GlobalInit());
}

TEST_F(KIPlugin, SettingsRecords)
{
  const SMachineSettingList* list = m_api->MachineApi_GetSettings();
  // The last pointer is one past the final record, so the difference is the count.
  ASSERT_EQ(list->last - list->first, 16);
  const SMachineSetting* s = list->first;
  EXPECT_STREQ(s[0].name, "KI_DIPBlood");
  EXPECT_EQ(*static_cast<const int32_t*>(s[6].maximum), 7);
  EXPECT_EQ(*static_cast<const int32_t*>(s[11].defaultValue), 1);
  EXPECT_EQ(s[11].labelCount, 4);
  EXPECT_EQ(std::u16string(s[11].labels[3]), u"3.0");
  EXPECT_STREQ(s[13].name, "KI_HDFlush");
  EXPECT_EQ(s[13].type, kMachineSettingBool);
  EXPECT_EQ(s[13].valueSize, 1);
  // A bool setting is one byte wide, so it is read as uint8_t; a 32-bit read would take in bytes
  // beyond the value.
  EXPECT_EQ(*static_cast<const uint8_t*>(s[13].current), 1);

  // The host writes through the current pointers; reset puts the defaults back.
  *static_cast<int32_t*>(s[10].current) = 2;
  EXPECT_EQ(m_api->MachineApi_GetRefreshRate(), 30.0);
  m_api->MachineApi_ResetSettings();
  EXPECT_EQ(m_api->MachineApi_GetRefreshRate(), 60.0);
}

// A snapshot is accepted only at its full size, and once stored it governs the refresh rate only
// during a netplay session: 60 Hz from the settings outside one, 15 Hz from the snapshot inside.
TEST_F(KIPlugin, SnapshotFollowsNetplay)
{
  EXPECT_EQ(m_api->MachineApi_GetSettingsSnapshotSize(), 32u);
  SKISettingsSnapshot snap{3, 0, 15.0, ~0ull, 50, 0};
  EXPECT_FALSE(m_api->MachineApi_ApplySettingsSnapshot(&snap, 31));
  ASSERT_TRUE(m_api->MachineApi_ApplySettingsSnapshot(&snap, 32));
  EXPECT_EQ(m_api->MachineApi_GetRefreshRate(), 60.0); // no session: the settings rule
  g_fake.netplay = true;
  EXPECT_EQ(m_api->MachineApi_GetRefreshRate(), 15.0);
  g_fake.netplay = false;
}

TEST_F(KIPlugin, ExtensionsFiltersAndScriptRuntime)
{
  // The upper-case form must match too, so the comparison ignores case.
  EXPECT_TRUE(m_api->MachineApi_IsImageExtension(u".ZORHARD"));
  EXPECT_FALSE(m_api->MachineApi_IsImageExtension(u""));
  EXPECT_FALSE(m_api->MachineApi_IsImageExtension(nullptr));
  EXPECT_FALSE(m_api->MachineApi_IsCartExtension(u".zorhard"));
  EXPECT_EQ(std::u16string(m_api->MachineApi_GetImageFilter()), u".zorhard");
  EXPECT_EQ(std::u16string(m_api->MachineApi_GetAllFilesFilter()), u".zorhard");
  EXPECT_EQ(std::u16string(m_api->MachineApi_GetCartFilter()), u"");
  EXPECT_EQ(m_api->MachineApi_GetBindOrderElement(12), 12u);
  // Index 12 is not valid, yet the element call above still answers it with the same number, so a
  // caller has to ask here for the end of the order.
  EXPECT_FALSE(m_api->MachineApi_IsBindOrderIndexValid(12));

  // The built-in module is the one zorvcc built, unpacked at global initialisation.
  std::ifstream built(ZORV_KI_SCRIPT_MODULE, std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(built)), std::istreambuf_iterator<char>());
  // A file that could not be opened also reads as empty, so this stops the test before it compares
  // against nothing.
  ASSERT_FALSE(image.empty());
  int32_t size = 0;
  const void* got = m_api->MachineApi_GetScriptRuntime(&size);
  ASSERT_EQ(size, static_cast<int32_t>(image.size()));
  EXPECT_EQ(0, std::memcmp(got, image.data(), image.size()));

  const uint8_t module[] = {1, 2, 3};
  m_api->MachineApi_SetScriptRuntime(module, 3);
  // The pointer is fetched again after the module is replaced, since the earlier one belonged to
  // the built-in module.
  got = m_api->MachineApi_GetScriptRuntime(&size);
  ASSERT_EQ(size, 3);
  EXPECT_EQ(0, std::memcmp(got, module, 3));
  m_api->MachineApi_SetScriptRuntime(nullptr, 0);
  // Setting null clears the module; it does not bring the built-in one back.
  EXPECT_EQ(m_api->MachineApi_GetScriptRuntime(&size), nullptr);
  EXPECT_EQ(size, 0);

  SMachineInputDesc map[kMachineInputMapRows];
  EXPECT_EQ(m_api->MachineApi_GetInputMap(map, 1), map);
  EXPECT_EQ(map[9].element, 11u);
}

// Writes a small image to the test's temporary directory and returns its path. The fault selects
// the damage to build in, and the content id lets a caller make a well-formed image of foreign
// content. The 4096-byte disk divides into four chunks of 1024.
std::string WriteTempImage(const char* name, EZorhardBreak fault, uint64_t contentId = kKIDemoContentIdVariant0)
{
  SZorhardWriterInput in;
  in.contentId = contentId;
  in.roms[0] = {0x0D, 0xF0, 0xAD, 0xBA};
  in.romIds[0] = 0x77;
  in.disk.assign(4096, 0);
  in.diskId = 0x100;
  in.chunkSize = 1024;
  std::vector<uint8_t> bytes = Zorhard_Write(in, fault);
  std::string path = ::testing::TempDir() + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  // Closing flushes the bytes, so the component reads a complete file when it opens the path.
  std::fclose(f);
  return path;
}

// Turns each byte into one UTF-16 unit, which is correct for ASCII paths.
std::u16string Wide(const std::string& s)
{
  return std::u16string(s.begin(), s.end());
}

TEST_F(KIPlugin, IdentifyImage)
{
  uint64_t id = 0, size = 0;
  std::string good = WriteTempImage("ki_identify_good.zorhard", EZorhardBreak::None);
  ASSERT_TRUE(m_api->MachineApi_IdentifyImage(&id, &size, Wide(good).c_str()));
  // The identity combines the ids of the ROM and the disk by exclusive or: 0x77 and 0x100 give
  // 0x177.
  EXPECT_EQ(id, 0x77u ^ 0x100u);
  std::string many = WriteTempImage("ki_identify_257.zorhard", EZorhardBreak::ManyEntries);
  EXPECT_FALSE(m_api->MachineApi_IdentifyImage(&id, &size, Wide(many).c_str()));
  EXPECT_FALSE(m_api->MachineApi_IdentifyImage(&id, &size, u"/nonexistent/none.zorhard"));
}

// Takes a machine through the host's order of calls: create, run without content, refuse a foreign
// image, load, reset, run, destroy.
TEST_F(KIPlugin, MachineLifecycle)
{
  m_api->MachineApi_DestroyMachine(nullptr);
  CZorvaneMachineBase* m = m_api->MachineApi_CreateMachine();
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(m->IsContentLoaded());
  EXPECT_EQ(m->GetFrameWidth(), 320u);
  EXPECT_EQ(m->GetAudioSampleRate(), 31250u);
  m->RunFrame();
  EXPECT_EQ(g_fake.frame[0], 0u); // no content: black
  EXPECT_FALSE(m->LoadContent(nullptr, 0, nullptr,
                              Wide(WriteTempImage("ki_foreign.zorhard", EZorhardBreak::None, 0x55)).c_str()));
  // The widened path is a temporary that lives until the end of the full expression, so its
  // pointer stays valid throughout the call.
  ASSERT_TRUE(
      m->LoadContent(nullptr, 0, nullptr, Wide(WriteTempImage("ki_load.zorhard", EZorhardBreak::None)).c_str()));
  m->Reset();
  EXPECT_TRUE(m->IsContentLoaded());
  m->RunFrame();
  // The count is 1 although a frame also ran before loading, because the reset started it again
  // from zero.
  EXPECT_EQ(m->GetFrameNumber(), 1u);
  uint32_t address = 0x1FC00000;
  // The call rewrites the address in place, from the physical address of the MIPS boot ROM to an
  // offset into the memory block. The byte there is the first one of the ROM written above.
  EXPECT_TRUE(m->TranslateAddress(&address));
  EXPECT_EQ(m->GetMemoryBase()[address], 0x0D);
  m_api->MachineApi_DestroyMachine(m);
}
} // namespace
