// CKIMachine: the emulated KI board around the MIPS processor. It owns the guest memory block,
// the event scheduler, the board registers and latches, the player input words and the frame
// machinery, and drives the CPU (through IKICpu) in slices that end at the next event.
//
// Deliberate deviations from the board, and stand-ins until their devices exist:
// - A frame whose sound is dropped (no samples, or no room left) also consumes the DSP
//   instances' output, so no instance carries a stale frame into the next mix.
// - A state is checked whole before any of it is applied; one that ends inside a field, names
//   event handlers the machine lacks, or holds counts past their buffers is refused unchanged.
// - A reset remakes the DSP instances it keeps (their pending events went with the reset).
// - While scripts have DSP hooks, the patch event runs them instead of the built-in patterns.
// - Disk state blocks (states, peers, delta files) are checked before use and merged into the
//   live dirty bitmap (bits ORed, first/last widened) rather than copied over it, so sectors
//   written after a state was saved keep their dirty bit. The delta file is written through a
//   temporary file and a rename; a failed write re-arms the flush one second later.
// - Frames leave the machine as RGBA8 bytes R, G, B, 0xFF, not as 0x00RRGGBB words.
// - A frame whose frame-end event has gone missing re-arms the frame events, and the event loop
//   of one frame is bounded, so a damaged event list cannot hang the host.
// - An image is checked whole before it counts as loaded: a ROM stream that does not inflate to
//   its stated size fails the load (and leaves the ROM area zeroed), and the disk entry must
//   describe 512-byte sectors in chunks that lie inside the file.
// - Settings are range-checked where they index a table (timing, clock, read time) and DIP
//   values are masked to their switch width, whatever the configuration file held.
// - A reset also puts the scheduler's clock and every listener's time back to 0, so the first
//   frame after it runs a whole frame of processor cycles, as after loading.
// - The open-bus latch is the processor's (its load and store path is the board's one physical
//   map); the processor's reset clears it.
#pragma once

#include "base/lock_rank.h"
#include "machine_ki/board/ata.h"
#include "machine_ki/board/disk_chunks.h"
#include "machine_ki/board/event_scheduler.h"
#include "machine_ki/board/ki_cpu_port.h"
#include "machine_ki/board/ki_settings.h"
#include "machine_ki/board/zorhard_image.h"
#include "machine_ki/sound/ki_instanced_adsp.h"
#include "machine_ki/sound/ki_sound_board.h"
#include "plugin_api/host_api.h"
#include "plugin_api/machine_api.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

class CKIStereoClone;

inline constexpr uint32_t kKIMemoryBytes = 0xE00000;
inline constexpr uint32_t kKIMainRamOffset = 0x080000;
inline constexpr uint32_t kKIBootRomOffset = 0x880000;
inline constexpr uint32_t kKISoundRomOffset = 0x900000;
inline constexpr uint32_t kKIOpenBusOffset = 0xD00000;
inline constexpr uint32_t kKIFrameWidth = 320;
inline constexpr uint32_t kKIFrameHeight = 240;
inline constexpr uint32_t kKIPage0 = 0x30000;
inline constexpr uint32_t kKIPage1 = 0x58000;
inline constexpr uint32_t kKIIOSlots = 1024;
inline constexpr double kKIVBlankFraction = 0.916030534351145; // 240 / 262 lines
inline constexpr uint32_t kKIDefaultSampleRate = 31250;
/// The stereo output buffer, in 16-bit values (interleaved left, right).
inline constexpr uint32_t kKIStereoOutValues = 8192;
/// Event ids each DSP instance registers.
inline constexpr uint32_t kKIInstanceEventIds = 5;
inline constexpr uint32_t kKIStateVersion = 4;
/// The largest state the host plans for; the stereo-view state buffer has this size.
inline constexpr uint32_t kKIMaxStateBytes = 0x1400000;

