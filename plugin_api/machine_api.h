// The machine plug-in's side of the contract: the records of its interface table, the interface
// table `SMachineApi` (record slot 111) and the machine object base `CZorvaneMachineBase`.
//
// Host and plug-ins are one build with one compiler and standard library, so the machine object's
// virtual methods are called across the boundary by name. Never index the vtable by number.
#pragma once

#include "plugin_api/handles.h"
#include "plugin_api/records.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CZorvaneMachineBase;
class CZorvaneCDImageBase;

/// Per-player input the host fills before each frame and hands to `CZorvaneMachineBase::SetInput`.
struct SMachineInput
{
  uint32_t buttons;        ///< Bit n = emulated element n.
  uint32_t controllerType; ///< The device's DeviceType setting.
  int32_t axes[4];         ///< -32767..32767.
  uint32_t systemButtons;  ///< Bits 0-8 = elements 12-20, bits 9-16 = elements 29-36.
  uint32_t flags;          ///< kMachineInputAxesValid.
  float scale;             ///< The device's RotaryScale; 1.0 when reset.
};
static_assert(sizeof(SMachineInput) == 36);
static_assert(offsetof(SMachineInput, axes) == 8 && offsetof(SMachineInput, systemButtons) == 24);
static_assert(offsetof(SMachineInput, flags) == 28 && offsetof(SMachineInput, scale) == 32);

inline constexpr uint32_t kMachineInputAxesValid = 0x1;
/// The host holds this many input records; a machine keeps at most this many.
inline constexpr uint32_t kMachineInputMaxRecords = 16;

/// One row of a machine's input map (`MachineApi_GetInputMap`).
struct SMachineInputDesc
{
  uint32_t element;                  ///< Emulated input element.
  uint32_t buttonMask;               ///< Bit this element sets in `SMachineInput::buttons`.
  uint32_t systemMask;               ///< Bit it sets in `SMachineInput::systemButtons`.
  uint32_t defaultKey;               ///< Index into the input plug-in's default keys; 0 for none.
  uint32_t defaultControllerElement; ///< Standard controller element; 0 for none.
  uint32_t reserved;                 ///< 0.
};
static_assert(sizeof(SMachineInputDesc) == 24);

/// `MachineApi_GetInputMap` writes exactly this many rows; the host's buffer holds them.
inline constexpr uint32_t kMachineInputMapRows = 37;

/// Kinds of `SMachineSetting::type`.
inline constexpr int32_t kMachineSettingInt64 = 2;
inline constexpr int32_t kMachineSettingInt32 = 3;
inline constexpr int32_t kMachineSettingFloat = 4;
inline constexpr int32_t kMachineSettingBool = 5;

/// One machine setting. The host steps through the array by this record's 80-byte size and reads
/// and writes the current value through its pointer.
struct SMachineSetting
{
  const char* name; ///< Configuration key and menu preference name.
  int32_t type;     ///< kMachineSetting*.
  uint32_t reserved0;
  void* current;
  const void* defaultValue;
  const void* minimum;
  const void* maximum;
  const void* step;
  int32_t valueSize; ///< 4 for 32-bit settings, 1 for booleans, 8 for 64-bit.
  uint32_t reserved1;
  const char16_t* const* labels; ///< One localisation key per value, or null.
  int32_t labelCount;
  uint32_t reserved2;
};
static_assert(sizeof(SMachineSetting) == 80);
static_assert(offsetof(SMachineSetting, type) == 8 && offsetof(SMachineSetting, current) == 16);
static_assert(offsetof(SMachineSetting, step) == 48 && offsetof(SMachineSetting, valueSize) == 56);
static_assert(offsetof(SMachineSetting, labels) == 64 && offsetof(SMachineSetting, labelCount) == 72);

/// First record and one past the last, as `MachineApi_GetSettings` returns them.
struct SMachineSettingList
{
  SMachineSetting* first;
  SMachineSetting* last;
};

