// The command table and the commands over machine memory, the machine's ids and time, DSP
// instances, the listener, the stereo view and the keyed data store.
#include "machine_ki/board/ki_script_commands.h"

#include "host/media/host_util.h"
#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/ki_script_hooks.h"

#include <cstring>
#include <vector>

// Runs numbered script commands against a machine and the script VM's memory. KIScript_Command
// looks the number up in kTable, copies the argument block into an SKIScriptCall and calls the
// entry's function. An argument word may be a plain value or itself a VM address, depending on the
// command, and VM addresses go through CKIScriptVM's checks before use. Results go back through VM
// memory, since the function itself returns 0 in every case.
bool CKIScriptVM::Read32(uint32_t address, uint32_t* value) const
{
  const uint8_t* p = At(address, 4);
  if (p)
    std::memcpy(value, p, 4);
  return p != nullptr;
}

// On failure the output keeps its old value, which is why callers set theirs to 0 first.
bool CKIScriptVM::Read64(uint32_t address, uint64_t* value) const
{
  const uint8_t* p = At(address, 8);
  if (p)
    std::memcpy(value, p, 8);
  return p != nullptr;
}

bool CKIScriptVM::ReadFloat(uint32_t address, float* value) const
{
  const uint8_t* p = At(address, 4);
  if (p)
    std::memcpy(value, p, 4);
  return p != nullptr;
}

// A value that does not fit is dropped without a sign, so commands that must know beforehand call
// Fits themselves.
void CKIScriptVM::Write32(uint32_t address, uint32_t value) const
{
  if (uint8_t* p = At(address, 4))
    std::memcpy(p, &value, 4);
}

void CKIScriptVM::Write64(uint32_t address, uint64_t value) const
{
  if (uint8_t* p = At(address, 8))
    std::memcpy(p, &value, 8);
}

void CKIScriptVM::WriteDouble(uint32_t address, double value) const
{
  if (uint8_t* p = At(address, 8))
    std::memcpy(p, &value, 8);
}

// Fails when no terminator lies before the end of VM memory, so a string cannot run past it. With
// "abc" at 100 the zero is found at 103 and the length is 3.
bool CKIScriptVM::StringLength(uint32_t address, size_t* length) const
{
  if (!Fits(address, 0))
    return false;
  const void* nul = std::memchr(m_base + address, 0, m_size - address);
  if (!nul)
    return false;
  *length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - (m_base + address));
  return true;
}

// Maps a DSP program address to its storage: internal words first, then external words up to
// 0x1FFF, and null from 0x2000 on. The external index is the address itself under a mask, without
// subtracting the internal size, so the external memory repeats through the range. The mask needs
// kADSPExternalWords to be a power of two.
uint32_t* KIScript_DspProgramWord(SADSPState& s, uint32_t address)
{
  if (address < kADSPInternalPMWords)
    return &s.pm[address];
  if (address < 0x2000)
    return &s.ext[address & (kADSPExternalWords - 1)];
  return nullptr;
}

/// One command's arguments: the direct value, and the argument block's words when the command
/// takes a block (all of them inside the VM memory).
struct SKIScriptCall
{
  // Null is possible for the commands marked withoutMachine.
  CKIMachine* machine;
  CKIScriptVM vm;
  // For a command with a block, this is the block's VM address.
  uint32_t x;
  // Words beyond the entry's blockWords stay 0, so a command must declare as many as it reads, and
  // six is the limit.
  uint32_t a[6];
};

/// The commands, with access to the machine's registers and flags.
struct SKIScriptCommands
{
  using PFN_Command = void (*)(SKIScriptCall& c);
  struct SEntry
  {
    PFN_Command run;
    // Some commands use the block only as the place for their result. For them this count is the
    // room required: 2 words for a 64-bit result, 1 for a 32-bit one.
    uint32_t blockWords; ///< words of the argument block (0: the argument is the value)
    bool withoutMachine; ///< acts when no machine exists
  };

  // The list is a template argument, so three table entries share this one function. It uses no
  // machine, so scripts can register hooks before one exists.
  template<EKIScriptHookList L> static void AddHook(SKIScriptCall& c) { KIScriptHooks_Add(L, c.a[0], c.a[1]); }

  static void SetBreakpoint(SKIScriptCall& c)
  {
    // The changed flag is raised only when the processor reports success.
    if (c.machine->m_cpu->SetBreakpoint(c.a[0], c.a[1]))
      c.machine->m_breakpointsChanged = true;
  }
  static void ClearBreakpoint(SKIScriptCall& c)
  {
    if (c.machine->m_cpu->ClearBreakpoint(c.x))
      c.machine->m_breakpointsChanged = true;
  }