// Flags word bits.
inline constexpr uint32_t kKIFlagSoundPairing = 0x2;
inline constexpr uint32_t kKIFlagJitter = 0x4;
inline constexpr uint32_t kKIFlagStereoView = 0x8;
inline constexpr uint32_t kKIFlagRightEye = 0x10;
inline constexpr uint32_t kKIFlagCaptureRequest = 0x20;
inline constexpr uint32_t kKIFlagNoScanout = 0x40;
inline constexpr uint32_t kKIFlagCaptureLeft = 0x80;
inline constexpr uint32_t kKIFlagCaptureRight = 0x100;
inline constexpr uint32_t kKIFlagStereoStop = 0x200;
inline constexpr uint32_t kKIFlagPageParity = 0x400;
inline constexpr uint32_t kKIFlagNoPicture = 0x800;
inline constexpr uint32_t kKIFlagOwnFrame = 0x1000;
inline constexpr uint32_t kKIFlagPageFlipInCapture = 0x2000;
/// The flag bits a stereo-view frame changes for the parent's own run and puts back after it.
inline constexpr uint32_t kKIStereoFrameFlags = 0x3FF8;

// Handler ids in registration order; tie-breaks and states depend on them.
inline constexpr uint32_t kKIEventAta = 1;
inline constexpr uint32_t kKIEventSoundSample = 2;
inline constexpr uint32_t kKIEventSoundIrqClear = 3;
inline constexpr uint32_t kKIEventCompare = 4;
inline constexpr uint32_t kKIEventDspPatch = 5;
inline constexpr uint32_t kKIEventVBlankEnd = 6;
inline constexpr uint32_t kKIEventVBlankStart = 7;

/// Host services the machine calls. Any member may be null. The host's callbacks into the
/// machine object (frame out, audio out, frame kind) are the base's fields.
struct SKIMachineHooks
{
  /// Host scratch of width x height x bytes, valid until the same buffer is asked for again.
  void* (*getFrameBuffer)(void* user, uint32_t key, uint32_t width, uint32_t height, uint32_t bpp, bool many) = nullptr;
  double (*getTimeMS)(void* user) = nullptr;
  bool (*isNetplayActive)(void* user) = nullptr;
  void (*log)(void* user, int32_t level, const char* text) = nullptr;
  /// Inflates a ROM stream (null: zlib directly).
  PFN_ZorhardInflate inflate = nullptr;
  /// The host's inflater for payloads stored scrambled (the precompiled-block index); null: the
  /// processor runs without blocks.
  PFN_KIInflateScrambled inflateScrambled = nullptr;
  /// The user data folder (delta and decode-cache files); null or empty: none are kept.
  const char16_t* (*getUserDataDir)(void* user) = nullptr;
  /// Calls a script routine with one argument under the script VM's run lock (the host's script
  /// service); `machine` is the calling machine. Null: scripts are never called (result 0).
  uint32_t (*callScript1)(void* machine, uint32_t routine, int32_t argument) = nullptr;
  /// The same with two arguments (the video hooks: displayed page, then the hook's argument).
  uint32_t (*callScript2)(void* machine, uint32_t routine, int32_t first, int32_t second) = nullptr;
  /// FNV-1a 64 continued from `hash` (the host's hash service; null: the machine's own copy).
  uint64_t (*hashContinue)(const void* data, uint64_t length, uint64_t hash) = nullptr;
  /// The host's service table, for its spatial audio (entries 56-63); null: panning only.
  const SZorvaneHostApi* hostApi = nullptr;
  void* user = nullptr;
};

/// Width index of an access of `bytes` bytes in an I/O slot (8 → 0 ... 1 → 3).
constexpr int KI_WidthIndex(uint32_t bytes)
{
  return bytes == 8 ? 0 : bytes == 4 ? 1 : bytes == 2 ? 2 : 3;
}

