// Zorvane_Machine_KI_Multi: the two exports, the plug-in record and the 40-entry machine
// interface table. Everything here is process-wide: one machine plug-in per process.
#include "machine_ki/board/ki_plugin.h"

#include "base/embedded.h"
#include "base/utf.h"
#include "kKIMenuPack.h"
#include "kKIScriptModulePack.h"
#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/ki_mips_cpu.h"
#include "machine_ki/board/ki_script_commands.h"
#include "machine_ki/board/ki_script_hooks.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Joins the host's service table to the KI machine: Init stores the host pointer and fills the
// interface table, and the host then calls through that table. GlobalInit must succeed before the
// menu, filters, settings list and script module can be read, as it builds them in g_state.
// Machines made by CreateMachine share g_settings and reach the host through small wrappers.
// Pointers handed to the host point into these globals, so they last only until the data is
// rebuilt or released.
constexpr uint32_t kMachineTypeBit = 64;
// 0x1400000 bytes is 20 MiB.
constexpr uint32_t kMaxStateSize = 0x1400000;
// Counted in UTF-16 units, separators included.
constexpr size_t kFilterMaxChars = 4096;
// FNV-1a 64 of the short name "KI" (offset basis 0xCBF29CE484222325, prime 0x100000001B3).
constexpr uint64_t kMachineHash = 0x092A5707B5BDBDF9ull;

// Null before Init and whenever Init was given no table, so users test both the pointer and the
// slot they need.
const SZorvaneHostApi* g_host = nullptr;
SMachineApi g_api{};

// Data that GlobalInit builds for the host to read. ReleaseGlobals empties it except for the hash
// and the setting records, which the next GlobalInit overwrites.
struct SPluginState
{
  uint64_t machineHash = 0;
  std::unique_ptr<char[]> menuText;
  int32_t menuSize = 0;
  std::unique_ptr<uint8_t[]> scriptRuntime;
  uint32_t scriptRuntimeSize = 0;
  std::vector<std::u16string> cartExtensions, discExtensions, imageExtensions;
  std::u16string cartFilter, discFilter, imageFilter, allFilter;
  SMachineSetting settings[kKISettingCount] = {};
  SMachineSettingList settingList{nullptr, nullptr};
};
SPluginState g_state;
// Kept apart from g_state because machines hold its address: ReleaseGlobals leaves it alone, while
// BuildSettings puts the values back to their defaults.
CKISettings g_settings;

// A host without this service counts as not being in netplay.
bool NetplayActive()
{
  return g_host && g_host->HostApi_IsNetplayActive && g_host->HostApi_IsNetplayActive();
}

// Invalidates the text, filter and module pointers given out earlier. GlobalInit calls it first,
// so a second initialisation does not add the image extension twice.
void ReleaseGlobals()
{
  g_state.cartExtensions.clear();
  g_state.discExtensions.clear();
  g_state.imageExtensions.clear();
  g_state.cartFilter.clear();
  g_state.discFilter.clear();
  g_state.imageFilter.clear();
  g_state.allFilter.clear();
  g_state.settingList = {nullptr, nullptr};
  g_state.scriptRuntime.reset();
  g_state.scriptRuntimeSize = 0;
  g_state.menuText.reset();
  g_state.menuSize = 0;
}

// Appends each extension with a semicolon and drops the last one: ".zorhard" becomes ".zorhard;"
// and then ".zorhard" again. An extension that would pass the limit is left out whole, never cut,
// and a shorter one after it may still go in.
std::u16string JoinFilter(std::initializer_list<const std::vector<std::u16string>*> lists)
{
  std::u16string out;
  for (const auto* list : lists)
    for (const std::u16string& ext : *list)
      if (out.size() + ext.size() + 1 <= kFilterMaxChars)
        out += ext + u";";
  // pop_back on an empty string is undefined, and the cartridge and disc lists are empty here.
  if (!out.empty())
    out.pop_back();
  return out;
}