  // --- processor registers ---
  template<EKICpuRegister R> static void ReadBlockRegister(SKIScriptCall& c)
  {
    uint64_t v = 0;
    if (!c.machine->m_cpu->ReadRegister(R, 0, &v))
      return;
    // The widths must match the table's block sizes: two words for LO and HI, one for the others.
    if (R == EKICpuRegister::Lo || R == EKICpuRegister::Hi)
      c.vm.Write64(c.x, v);
    else
      c.vm.Write32(c.x, static_cast<uint32_t>(v));
  }
  template<EKICpuRegister R> static void WriteBlockRegister(SKIScriptCall& c)
  {
    // LO and HI take the block's two words as one value; the condition word is a0.
    const uint64_t v = R == EKICpuRegister::FpuCondition ? c.a[0] : c.a[0] | (uint64_t{c.a[1]} << 32);
    c.machine->m_cpu->WriteRegister(R, 0, v);
  }
  // The value arrives in the argument itself, so it has 32 bits, which is the width of the
  // registers this is used for.
  template<EKICpuRegister R> static void SetDirect(SKIScriptCall& c) { c.machine->m_cpu->WriteRegister(R, 0, c.x); }
  // Both words are VM addresses: the first holds the register number, the second receives 64 bits.
  // A bad address or register number writes nothing, so the script's old value stays.
  template<EKICpuRegister R> static void ReadIndexed(SKIScriptCall& c)
  {
    uint32_t r = 0;
    uint64_t v = 0;
    if (c.vm.Fits(c.a[1], 8) && c.vm.Read32(c.a[0], &r) && c.machine->m_cpu->ReadRegister(R, r, &v))
      c.vm.Write64(c.a[1], v);
  }
  // CKIMipsCpu refuses writes to general register 0, which keeps it zero.
  template<EKICpuRegister R> static void WriteIndexed(SKIScriptCall& c)
  {
    uint32_t r = 0;
    uint64_t v = 0;
    if (c.vm.Read32(c.a[0], &r) && c.vm.Read64(c.a[1], &v))
      c.machine->m_cpu->WriteRegister(R, r, v);
  }
  // Coprocessor registers go through the core's own accessors, not through a slot in the state
  // block as ReadRegister does.
  static void ReadCop0(SKIScriptCall& c)
  {
    uint32_t r = 0;
    uint64_t v = 0;
    if (c.vm.Fits(c.a[1], 8) && c.vm.Read32(c.a[0], &r) && c.machine->m_cpu->ReadCop0(r, &v))
      c.vm.Write64(c.a[1], v);
  }
  static void WriteCop0(SKIScriptCall& c)
  {
    uint32_t r = 0;
    uint64_t v = 0;
    if (c.vm.Read32(c.a[0], &r) && c.vm.Read64(c.a[1], &v))
      c.machine->m_cpu->WriteCop0(r, v);
  }
  static void ConsumeCycles(SKIScriptCall& c) { c.machine->m_cpu->ConsumeCycles(c.x); }
  static void EndSlice(SKIScriptCall& c) { c.machine->m_cpu->EndSlice(); }
  /// The upper single of a floating-point register when the selector is not 0, else the lower.
  static void ReadSingle(SKIScriptCall& c)
  {
    uint32_t r = 0, upper = 0;
    uint64_t v = 0;
    // For a register holding 0x3F80000040000000, a selector of 1 gives 0x3F800000 and 0 gives
    // 0x40000000.
    if (c.vm.Fits(c.a[1], 4) && c.vm.Read32(c.a[0], &r) && c.vm.Read32(c.a[2], &upper) &&
        c.machine->m_cpu->ReadRegister(EKICpuRegister::Fpr, r, &v))
      c.vm.Write32(c.a[1], static_cast<uint32_t>(upper ? v >> 32 : v));
  }
  // The whole register is read first so that the other half survives the write. All three words
  // are VM addresses, the new single included.
  static void WriteSingle(SKIScriptCall& c)
  {
    uint32_t r = 0, upper = 0, single = 0;
    uint64_t v = 0;
    if (!c.vm.Read32(c.a[0], &r) || !c.vm.Read32(c.a[2], &upper) || !c.vm.Read32(c.a[1], &single) ||
        !c.machine->m_cpu->ReadRegister(EKICpuRegister::Fpr, r, &v))
      return;
    // With 0x1111111122222222 held and 0x33333333 written, the upper half gives 0x3333333322222222
    // and the lower gives 0x1111111133333333.
    v = upper ? (v & 0xFFFFFFFFull) | (uint64_t{single} << 32) : (v & ~0xFFFFFFFFull) | single;
    c.machine->m_cpu->WriteRegister(EKICpuRegister::Fpr, r, v);
  }

  static void SoundRomId(SKIScriptCall& c) { c.vm.Write64(c.x, c.machine->m_soundRomId); }
  static void DiskId(SKIScriptCall& c) { c.vm.Write64(c.x, c.machine->m_disk.diskId); }
  static void AddressToOffset(SKIScriptCall& c) { c.vm.Write32(c.a[0], c.machine->GuestAddressToOffset(c.a[1])); }
  static void AddressToPhysical(SKIScriptCall& c)
  {
    // The low word of the entry is the translation, and its low four bits are zero for an unmapped
    // page, whose address is returned unchanged. For 0x80001234 the page index is 0x80001; an
    // entry of 0x0000100F gives 0x1000 | 0x234 = 0x1234.
    const uint32_t entry = static_cast<uint32_t>(c.machine->m_cpu->GetPageEntry(c.a[1] >> 12));
    c.vm.Write32(c.a[0], (entry & 0xF) ? (entry & ~0xFFFu) | (c.a[1] & 0xFFF) : c.a[1]);
  }

