/*
 * Builds the board around the processor, loads a disk image into it, resets it and answers address
 * lookups. The scheduler, drive and CPU call back through plain functions that cast their void
 * pointer to the machine. Construction wires the devices once, then applies the settings, then
 * resets. Loading replaces the content and fills the ROM area but does not reset, so a reset has
 * to follow before the new image runs from power-on state. Settings cross into the frame loop as
 * atomics, which the frame code reads when a frame starts.
 */
#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/ki_stereo_clone.h"

#include "base/utf.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <limits>
#include <string>

namespace
{
// Takes handler id 0, so that the drive's handler gets id 1 as kKIEventAta expects.
void NoOpEvent(void*, uint64_t, double) {}

double TimeSourceThunk(void* m)
{
  return static_cast<CKIMachine*>(m)->GetCurrentTime();
}
double SyncThunk(void* m, double t)
{
  // A stereo-view clone's DSP stays where its state left it: its sound is never heard.
  CKIMachine* machine = static_cast<CKIMachine*>(m);
  return machine->IsStereoClone() ? machine->SyncMIPSToTime(t) : machine->SyncDevicesToTime(t);
}
void ChangedThunk(void* m)
{
  static_cast<CKIMachine*>(m)->OnSchedulerChanged();
}
void VBlankEndThunk(void* m, uint64_t, double t)
{
  static_cast<CKIMachine*>(m)->OnVBlankEnd(t);
}
void VBlankStartThunk(void* m, uint64_t, double t)
{
  static_cast<CKIMachine*>(m)->OnVBlankStart(t);
}
void CompareThunk(void* m, uint64_t, double)
{
  static_cast<CKIMachine*>(m)->OnCompareTimer();
}
int32_t BreakpointThunk(void* m, int32_t, uint32_t callback, uint32_t offset, uint32_t word)
{
  return static_cast<CKIMachine*>(m)->CallBreakpointScript(callback, offset, word);
}
void LogThunk(void* m, int32_t level, const char* text)
{
  static_cast<CKIMachine*>(m)->Log(level, text);
}
void InsertEventThunk(void* m, uint32_t id, uint64_t p, double t)
{
  static_cast<CKIMachine*>(m)->GetScheduler().InsertEvent(id, p, t);
}
void RemoveEventsThunk(void* m, uint32_t id)
{
  static_cast<CKIMachine*>(m)->GetScheduler().RemoveEvents(id);
}
// The drive's interrupt request is the CPU's interrupt input IP3.
void AtaLineThunk(void* m, int level)
{
  static_cast<CKIMachine*>(m)->SetAtaInterrupt(level != 0);
}

std::vector<SKIContentId>& AcceptedIds()
{
  static std::vector<SKIContentId> s_ids = {
      {kKIDemoContentIdVariant0, 0},
      {kKIDemoContentIdVariant1, 1},
      {kKIEndToEndContentId, 0},
  };
  return s_ids;
}

// Saturating double to uint32: NaN and negatives give 0, values past the range 0xFFFFFFFF.
uint32_t SaturateToU32(double v)
{
  if (!(v > 0.0))
    return 0;
  // The bounds are tested before the cast because converting a double outside the target's range
  // is undefined in C++.
  if (v >= 4294967295.0)
    return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}
} // namespace

void CKIMachine::AddAcceptedContentId(SKIContentId id)
{
  // An id already listed only has its variant replaced, so a content id stands in the list once.
  for (SKIContentId& c : AcceptedIds())
    if (c.contentId == id.contentId)
    {
      c.variant = id.variant;
      return;
    }
  AcceptedIds().push_back(id);
}

std::span<const SKIContentId> CKIMachine::GetAcceptedContentIds()
{
  // The span views the live vector: adding an id may reallocate it, so callers must not keep the
  // span across an add.
  return AcceptedIds();
}

CKIMachine::CKIMachine(IKICpu* cpu, const CKISettings* settings, const SKIMachineHooks& hooks)
    : m_cpu(cpu), m_settings(settings), m_hooks(hooks), m_breakpointScript(hooks.callScript2),
      m_memory(new uint8_t[kKIMemoryBytes]())
{
  Construct();
  // Settings come before the reset because the reset reads the jitter switch and the refresh rate.
  // It also puts the applied DIP word, clock and read time to fixed values, which stand until
  // settings are applied again.
  ApplySettings();
  Reset();
}