// Describes each setting by pointers into g_settings rather than by copies, so a change made
// through a record is a change to the setting itself.
void BuildSettings()
{
  g_settings.ResetToDefaults();
  for (int i = 0; i < kKISettingCount; ++i)
  {
    const SKISettingDesc& d = kKISettingDescs[i];
    SMachineSetting& r = g_state.settings[i];
    r = {};
    r.name = d.name;
    r.type = d.type;
    const bool isBool = d.type == kMachineSettingBool;
    auto* base = static_cast<uint8_t*>(g_settings.Values(i));
    // A setting's five values lie side by side, so the size sets the spacing: a bool has them at
    // bytes 0 to 4, a four-byte setting at 0, 4, 8, 12 and 16 (current, default, minimum, maximum,
    // step).
    const size_t size = isBool ? 1 : 4;
    r.current = base;
    r.defaultValue = base + size;
    r.minimum = base + 2 * size;
    r.maximum = base + 3 * size;
    r.step = base + 4 * size;
    r.valueSize = static_cast<int32_t>(size);
    r.labels = d.labels;
    r.labelCount = d.labelCount;
  }
  // The second pointer is one past the last record.
  g_state.settingList = {g_state.settings, g_state.settings + kKISettingCount};
}

// Succeeds only when the host inflates exactly the expected number of bytes. Without a host
// inflate service the count stays -1, so GlobalInit fails too.
bool InflateMenu()
{
  const SEmbeddedFile& packed = kKIMenuPack_ki_menu_json;
  const auto inflated = static_cast<uint32_t>(packed.inflatedSize);
  // The extra zeroed byte keeps the text terminated; menuSize does not count it.
  g_state.menuText.reset(new char[inflated + 1]());
  g_state.menuSize = static_cast<int32_t>(inflated);
  int32_t got = -1;
  if (g_host && g_host->HostApi_Inflate)
    got = g_host->HostApi_Inflate(g_state.menuText.get(), packed.data, inflated,
                                  static_cast<uint32_t>(packed.storedSize), false);
  return got == static_cast<int32_t>(inflated);
}

// The built-in script module, packed at build time, becomes the stored module a developer build
// may replace (machine API 22).
bool InflateScriptModule()
{
  const SEmbeddedFile& packed = kKIScriptModulePack_machine_ki_zorvcvm;
  const auto inflated = static_cast<uint32_t>(packed.inflatedSize);
  // Inflated into a local buffer, so a failure leaves the stored module and its size as they were.
  std::unique_ptr<uint8_t[]> image(new uint8_t[inflated ? inflated : 1]);
  int32_t got = -1;
  if (g_host && g_host->HostApi_Inflate)
    got = g_host->HostApi_Inflate(image.get(), packed.data, inflated, static_cast<uint32_t>(packed.storedSize), false);
  // An empty module is refused even when the counts agree at 0.
  if (got != static_cast<int32_t>(inflated) || inflated == 0)
    return false;
  g_state.scriptRuntime = std::move(image);
  g_state.scriptRuntimeSize = inflated;
  return true;
}

// Only a menu failure or an exception makes this return false; a missing script module is just
// logged. The catch keeps exceptions from crossing the plug-in boundary.
bool GlobalInit()
{
  try
  {
    ReleaseGlobals();
    g_state.machineHash = kMachineHash;
    BuildSettings();
    g_state.imageExtensions.push_back(u".zorhard");
    g_state.cartFilter = JoinFilter({&g_state.cartExtensions});
    g_state.discFilter = JoinFilter({&g_state.discExtensions});
    g_state.imageFilter = JoinFilter({&g_state.imageExtensions});
    g_state.allFilter = JoinFilter({&g_state.cartExtensions, &g_state.discExtensions, &g_state.imageExtensions});
    // Without its script module the machine still runs; scripts only miss what it tells them.
    if (!InflateScriptModule())
      KIPlugin_Log(2, "KI machine: the built-in script module does not inflate\n");
    // A menu that does not inflate would hand the host a fragment of garbage: refuse instead.
    if (!InflateMenu())
    {
      KIPlugin_Log(2, "KI machine: the built-in menu fragment does not inflate\n");
      return false;
    }
    return true;
  }
  catch (...)
  {
    KIPlugin_Log(2, "KI machine: out of memory in global initialisation\n");
    return false;
  }
}

void GlobalShutdown()
{
  // The script hooks are kept outside g_state, so ReleaseGlobals alone would leave them
  // registered.
  KIScriptHooks_Clear();
  ReleaseGlobals();
}