class CKIMachine final : public CZorvaneMachineBase
{
public:
  /// `cpu` must outlive the machine. Constructs, applies `settings` and resets.
  CKIMachine(IKICpu* cpu, const CKISettings* settings, const SKIMachineHooks& hooks);
  /// The machine owns `cpu`.
  CKIMachine(std::unique_ptr<IKICpu> cpu, const CKISettings* settings, const SKIMachineHooks& hooks);
  ~CKIMachine() override;
  CKIMachine(const CKIMachine&) = delete;
  CKIMachine& operator=(const CKIMachine&) = delete;

  // --- the machine interface (ki_machine.cpp) ---
  /// Loads the ".zorhard" image at `path`; the cartridge and disc arguments are not used.
  bool LoadContent(const uint8_t* cartridge, uint64_t cartridgeSize, const std::shared_ptr<CZorvaneCDImageBase>& disc,
                   const char16_t* path) override;
  uint32_t GetFrameWidth() override { return kKIFrameWidth; }
  uint32_t GetFrameHeight() override { return kKIFrameHeight; }
  uint32_t GetAudioSampleRate() override { return m_soundBoard.GetAudioSampleRate(); }
  uint8_t* GetMemoryBase() override { return m_memory.get(); }
  void Reset() override;
  bool IsContentLoaded() override { return m_contentLoaded; }
  // --- state stream (ki_state_save.cpp, ki_state_load.cpp) ---
  /// Writes the version 4 stream; a buffer too small gets the leading fields only, and the
  /// position always ends at the size the whole stream needs.
  void SaveState(SMachineStateBuffer* writer, bool transient) override;
  /// Reads a version 1-4 stream. The whole stream is checked before anything changes: a refused
  /// state (false, with the reason in the log) leaves the machine exactly as it was.
  bool LoadState(SMachineStateBuffer* reader) override;
  /// FNV-1a 64 over the CPU state record and low RAM 0x3FA00-0x40DFF.
  uint64_t GetStateChecksum() override;
  uint64_t GetFrameNumber() override { return m_frameNumber; }
  void RunFrame() override;
  void SetInput(const SMachineInput* records, uint32_t count) override;
  /// Stores the shared values chosen from the settings (snapshot while netplay is active).
  void ApplySettings() override;
  uint32_t MapMenuInput(uint32_t buttons) override;
  bool TranslateAddress(uint32_t* address) override;

  /// Loads a ".zorhard" image; false (and no content) for anything it refuses.
  bool LoadContentPath(const char* path);
  /// Loads from `source` and fills the whole disk before returning.
  bool LoadContentFrom(IZorhardSource& source);
  /// Loads from `source`, which the disk reader thread keeps until every chunk is resident.
  bool LoadContentShared(std::shared_ptr<IZorhardSource> source);
  uint32_t GuestAddressToOffset(uint32_t address) const;
  /// Accepted content ids: the demo images' built in; more may be added (for other releases).
  static void AddAcceptedContentId(SKIContentId id);
  static std::span<const SKIContentId> GetAcceptedContentIds();

  // --- the game's sound calls (ki_sound_calls.cpp) ---
  /// The byte after sound call `n`'s first byte, or 0xFFFFFFFF for a protocol command or a
  /// number naming no sound call.
  uint32_t GetSoundCallByte(uint32_t n) const;
  /// 1 when sound call `n` is a plain one whose event list ends before any operation other than
  /// the simple ones, else 0.
  uint32_t IsPlainSoundCall(uint32_t n) const;
  /// The sound-ROM byte offset of sound call `n` (and its ROM address); false for protocol
  /// commands and numbers naming none. Positions are computed in 64 bits and stay in the ROM.
  bool FindSoundCall(uint32_t n, uint64_t* offset, uint64_t* address = nullptr) const;