CKIMachine::CKIMachine(std::unique_ptr<IKICpu> cpu, const CKISettings* settings, const SKIMachineHooks& hooks)
    : CKIMachine(cpu.get(), settings, hooks)
{
  // The parameter owns the processor while the delegated constructor runs. As the first declared
  // member, m_ownedCpu is destroyed last, after the devices that were wired to it.
  m_ownedCpu = std::move(cpu);
}

CKIMachine::~CKIMachine()
{
  ReleaseSpatialParams();
  DestroyDSPInstances();
  ReleaseContent();
}

// Registration order fixes the handler ids, on which event ties and saved states depend. A new
// handler between two others would shift every later id away from its kKIEvent constant.
void CKIMachine::Construct()
{
  for (SMachineInput& r : m_inputs)
    r.scale = 1.0f; // as the host resets its own records

  m_scheduler.SetTimeSource(TimeSourceThunk, this);
  m_scheduler.RegisterHandler(NoOpEvent, this);  // 0
  SKIATADiskCallbacks disk;
  disk.prefetch = OnDiskPrefetch;
  disk.read = ReadDiskSector;
  disk.write = WriteDiskSector;
  disk.user = this;
  m_ata.Init(&m_scheduler, disk); // 1
  m_ata.SetInterruptLine(AtaLineThunk, this);
  m_ata.SetLog(LogThunk, this);
  ConstructSound(0); // 2 sound sample, 3 sound interrupt clear
  m_scheduler.AddListenerClock(&m_cpuTime);
  m_scheduler.AddListenerClock(&m_dspTime);
  m_scheduler.RegisterHandler(CompareThunk, this); // 4
  InstallIOHandlers();
  SKIBoardPort port;
  port.machine = this;
  port.memory = m_memory.get();
  // The port carries pointers to the machine's own tables, the same arrays that LoadImage has
  // filled again after a load.
  port.ioRead = m_ioRead;
  port.ioWrite = m_ioWrite;
  port.currentTime = TimeSourceThunk;
  port.insertEvent = InsertEventThunk;
  port.removeEvents = RemoveEventsThunk;
  port.compareEventId = kKIEventCompare;
  port.log = LogThunk;
  port.callBreakpoint = BreakpointThunk;
  m_cpu->AttachBoard(port);
  m_cpu->SetClockMHz(m_cpuClockMHz);
  m_cpu->Reset();
  ConstructSound(1); // 5 DSP patch
  m_syncListenerIndex = m_scheduler.AddSyncListener(SyncThunk, this);
  m_scheduler.AddChangeListener(ChangedThunk, this);
  m_scheduler.RegisterHandler(VBlankEndThunk, this);   // 6
  m_scheduler.RegisterHandler(VBlankStartThunk, this); // 7
  // Taken last, when ids 0 to 7 are registered, so it is 8; handlers of DSP instances come after
  // these.
  m_baseHandlerCount = static_cast<uint32_t>(m_scheduler.GetHandlerCount());
}

int32_t CKIMachine::CallBreakpointScript(uint32_t callback, uint32_t offset, uint32_t word)
{
  // The script decides whether the instruction runs; without a script service it always does.
  if (!m_breakpointScript)
    return 1;
  return static_cast<int32_t>(
      m_breakpointScript(this, callback, static_cast<int32_t>(offset), static_cast<int32_t>(word)));
}

void CKIMachine::ReleaseContent()
{
  // Clones read this machine's disk store, so they go before the disk does. The code cache is
  // saved while the image id and the loaded flag still describe the old content.
  DestroyStereoClones();
  SaveCodeCache();
  m_imageId = 0;
  m_soundRomId = 0;
  m_contentLoaded = false;
  m_variant = 0;
  ReleaseDisk();
  m_disk = SZorhardImage{};
}

void CKIMachine::SetAtaInterrupt(bool raised)
{
  const uint64_t cause = m_cpu->GetCause();
  const uint64_t next = raised ? cause | kCauseIP3 : cause & ~kCauseIP3;
  // Without a change the slice goes on. With Cause 0x400, raising the line gives 0xC00 and ends
  // the slice; raising it again gives 0xC00 once more and returns here.
  if (next == cause)
    return;
  m_cpu->SetCause(next);
  // The line changes inside a slice when the guest's own register access completes a command
  // at once (0xF9, a read of the sector already addressed): the processor takes interrupts
  // only between slices, so the slice ends here rather than at the next event.
  EndCpuSlice();
}