// Like the wrappers below, it looks up g_host at each call and gives a neutral result when the
// service is absent.
void* HostFrameBuffer(void*, uint32_t key, uint32_t w, uint32_t h, uint32_t bpp, bool many)
{
  return g_host && g_host->HostApi_GetFrameBuffer ? g_host->HostApi_GetFrameBuffer(key, w, h, bpp, many) : nullptr;
}

double HostTimeMs(void*)
{
  return g_host && g_host->HostApi_GetTimeMS ? g_host->HostApi_GetTimeMS() : 0.0;
}

const char16_t* HostUserDataDir(void*)
{
  return g_host && g_host->HostApi_GetUserDataDir ? g_host->HostApi_GetUserDataDir() : nullptr;
}

bool HostNetplay(void*)
{
  return NetplayActive();
}

// The host's function takes the source before the capacity, the reverse of this signature, so the
// arguments change places. Without the host's service the zlib routine called here does the work.
int64_t HostInflate(void*, uint8_t* dst, uint32_t capacity, const uint8_t* src, uint32_t srcLen)
{
  if (!g_host || !g_host->HostApi_Inflate)
    return Zorhard_InflateZlib(nullptr, dst, capacity, src, srcLen);
  return g_host->HostApi_Inflate(dst, src, capacity, srcLen, false);
}

// Each machine owns a new CPU but shares g_settings with the others. Running out of memory gives
// null instead of an exception.
CZorvaneMachineBase* CreateMachine()
{
  try
  {
    SKIMachineHooks hooks;
    hooks.getFrameBuffer = HostFrameBuffer;
    hooks.getTimeMS = HostTimeMs;
    hooks.isNetplayActive = HostNetplay;
    hooks.inflate = HostInflate;
    // Copied once, here, unlike the wrapped services, so a machine keeps the pointer that was
    // current when it was created.
    hooks.inflateScrambled = g_host ? g_host->HostApi_InflateScrambled : nullptr;
    hooks.getUserDataDir = HostUserDataDir;
    hooks.callScript1 = [](void* machine, uint32_t routine, int32_t argument) -> uint32_t
    {
      return g_host && g_host->HostApi_CallScript1 ? g_host->HostApi_CallScript1(machine, true, routine, argument) : 0;
    };
    hooks.callScript2 = [](void* machine, uint32_t routine, int32_t first, int32_t second) -> uint32_t
    {
      return g_host && g_host->HostApi_CallScript2 ? g_host->HostApi_CallScript2(machine, true, routine, first, second)
                                                   : 0;
    };
    hooks.log = [](void*, int32_t level, const char* text) { KIPlugin_Log(level, text); };
    // Assigned only when the host has the function; otherwise the hook keeps the value
    // SKIMachineHooks gave it.
    if (g_host && g_host->HostApi_HashFNV1a64Continue)
      hooks.hashContinue = g_host->HostApi_HashFNV1a64Continue;
    hooks.hostApi = g_host;
    return new CKIMachine(std::make_unique<CKIMipsCpu>(), &g_settings, hooks);
  }
  catch (...)
  {
    KIPlugin_Log(2, "KI machine: out of memory creating a machine\n");
    return nullptr;
  }
}

void DestroyMachine(CZorvaneMachineBase* machine)
{
  delete machine;
}

// Only range 0 exists, and other numbers leave both outputs untouched. The high end is one past
// the last byte, and either pointer may be null.
void GetMemoryRange(uint64_t* low, uint64_t* high, int32_t which)
{
  if (which != 0)
    return;
  if (low)
    *low = 0;
  if (high)
    *high = kKIMemoryBytes;
}

const char* GetMenuText(int32_t* size)
{
  if (size)
    *size = g_state.menuSize;
  return g_state.menuText.get();
}

// The caller's buffer must hold the whole of kKIInputMap, as the full table is copied. Null copies
// nothing and is returned as it came.
SMachineInputDesc* GetInputMap(SMachineInputDesc* out, int32_t)
{
  if (out)
    std::memcpy(out, kKIInputMap, sizeof(kKIInputMap));
  return out;
}