  // Machine memory reads and writes of one width; offsets are checked without wrap-around.
  static bool MemoryFits(uint32_t offset, uint64_t length) { return uint64_t{offset} + length <= kKIMemoryBytes; }
  // An offset outside machine memory still writes a result, namely 0; only a bad VM address writes
  // nothing.
  template<uint32_t W> static void ReadMemory(SKIScriptCall& c)
  {
    uint64_t value = 0;
    if (MemoryFits(c.a[0], W))
      std::memcpy(&value, c.machine->m_memory.get() + c.a[0], W);
    if (uint8_t* p = c.vm.At(c.a[1], W))
      std::memcpy(p, &value, W);
  }
  template<uint32_t W> static void WriteMemory(SKIScriptCall& c)
  {
    const uint8_t* p = c.vm.At(c.a[1], W);
    if (p && MemoryFits(c.a[0], W))
      std::memcpy(c.machine->m_memory.get() + c.a[0], p, W);
  }
  // Copies everything or nothing: unlike ReadMemory, an offset out of range leaves the VM's buffer
  // as it was.
  static void CopyFromMemory(SKIScriptCall& c)
  {
    uint8_t* p = c.vm.At(c.a[1], c.a[2]);
    if (p && MemoryFits(c.a[0], c.a[2]))
      std::memcpy(p, c.machine->m_memory.get() + c.a[0], c.a[2]);
  }
  static void CopyToMemory(SKIScriptCall& c)
  {
    const uint8_t* p = c.vm.At(c.a[1], c.a[2]);
    if (p && MemoryFits(c.a[0], c.a[2]))
      std::memcpy(c.machine->m_memory.get() + c.a[0], p, c.a[2]);
  }
  static void FrameNumber(SKIScriptCall& c) { c.vm.Write64(c.x, c.machine->m_frameNumber); }

  static void InstanceCount(SKIScriptCall& c)
  {
    CKIMachine& m = *c.machine;
    uint32_t count = c.x;
    // CreateDSPInstances(0) destroys the instances and creates none.
    if (!m.m_dspInstances.empty() && count == 0)
      m.CreateDSPInstances(0);
    if (count > CKIMachine::kMaxDSPInstances)
    {
      // Each instance is a whole DSP with its board; scripts asking for more get the cap.
      m.Log(1, "KI machine: DSP instance count capped at 64\n");
      count = CKIMachine::kMaxDSPInstances;
    }
    // Asking for the count that already exists leaves the instances running with their positions.
    // Another count remakes them all, not just the difference.
    if (count == 0 || m.m_dspInstances.size() == count)
      return;
    m.CreateDSPInstances(count);
  }

  // The first four words are VM addresses of three floats each, and the fifth is a flag value.
  static void Listener(SKIScriptCall& c)
  {
    CKIMachine& m = *c.machine;
    if (c.a[0] && c.a[1] && c.a[2] && c.a[3])
    {
      float values[12];
      bool all = true;
      // All twelve floats are read before any is stored, so a bad address cannot leave a half
      // updated listener. The second float of the third vector, for example, comes from a[2] + 4
      // and lands at index 7.
      for (int v = 0; v < 4; ++v)
        for (int k = 0; k < 3; ++k)
          all = all && c.vm.ReadFloat(c.a[v] + 4 * k, &values[3 * v + k]);
      if (all)
      {
        std::memcpy(m.m_listener, values, sizeof(values));
        m.m_flags |= 1;
      }
    }
    // Stored even when the vectors are absent or unreadable, so a script can change this word
    // alone.
    m.m_flags2 = c.a[4];
  }

  static void CurrentTime(SKIScriptCall& c) { c.vm.WriteDouble(c.x, c.machine->GetCurrentTime()); }

  // The second word holds request bits and the first turns the stereo view on or off. The requests
  // only set flags; none of them is cleared here.
  static void StereoControls(SKIScriptCall& c)
  {
    CKIMachine& m = *c.machine;
    const uint32_t requests = c.a[1];
    if (requests & 7)
    {
      if (requests & 1)
      {
        m.m_stereoMarker = m.m_frameNumber;
        // Tested before this call's own requests 2 and 4 are applied, so those count only from an
        // earlier call. Starting from clear flags, request 3 sets 0x80 but asks for no capture; a
        // following request 1 does ask.
        if (m.m_flags & (0x80 | 0x100))
          m.m_flags |= kKIFlagCaptureRequest;
      }
      if (requests & 2)
        m.m_flags |= 0x80;
      if (requests & 4)
        m.m_flags |= 0x100;
      m.OnSchedulerChanged();
    }
    if (requests & 8)
      m.m_flags |= 0x200;
    m.m_flags = c.a[0] ? (m.m_flags | kKIFlagStereoView) : (m.m_flags & ~kKIFlagStereoView);
  }
  static void StereoMode(SKIScriptCall& c)
  {
    const uint32_t f = c.machine->m_flags;
    // Gives 0 when the view is off or 0x1000 is set, otherwise 2 with 0x10 set and 1 without it.
    c.vm.Write32(c.x, (!(f & kKIFlagStereoView) || (f & 0x1000)) ? 0 : (f & 0x10) ? 2 : 1);
  }
  static void StereoState(SKIScriptCall& c)
  {
    const uint32_t f = c.machine->m_flags;
    // Reports the flags in the bit positions StereoControls takes them in: flags 0x280 give 8 + 2
    // = 10. Request 1 has no counterpart here.
    c.vm.Write32(c.x, ((f & 0x200) ? 8 : 0) | ((f & 0x80) ? 2 : 0) | ((f & 0x100) ? 4 : 0));
  }