  // --- audio mix (ki_machine_mix.cpp) ---
  /// Turns the frame's samples and the DSP instances' output into stereo and delivers whole
  /// frames of it through the host's audio callback.
  void MixAudioOutput();
  /// Destroys the host's spatial parameter blocks of the instances.
  void ReleaseSpatialParams();
  /// Values of the host's spatial tail (0 without spatial audio).
  uint32_t SpatialTailLength() const;

  // --- stereo view (ki_stereo_frame.cpp) ---
  /// The frame in stereo-view mode: a hidden frame runs the machine without a picture; a
  /// visible one runs it and presents the picture.
  void RunStereoViewFrame();
  /// The frame loop of a machine in stereo-view mode: runs events until the scripts' capture
  /// has seen the guest flip pages twice (and scans the displayed page out), or gives up after
  /// a stop request, a stale capture request or three frame ends (scanning out once, with
  /// kKIFlagNoPicture set). True when the capture was taken.
  bool RunStereoFrameLoop();
  /// Sets the eye a clone renders (0 left, 1 right).
  void SetStereoEye(int eye);
  /// After a clone's frame: its picture, or null (clearing the no-picture flag) when it has none.
  const uint8_t* TakeStereoPicture();

  // --- stereo-view clones (ki_stereo_clone.cpp) ---
  /// A clone of this machine for one eye: its own processor and memory (a copy of this
  /// machine's), this machine's disk shared (its sector writes stay in a private overlay), no
  /// sound, script calls or files. Waits until the disk is resident. Null without content, for
  /// a clone, or when the processor cannot have a sibling.
  std::unique_ptr<CKIMachine> CreateStereoCloneMachine();
  /// Copies `parent`'s decoded code and breakpoint map into this clone.
  void CopyCachesFrom(CKIMachine& parent);
  /// Stops both clones' workers and frees the clones (content change, destruction).
  void DestroyStereoClones();
  bool IsStereoClone() const { return m_parent != nullptr; }
  bool HasStereoClones() const { return m_stereoClones[0] != nullptr; }
  CKIMachine* GetStereoCloneMachine(int eye) { return eye >= 0 && eye < 2 ? m_cloneMachines[eye].get() : nullptr; }
  /// Sizes the stereo-view state buffer (kKIMaxStateBytes unless a test wants a small one).
  void SetStereoStateBytes(uint32_t bytes) { m_stereoState.assign(bytes, 0); }
  /// Sectors a clone wrote since its last state load (never the parent's disk).
  size_t GetCloneSectorCount() const { return m_cloneSectors.size(); }

  // --- frame (ki_frame.cpp) ---
  void RunMachineFrame();
  void ApplyTimingSettings();
  void ScanoutFrame();
  double GetCurrentTime() const;
  double SyncMIPSToTime(double target);
  double SyncDevicesToTime(double target);
  void OnSchedulerChanged();
  void OnVBlankStart(double time);
  void OnVBlankEnd(double time);
  void OnCompareTimer();
  /// Ends the CPU's running slice when it is inside one.
  void EndCpuSlice();

  // --- board I/O (ki_board_io.cpp) ---
  void InstallIOHandlers();
  /// The I/O tables: per 16-byte slot, handlers by access width (64-, 32-, 16-, 8-bit).
  const PFN_KIIORead (*GetIOReadTable() const)[4] { return m_ioRead; }
  const PFN_KIIOWrite (*GetIOWriteTable() const)[4] { return m_ioWrite; }
  /// Lets DSP instances receive forwarded sound commands (null: no instances exist).
  void SetCommandForwarder(void (*forward)(void* user, uint8_t command), void* user);