// Index 0 is the one define; other indexes give empty strings. The name buffer needs at least 15
// bytes: 14 characters and the terminator.
void GetScriptDefine(uint32_t index, char* name, char* value)
{
  if (name)
    std::strcpy(name, index == 0 ? "_ZORV_MACH_KI_" : "");
  if (value)
    std::strcpy(value, index == 0 ? "1" : "");
}

// Stores a copy, so the caller may free its bytes afterwards. The copy is complete before it
// replaces the stored module, so a failed allocation leaves the old one in place.
void SetScriptRuntime(const void* bytes, uint32_t size)
{
  try
  {
    std::unique_ptr<uint8_t[]> copy;
    if (bytes)
    {
      copy.reset(new uint8_t[size ? size : 1]);
      std::memcpy(copy.get(), bytes, size);
    }
    g_state.scriptRuntime = std::move(copy);
    g_state.scriptRuntimeSize = size;
  }
  catch (...)
  {
    KIPlugin_Log(2, "KI machine: out of memory storing the script module\n");
  }
}

// The pointer holds until the next SetScriptRuntime, GlobalInit or GlobalShutdown.
const void* GetScriptRuntime(int32_t* size)
{
  if (size)
    *size = static_cast<int32_t>(g_state.scriptRuntimeSize);
  return g_state.scriptRuntime.get();
}

// Stored extensions begin with a dot, and the ASCII letters' case does not matter: ".ZORHARD"
// matches ".zorhard". A null or empty extension matches nothing.
bool InList(const std::vector<std::u16string>& list, const char16_t* ext)
{
  if (!ext || !*ext)
    return false;
  for (const std::u16string& e : list)
    if (Utf_CompareNoCaseAscii(e, ext) == 0)
      return true;
  return false;
}

bool IdentifyImage(uint64_t* id, uint64_t* size, const char16_t* path)
{
  try
  {
    CZorhardFileSource file;
    // Evaluated left to right, so a null path is never opened and a file that did not open is
    // never identified.
    return path && file.Open(path) && Zorhard_Identify(file, id, size);
  }
  catch (...)
  {
    return false;
  }
}

void MakeSettingsSnapshot(SKISettingsSnapshot* out)
{
  g_settings.MakeSnapshot(out);
}

bool ApplySettingsSnapshot(const SKISettingsSnapshot* in, uint32_t size)
{
  if (g_settings.ApplySnapshot(in, size))
    return true;
  KIPlugin_Log(1, "KI machine: refused a settings snapshot (wrong size, version or values)\n");
  return false;
}