  // The terminator is not hashed. This needs only VM memory, so it also works without a machine.
  static void HashString(SKIScriptCall& c)
  {
    size_t length = 0;
    if (c.vm.StringLength(c.a[0], &length) && c.vm.Fits(c.a[1], 8))
      c.vm.Write64(c.a[1], Host_HashFNV1a64(c.vm.At(c.a[0], length), length));
  }

  // The words are the destination address, the size, the key's address and the address of a found
  // flag. A stored block shorter than the size counts as not found, while a longer one gives its
  // first bytes.
  static void ReadBlock(SKIScriptCall& c)
  {
    uint64_t key = 0;
    if (!c.vm.Read64(c.a[2], &key) || !c.vm.Fits(c.a[3], 4))
      return;
    const auto& store = c.machine->m_hostData;
    auto it = store.find(key);
    uint8_t* to = c.vm.At(c.a[0], c.a[1]);
    const bool found = it != store.end() && it->second.size() >= c.a[1] && to;
    // A zero-length copy is skipped because an empty vector's data pointer may be null.
    if (found && c.a[1] != 0)
      std::memcpy(to, it->second.data(), c.a[1]);
    c.vm.Write32(c.a[3], found ? 1 : 0);
  }
  // Blocks grow but never shrink: writing 40 bytes over a block of 100 replaces the first 40 and
  // keeps the other 60, so a 100-byte read still succeeds.
  static void WriteBlock(SKIScriptCall& c)
  {
    uint64_t key = 0;
    const uint8_t* from = c.vm.At(c.a[0], c.a[1]);
    if (!from || !c.vm.Read64(c.a[2], &key))
      return;
    CKIMachine& m = *c.machine;
    auto it = m.m_hostData.find(key);
    const uint64_t held = it == m.m_hostData.end() ? 0 : it->second.size();
    uint64_t total = 0;
    for (const auto& [k, blob] : m.m_hostData)
      total += blob.size();
    // Only growth counts against the store's total. With 100 bytes held, a write of 160 adds 60
    // and a write of 40 adds 0.
    const uint64_t grown = c.a[1] > held ? c.a[1] - held : 0;
    if (c.a[1] > kKIScriptBlockMaxBytes || total + grown > kKIScriptStoreMaxBytes)
    {
      m.Log(1, "KI machine: keyed data block refused: blocks are at most 1 MiB and 8 MiB in all\n");
      return;
    }
    // The entry is created only after the limits have passed, so a refused write leaves no empty
    // block behind.
    std::vector<uint8_t>& blob = m.m_hostData[key];
    // Growing drops the old contents, which is harmless because the copy below then fills the
    // whole block.
    if (blob.size() < c.a[1])
      blob.assign(c.a[1], 0);
    if (c.a[1] != 0)
      std::memcpy(blob.data(), from, c.a[1]);
  }

  // Checks every buffer before doing any work, so a bad address leaves the output untouched.
  static void Project(SKIScriptCall& c)
  {
    // The stride counts floats from the start of one output triple to the next.
    const uint32_t stride = c.a[1], count = c.a[5];
    SKIProjectionCamera camera;
    float height = 0.0f;
    const uint8_t* cameraBytes = c.vm.At(c.a[3], sizeof(camera));
    const uint8_t* points = c.vm.At(c.a[2], uint64_t{count} * 12);
    // The last triple ends 4 x (stride x (count - 1) + 3) bytes after the output address.
    const uint64_t reach = count == 0 ? 0 : uint64_t{stride} * (count - 1); // below 2^64
    // Keeps the byte count below from overflowing; a longer reach could not fit a VM whose size is
    // 32 bits anyway.
    if (reach > 0xFFFFFFFFu)
      return;
    // With stride 4 and 3 points the triples start at floats 0, 4 and 8, so the reach is 8 and the
    // output is 4 x 11 = 44 bytes.
    const uint64_t outBytes = count == 0 ? 0 : 4 * (reach + 3);
    uint8_t* out = c.vm.At(c.a[0], outBytes);
    if (!cameraBytes || !points || !out || !c.vm.ReadFloat(c.a[4], &height) || count == 0)
      return;
    std::memcpy(&camera, cameraBytes, sizeof(camera));
    // The VM's memory has no alignment promise: work on aligned copies.
    std::vector<int32_t> in(size_t{count} * 3);
    std::memcpy(in.data(), points, in.size() * 4);
    std::vector<float> result(outBytes / 4);
    // Starting from the present output keeps the floats between triples unchanged when the whole
    // range is copied back.
    std::memcpy(result.data(), out, outBytes);
    KIScript_Project(camera, height, c.machine->m_variant != 0, in.data(), count, result.data(), stride);
    std::memcpy(out, result.data(), outBytes);
  }