  // --- disk (disk_delta.cpp) ---
  /// Chunk-store callbacks the drive calls with the machine as user data.
  static uint32_t OnDiskPrefetch(uint32_t sector, void* machine);
  static uint32_t ReadDiskSector(uint8_t* buffer, uint32_t sector, void* machine);
  static uint32_t WriteDiskSector(const uint8_t* buffer, uint32_t sector, void* machine);
  void WaitForDiskSector(uint32_t sector) { GetDiskStore().WaitForSector(sector); }
  void MarkSectorDirty(uint32_t sector);
  /// Appends the disk state block.
  void SaveDiskState(std::vector<uint8_t>& out) const;
  /// Reads a disk state block at `*position` and merges it; false (nothing changed) when it does
  /// not belong to the loaded disk or names sectors or words outside it.
  bool LoadDiskState(std::span<const uint8_t> in, size_t* position);
  /// Writes the delta file now (when `KI_HDFlush` is on); false when it could not be written.
  bool FlushDiskDeltas();
  /// Sets up the bitmap and drive geometry and reads the delta file (once per load).
  void PrepareDiskDeltas();
  /// The frame-start step: release the reader once resident, flush when the deadline passed.
  void OnDiskFrameStart();
  std::u16string MakeDiskDeltaPath(uint64_t diskId) const;
  /// The disk this machine reads: its own, or for a stereo-view clone its parent's.
  CKIDiskStore& GetDiskStore() { return m_parent ? m_parent->m_diskStore : m_diskStore; }
  const CKIDiskStore& GetDiskStore() const { return m_parent ? m_parent->m_diskStore : m_diskStore; }
  CKIATADevice& GetAta() { return m_ata; }
  /// Drives the CPU's interrupt input IP3 from the drive's interrupt line.
  void SetAtaInterrupt(bool raised);
  std::span<const uint64_t> GetDirtyBitmap() const { return m_dirty; }
  uint32_t GetFirstDirtyWord() const { return m_firstDirty; }
  uint32_t GetLastDirtyWord() const { return m_lastDirty; }
  double GetFlushDeadline() const { return m_flushDeadline; }

  // --- decode-cache file (decode_cache_file.cpp) ---
  /// Writes the CPU's decoded words when `KI_PreserveCache` is on (content loaded, not a clone).
  void SaveCodeCache();
  /// Reads them back after a reset cleared the decode cache; a damaged file is ignored.
  void LoadCodeCache();
  std::u16string MakeCodeCachePath(uint64_t imageId) const;

  // --- input (ki_input.cpp) ---
  std::span<const SMachineInput> GetInputRecords() const { return {m_inputs, m_inputCount}; }
  uint32_t GetUpperSystemBits(int player) const { return player >= 0 && player < 2 ? m_upperSystem[player] : 0; }

  /// The scripts' keyed blobs, travelling in every state (key order).
  std::map<uint64_t, std::vector<uint8_t>>& GetHostData() { return m_hostData; }
  /// The listener: position x, y, z, then three axes of x, y, z (the second is the panning axis).
  float* GetListener() { return m_listener; }
  uint64_t GetStereoMarker() const { return m_stereoMarker; }
  /// Stereo values waiting for delivery (interleaved left, right).
  std::span<const int16_t> GetStereoOutput() const { return {m_stereoOut.data(), m_stereoCount}; }
  std::span<const int32_t> GetSpatialTail() const { return {m_tail.data(), m_tailCount}; }
  double GetAtaExtraReadTime() const { return m_ataExtraReadTime; }
  bool HooksRun() const { return m_hooksRun; }
  /// Set whenever breakpoints or patched memory change (the stereo clones copy them again).
  bool BreakpointsChanged() const { return m_breakpointsChanged; }
  void ClearBreakpointsChanged() { m_breakpointsChanged = false; }
  /// Mode 0: the memory hooks, once until the next reset or state load; mode 1: the DSP hooks,
  /// after the earlier script patches of the DSP program are undone.
  void RunScriptHooks(int mode);
  /// Replaces the DSP program word at `address` by a script escape calling `function`. With
  /// `expected` not 0 the word must be it or a native escape. Returns the patch's position + 1,
  /// or 0 when refused.
  uint32_t AddDSPPatch(uint32_t address, uint32_t expected, uint32_t function);
  /// Removes every patch at `address`, putting back the words whose escape still stands, and
  /// renumbers the later patches' escapes to their new positions. True when any was removed.
  bool RemoveDSPPatches(uint32_t address);
  bool ResetDone() const { return m_resetDone; }