/// The stream record of `CZorvaneMachineBase::SaveState` / `LoadState`, owned by the host.
/// Writing a field stores it only when position + size <= capacity and always advances position,
/// so after a save position is the size the stream needs. Reading takes a field only when it fits.
struct SMachineStateBuffer
{
  uint8_t* data;
  uint32_t capacity; ///< Saving: buffer size; loading: valid bytes.
  uint32_t position; ///< Bytes written or consumed so far; starts at 0.
  uint32_t reserved; ///< 0.
};
static_assert(offsetof(SMachineStateBuffer, data) == 0 && offsetof(SMachineStateBuffer, capacity) == 8);
static_assert(offsetof(SMachineStateBuffer, position) == 12 && offsetof(SMachineStateBuffer, reserved) == 16);

/// One script predefine: caller-supplied name and value buffers.
inline constexpr size_t kScriptDefineTextSize = 256;
struct SScriptDefine
{
  char name[kScriptDefineTextSize];
  char value[kScriptDefineTextSize];
};
static_assert(sizeof(SScriptDefine) == 512);

/// The KI machine's settings that netplay peers must agree on (little-endian, between processes).
struct SKISettingsSnapshot
{
  uint32_t version; ///< 3.
  uint32_t reserved;
  double refreshRate;
  uint64_t dipWord;
  int32_t cpuClockMHz;
  int32_t extraReadTimeUs;
};
static_assert(sizeof(SKISettingsSnapshot) == 32);
static_assert(offsetof(SKISettingsSnapshot, refreshRate) == 8 && offsetof(SKISettingsSnapshot, dipWord) == 16);
static_assert(offsetof(SKISettingsSnapshot, cpuClockMHz) == 24 && offsetof(SKISettingsSnapshot, extraReadTimeUs) == 28);