bool CKIMachine::LoadContent(const uint8_t*, uint64_t, const std::shared_ptr<CZorvaneCDImageBase>&,
                             const char16_t* path)
{
  // The old content goes first, so a null path or a file that does not open leaves the machine
  // empty.
  ReleaseContent();
  auto file = std::make_shared<CZorhardFileSource>();
  if (!path || !file->Open(path))
    return false;
  return LoadContentShared(std::move(file));
}

bool CKIMachine::LoadContentPath(const char* path)
{
  // The converted string is a temporary that lives until the whole return expression is done,
  // which covers the call.
  return LoadContent(nullptr, 0, nullptr, path ? Utf_ToUtf16(path).c_str() : nullptr);
}

bool CKIMachine::LoadContentFrom(IZorhardSource& source)
{
  return LoadImage(source, nullptr);
}

bool CKIMachine::LoadContentShared(std::shared_ptr<IZorhardSource> source)
{
  if (!source)
    return false;
  // The reference is bound before the move, since the order in which call arguments are evaluated
  // is not fixed and the pointer could already be empty.
  IZorhardSource& ref = *source;
  return LoadImage(ref, std::move(source));
}

// With `background` set, the disk store takes over the source and fills itself while the machine
// runs; with null, the whole disk is read before returning. ROMs inflate straight into guest
// memory, before the disk part has been accepted.
bool CKIMachine::LoadImage(IZorhardSource& source, std::shared_ptr<IZorhardSource> background)
{
  ReleaseContent();
  SZorhardImage image;
  PFN_ZorhardInflate inflate = m_hooks.inflate ? m_hooks.inflate : Zorhard_InflateZlib;
  uint8_t* roms = m_memory.get() + kKIBootRomOffset;
  EZorhardError err = Zorhard_Load(source, GetAcceptedContentIds(), roms, inflate, m_hooks.user, &image);
  const bool diskReady = err == EZorhardError::None &&
                         (background ? m_diskStore.Start(image, std::move(background), inflate, m_hooks.user)
                                     : m_diskStore.LoadAll(image, source, inflate, m_hooks.user));
  if (!diskReady)
  {
    // A half-inflated ROM set must not survive into the next boot.
    std::memset(roms, 0, kZorhardRomEntries * kZorhardMaxRomBytes);
    const char* why = err != EZorhardError::None ? Zorhard_ErrorText(err) : "the disk data cannot be read";
    Log(2, (std::string("KI machine: disk image refused: ") + why + "\n").c_str());
    return false;
  }
  // The ids are copied out before the image is moved into m_disk.
  m_imageId = image.imageId;
  m_soundRomId = image.soundRomId;
  m_variant = image.variant;
  m_disk = std::move(image);
  m_contentLoaded = true;
  PrepareDiskDeltas();
  InstallIOHandlers();
  // The blocks are attached by the next reset, which also boots the sound DSP now that content
  // counts as loaded.
  m_cpu->PrepareBlocks(m_hooks.inflateScrambled);
  m_preserveCache = m_settings && m_settings->CurrentBool(kKISettingPreserveCache);
  m_randCycles = m_settings && m_settings->CurrentBool(kKISettingRandCycles);
  return true;
}

void CKIMachine::Log(int32_t level, const char* text) const
{
  if (m_hooks.log)
    m_hooks.log(m_hooks.user, level, text);
}

uint32_t CKIMachine::ComputeJitterSeed(double hostMs)
{
  // The time wraps every 1,000,000 ms. For 1 ms the products are 0, 0, 1000000000, 1000, 1000000
  // and 1, which XOR to 0x3B958BA9. From 5 ms up the largest product saturates to 0xFFFFFFFF. The
  // final mask keeps the seed within 31 bits.
  double c = std::fmod(hostMs, 1000000.0);
  uint32_t seed = SaturateToU32(c * 0.001) ^ SaturateToU32(c * 0.000001) ^ SaturateToU32(c * 1000000000.0) ^
                  SaturateToU32(c * 1000.0) ^ SaturateToU32(c * 1000000.0) ^ SaturateToU32(c);
  return seed & 0x7FFFFFFF;
}