  // --- state read by tests, the plug-in and the CPU adapter ---
  CEventScheduler& GetScheduler() { return m_scheduler; }
  IKICpu& GetCpu() { return *m_cpu; }
  uint32_t GetVariant() const { return m_variant; }
  uint32_t GetFlags() const { return m_flags; }
  uint64_t GetInputA() const { return m_inputA; }
  uint64_t GetInputB() const { return m_inputB; }
  uint64_t GetStatus() const { return m_status; }
  uint64_t GetDipLatch() const { return m_dipLatch; }
  uint32_t GetControl() const { return m_control; }
  uint32_t GetSoundControl() const { return m_soundControl; }
  uint32_t GetSoundCommand() const { return m_soundCommand; }
  uint32_t GetSoundCommandsSent() const { return m_soundCommandsSent; }
  double GetCpuTime() const { return m_cpuTime; }
  double GetDspTime() const { return m_dspTime; }
  CKISoundBoard& GetSoundBoard() { return m_soundBoard; }
  /// The DSP hook list scripts fill (script threads change it under its own lock).
  CKIDSPHookList& GetDSPHooks() { return m_dspHooks; }
  CKISoundDSP& GetSoundDSP() { return m_soundDsp; }
  double GetCpuClockMHz() const { return m_cpuClockMHz; }
  double GetFramePeriod() const { return m_framePeriod; }
  uint32_t GetJitterSeed() const { return m_seed; }
  uint64_t GetImageId() const { return m_imageId; }
  uint64_t GetSoundRomId() const { return m_soundRomId; }
  const SZorhardImage& GetDisk() const { return m_disk; }
  const uint8_t* GetFrameBuffer() const { return m_frameBuffer; }

  /// A script breakpoint's callback through the host's script service (also in a stereo-view
  /// clone, whose scripts steer its eye); its answer, or 1 without the service.
  int32_t CallBreakpointScript(uint32_t callback, uint32_t offset, uint32_t word);

  /// Writes one line (ending in a newline) to the host log.
  void Log(int32_t level, const char* text) const;

  /// The jitter seed from host milliseconds: six products of the time, each saturated to uint32.
  static uint32_t ComputeJitterSeed(double hostMs);

private:
  friend struct SKIBoardRegisters;
  friend struct SKIScriptCommands;

  void Construct();
  bool LoadImage(IZorhardSource& source, std::shared_ptr<IZorhardSource> background);
  void ReleaseDisk();
  bool CodeCacheWanted() const;
  /// `name` in the host's user data folder; empty when the host has none.
  std::u16string MakeUserDataPath(const char* name) const;
  double HostTimeMs() const;
  uint32_t DirtyWordCount() const;
  void ResetBoardState();
  void RunVideoHooks();
  uint32_t CallScript1(uint32_t function, int32_t argument);

  // --- sound (ki_machine_sound.cpp) ---
  SKISoundSchedulerPort MakeSoundPort();
  /// Builds the sound board and its DSP in the required order, at their places among the
  /// scheduler's handler ids: `step` 0 is the board (ids 2 and 3), 1 the DSP (id 5).
  void ConstructSound(int step);

  double SyncInstancesToTime(double target);
  void DestroyDSPInstances();
  /// After a reset emptied the event list: the same number of instances again, from the
  /// rebooted DSP, each keeping where the scripts placed it.
  void RestartDSPInstances();

public:
  /// The program patch event: the built-in patterns, unless a script's DSP hook routine is
  /// registered.
  void PatchSoundDSPProgram();

