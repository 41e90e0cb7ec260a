// The script VM as the host sees it: one flat block of VM memory with a block heap over it, the
// processor state bound to that block, the loaded modules, their event handlers, two transfer rings
// and three locks. Script code only ever sees VM addresses; host code reaches VM memory through
// vm_view.h, which checks every range against the current size.
#pragma once

#include "base/lock_rank.h"
#include "host/script_host/vm_handles.h"
#include "host/script_host/vm_settings.h"
#include "host/script_vm/vm_cpu.h"
#include "platform/open_beneath.h"
#include "platform/vm_memory.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct SZorvanePluginRecord;
struct SGfxTextureHandle;
struct SVMSoundApi;

inline constexpr uint32_t kVMNoBlock = 0xFFFFFFFFu;
inline constexpr uint32_t kVMHeapStart = 4096;
inline constexpr uint32_t kVMHeapLimit = 0x7FFFFFFFu;
inline constexpr uint32_t kVMMinMemory = 0x1000000u;
inline constexpr uint32_t kVMStackSize = 0x100000u;
inline constexpr uint32_t kVMScratchSize = 4096;
inline constexpr uint32_t kVMSentinel = 0xFFFFFFFFu;
/// Files one VM may hold open at once.
inline constexpr uint32_t kVMMaxOpenFiles = 256;
/// A call that has not returned after this many slices (2^34 cycles) is stopped.
inline constexpr uint32_t kVMMaxSlicesPerCall = 16384;

struct SVMTransferRing
{
  uint32_t sizeHint;
  uint32_t capacity;
  uint32_t nextOffset;
  uint32_t block;
};

struct SVMFreeRange
{
  uint32_t address;
  uint32_t size;
  bool operator==(const SVMFreeRange&) const = default;
};

struct SVMEventHandler
{
  uint32_t id;
  uint32_t event;
  uint32_t function;
  uint64_t filter;
};

enum : uint32_t
{
  kVMEvent_MachineStarted = 1,
  kVMEvent_MachineReset,
  kVMEvent_FrameBegin,
  kVMEvent_MainFrame,
  kVMEvent_DrawUnderUI,
  kVMEvent_DrawOverUI,
  kVMEvent_NetUpdate,
  kVMEvent_NetScriptData,
  kVMEvent_StateLoad,
  kVMEvent_StateSave,
  kVMEvent_AudioFrame,
  kVMEvent_InputFrame,
};

/// A resource a module made that is not a texture (sounds, sequences, JSON containers). The
/// services that make them supply the release step.
struct SVMDataResource
{
  void* object;
  void (*release)(void* object);
};

struct SVMModule
{
  uint32_t base;
  uint32_t span;
  uint32_t entry;
  uint64_t contentHash;
  uint64_t reserved;
  std::map<std::string, uint32_t> exports;
  uint32_t nextHandlerId;
  std::vector<SVMEventHandler> handlers;
  uint64_t declaredFlags;
  std::vector<SGfxTextureHandle*> videoResources;
  std::vector<SVMDataResource> dataResources;
  std::vector<std::string> settingGroups;
  std::u16string name;
};

/// A recursive lock with a rank that knows how deep the owning thread holds it, so that a service
/// can step out of every level and back in (VM_WaitOutsideLocks).
class CVMLock
{
public:
  explicit CVMLock(ELockRank rank) : m_mutex(rank) {}
  void lock();
  void unlock();
  /// Depth held by the calling thread (0 when another thread or nobody holds it).
  uint32_t HeldDepth() const;
  /// Releases every level the calling thread holds; returns how many.
  uint32_t ReleaseAll();
  /// Takes the lock again at the given depth (nothing for 0).
  void Retake(uint32_t depth);

private:
  CRankedMutex m_mutex;
  std::atomic<std::thread::id> m_owner{};
  uint32_t m_depth = 0;
};

class CZorvaneVM
{
public:
  CZorvaneVM();
  ~CZorvaneVM();
  CZorvaneVM(const CZorvaneVM&) = delete;
  CZorvaneVM& operator=(const CZorvaneVM&) = delete;