/// The machine interface table returned by record slot 111; valid while the plug-in is loaded.
/// Texts are UTF-16 unless marked 8-bit and stay the plug-in's.
struct SMachineApi
{
  bool (*MachineApi_GlobalInit)();                                 ///< 0: once per plug-in (re)initialisation.
  void (*MachineApi_GlobalShutdown)();                             ///< 1: before unload or re-initialisation.
  CZorvaneMachineBase* (*MachineApi_CreateMachine)();              ///< 2: a machine without content, or null.
  void (*MachineApi_DestroyMachine)(CZorvaneMachineBase* machine); ///< 3: null is ignored.
  const char* (*MachineApi_GetShortName)();                        ///< 4: 8-bit.
  uint64_t (*MachineApi_GetMachineHash)();                         ///< 5
  const char16_t* (*MachineApi_GetFilePrefix)();                   ///< 6
  const char16_t* (*MachineApi_GetMachineName)();                  ///< 7
  uint32_t (*MachineApi_GetMaxStateSize)();                        ///< 8: capacity of host state buffers.
  int32_t (*MachineApi_Reserved9)();                               ///< 9: returns 1.
  void (*MachineApi_GetMemoryRange)(uint64_t* low, uint64_t* high, int32_t which); ///< 10
  const char* (*MachineApi_GetMenuText)(int32_t* size);                            ///< 11: 8-bit menu fragment.
  uint32_t (*MachineApi_GetDisplayWidth)(CZorvaneMachineBase* machine, uint32_t width, uint32_t height); ///< 12
  double (*MachineApi_GetRefreshRate)(); ///< 13: frames per second.
  /// 14: writes kMachineInputMapRows rows for the port into out; returns out.
  SMachineInputDesc* (*MachineApi_GetInputMap)(SMachineInputDesc* out, int32_t port);
  uint32_t (*MachineApi_GetBindOrderElement)(uint32_t position); ///< 15
  bool (*MachineApi_IsBindOrderIndexValid)(uint32_t position);   ///< 16
  int32_t (*MachineApi_GetMaxPlayers)();                         ///< 17
  bool (*MachineApi_IsControllerTypeSupported)(int32_t type);    ///< 18
  int32_t (*MachineApi_GetScriptDefineCount)();                  ///< 19
  /// 20: copies define `index` into two kScriptDefineTextSize buffers; an unknown index gives two
  /// empty texts.
  void (*MachineApi_GetScriptDefine)(uint32_t index, char* name, char* value);
  void (*MachineApi_ResetSettings)();                                    ///< 21: defaults over current values.
  void (*MachineApi_SetScriptRuntime)(const void* bytes, uint32_t size); ///< 22: copies; null frees.
  const void* (*MachineApi_GetScriptRuntime)(int32_t* size);             ///< 23
  /// 24: script command without a machine. Arguments and results live in the script VM's memory at
  /// argumentOffset; the machine touches nothing outside [vmMemory, vmMemory + vmMemorySize).
  uint32_t (*MachineApi_ScriptCommand)(uint8_t* vmMemory, uint32_t vmMemorySize, uint32_t command,
                                       uint32_t argumentOffset);
  /// 25: script and debugger command for one machine; memory rules as entry 24.
  uint32_t (*MachineApi_MachineScriptCommand)(CZorvaneMachineBase* machine, uint8_t* vmMemory, uint32_t vmMemorySize,
                                              uint32_t command, uint32_t argumentOffset);
  void (*MachineApi_ClearScriptHooks)();                                                ///< 26
  const SMachineSettingList* (*MachineApi_GetSettings)();                               ///< 27
  void (*MachineApi_Reserved28)();                                                      ///< 28
  const char16_t* (*MachineApi_GetCartFilter)();                                        ///< 29
  const char16_t* (*MachineApi_GetDiscFilter)();                                        ///< 30
  const char16_t* (*MachineApi_GetImageFilter)();                                       ///< 31
  const char16_t* (*MachineApi_GetAllFilesFilter)();                                    ///< 32
  bool (*MachineApi_IsCartExtension)(const char16_t* extension);                        ///< 33: extension with its '.'.
  bool (*MachineApi_IsDiscExtension)(const char16_t* extension);                        ///< 34
  bool (*MachineApi_IsImageExtension)(const char16_t* extension);                       ///< 35
  bool (*MachineApi_IdentifyImage)(uint64_t* id, uint64_t* size, const char16_t* path); ///< 36
  uint32_t (*MachineApi_GetSettingsSnapshotSize)();                                     ///< 37
  void (*MachineApi_MakeSettingsSnapshot)(SKISettingsSnapshot* out);                    ///< 38
  /// 39: false (snapshot unchanged) for a wrong size or version.
  bool (*MachineApi_ApplySettingsSnapshot)(const SKISettingsSnapshot* in, uint32_t size);
};
inline constexpr int kMachineApiEntryCount = 40;
static_assert(sizeof(SMachineApi) == kMachineApiEntryCount * sizeof(void*));
static_assert(offsetof(SMachineApi, MachineApi_GetInputMap) == 14 * sizeof(void*));
static_assert(offsetof(SMachineApi, MachineApi_ScriptCommand) == 24 * sizeof(void*));
static_assert(offsetof(SMachineApi, MachineApi_GetSettings) == 27 * sizeof(void*));
static_assert(offsetof(SMachineApi, MachineApi_IdentifyImage) == 36 * sizeof(void*));
static_assert(offsetof(SMachineApi, MachineApi_ApplySettingsSnapshot) == 39 * sizeof(void*));

/// Values of `CZorvaneMachineBase::m_pfnFrameKind`.
inline constexpr int32_t kMachineFrameShown = 1;
inline constexpr int32_t kMachineFrameHidden = 2;

/// Host callbacks a machine object calls. Pixels are RGBA8 (bytes R, G, B, A; alpha 0xFF).
/// Frame out: the batch and image ranges point at the machine's storage and are valid during the
/// call only; a machine without them passes null ranges and false.
using MachineFrameOutFn = void (*)(CZorvaneMachineBase* machine, const uint8_t* pixels, uint32_t width, uint32_t height,
                                   uint8_t formatByte, const SMachineDrawBatchRange* batches,
                                   const SMachineImageInputRange* inputs, bool scissorToTarget);
/// Audio out: interleaved 16-bit stereo, left first; count in int16 values.
using MachineAudioOutFn = void (*)(CZorvaneMachineBase* machine, const int16_t* samples, uint32_t count);
using MachineFrameKindFn = int32_t (*)(CZorvaneMachineBase* machine);
using MachineStereoFrameOutFn = void (*)(CZorvaneMachineBase* machine, const uint8_t* left, const uint8_t* right,
                                         uint32_t width, uint32_t height);
