// The fake machine plug-in's exports, plug-in record and machine interface table.
#include "testing/fake_machine/fake_machine_private.h"
#include "testing/fake_plugin_common.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Stored by ZorvanePlugin_Init and shared with the machine object, which logs and hashes through
// it.
const SZorvaneHostApi* g_fakeMachineHost = nullptr;

namespace
{

// Current, default, minimum, maximum, step of each setting.
struct SFakeSettingValues
{
  // MakeSetting hands out one pointer per element, so the order of the five values must match it
  // in every array here. Element 0 is the one the setting getters read.
  uint8_t refuse[5] = {0, 0, 0, 1, 1};
  int32_t step[5] = {1, 1, 1, 4, 1};
  uint8_t refuseState[5] = {0, 0, 0, 1, 1};
  int32_t statePad[5] = {0, 0, 0, kFakeMachineMaxStatePad, 1};
  uint8_t discMode[5] = {0, 0, 0, 1, 1};
};
// The settings table points into this object, so it has to stay at one address while the host
// holds the list.
SFakeSettingValues s_values;

// The values peers agreed on through the settings snapshot; they replace the settings only
// while a netplay session runs, as a real machine's shared settings do.
struct SFakeSnapshot
{
  // Stays true after a session ends; GlobalInit clears it.
  bool present = false;
  int32_t step = 1;
  int32_t statePad = 0;
};
SFakeSnapshot s_snapshot;

bool SnapshotApplies()
{
  // Asked again on each read, so the plain settings return as soon as the host reports no session,
  // with no step to undo the snapshot.
  return s_snapshot.present && g_fakeMachineHost != nullptr && g_fakeMachineHost->HostApi_IsNetplayActive != nullptr &&
         g_fakeMachineHost->HostApi_IsNetplayActive();
}
const char16_t* const kStepLabels[] = {u"1", u"2", u"3", u"4"};
SMachineSetting s_settings[kFakeSettingCount];
// A begin and one-past-the-end pair. The addresses are fixed from the start, but the entries are
// empty until GlobalInit fills them.
SMachineSettingList s_settingList = {s_settings, s_settings + kFakeSettingCount};
std::vector<uint8_t> s_scriptRuntime;

SMachineSetting MakeSetting(const char* name, int32_t type, void* values, int32_t valueSize,
                            const char16_t* const* labels, int32_t labelCount)
{
  // The offsets count in bytes: a 4-byte setting has its current value at 0, default at 4, minimum
  // at 8, maximum at 12 and step at 16.
  uint8_t* v = static_cast<uint8_t*>(values);
  return {
      name, type,   0,          v, v + valueSize, v + 2 * valueSize, v + 3 * valueSize, v + 4 * valueSize, valueSize,
      0,    labels, labelCount, 0};
}

bool GlobalInit()
{
  // Assigning in place restores the defaults without moving the storage, so pointers into it stay
  // valid. A snapshot from an earlier run is dropped too.
  s_values = {};
  s_snapshot = {};
  s_settings[kFakeSettingRefuse] = MakeSetting("FAKE_Refuse", kMachineSettingBool, s_values.refuse, 1, nullptr, 0);
  s_settings[kFakeSettingStep] = MakeSetting("FAKE_Step", kMachineSettingInt32, s_values.step, 4, kStepLabels, 4);
  s_settings[kFakeSettingRefuseState] =
      MakeSetting("FAKE_RefuseState", kMachineSettingBool, s_values.refuseState, 1, nullptr, 0);
  s_settings[kFakeSettingStatePad] =
      MakeSetting("FAKE_StatePad", kMachineSettingInt32, s_values.statePad, 4, nullptr, 0);
  s_settings[kFakeSettingDiscMode] = MakeSetting("FAKE_DiscMode", kMachineSettingBool, s_values.discMode, 1, nullptr, 0);
  return true;
}

void GlobalShutdown()
{
  s_scriptRuntime.clear();
}
CZorvaneMachineBase* CreateMachine()
{
  // The caller owns the machine and gives it back through DestroyMachine, so that the plug-in that
  // allocated it also frees it.
  return new CFakeMachine();
}
void DestroyMachine(CZorvaneMachineBase* machine)
{
  delete machine;
}
const char* GetShortName()
{
  return "FAKE";
}
uint64_t GetMachineHash()
{
  return 0x46414B454D414348ull;
}
const char16_t* GetFilePrefix()
{
  return u"fake_";
}
const char16_t* GetMachineName()
{
  return u"machine_fake";
}
uint32_t GetMaxStateSize()
{
  return kFakeMachineMaxStateSize;
}
int32_t Reserved9()
{
  return 1;
}

void GetMemoryRange(uint64_t* low, uint64_t* high, int32_t which)
{
  // For another range both outputs are left untouched, so the caller must set them beforehand.
  // Range 0 spans 0 to 512, the byte size of the picture.
  if (which != 0)
    return;
  *low = 0;
  *high = kFakeMachineWidth * kFakeMachineHeight * 4;
}

const char* GetMenuText(int32_t* size)
{
  // The size handed back leaves out the terminating zero.
  static constexpr char kMenu[] = "{\"ItemType\": \"Spacer\", \"AdditionalHeight\": 4.0},\r\n";
  *size = static_cast<int32_t>(sizeof(kMenu) - 1);
  return kMenu;
}

uint32_t GetDisplayWidth(CZorvaneMachineBase*, uint32_t width, uint32_t)
{
  return width;
}
double GetRefreshRate()
{
  return 60.0;
}

SMachineInputDesc* GetInputMap(SMachineInputDesc* out, int32_t)
{
  // The caller's array must have room for all kMachineInputMapRows rows.
  for (uint32_t n = 0; n < kMachineInputMapRows; n++)
  {
    SMachineInputDesc& row = out[n];
    // Rows start with no masks and no key, and elements 21 to 28 stay that way. Element 11 gets
    // button mask 0x800 and key 12, element 20 system mask 0x100, and element 29 carries on at
    // 0x200.
    row = {n, 0, 0, 0, 0, 0};
    if (n < 12)
      row.buttonMask = 1u << n, row.defaultKey = n + 1;
    else if (n <= 20)
      row.systemMask = 1u << (n - 12);
    else if (n >= 29)
      row.systemMask = 0x200u << (n - 29);
  }
  return out;
}

uint32_t GetBindOrderElement(uint32_t position)
{
  return position;
}
bool IsBindOrderIndexValid(uint32_t position)
{
  // The valid positions are the twelve button elements; GetBindOrderElement maps each position to
  // itself.
  return position < 12;
}
int32_t GetMaxPlayers()
{
  return 2;
}
bool IsControllerTypeSupported(int32_t type)
{
  return type == 0;
}
int32_t GetScriptDefineCount()
{
  return 1;
}

void GetScriptDefine(uint32_t index, char* name, char* value)
{
  const bool known = index == 0;
  // An unknown index gives two empty strings. The name buffer must hold at least 17 bytes, the
  // terminator included.
  std::strcpy(name, known ? "_ZORV_MACH_FAKE_" : "");
  std::strcpy(value, known ? "1" : "");
}

void ResetSettings()
{
  // Works through the pointers GlobalInit set up, so that must have run. A snapshot is not
  // touched: while it applies, the step and pad still come from it.
  for (const SMachineSetting& s : s_settings)
    std::memcpy(s.current, s.defaultValue, static_cast<size_t>(s.valueSize));
}

void SetScriptRuntime(const void* bytes, uint32_t size)
{
  const uint8_t* b = static_cast<const uint8_t*>(bytes);
  // Keeps a copy, so the caller's buffer is not needed afterwards. A null pointer gives an empty
  // range and clears the copy, whatever the size says.
  s_scriptRuntime.assign(b, b ? b + size : b);
}

const void* GetScriptRuntime(int32_t* size)
{
  *size = static_cast<int32_t>(s_scriptRuntime.size());
  // The pointer leads into the stored copy and holds until the next SetScriptRuntime or
  // GlobalShutdown.
  return s_scriptRuntime.empty() ? nullptr : s_scriptRuntime.data();
}

// Each command leaves a mark in its argument block, so a test sees which entry it reached.
uint32_t MarkBlock(uint8_t* memory, uint32_t size, uint32_t offset, uint32_t mark)
{
  // The sum is taken in 64 bits because an offset such as 0xFFFFFFFE plus 4 would wrap to 2 in 32
  // bits and pass the check.
  if (memory == nullptr || uint64_t(offset) + 4 > size)
    return 0;
  // Copied bytewise because the offset need not be a multiple of four.
  std::memcpy(memory + offset, &mark, 4);
  return 1;
}
uint32_t ScriptCommand(uint8_t* memory, uint32_t size, uint32_t command, uint32_t offset)
{
  // Different marks tell the two entries apart: command 5 leaves 6 here and 7 through
  // MachineScriptCommand.
  return MarkBlock(memory, size, offset, command + 1);
}
uint32_t MachineScriptCommand(CZorvaneMachineBase* machine, uint8_t* memory, uint32_t size, uint32_t command,
                              uint32_t offset)
{
  return machine != nullptr ? MarkBlock(memory, size, offset, command + 2) : 0;
}
void ClearScriptHooks() {}
const SMachineSettingList* GetSettings()
{
  return &s_settingList;
}
void Reserved28() {}
const char16_t* EmptyFilter()
{
  return u"";
}
const char16_t* ImageFilter()
{
  return u".fake";
}

bool ExtensionIs(const char16_t* ext, std::u16string_view expected)
{
  if (ext == nullptr)
    return false;
  const std::u16string_view e(ext);
  // The sizes are compared first, so std::equal cannot run past the expected text. Only A to Z of
  // the incoming extension is folded, so the expected text must be lower case: ".CUE" matches
  // u".cue".
  return e.size() == expected.size() &&
         std::equal(e.begin(), e.end(), expected.begin(),
                    [](char16_t a, char16_t b) { return (a >= u'A' && a <= u'Z' ? a + 32 : a) == b; });
}

const char16_t* DiscFilter()
{
  // The setting is read on each call, so this list and IsDiscExtension switch together when disc
  // mode changes.
  return FakeMachine_DiscModeSetting() ? u".cue;.cdi;.zorvimg" : u"";
}

bool IsDiscExtension(const char16_t* ext)
{
  return FakeMachine_DiscModeSetting() &&
         (ExtensionIs(ext, u".cue") || ExtensionIs(ext, u".cdi") || ExtensionIs(ext, u".zorvimg"));
}

bool IsImageExtension(const char16_t* ext)
{
  return ExtensionIs(ext, u".fake");
}

bool IsCartExtension(const char16_t* ext)
{
  return ExtensionIs(ext, u".fcart");
}

// The id of a ".fake" image is the FNV-1a 64 of its bytes (at most 64 KiB are read).
bool IdentifyImage(uint64_t* id, uint64_t* size, const char16_t* path)
{
  const uint64_t fileSize = g_fakeMachineHost->HostApi_GetFileSize(path);
  // The limit is applied before the buffer is allocated, so a huge file costs no memory.
  if (fileSize == 0 || fileSize > 65536)
    return false;
  std::vector<uint8_t> bytes(fileSize);
  // A short read counts as failure, and the outputs are written only after it, so they keep their
  // old values when false is returned.
  if (g_fakeMachineHost->HostApi_ReadFile(bytes.data(), fileSize, path) != fileSize)
    return false;
  *id = g_fakeMachineHost->HostApi_HashFNV1a64(bytes.data(), fileSize);
  *size = fileSize;
  return true;
}

uint32_t GetSettingsSnapshotSize()
{
  return kFakeMachineSnapshotBytes;
}

// The host hands a buffer of the largest snapshot; this machine's fills its first 16 bytes.
void MakeSettingsSnapshot(SKISettingsSnapshot* out)
{
  // The values come through the getters, so they are already in range, and while a netplay
  // snapshot applies it is that snapshot's values that are passed on.
  const int32_t words[4] = {static_cast<int32_t>(kFakeMachineSnapshotVersion), FakeMachine_StepSetting(),
                            FakeMachine_StatePadSetting(), 0};
  std::memcpy(out, words, kFakeMachineSnapshotBytes);
}

bool ApplySettingsSnapshot(const SKISettingsSnapshot* in, uint32_t size)
{
  if (in == nullptr || size != kFakeMachineSnapshotBytes)
    return false;
  int32_t words[4] = {};
  std::memcpy(words, in, kFakeMachineSnapshotBytes);
  // The range check belongs here because the getters return snapshot values without clamping them.
  // A refused snapshot leaves the earlier one in force.
  if (words[0] != static_cast<int32_t>(kFakeMachineSnapshotVersion) || words[1] < 1 || words[1] > 4 || words[2] < 0 ||
      words[2] > kFakeMachineMaxStatePad)
    return false;
  // Storing it changes nothing by itself; SnapshotApplies also wants a running session.
  s_snapshot = {true, words[1], words[2]};
  return true;
}

// The table is positional, counted from 0: GlobalInit is entry 0, ScriptCommand 24 and the three
// snapshot functions 37 to 39. Adding or moving a line shifts the entries after it. ImageFilter
// fills both 31 and 32.
const SMachineApi kMachineApi = {
    GlobalInit,
    GlobalShutdown,
    CreateMachine,
    DestroyMachine,
    GetShortName,
    GetMachineHash,
    GetFilePrefix,
    GetMachineName,
    GetMaxStateSize,
    Reserved9,
    GetMemoryRange,
    GetMenuText,
    GetDisplayWidth,
    GetRefreshRate,
    GetInputMap,
    GetBindOrderElement,
    IsBindOrderIndexValid,
    GetMaxPlayers,
    IsControllerTypeSupported,
    GetScriptDefineCount,
    GetScriptDefine,
    ResetSettings,
    SetScriptRuntime,
    GetScriptRuntime,
    ScriptCommand,
    MachineScriptCommand,
    ClearScriptHooks,
    GetSettings,
    Reserved28,
    EmptyFilter,
    DiscFilter,
    ImageFilter,
    ImageFilter,
    IsCartExtension,
    IsDiscExtension,
    IsImageExtension,
    IdentifyImage,
    GetSettingsSnapshotSize,
    MakeSettingsSnapshot,
    ApplySettingsSnapshot,
};

const SMachineApi* GetMachineAPI()
{
  return &kMachineApi;
}

} // namespace