// The entries read g_state and g_settings when called, not now, so Init can fill the table before
// GlobalInit has built anything.
void FillApi()
{
  SMachineApi& a = g_api;
  a.MachineApi_GlobalInit = GlobalInit;
  a.MachineApi_GlobalShutdown = GlobalShutdown;
  a.MachineApi_CreateMachine = CreateMachine;
  a.MachineApi_DestroyMachine = DestroyMachine;
  a.MachineApi_GetShortName = [] { return "KI"; };
  a.MachineApi_GetMachineHash = [] { return g_state.machineHash; };
  a.MachineApi_GetFilePrefix = [] { return u"ki_"; };
  a.MachineApi_GetMachineName = [] { return u"machine_ki"; };
  a.MachineApi_GetMaxStateSize = [] { return kMaxStateSize; };
  a.MachineApi_Reserved9 = [] { return int32_t{1}; };
  a.MachineApi_GetMemoryRange = GetMemoryRange;
  a.MachineApi_GetMenuText = GetMenuText;
  a.MachineApi_GetDisplayWidth = [](CZorvaneMachineBase*, uint32_t width, uint32_t) { return width; };
  // Netplay is asked about at each call, because it decides which set of settings applies.
  a.MachineApi_GetRefreshRate = [] { return g_settings.Choose(NetplayActive()).refreshRate; };
  a.MachineApi_GetInputMap = GetInputMap;
  a.MachineApi_GetBindOrderElement = KI_GetBindOrderElement;
  a.MachineApi_IsBindOrderIndexValid = KI_IsBindOrderIndexValid;
  a.MachineApi_GetMaxPlayers = [] { return int32_t{2}; };
  a.MachineApi_IsControllerTypeSupported = [](int32_t type) { return type == 0; };
  a.MachineApi_GetScriptDefineCount = [] { return int32_t{1}; };
  a.MachineApi_GetScriptDefine = GetScriptDefine;
  a.MachineApi_ResetSettings = [] { g_settings.ResetToDefaults(); };
  a.MachineApi_SetScriptRuntime = SetScriptRuntime;
  a.MachineApi_GetScriptRuntime = GetScriptRuntime;
  // With no machine, only the commands marked withoutMachine act.
  a.MachineApi_ScriptCommand = [](uint8_t* vm, uint32_t vmSize, uint32_t command, uint32_t argument)
  { return KIScript_Command(nullptr, vm, vmSize, command, argument); };
  // A machine of another type casts to null and is then treated as no machine, so its memory is
  // never read as a CKIMachine.
  a.MachineApi_MachineScriptCommand =
      [](CZorvaneMachineBase* machine, uint8_t* vm, uint32_t vmSize, uint32_t command, uint32_t argument)
  { return KIScript_Command(dynamic_cast<CKIMachine*>(machine), vm, vmSize, command, argument); };
  a.MachineApi_ClearScriptHooks = KIScriptHooks_Clear;
  a.MachineApi_GetSettings = [] { return static_cast<const SMachineSettingList*>(&g_state.settingList); };
  a.MachineApi_Reserved28 = [] {};
  a.MachineApi_GetCartFilter = [] { return g_state.cartFilter.c_str(); };
  a.MachineApi_GetDiscFilter = [] { return g_state.discFilter.c_str(); };
  a.MachineApi_GetImageFilter = [] { return g_state.imageFilter.c_str(); };
  a.MachineApi_GetAllFilesFilter = [] { return g_state.allFilter.c_str(); };
  a.MachineApi_IsCartExtension = [](const char16_t* e) { return InList(g_state.cartExtensions, e); };
  a.MachineApi_IsDiscExtension = [](const char16_t* e) { return InList(g_state.discExtensions, e); };
  a.MachineApi_IsImageExtension = [](const char16_t* e) { return InList(g_state.imageExtensions, e); };
  a.MachineApi_IdentifyImage = IdentifyImage;
  a.MachineApi_GetSettingsSnapshotSize = [] { return uint32_t{sizeof(SKISettingsSnapshot)}; };
  a.MachineApi_MakeSettingsSnapshot = MakeSettingsSnapshot;
  a.MachineApi_ApplySettingsSnapshot = ApplySettingsSnapshot;
}
} // namespace

const SZorvaneHostApi* KIPlugin_Host()
{
  return g_host;
}

CKISettings& KIPlugin_Settings()
{
  return g_settings;
}

// The address never changes, but the entries stay null until Init has run.
const SMachineApi* KIPlugin_GetMachineApi()
{
  return &g_api;
}

void KIPlugin_Log(int32_t level, const char* text)
{
  // Passing the text through "%s" keeps a percent sign in it from being read as a format.
  if (g_host && g_host->HostApi_LogPrintf)
    g_host->HostApi_LogPrintf(level, "%s", text);
}

ZORV_PLUGIN_EXPORT int32_t ZorvanePlugin_GetAPIVersion()
{
  return kZorvanePluginApiVersion;
}

// A null record is refused before g_host changes. A null host is accepted, and the services then
// fall back as each wrapper provides.
ZORV_PLUGIN_EXPORT bool ZorvanePlugin_Init(SZorvanePluginRecord* record, const SZorvaneHostApi* host)
{
  if (!record)
    return false;
  g_host = host;
  // Slots that are not set below must read as null.
  std::memset(static_cast<void*>(record), 0, sizeof(*record));
  record->Plugin_GetType = [] { return kMachineTypeBit; };
  record->Plugin_GetAuthor = [] { return "The Zorvane project"; };
  record->Plugin_GetDescription = [] { return "KI machine component."; };
  record->Plugin_SetWindow = [](ZorvWindowHandle, ZorvDrawSurfaceHandle, ZorvInstanceHandle) {};
  record->MachinePlugin_GetMachineAPI = [] { return KIPlugin_GetMachineApi(); };
  FillApi();
  return true;
}