  // --- the embedded DSP ---
  static void AddDspPatch(SKIScriptCall& c)
  {
    // The place for the result is checked first, so no patch is added whose outcome the script
    // could not learn.
    if (c.vm.Fits(c.a[3], 4))
      c.vm.Write32(c.a[3], c.machine->AddDSPPatch(c.a[0], c.a[1], c.a[2]));
  }
  static void RemoveDspPatches(SKIScriptCall& c)
  {
    if (c.vm.Fits(c.a[1], 4))
      c.vm.Write32(c.a[1], c.machine->RemoveDSPPatches(c.a[0]) ? 1 : 0);
  }
  static SADSPState& Dsp(SKIScriptCall& c) { return c.machine->m_soundDsp.State(); }
  /// A register's slot: 32-bit machine words by number, 16-bit bank registers, else PX.
  static uint32_t* Register32(SADSPState& s, uint32_t r)
  {
    switch (r)
    {
    case 0: return &s.pc;
    case 1: return &s.cntr;
    case 4: return &s.sstat;
    case 5: return &s.mstat;
    case 6: return &s.icntl;
    case 7: return &s.imask;
    case 8: return &s.reserved0;
    // The stack depths are signed in the state but handled here as plain 32-bit words.
    case 28: return reinterpret_cast<uint32_t*>(&s.pcStackDepth);
    case 29: return reinterpret_cast<uint32_t*>(&s.loopStackDepth);
    case 30: return reinterpret_cast<uint32_t*>(&s.countStackDepth);
    case 31: return reinterpret_cast<uint32_t*>(&s.statusStackDepth);
    default: return nullptr;
    }
  }
  static uint16_t* Register16(SADSPBank& b, uint32_t r)
  {
    // MR and SR are viewed as 16-bit words, lowest first on a little-endian host, so 19, 20 and 21
    // are MR's low, middle and top parts and 23 and 24 are SR's low and high.
    uint16_t* mr = reinterpret_cast<uint16_t*>(&b.mr);
    uint16_t* sr = reinterpret_cast<uint16_t*>(&b.sr);
    switch (r)
    {
    case 9: return &b.ax0;
    case 10: return &b.ax1;
    case 11: return &b.ay0;
    case 12: return &b.ay1;
    case 13: return &b.ar;
    case 14: return &b.af;
    case 15: return &b.mx0;
    case 16: return &b.mx1;
    case 17: return &b.my0;
    case 18: return &b.my1;
    case 19: return mr;
    case 20: return mr + 1;
    case 21: return mr + 2;
    case 22: return &b.mf;
    case 23: return sr;
    case 24: return sr + 1;
    case 25: return &b.si;
    case 26: return reinterpret_cast<uint16_t*>(&b.se);
    case 27: return reinterpret_cast<uint16_t*>(&b.sb);
    default: return nullptr;
    }
  }
  // Meant for register numbers 28 to 31 only; other numbers would get the status stack's size.
  static int32_t StackSize(uint32_t r)
  {
    return r == 28 ? kADSPPCStackSize : r == 29 ? kADSPLoopStackSize : r == 30 ? kADSPCountStackSize
                                                                           : kADSPStatusStackSize;
  }
  // The words are the register number, the address for the result and the bank choice (not 0: the
  // alternate bank). The bank matters only for the 16-bit registers.
  static void ReadDspRegister(SKIScriptCall& c)
  {
    if (c.a[0] > 31)
      return;
    SADSPState& s = Dsp(c);
    if (const uint32_t* r32 = Register32(s, c.a[0]))
      return c.vm.Write32(c.a[1], *r32);
    if (const uint16_t* r16 = Register16(c.a[2] ? s.altBank : s.bank, c.a[0]))
      return c.vm.Write32(c.a[1], *r16);
    // Numbers without a slot in either switch, 2 and 3, end up at PX.
    c.vm.Write32(c.a[1], s.px);
  }
  // Here the second word is the value itself, not an address as in ReadDspRegister.
  static void WriteDspRegister(SKIScriptCall& c)
  {
    if (c.a[0] > 31)
      return;
    SADSPState& s = Dsp(c);
    // A stack depth outside its stack would send the next pop or push outside it.
    const int32_t depth = static_cast<int32_t>(c.a[1]);
    // A depth equal to the stack's size is accepted, as that is a full stack; 0xFFFFFFFF becomes
    // -1 and is refused.
    if (c.a[0] >= 28 && (depth < 0 || depth > StackSize(c.a[0])))
      return;
    if (uint32_t* r32 = Register32(s, c.a[0]))
      *r32 = c.a[1];
    else if (uint16_t* r16 = Register16(c.a[2] ? s.altBank : s.bank, c.a[0]))
      *r16 = static_cast<uint16_t>(c.a[1]);
    else
      s.px = c.a[1];
  }
  static void ReadDag(SKIScriptCall& c)
  {
    if (c.a[0] > 7 || c.a[1] > 2)
      return;
    const SADSPDag& d = Dsp(c).dag[c.a[0]];
    c.vm.Write32(c.a[2], c.a[1] == 0 ? d.i : c.a[1] == 1 ? d.l : static_cast<uint32_t>(d.m));
  }
  // The second word picks I, L or M (0, 1, 2), each 14 bits wide. M is signed: the shifts copy bit
  // 13 upwards, so 0x1FFF is 8191, 0x2000 is -8192 and 0x3FFF is -1.
  static void WriteDag(SKIScriptCall& c)
  {
    if (c.a[0] > 7 || c.a[1] > 2)
      return;
    SADSPDag& d = Dsp(c).dag[c.a[0]];
    if (c.a[1] == 0)
      d.i = c.a[2] & 0x3FFF;
    else if (c.a[1] == 1)
    {
      d.l = c.a[2] & 0x3FFF;
      // The mask follows from the length, so a new length needs a new mask before the base is
      // worked out.
      d.mask = ADSP_CircularMask(d.l);
    }
    else
      d.m = static_cast<int32_t>((c.a[2] & 0x3FFF) << 18) >> 18;
    d.base = d.i & d.mask;
  }
  static void ReadDataMemory(SKIScriptCall& c)
  {
    // Through the core's own path, so a read with a side effect (0x3400 takes the latch) has it.
    c.vm.Write32(c.a[1], c.a[0] < 0x4000 ? c.machine->m_soundDsp.Core().ReadDataMemory(c.a[0]) : 0);
  }
  static void WriteDataMemory(SKIScriptCall& c)
  {
    // Also goes through the core's own path, like the read. Addresses from 0x4000 on are ignored,
    // and the value is cut to 16 bits.
    if (c.a[0] < 0x4000)
      c.machine->m_soundDsp.Core().WriteDataMemory(c.a[0], static_cast<uint16_t>(c.a[1]));
  }
  static uint32_t* ProgramWord(SADSPState& s, uint32_t address) { return KIScript_DspProgramWord(s, address); }
  // Program words have 24 bits, and an address without storage reads as 0.
  static void ReadProgramMemory(SKIScriptCall& c)
  {
    const uint32_t* w = ProgramWord(Dsp(c), c.a[0]);
    c.vm.Write32(c.a[1], w ? *w & 0xFFFFFF : 0);
  }
  static void WriteProgramMemory(SKIScriptCall& c)
  {
    // Bits above 24 are dropped: 0x12345678 is stored as 0x345678.
    if (uint32_t* w = ProgramWord(Dsp(c), c.a[0]))
      *w = c.a[1] & 0xFFFFFF;
  }
  // Indexes one array directly, with no address folding, no 24-bit mask and none of the core's
  // read side effects. Kind picks pm, ext or dm (0, 1, 2), and Limit must be that array's length.
  // An index past it reads as 0.
  template<uint32_t Limit, int Kind> static void ReadRaw(SKIScriptCall& c)
  {
    SADSPState& s = Dsp(c);
    uint32_t v = 0;
    if (c.a[0] < Limit)
      v = Kind == 0 ? s.pm[c.a[0]] : Kind == 1 ? s.ext[c.a[0]] : s.dm[c.a[0]];
    c.vm.Write32(c.a[1], v);
  }
  // An index past the limit is ignored. Program words keep all 32 bits here, whereas data words
  // are cut to 16.
  template<uint32_t Limit, int Kind> static void WriteRaw(SKIScriptCall& c)
  {
    SADSPState& s = Dsp(c);
    if (c.a[0] >= Limit)
      return;
    if (Kind == 0)
      s.pm[c.a[0]] = c.a[1];
    else if (Kind == 1)
      s.ext[c.a[0]] = c.a[1];
    else
      s.dm[c.a[0]] = static_cast<uint16_t>(c.a[1]);
  }
  // The index is a slot counted from the start of the array, whatever the current depth. An
  // unknown stack writes nothing, but a slot past a known stack's end writes 0.
  static void ReadStack(SKIScriptCall& c)
  {
    SADSPState& s = Dsp(c);
    const uint32_t kind = c.a[0], i = c.a[1];
    if (kind > 3)
      return;
    uint64_t v = 0;
    if (kind == 0 && i < kADSPPCStackSize)
      v = s.pcStack[i];
    else if (kind == 1 && i < kADSPLoopStackSize)
      v = s.loopStack[i];
    else if (kind == 2 && i < kADSPCountStackSize)
      v = s.countStack[i];
    else if (kind == 3 && i < kADSPStatusStackSize)
      v = s.statusStack[i];
    c.vm.Write64(c.a[2], v);
  }
  // The value is read as 64 bits for every stack; only the status stack keeps them all, and the
  // other three take the low 32. The depth does not change.
  static void WriteStack(SKIScriptCall& c)
  {
    SADSPState& s = Dsp(c);
    const uint32_t kind = c.a[0], i = c.a[1];
    uint64_t v = 0;
    if (!c.vm.Read64(c.a[2], &v))
      return;
    if (kind == 0 && i < kADSPPCStackSize)
      s.pcStack[i] = static_cast<uint32_t>(v);
    else if (kind == 1 && i < kADSPLoopStackSize)
      s.loopStack[i] = static_cast<uint32_t>(v);
    else if (kind == 2 && i < kADSPCountStackSize)
      s.countStack[i] = static_cast<uint32_t>(v);
    else if (kind == 3 && i < kADSPStatusStackSize)
      s.statusStack[i] = v;
  }