  // 1-2: the heap and the memory block.
  std::vector<SVMFreeRange> freeList;
  SPlatVMMemory memory{};
  uint32_t memSize = 0;
  uint32_t heapTop = kVMHeapStart;
  // 3
  uint32_t stackBlock = 0;
  uint32_t scratchBlock = 0;
  // 4
  std::vector<std::u16string> loadedNames;
  std::vector<std::u16string> failedNames;
  // 5
  uint32_t currentEvent = 0;
  // 6: owned records keyed by VM base.
  std::map<uint32_t, SVMModule*> modules;
  // 7
  SVMCpuState cpu{};
  // 8: the script settings (vm_settings.h), guarded by the settings lock.
  std::vector<SVMSetting> settings;
  // 9: native call-out descriptor.
  uint64_t callout[4] = {};
  uint8_t calloutArmed = 0;
  // 10
  uint8_t machineCall = 0;
  uint8_t drawCallback = 0;
  uint8_t perContentModule = 0;
  uint8_t stateSaveByte = 0;
  // 11
  std::atomic<uint64_t> eventMask{0};
  std::atomic<uint64_t> declaredFlags{0};
  // 12
  void* hostObject = nullptr;
  // 13
  CVMLock runLock{ELockRank::ScriptVmRun};
  CVMLock eventLock{ELockRank::ScriptVmEvent};
  CVMLock settingsLock{ELockRank::ScriptVmSettings};
  // 14
  std::atomic<uint64_t> generation{0};
  // 15
  uint64_t settingsHash = 0;
  uint8_t settingsDirty = 1;
  // 16
  SVMTransferRing rings[2] = {};
  // 17
  uint32_t uiRestoreBits = 0;
  uint8_t uiPass = 0;
  // 18
  std::unordered_map<std::string, int32_t> namedValues;
  /// Levels of the runner's machine lock that scripts took with service 334 and have not given
  /// back: the lock they were taken on and its runner, the thread that holds them and how many.
  /// Guarded by the
  /// run lock; only the holding thread may give them back, so that thread may read the count
  /// without it.
  CRankedRecursiveMutex* machineHoldLock = nullptr;
  uint64_t machineHoldRunner = 0; ///< serial of the runner whose lock it is
  std::thread::id machineHoldOwner{};
  std::atomic<uint32_t> machineHoldDepth{0};

  // Our own: the video plug-in's record while one is loaded (null otherwise), the thread that may
  // run main-thread services, and whether developer mode allows native call-outs.
  const SZorvanePluginRecord* video = nullptr;
  std::thread::id mainThread{};
  bool devMode = false;
  /// Native libraries and functions that developer-mode scripts obtained (vm_native_callout.cpp);
  /// they stay loaded until a script frees them or the VM is destroyed.
  CVMHandleRegistry nativeHandles;
  /// The Scripts folder (ending in '/') that native libraries must lie in once links are resolved.
  std::u16string scriptsFolder;
  /// Sandbox roots of the file services besides Scripts, UTF-8 (empty: none): the user data folder
  /// (ScriptData is made below it on first use) and the ROM folder.
  std::string userDataFolder;
  std::string romFolder;
  /// Files scripts opened (vm_services_files.cpp), at most kVMMaxOpenFiles; VM_UnloadAll closes them.
  CVMHandleRegistry files;
  uint32_t openFileCount = 0;
  /// Data resources scripts hold (sound resources, JSON containers and their value handles); the
  /// owning module's list releases them. jsonContainerCount counts live containers.
  CVMHandleRegistry dataHandles;
  uint32_t jsonContainerCount = 0;
  bool jsonLimitLogged = false;
  /// The script handle of each texture scripts made, retired when the texture is destroyed.
  std::unordered_map<SGfxTextureHandle*, uint64_t> textureHandles;
  /// The mixer the sound services call (null: the host's), and the sounds scripts started, which
  /// VM_UnloadAll stops (looping sounds would otherwise outlive the scripts).
  const SVMSoundApi* soundApi = nullptr;
  std::vector<uint64_t> soundsStarted;
  /// How files open beneath their root; tests also run the portable walk.
  EPlatBeneathWay openWay = EPlatBeneathWay::Best;
  /// Hook the netplay layer installs: called by VM_UnloadAll with no VM lock held.
  void (*onScriptsReset)() = nullptr;
  /// Slices after which a call that has not returned is stopped; tests lower it.
  uint32_t maxSlicesPerCall = kVMMaxSlicesPerCall;
};