using MachineReadHostStateFn = void (*)(CZorvaneMachineBase* machine, SMachineStateBuffer* stream);
using MachineWriteHostStateFn = void (*)(CZorvaneMachineBase* machine, SMachineStateBuffer* stream, uint8_t runAhead);
/// The host's script-call callback handed to `SetScriptEventCallback`.
using MachineScriptEventFn = uint32_t (*)(CZorvaneMachineBase* machine, int32_t value, uint32_t scriptFunction);

/// The machine object. The host creates it through `MachineApi_CreateMachine`, writes the callback
/// fields, and drives it only through these virtual methods: LoadContent (under the runner lock)
/// then Reset; per frame SetInput and RunFrame on the thread that runs the machine; ApplySettings
/// on the main thread once per main-loop pass.
class CZorvaneMachineBase
{
public:
  // Written by the host after creation, read by the machine.
  void* m_host = nullptr;                                ///< The host object that owns the machine.
  MachineFrameOutFn m_pfnFrameOut = nullptr;             ///< Present a frame (ignored for hidden frames).
  MachineAudioOutFn m_pfnAudioOut = nullptr;             ///< Deliver the frame's audio.
  MachineFrameKindFn m_pfnFrameKind = nullptr;           ///< kMachineFrameShown or kMachineFrameHidden.
  MachineStereoFrameOutFn m_pfnStereoFrameOut = nullptr; ///< Present a stereo pair.
  MachineReadHostStateFn m_pfnReadHostState = nullptr;   ///< Called by the host itself after LoadState.
  MachineWriteHostStateFn m_pfnWriteHostState = nullptr; ///< Called by the host itself after SaveState.

  virtual ~CZorvaneMachineBase() = default;
  /// Loads content; a machine uses what fits it (cartridge bytes, a disc image, or the path).
  virtual bool LoadContent(const uint8_t* cartridge, uint64_t cartridgeSize,
                           const std::shared_ptr<CZorvaneCDImageBase>& disc, const char16_t* path) = 0;
  virtual uint32_t GetFrameWidth() = 0;
  virtual uint32_t GetFrameHeight() = 0;
  virtual uint32_t GetAudioSampleRate() = 0; ///< Read by the host during m_pfnAudioOut.
  virtual uint8_t* GetMemoryBase() = 0;
  virtual void Reset() = 0;
  virtual bool IsContentLoaded() = 0;
  /// Appends the state at the buffer's position; transient is true for run-ahead and rollback.
  virtual void SaveState(SMachineStateBuffer* writer, bool transient) = 0;
  /// Reads the state from the buffer's position, leaving the position after it.
  virtual bool LoadState(SMachineStateBuffer* reader) = 0;
  virtual uint64_t GetFrameNumber() = 0;
  virtual void RunFrame() = 0;
  /// Copies up to kMachineInputMaxRecords records.
  virtual void SetInput(const SMachineInput* records, uint32_t count) = 0;
  virtual void BeginFrame() {}
  virtual void EndFrame() {}
  virtual void ApplySettings() {}
  /// Unless opposing directions are allowed, the second of each opposing pair (5/6, 7/8) wins.
  virtual void FilterInput(SMachineInput* record, bool allowOpposing)
  {
    if (allowOpposing)
      return;
    if ((record->buttons & 0x60) == 0x60)
      record->buttons &= ~0x20u;
    if ((record->buttons & 0x180) == 0x180)
      record->buttons &= ~0x80u;
  }
  virtual void Reserved17() {}
  virtual uint32_t MapMenuInput(uint32_t buttons) { return 0; }
  virtual uint32_t GetButtonNameIndex(uint32_t element) { return element; }
  virtual int32_t Reserved20() { return 2; }
  virtual uint32_t GetPlaybackAbortMask() { return 4; }
  virtual uint32_t GetHoldOffMask() { return 6; }
  virtual void OnScriptHooksChanged() {}
  virtual void SetScriptEventCallback(MachineScriptEventFn callback) {}
  virtual int32_t Reserved25() { return 1; }
  /// Guest address to an offset in the memory block; the base leaves it unchanged.
  virtual bool TranslateAddress(uint32_t* address) { return true; }
  virtual uint64_t GetStateChecksum() { return 0; }
};
// The callback fields sit right after the vtable pointer, in this order.
static_assert(sizeof(CZorvaneMachineBase) == 8 * sizeof(void*));