  // --- the game's sound-call table in the sound ROM ---
  static void SoundCallIsPlain(SKIScriptCall& c) { c.vm.Write32(c.a[0], c.machine->IsPlainSoundCall(c.a[1])); }
  static void SoundCallByte(SKIScriptCall& c) { c.vm.Write32(c.a[0], c.machine->GetSoundCallByte(c.a[1])); }
  static void SetSoundCallByte(SKIScriptCall& c)
  {
    uint64_t offset = 0;
    // The byte changed is the one after the offset found, so that position too must lie inside the
    // sound ROM.
    if (c.machine->FindSoundCall(c.a[0], &offset) && offset + 1 < kKISoundRomBytes)
      c.machine->m_memory[kKISoundRomOffset + offset + 1] = static_cast<uint8_t>(c.a[1]);
  }
  // The words are the sound call, the address of three position floats, the radius's address and
  // the address of a success flag. Everything is read before an instance is touched, so a bad
  // address changes nothing.
  static void PlayOnInstance(SKIScriptCall& c)
  {
    CKIMachine& m = *c.machine;
    float position[3], radius = 0.0f;
    if (!c.vm.Fits(c.a[3], 4) || !c.vm.ReadFloat(c.a[2], &radius) || !c.vm.ReadFloat(c.a[1], &position[0]) ||
        !c.vm.ReadFloat(c.a[1] + 4, &position[1]) || !c.vm.ReadFloat(c.a[1] + 8, &position[2]))
      return;
    // The call's table byte chooses the instance; 0xFFFFFFFF is refused outright. With no such
    // instance the script gets 0 and nothing is queued.
    const uint32_t k = m.GetSoundCallByte(c.a[0]);
    if (m.m_dspInstances.empty() || k == 0xFFFFFFFFu || k >= m.m_dspInstances.size())
    {
      c.vm.Write32(c.a[3], 0);
      return;
    }
    CKIMachine::SDSPInstanceRecord& r = *m.m_dspInstances[k];
    r.radius = radius;
    std::memcpy(r.position, position, sizeof(position));
    r.instance->Wake();
    // The call goes out as two bytes, high one first: 0x1234 queues 0x12 and then 0x34.
    r.instance->QueueCommand(static_cast<uint8_t>(c.a[0] >> 8)); // queueing inserts its event now
    r.instance->QueueCommand(static_cast<uint8_t>(c.a[0]));
    c.vm.Write32(c.a[3], 1);
  }