  /// One DSP instance as the machine keeps it: its time on the scheduler's axis (a listener
  /// clock) and the shared reference that owns it.
  struct SDSPInstanceRecord
  {
    double time = 0.0;
    uint64_t reserved = 0;
    float position[3] = {};
    float radius = 0.0f;
    uint32_t rampValid = 0;
    float leftGain = 0.0f;
    float rightGain = 0.0f;
    std::shared_ptr<CInstancedADSP> instance;
  };
  /// Scripts may ask for at most this many instances (each holds a whole DSP and its board).
  static constexpr uint32_t kMaxDSPInstances = 64;
  /// Destroys every instance (last created first), then, unless `count` is 0 or the machine is a
  /// stereo-view clone, creates `count` from one snapshot of the embedded DSP and its board,
  /// each starting at the DSP's time. While instances exist they run in the sync step after the
  /// CPU and receive forwarded commands.
  void CreateDSPInstances(uint32_t count);
  std::span<const std::unique_ptr<SDSPInstanceRecord>> GetDSPInstances() const { return m_dspInstances; }
  /// Brings the embedded DSP, the CPU and then the DSP instances up to `target`.
  double SyncDevicesAndInstancesToTime(double target);

private:
  struct SStateView;
  bool ParseState(std::span<const uint8_t> in, SStateView* view, const char** why) const;
  void ApplyState(const SStateView& view);
  bool CheckDiskState(std::span<const uint8_t> in, size_t* position) const;
  void ReleaseContent();
  /// Writes one sector into this machine's own disk, under the sector lock while clones read it.
  uint32_t StoreSector(const uint8_t* src, uint32_t sector);
  uint32_t ReadCloneSector(uint8_t* dst, uint32_t sector);
  uint32_t WriteCloneSector(const uint8_t* src, uint32_t sector);
  /// Saves the state for the clones and starts both on it; false (no clone started) when the
  /// state does not fit its buffer or the clones cannot be made.
  bool StartStereoClones();
  bool FrameEndPending() const;
  void WriteControl(uint32_t merged);
  void WriteSoundReset(uint32_t address, uint64_t value);
  void WriteSoundControl(uint32_t merged);
  uint64_t ReadStatus();

  std::unique_ptr<IKICpu> m_ownedCpu;
  IKICpu* m_cpu;
  const CKISettings* m_settings;
  SKIMachineHooks m_hooks;
  uint32_t (*m_breakpointScript)(void* machine, uint32_t routine, int32_t first, int32_t second) = nullptr;
  std::unique_ptr<uint8_t[]> m_memory;
  CEventScheduler m_scheduler;
  CKISoundDSP m_soundDsp;
  CKISoundBoard m_soundBoard;
  CKIDSPHookList m_dspHooks;
  SKISoundEscapeHost m_soundEscapes;
  std::vector<std::unique_ptr<SDSPInstanceRecord>> m_dspInstances;
  PFN_KIIORead m_ioRead[kKIIOSlots][4];
  PFN_KIIOWrite m_ioWrite[kKIIOSlots][4];
  CRankedRecursiveMutex m_machineLock{ELockRank::KIMachine}; // input records and words

  // Times in microseconds on the scheduler's axis.
  double m_cpuTime = 0.0;
  double m_dspTime = 0.0;
  double m_framePeriod = 0.0;
  double m_lastAppliedRate = 0.0;
  double m_cpuClockMHz = 100.0;
  size_t m_syncListenerIndex = 0;

  // Board registers and latches.
  uint32_t m_control = 0;
  uint32_t m_soundControl = 0;
  uint32_t m_soundCommand = 0;
  uint64_t m_inputA = ~0ull;
  uint64_t m_inputB = ~0ull;
  uint64_t m_status = ~0ull;
  uint64_t m_dipLatch = ~0ull;
  uint32_t m_forwardCountdown = 0;
  uint32_t m_soundCommandsSent = 0;
  void (*m_forward)(void* user, uint8_t command) = nullptr;
  void* m_forwardUser = nullptr;