void CKIMachine::ResetBoardState()
{
  std::memset(m_memory.get(), 0, kKIBootRomOffset); // low RAM, the gap and main RAM; ROMs stay
  // A last rate of 0 matches no usable rate, so ApplyTimingSettings cannot return early and
  // inserts the frame events afresh.
  m_cpuTime = m_dspTime = m_framePeriod = m_lastAppliedRate = 0.0;
  m_frameNumber = 0;
  m_control = m_soundControl = m_soundCommand = 0;
  // The input words are active-low: all ones means nothing is pressed.
  m_inputA = m_inputB = m_status = m_dipLatch = ~0ull;
  m_seed = m_flags = m_flags2 = 0;
  m_forwardCountdown = 0;
  m_upperSystem[0] = m_upperSystem[1] = 0;
  std::fill(std::begin(m_listener), std::end(m_listener), 0.0f);
}

void CKIMachine::Reset()
{
  // Clears the flags word, so the jitter flag can only be set after it.
  ResetBoardState();
  if (m_randCycles)
  {
    m_seed = ComputeJitterSeed(m_hooks.getTimeMS ? m_hooks.getTimeMS(m_hooks.user) : 0.0);
    m_flags |= kKIFlagJitter;
  }
  m_appliedDip.store(~0ull);
  m_appliedClock.store(100);
  m_appliedReadTime.store(0);
  m_frameEndCounter = 0;
  // The event list is emptied before ApplyTimingSettings below arms the frame events. At 60 Hz
  // these fall at about 15267 and 16667 microseconds.
  m_scheduler.Restart();
  m_cpu->Reset();
  m_cpu->SetCause(0);
  m_soundDsp.ResetSoundDSP();
  m_ata.Reset();
  PrepareDiskDeltas();
  // Must follow the processor's reset, which clears the decode cache that this fills.
  LoadCodeCache();
  m_cpu->SetTimingJitter((m_flags & kKIFlagJitter) != 0, m_seed);
  ApplyTimingSettings();
  m_soundBoard.Reset();
  if (m_contentLoaded)
    m_soundBoard.BootDSP();
  m_stereoCount = 0;
  m_tailCount = 0;
  // Comes after the DSP boot because the new instances are made from the rebooted DSP.
  RestartDSPInstances();
  // A reset runs the memory hooks again, as a state load does.
  m_hooksRun = false;
  // The next frame sees this flag, clears it and runs the memory and DSP script hooks before any
  // event.
  m_resetDone = true;
}

void CKIMachine::ApplySettings()
{
  if (!m_settings)
    return;
  bool netplay = m_hooks.isNetplayActive && m_hooks.isNetplayActive(m_hooks.user);
  SKISharedValues v = m_settings->Choose(netplay);
  m_appliedDip.store(v.dipWord);
  m_appliedRate.store(v.refreshRate);
  m_appliedClock.store(v.cpuClockMHz);
  m_appliedReadTime.store(v.extraReadTime);
  // These three follow the current settings even during netplay, unlike the shared values chosen
  // above.
  m_hdFlush = m_settings->CurrentBool(kKISettingHDFlush);
  m_preserveCache = m_settings->CurrentBool(kKISettingPreserveCache);
  m_randCycles = m_settings->CurrentBool(kKISettingRandCycles);
}

// An unmapped address is treated as physical. Low RAM keeps its offset, 0x08000000 becomes 0x80000
// (main RAM) and 0x1FC00000 becomes 0x880000 (boot ROM). Anything else folds into the last
// megabyte, as 0x10000080 does to 0xD00080, so the result stays inside the memory block.
uint32_t CKIMachine::GuestAddressToOffset(uint32_t address) const
{
  uint32_t physical = address;
  if (m_cpu->TranslatePage(address, &physical))
    address = physical;
  if (address < 0x80000)
    return address;
  if (address >= 0x08000000 && address <= 0x087FFFFF)
    return address - 0x7F80000;
  if (address >= 0x1FC00000 && address <= 0x1FC7FFFF)
    return address - 0x1F380000;
  return (address & 0xFFFFF) + kKIOpenBusOffset;
}

bool CKIMachine::TranslateAddress(uint32_t* address)
{
  // Reports success even for null or unmapped addresses, the latter through the fallback above.
  if (address)
    *address = GuestAddressToOffset(*address);
  return true;
}