  static void InputWord(SKIScriptCall& c)
  {
    // As the board's register read gives it, at 0x10000080 (player 1) or 0x10000088.
    CKIMachine& m = *c.machine;
    // Both addresses give slot 8 (0x80 >> 4 and 0x88 >> 4), so the read handler tells the players
    // apart by the full address passed to it.
    const uint32_t slot = ((c.a[1] ? 0x10000088u : 0x10000080u) & 0x3FFF) >> 4;
    const PFN_KIIORead read = m.m_ioRead[slot][KI_WidthIndex(8)];
    c.vm.Write64(c.a[0], read ? read(&m, c.a[1] ? 0x10000088u : 0x10000080u) : 0);
  }

  // An entry's position is its command number, so unused numbers need an empty entry or all later
  // commands would shift. An empty entry has a null function, which KIScript_Command skips.
  static constexpr SEntry kTable[kKIScriptCommandCount] = {
      /* 0 */ {SoundRomId, 2, false},
      /* 1 */ {DiskId, 2, false},
      /* 2 */ {AddHook<EKIScriptHookList::Memory>, 2, true},
      /* 3 */ {AddHook<EKIScriptHookList::Dsp>, 2, true},
      /* 4 */ {AddHook<EKIScriptHookList::Video>, 2, true},
      /* 5 */ {AddressToOffset, 2, false},
      /* 6 */ {AddressToPhysical, 2, false},
      /* 7 */ {SetBreakpoint, 2, false},
      /* 8 */ {ClearBreakpoint, 0, false},
      /* 9 */ {ReadMemory<1>, 2, false},
      /* 10 */ {ReadMemory<2>, 2, false},
      /* 11 */ {ReadMemory<4>, 2, false},
      /* 12 */ {ReadMemory<8>, 2, false},
      /* 13 */ {CopyFromMemory, 3, false},
      /* 14 */ {WriteMemory<1>, 2, false},
      /* 15 */ {WriteMemory<2>, 2, false},
      /* 16 */ {WriteMemory<4>, 2, false},
      /* 17 */ {WriteMemory<8>, 2, false},
      /* 18 */ {CopyToMemory, 3, false},
      /* 19 */ {FrameNumber, 2, false},
      /* 20 */ {ReadBlockRegister<EKICpuRegister::Pc>, 1, false},
      /* 21 */ {SetDirect<EKICpuRegister::Pc>, 0, false},
      /* 22 */ {SetDirect<EKICpuRegister::DelayTarget>, 0, false},
      /* 23 */ {ReadIndexed<EKICpuRegister::Gpr>, 2, false},
      /* 24 */ {WriteIndexed<EKICpuRegister::Gpr>, 2, false},
      /* 25 */ {ReadBlockRegister<EKICpuRegister::Lo>, 2, false},
      /* 26 */ {WriteBlockRegister<EKICpuRegister::Lo>, 2, false},
      /* 27 */ {ReadBlockRegister<EKICpuRegister::Hi>, 2, false},
      /* 28 */ {WriteBlockRegister<EKICpuRegister::Hi>, 2, false},
      /* 29 */ {ReadBlockRegister<EKICpuRegister::FpuCondition>, 1, false},
      /* 30 */ {WriteBlockRegister<EKICpuRegister::FpuCondition>, 1, false},
      /* 31 */ {ReadIndexed<EKICpuRegister::Fpr>, 2, false},
      /* 32 */ {WriteIndexed<EKICpuRegister::Fpr>, 2, false},
      /* 33 */ {ReadSingle, 3, false},
      /* 34 */ {WriteSingle, 3, false},
      /* 35 */ {ReadCop0, 2, false},
      /* 36 */ {WriteCop0, 2, false},
      /* 37 */ {ConsumeCycles, 0, false},
      /* 38 */ {EndSlice, 0, false},
      /* 39 */ {AddDspPatch, 4, false},
      /* 40 */ {RemoveDspPatches, 2, false},
      /* 41 */ {ReadDspRegister, 3, false},
      /* 42 */ {WriteDspRegister, 3, false},
      /* 43 */ {ReadDag, 3, false},
      /* 44 */ {WriteDag, 3, false},
      /* 45 */ {ReadDataMemory, 2, false},
      /* 46 */ {ReadProgramMemory, 2, false},
      /* 47 */ {WriteDataMemory, 2, false},
      /* 48 */ {WriteProgramMemory, 2, false},
      /* 49 */ {ReadRaw<kADSPInternalPMWords, 0>, 2, false},
      /* 50 */ {ReadRaw<kADSPExternalWords, 1>, 2, false},
      /* 51 */ {ReadRaw<kADSPInternalDMWords, 2>, 2, false},
      /* 52 */ {WriteRaw<kADSPInternalPMWords, 0>, 2, false},
      /* 53 */ {WriteRaw<kADSPExternalWords, 1>, 2, false},
      /* 54 */ {WriteRaw<kADSPInternalDMWords, 2>, 2, false},
      /* 55 */ {ReadStack, 3, false},
      /* 56 */ {WriteStack, 3, false},
      {}, {}, // 57, 58
      /* 59 */ {InstanceCount, 0, false},
      /* 60 */ {SoundCallIsPlain, 2, false},
      /* 61 */ {SoundCallByte, 2, false},
      /* 62 */ {SetSoundCallByte, 2, false},
      /* 63 */ {Listener, 5, false},
      /* 64 */ {PlayOnInstance, 4, false},
      /* 65 */ {CurrentTime, 2, false},
      /* 66 */ {StereoControls, 2, false},
      /* 67 */ {StereoMode, 1, false},
      /* 68 */ {StereoState, 1, false},
      /* 69 */ {},
      /* 70 */ {HashString, 2, true},
      /* 71 */ {ReadBlock, 4, false},
      /* 72 */ {WriteBlock, 3, false},
      /* 73 */ {Project, 6, false},
      /* 74 */ {InputWord, 2, false},
      // 75 would give a player's analogue value, but the board reads no analogue input (its
      // input words hold buttons only): it writes nothing rather than invent a value.
      /* 75 */ {},
  };
};

// The return value says nothing about success: an unknown command, a missing machine and a
// finished command all give 0.
uint32_t KIScript_Command(CKIMachine* machine, uint8_t* vmBase, uint32_t vmSize, uint32_t command, uint32_t argument)
{
  if (command >= kKIScriptCommandCount)
    return 0;
  const SKIScriptCommands::SEntry& e = SKIScriptCommands::kTable[command];
  // An entry marked withoutMachine can run with a null machine, so its function must not use
  // c.machine.
  if (!e.run || (!machine && !e.withoutMachine))
    return 0;
  SKIScriptCall call{machine, CKIScriptVM(vmBase, vmSize), argument, {}};
  if (e.blockWords != 0)
  {
    // The whole block is checked once, in 64-bit arithmetic, so a command never runs on half its
    // arguments and the reads below need no check of their own.
    if (!call.vm.Fits(argument, uint64_t{e.blockWords} * 4))
      return 0;
    for (uint32_t i = 0; i < e.blockWords; ++i)
      call.vm.Read32(argument + 4 * i, &call.a[i]);
  }
  e.run(call);
  return 0;
}
