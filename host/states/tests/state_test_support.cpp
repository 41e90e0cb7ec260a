// The save-state tests' fixture.
#include "host/states/tests/state_test_support.h"

#include "base/utf.h"
#include "host/config/config_settings.h"
#include "host/content/content_mount.h"
#include "host/states/movie.h"
#include "host/states/state_ui.h"
#include "host/states/state_undo.h"
#include "testing/fake_machine/fake_machine.h"

#include <cstring>
#include <fstream>

// Gives each save-state test the same starting point: the base fixture comes up first, then the
// slot, undo and auto-increment settings are zeroed and the undo stack and UI hooks emptied,
// because they are global and would carry over between tests. Teardown repeats the clearing and
// takes the base down last. The other methods mount and run a cartridge or handle slot files as
// plain bytes.
void CStateTest::SetUp()
{
  CContentTest::SetUp();
  g_Settings.System.StateSlot = 0;
  g_Settings.System.StateUndoCount = 0;
  g_Settings.System.PerGameSlots = 0;
  g_Settings.System.SaveAutoIncr = 0;
  g_Settings.DevMode.PreserveState = 0;
  State_UndoClear();
  State_SetUiHooks({});
}

void CStateTest::TearDown()
{
  Movie_StopRecording();
  Movie_StopPlayback();
  State_UndoClear();
  State_SetUiHooks({});
  SetStatePad(0);
  CContentTest::TearDown();
}

void CStateTest::MountAndRun(const std::string& name, int frames)
{
  ASSERT_TRUE(Game_Mount(PutCart(name).c_str()));
  RunFrames(frames);
}

void CStateTest::SetStatePad(int32_t bytes) const
{
  // TearDown calls this after every test, so a null m_api is passed over.
  if (m_api == nullptr)
    return;
  *static_cast<int32_t*>(m_api->MachineApi_GetSettings()->first[kFakeSettingStatePad].current) = bytes;
}

std::vector<uint8_t> CStateTest::ReadData(const std::u16string& path) const
{
  std::ifstream in(Utf_ToUtf8(path), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void CStateTest::WriteData(const std::u16string& path, const std::vector<uint8_t>& bytes) const
{
  std::ofstream(Utf_ToUtf8(path), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

SSaveStateHeader CStateTest::HeaderOf(const std::vector<uint8_t>& bytes)
{
  SSaveStateHeader header;
  // The smaller size wins, so a file shorter than the header is not read past its end.
  std::memcpy(&header, bytes.data(), std::min<size_t>(bytes.size(), sizeof(header)));
  return header;
}

void CStateTest::PutHeader(std::vector<uint8_t>& bytes, const SSaveStateHeader& header)
{
  // Overwrites in place, so the vector must already hold at least sizeof(header) bytes.
  std::memcpy(bytes.data(), &header, sizeof(header));
}