/// A block of `size` bytes of VM memory, or kVMNoBlock. Caller holds the run lock. The block may
/// move VM memory: host pointers into it made before the call are invalid afterwards.
uint32_t VM_AllocBlock(CZorvaneVM* vm, uint32_t size);
/// Gives a range back; the caller passes the size it allocated. Caller holds the run lock.
void VM_FreeBlock(CZorvaneVM* vm, uint32_t address, uint32_t size);
/// size bytes in transfer ring 0 or 1, or 0. Takes the run lock.
uint32_t VM_AllocTransfer(CZorvaneVM* vm, uint32_t size, uint32_t ring);
/// Resets the VM to empty: modules unloaded, files closed, memory freed, rings, mask and lists
/// cleared.
void VM_UnloadAll(CZorvaneVM* vm);
/// Runs body with every level of this thread's VM locks released, then retakes them, so that a
/// service may take a lock ranked before the VM locks (machine, device).
void VM_WaitOutsideLocks(CZorvaneVM* vm, const std::function<void()>& body);

/// Calls a script function as cdecl with argBytes bytes of stack arguments; returns EAX. Any
/// thread; takes the run lock for the whole call and may nest from inside a service.
uint32_t VM_CallFunction(CZorvaneVM* vm, uint32_t function, const void* args, uint32_t argBytes, void* hostObject);

/// Adds a handler to the module whose base is exactly moduleBase; its id, or 0xFFFFFFFF.
uint32_t VM_RegisterEvent(CZorvaneVM* vm, uint32_t event, uint32_t moduleBase, uint32_t function, uint64_t filter);
/// Calls every matching handler with (id, value); the sum of their results. Lock-free when no
/// handler was ever registered for the event.
uint32_t VM_DispatchEvent(CZorvaneVM* vm, uint32_t event, void* hostObject, int32_t value, uint64_t filter);

/// Loads a module (container true: a stored .zorvcvm file's bytes). Takes the run lock.
bool VMModule_Load(CZorvaneVM* vm, SVMModule** out, const uint8_t* bytes, uint32_t length, const std::u16string& name,
                   bool container);
/// Unloads one module (null does nothing). Takes the run lock.
void VMModule_Unload(CZorvaneVM* vm, SVMModule* module);
/// Resource lists of a module, by base; an unknown base does nothing. Take the event lock.
void VMModule_AddTexture(CZorvaneVM* vm, uint32_t moduleBase, SGfxTextureHandle* texture);
void VMModule_RemoveTexture(CZorvaneVM* vm, uint32_t moduleBase, SGfxTextureHandle* texture);
void VMModule_AddData(CZorvaneVM* vm, uint32_t moduleBase, SVMDataResource resource);
void VMModule_RemoveData(CZorvaneVM* vm, uint32_t moduleBase, void* object);
/// XOR of the content hashes of the modules that declared flag bit 1; takes the run lock.
uint64_t VM_GetScriptsHash(CZorvaneVM* vm);
/// The module whose VM base is exactly base, or null. Caller holds the run or event lock.
SVMModule* VM_FindModule(CZorvaneVM* vm, uint32_t base);

/// The stored-container scramble: applied to whole 64-bit words; the same call undoes it.
void VMModule_ScrambleContainer(uint8_t* data, size_t size);
/// A container from an image: size word, zlib level 9, padded to whole words and scrambled.
/// Empty when compression fails.
std::vector<uint8_t> VMModule_MakeContainer(const uint8_t* image, uint32_t length);