  // Applied settings: written by the host's main thread, read at frame start (full fences).
  std::atomic<uint64_t> m_appliedDip{~0ull};
  std::atomic<double> m_appliedRate{60.0};
  std::atomic<int32_t> m_appliedClock{100};
  std::atomic<int32_t> m_appliedReadTime{0};
  // Copied by ApplySettings on the main thread, read by Reset and the disk on the runner's.
  std::atomic<bool> m_hdFlush{true};
  std::atomic<bool> m_preserveCache{false};
  std::atomic<bool> m_randCycles{false};
  double m_ataExtraReadTime = 0.0;

  uint32_t m_seed = 0;
  uint32_t m_flags = 0;
  uint32_t m_flags2 = 0;
  uint32_t m_variant = 0;
  bool m_contentLoaded = false;
  bool m_resetDone = false;
  uint64_t m_frameNumber = 0;
  uint32_t m_frameEndCounter = 0;
  /// Keys the host's stereo frame buffers; a machine and its stereo-view clones share one.
  std::atomic<uint32_t> m_stereoFrames{0};
  std::atomic<uint32_t>* m_stereoFrameCounter = &m_stereoFrames;
  uint8_t* m_frameBuffer = nullptr;
  uint32_t m_upperSystem[2] = {};
  SMachineInput m_inputs[kMachineInputMaxRecords] = {};
  uint32_t m_inputCount = 0;

  uint64_t m_imageId = 0;
  uint64_t m_soundRomId = 0;
  SZorhardImage m_disk;

  // The disk: chunk store, drive and dirty tracking.
  CKIDiskStore m_diskStore;
  CKIATADevice m_ata;
  std::vector<uint64_t> m_dirty;
  uint32_t m_firstDirty = 0;
  uint32_t m_lastDirty = 0;
  uint64_t m_diskReserved64 = 0;
  uint32_t m_diskReserved32 = 0;
  double m_flushDeadline = 0.0;
  bool m_flushFailing = false;

  // Saved with the state: script data, listener, delivered-sound buffers.
  std::map<uint64_t, std::vector<uint8_t>> m_hostData;
  float m_listener[12] = {};
  uint64_t m_stereoMarker = 0;
  std::vector<int16_t> m_stereoOut = std::vector<int16_t>(kKIStereoOutValues);
  uint32_t m_stereoCount = 0;
  std::vector<int32_t> m_tail; // sized by the host's tail length on first use
  uint32_t m_tailCount = 0;
  bool m_hooksRun = false;
  bool m_breakpointsChanged = false;
  // Rebuilt as needed, never saved: the mix buffer and the host's spatial records.
  struct SSpatialRecord
  {
    SAudioSpatialParam* param = nullptr;
    std::vector<int16_t> stereo;
  };
  std::vector<int32_t> m_mix;
  std::vector<SSpatialRecord> m_spatial;
  std::vector<int32_t> m_tailScratch;
  bool m_saveTooSmallLogged = false;

  // Stereo view. A clone has its parent set; a parent owns its two clones (left, right).
  CKIMachine* m_parent = nullptr;
  std::unique_ptr<CKIMachine> m_cloneMachines[2];
  std::unique_ptr<CKIStereoClone> m_stereoClones[2];
  std::vector<uint8_t> m_stereoState;
  std::vector<SMachineInput> m_stereoInputs;
  bool m_stereoFallbackLogged = false;
  /// A clone's sector writes, emptied at each state load.
  std::unordered_map<uint32_t, std::array<uint8_t, 512>> m_cloneSectors;
  /// Held for sector copies into the parent's disk and clones' reads of it while clones exist.
  CRankedMutex m_sectorLock{ELockRank::KIDiskSectors};
  std::atomic<bool> m_hasClones{false};
  uint32_t m_baseHandlerCount = 0; // scheduler handlers before any DSP instance
};