bool FakeMachine_RefuseSetting()
{
  // Read straight from the settings, as the snapshot carries just the step and the pad.
  return s_values.refuse[0] != 0;
}
bool FakeMachine_RefuseStateSetting()
{
  return s_values.refuseState[0] != 0;
}
int32_t FakeMachine_StatePadSetting()
{
  if (SnapshotApplies())
    return s_snapshot.statePad;
  // The host can write through the current pointer without regard to the limits, so the value is
  // clamped on reading. A negative pad becomes 0 here instead of a huge unsigned length in
  // WritePad.
  return std::clamp(s_values.statePad[0], 0, kFakeMachineMaxStatePad);
}
bool FakeMachine_DiscModeSetting()
{
  return s_values.discMode[0] != 0;
}
int32_t FakeMachine_StepSetting()
{
  if (SnapshotApplies())
    return s_snapshot.step;
  // A written 9 reads as 4 and a 0 as 1, so the counter advances on each frame.
  return std::clamp(s_values.step[0], 1, 4);
}

// A named array because it serves as a template argument below, which a string literal cannot do.
constexpr char kFakeMachineDescription[] = "Fake machine component.";

ZORV_PLUGIN_EXPORT int32_t ZorvanePlugin_GetAPIVersion()
{
  return kZorvanePluginApiVersion;
}

ZORV_PLUGIN_EXPORT bool ZorvanePlugin_Init(SZorvanePluginRecord* record, const SZorvaneHostApi* host)
{
  // The pointer is kept, not the table's contents, so the host's table must stay alive as long as
  // the plug-in is used.
  g_fakeMachineHost = host;
  // The common part is filled first, so the two slots assigned below keep their values.
  FakePlugin_InitCommon<kPluginTypeMachine, kFakeMachineDescription>(record);
  record->Plugin_SetWindow = FakePlugin_SetWindow;
  record->MachinePlugin_GetMachineAPI = GetMachineAPI;
  return true;
}
