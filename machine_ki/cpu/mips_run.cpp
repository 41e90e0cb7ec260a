// The run loop and the decode cache.
//
// Each word of low RAM, RAM and the boot ROM has a decode entry. The first visit of a word that
// is not decoded makes it a run head and single-steps forward, decoding each following word of
// memory as a follower, until the run's delay slot, an instruction that changes the exception or
// TLB state, a jump away from the next word, or an already-decoded word. Later visits replay the
// run from the entry reached. Replay equals single-stepping: before each further word it checks
// that the next instruction to execute is that word (a not-taken likely branch, an exception or
// a taken branch leave the run), re-translates at each page boundary, and stops at any entry a
// breakpoint command invalidated. Words outside the cached windows (the hole, the I/O window,
// open bus, unmapped pages) run uncached, one fetch per execution.
#include "machine_ki/cpu/mips_cpu_private.h"
#include "machine_ki/cpu/mips_hot_ops.h"

#include <algorithm>

using namespace mips;

namespace
{
constexpr uint32_t kLastBlockOffset = 0x87FFFF;

void ExecuteUncached(CMIPSCpu& cpu, uint32_t address)
{
  uint32_t word =
      (cpu.m_pageTable[address >> 12].translation & 1) ? static_cast<uint32_t>(Load<4>(cpu, address, false)) : 0;
  cpu.m_hookOffset = kNoIndex;
  ExecutePrimary(cpu, word);
  cpu.state.executed += 1;
}

/// End of the run that entry `index` belongs to, checked against the cache; `careful` when the
/// run holds a breakpoint hook (or its head cannot be trusted).
uint32_t RunEnd(const SMIPSDecodeEntry* cache, uint32_t index, bool& careful)
{
  const SMIPSDecodeEntry& e = cache[index];
  uint32_t head = (e.flags & kDecHead) ? index : e.run;
  careful = true;
  if (head > index)
    return index + 1;
  const SMIPSDecodeEntry& h = cache[head];
  if (!(h.flags & kDecHead) || h.run > kMIPSDecodeEntries - head)
    return index + 1;
  careful = (h.flags & kDecCareful) != 0;
  return std::max(index + 1, head + h.run);
}

/// How the entry at `address` runs next, as Step and the end of a plain run both choose it.
enum class EEntryPath
{
  Uncached, ///< outside the decode cache
  Fresh,    ///< not decoded yet: a new run starts here
  Block,    ///< its precompiled block runs
  Careful,  ///< replayed with the hook offset kept for a breakpoint
  Plain,    ///< replayed by ReplayPlainRun
};

/// Chooses the path for the entry at `address` and sets `index` to it and, for a replay, `end`
/// to the end of its run. `noSlotPending` says the pc after this word is the next word, which a
/// block assumes at its entry. A plain run with a sound head, the usual case, is decided here
/// without RunEnd's checks for a head that cannot be trusted.
[[gnu::always_inline]] inline EEntryPath ChooseEntryPath(CMIPSCpu& cpu, uint32_t address, bool noSlotPending,
                                                         uint32_t& index, uint32_t& end)
{
  index = FetchIndex(cpu, address);
  if (index == kNoIndex) [[unlikely]]
    return EEntryPath::Uncached;
  const SMIPSDecodeEntry* cache = cpu.m_decode;
  const SMIPSDecodeEntry& e = cache[index];
  if (!(e.flags & kDecDecoded)) [[unlikely]]
    return EEntryPath::Fresh;
  if ((e.flags & kDecBlock) && e.block && noSlotPending)
    return EEntryPath::Block;
  uint32_t head = (e.flags & kDecHead) ? index : e.run;
  if (head <= index) [[likely]]
  {
    const SMIPSDecodeEntry& h = cache[head];
    if ((h.flags & (kDecHead | kDecCareful)) == kDecHead && h.run <= kMIPSDecodeEntries - head) [[likely]]
    {
      end = std::max(index + 1, head + h.run);
      return EEntryPath::Plain;
    }
  }
  bool careful;
  end = RunEnd(cache, index, careful);
  return careful ? EEntryPath::Careful : EEntryPath::Plain;
}

/// After entry `index` at `address` ran: counts it in `pending` and moves to the next entry when
/// the next instruction is the next word of this run, still decoded and still mapped to it.
/// Anything else goes back to the loop (false), with the count added to `executed`.
[[gnu::always_inline]] inline bool StepToNextEntry(CMIPSCpu& cpu, uint32_t& index, uint32_t& address, uint32_t end,
                                                   uint32_t& pending)
{
  SMIPSState& s = cpu.state;
  pending += 1;
  ++index;
  address += 4;
  // A jump may leave pc's low two bits set: the first word of a page is then reached at an
  // address 1, 2 or 3 past the page's start, and must still be looked up again.
  if (index >= end || s.pc != address || !(cpu.m_decode[index].flags & kDecDecoded) ||
      ((address & 0xFFC) == 0 && FetchIndex(cpu, address) != index)) [[unlikely]]
  {
    s.executed += pending;
    return false;
  }
  AdvancePc(s, address);
  return true;
}

/// Replays a run that holds a breakpoint hook, recording each entry's offset for the hook.
void ReplayCarefulRun(CMIPSCpu& cpu, uint32_t index, uint32_t address, uint32_t end)
{
  uint32_t pending = 0;
  do
  {
    const SMIPSDecodeEntry& e = cpu.m_decode[index];
    cpu.state.executed += pending;
    pending = 0;
    cpu.m_hookOffset = index << 2;
    e.handler(cpu, e.opcode);
  } while (StepToNextEntry(cpu, index, address, end, pending));
}

/// One past the last entry of the page that holds entry `index`: replay looks at the translation
/// again only when it reaches this entry. Each window starts on a page boundary of the cache, so
/// the entries of one page are the ones that share all but the index's low 10 bits.
inline uint32_t PageEndIndex(uint32_t index)
{
  return (index | 0x3FFu) + 1;
}

/// Replays a plain run. The frequent instructions run their handler's body inline, and each
/// body ends with its own step and jump to the next entry's form, so each of these jumps is
/// predicted from the instruction before it. Between bodies, pc and the count of instructions
/// run (`pending`) stay in locals: each is written to the state only before a body that can see
/// it (as its form's flags say), before any called handler and when the run ends, and pc is
/// taken back after any body that may change it. Plain runs only clear the hook offset, so that
/// a stray hook falls back to looking its address up.
///
/// The step between two entries checks as little as it can. Replay goes on while the next
/// instruction is the next word of the run, still decoded and still mapped to it. The local pc
/// always holds the address after the running word, except when the running word is the last
/// one replay may run (`stop`): so only a body that may change pc compares it. `stop` is the
/// end of the run, or the end of the page (where the translation is looked at again and the
/// same run goes on), or the word after a delay slot whose branch jumps away.
///
/// When a run ends inside the slice, the next one is entered here if Step would only replay it
/// (a decoded entry without a block whose run holds no hook), which saves the return to the run
/// loop and Step's own setup. Anything else goes back to Step with the state exactly as a plain
/// end of the run leaves it.
void ReplayPlainRun(CMIPSCpu& cpu, uint32_t index, uint32_t address, uint32_t end)
{
#define MIPS_FORM_LABEL(name, touches) &&form_##name,
  static const void* const kFormLabels[] = {
      &&form_Call, MIPS_HOT_FORMS(MIPS_FORM_LABEL) MIPS_COP1_FORMS(MIPS_FORM_LABEL) &&form_Nop};
#undef MIPS_FORM_LABEL
  static_assert(sizeof(kFormLabels) / sizeof(kFormLabels[0]) == kForms);
  SMIPSState& s = cpu.state;
  const SMIPSDecodeEntry* const cache = cpu.m_decode;
  const SMIPSDecodeEntry* e;
  const SMIPSDecodeEntry* stop; // the end of what runs before the next look at pc or the page
  uint32_t pending = 0;
  uint32_t pc = s.pc; // the instruction after the one at `index`, as Step advanced it
  cpu.m_hookOffset = kNoIndex;
  goto enter_run;

  // Each body is followed by its step. A body that may change pc checks it first; the others
  // leave pc on the next word unless `stop` says replay ends after this word. `next` is what pc
  // must be for the run to go on.
#define MIPS_STEP(touches, next)                                                                                       \
  pending += 1;                                                                                                        \
  ++e;                                                                                                                 \
  if (((touches)&kFormWritesPc) && pc != (next)) [[unlikely]]                                                          \
    goto leave_run;                                                                                                    \
  if (e >= stop || !(e->flags & kDecDecoded)) [[unlikely]]                                                             \
    goto at_stop;                                                                                                      \
  if (((touches)&kFormSetsTarget) && s.delayTarget != kMIPSNoTarget)                                                   \
  {                                                                                                                    \
    /* e is the delay slot and pc its address: past the slot the run goes on only when the */                         \
    /* target is the next word. Each form has its own copy, so the slot's dispatch is */                               \
    /* predicted from the branch before it. */                                                                         \
    if (s.delayTarget != pc + 4)                                                                                       \
    {                                                                                                                  \
      stop = e + 1;                                                                                                    \
      end = static_cast<uint32_t>(stop - cache);                                                                       \
    }                                                                                                                  \
    pc = s.delayTarget;                                                                                                \
    s.delayTarget = kMIPSNoTarget;                                                                                     \
    goto* kFormLabels[e->form];                                                                                        \
  }                                                                                                                    \
  pc += 4;                                                                                                             \
  goto* kFormLabels[e->form];

form_Call:
{
  s.executed += pending;
  pending = 0;
  const uint32_t next = pc;
  s.pc = pc;
  e->handler(cpu, e->opcode);
  pc = s.pc;
  MIPS_STEP(kFormReachesIo, next)
}
#define MIPS_FORM_BODY(name, touches)                                                                                  \
  form_##name:                                                                                                         \
  {                                                                                                                    \
    if ((touches)&kFormReadsCount)                                                                                     \
    {                                                                                                                  \
      s.executed += pending;                                                                                           \
      pending = 0;                                                                                                     \
    }                                                                                                                  \
    const uint32_t next = pc;                                                                                          \
    if ((touches)&kFormReadsPc)                                                                                        \
      s.pc = pc;                                                                                                       \
    Op_##name(cpu, SDecodedWord{e});                                                                                   \
    if ((touches)&kFormWritesPc)                                                                                       \
      pc = s.pc;                                                                                                       \
    MIPS_STEP(touches, next)                                                                                           \
  }
  MIPS_HOT_FORMS(MIPS_FORM_BODY)
  MIPS_COP1_FORMS(MIPS_FORM_BODY)
#undef MIPS_FORM_BODY
form_Nop:
  MIPS_STEP(0, pc)
#undef MIPS_STEP

at_stop:
  // Replay reached `stop` or an entry that is no longer decoded. Short of the run's end `stop` is
  // the end of a page, and pc the next word's address: the run goes on when that address still
  // maps to the next entry and the entry is still decoded. Most runs end elsewhere than at a
  // page's first word, which one test of pc tells.
  if ((pc & 0xFFCu) == 0 && (index = static_cast<uint32_t>(e - cache)) < end && (e->flags & kDecDecoded) &&
      FetchIndex(cpu, pc) == index)
  {
    stop = &cache[std::min(end, PageEndIndex(index))];
    if (s.delayTarget == kMIPSNoTarget) [[likely]]
    {
      pc += 4;
      goto* kFormLabels[e->form];
    }
    // A delay slot on the next page: replay goes on as from any run's first word.
    address = pc;
    pc = s.delayTarget;
    s.delayTarget = kMIPSNoTarget;
    goto enter_run;
  }
leave_run:
  s.executed += pending;
  s.pc = pc;
  // The state's pc and count are current here. The next run is entered here only when Step
  // would choose a plain replay for it; otherwise the state is left as it is.
  if (s.executed >= s.budget)
    return;
  address = pc;
  pending = 0;
  if (s.delayTarget == kMIPSNoTarget) [[likely]]
  {
    // No delay slot pending, the usual case: the next word runs as the next run's first.
    if (ChooseEntryPath(cpu, address, true, index, end) != EEntryPath::Plain)
      return;
    pc = address + 4;
    e = &cache[index];
    stop = &cache[std::min(end, PageEndIndex(index))];
    goto* kFormLabels[e->form];
  }
  if (ChooseEntryPath(cpu, address, s.delayTarget == address + 4, index, end) != EEntryPath::Plain)
    return;
  pc = s.delayTarget;
  s.delayTarget = kMIPSNoTarget;
enter_run:
  // `index` at `address` starts replay, `end` is its run's end and pc the instruction after it.
  e = &cache[index];
  if (pc == address + 4) [[likely]]
    stop = &cache[std::min(end, PageEndIndex(index))];
  else
  {
    end = index + 1;
    stop = e + 1;
  }
  goto* kFormLabels[e->form];
}

/// Gives an entry its word and everything replay derives from it.
void SetEntryWord(SMIPSDecodeEntry& e, uint32_t word)
{
  static_assert(kForms <= 256, "forms are stored in a byte");
  e.opcode = word;
  e.handler = DecodeHandler(word);
  e.form = static_cast<uint8_t>(DecodeForm(word));
  e.rs = static_cast<uint8_t>(Rs(word));
  e.rt = static_cast<uint8_t>(Rt(word));
  e.rd = static_cast<uint8_t>(Rd(word));
}

void FillEntry(CMIPSCpu& cpu, uint32_t index, uint32_t word, uint32_t flags, uint32_t run, bool mayHaveBlock)
{
  cpu.NoteDecodeWrite(index);
  SMIPSDecodeEntry& e = cpu.m_decode[index];
  e.flags = (e.flags & kDecBreakRequested) | flags | (HasDelaySlot(word) ? kDecHasDelaySlot : 0);
  e.run = run;
  SetEntryWord(e, word);
  e.block = nullptr;
  if (mayHaveBlock && (index << 2) <= kLastBlockOffset)
    e.block = LookUpBlock(cpu, index << 2, word);
  if (e.block)
    e.flags |= kDecBlock;
}

void ExecuteFresh(CMIPSCpu& cpu, uint32_t index, uint32_t word)
{
  if (cpu.m_decode[index].flags & kDecBreakRequested)
    RunBreakpointPath(cpu, index << 2, word);
  else
  {
    cpu.m_hookOffset = index << 2;
    ExecutePrimary(cpu, word);
  }
  cpu.state.executed += 1;
}

/// Single-steps from a new head, decoding each next word of memory as a follower.
void BuildRun(CMIPSCpu& cpu, uint32_t head, uint32_t address, uint32_t word)
{
  SMIPSState& s = cpu.state;
  SMIPSDecodeEntry* cache = cpu.m_decode;
  ExecuteFresh(cpu, head, word);
  bool wasRunDelaySlot = false;
  for (uint32_t n = head + 1;; ++n)
  {
    if (wasRunDelaySlot)
    {
      if (HasDelaySlot(word))
        cache[head].flags |= kDecCareful;
      return;
    }
    if (EndsRun(word))
      return;
    bool nextIsDelaySlot = HasDelaySlot(word);
    if (nextIsDelaySlot)
      cache[head].flags |= kDecRunHasBranch | (IsLikelyRegimmOrCop1(word) ? kDecRunHasLikelyRegimm : 0);
    uint32_t next = address + 4;
    if (s.pc != next || n >= kMIPSDecodeEntries || (cache[n].flags & kDecDecoded) || FetchIndex(cpu, next) != n)
      return;
    AdvancePc(s, next);
    address = next;
    word = ReadMem<uint32_t>(cpu.m_link.memory, n << 2);
    FillEntry(cpu, n, word, kDecDecoded | (nextIsDelaySlot ? kDecDelaySlot : 0), head, !nextIsDelaySlot);
    if (cache[n].flags & (kDecBreakRequested | kDecBreakHooked))
      InstallBreakpointHook(cpu, n, head);
    cache[head].run += 1;
    ExecuteFresh(cpu, n, word);
    if (cache[n].flags & kDecBreakRequested)
      return;
    wasRunDelaySlot = nextIsDelaySlot;
  }
}

void DecodeHead(CMIPSCpu& cpu, uint32_t index, uint32_t address)
{
  uint32_t word = ReadMem<uint32_t>(cpu.m_link.memory, index << 2);
  bool asDelaySlot = cpu.state.pc != address + 4;
  FillEntry(cpu, index, word, kDecDecoded | kDecHead | kDecLoopHead, 1, !asDelaySlot);
  SMIPSDecodeEntry& e = cpu.m_decode[index];
  if (e.flags & (kDecBreakRequested | kDecBreakHooked))
    InstallBreakpointHook(cpu, index, index);
  // A word run as a delay slot, or followed by a word that is not the next one in memory, stays
  // a one-entry run.
  if (asDelaySlot || (e.flags & kDecBreakRequested) || FetchIndex(cpu, cpu.state.pc) != index + 1)
    ExecuteFresh(cpu, index, word);
  else
    BuildRun(cpu, index, address, word);
}

/// Calls `block` and then, while the slice goes on with no delay slot pending, what Step would
/// do for the next word when that is another block or a plain replay, without going back
/// through the run loop in between. Anything else is left to Step.
void RunBlocks(CMIPSCpu& cpu, PrecompiledBlockFn block)
{
  SMIPSState& s = cpu.state;
  for (;;)
  {
    block(cpu, 0);
    if (s.executed >= s.budget || s.delayTarget != kMIPSNoTarget)
      return;
    const uint32_t address = s.pc;
    uint32_t index, end;
    switch (ChooseEntryPath(cpu, address, true, index, end))
    {
    case EEntryPath::Block:
      s.pc = address + 4;
      block = cpu.m_decode[index].block;
      continue;
    case EEntryPath::Plain:
      s.pc = address + 4;
      return ReplayPlainRun(cpu, index, address, end);
    default:
      return;
    }
  }
}

void Step(CMIPSCpu& cpu)
{
  SMIPSState& s = cpu.state;
  uint32_t address = s.pc;
  AdvancePc(s, address);
  uint32_t index, end;
  switch (ChooseEntryPath(cpu, address, s.pc == address + 4, index, end))
  {
  case EEntryPath::Uncached:
    return ExecuteUncached(cpu, address);
  case EEntryPath::Fresh:
    return DecodeHead(cpu, index, address);
  case EEntryPath::Block:
    return RunBlocks(cpu, cpu.m_decode[index].block);
  case EEntryPath::Careful:
    return ReplayCarefulRun(cpu, index, address, end);
  case EEntryPath::Plain:
    return ReplayPlainRun(cpu, index, address, end);
  }
}
} // namespace

uint32_t CMIPSCpu::RunMIPS(uint32_t budget)
{
  if (!m_link.memory) [[unlikely]]
    return 0;       // no board attached
  state.gpr[0] = 0; // a register write from outside may have set it
  state.budget = budget;
  CheckPendingInterrupts();
  while (state.executed < state.budget)
    Step(*this);
  return EndSlice();
}

uint32_t CMIPSCpu::RunMIPSUncached(uint32_t budget, uint64_t* instructions)
{
  SMIPSState& s = state;
  s.gpr[0] = 0;
  s.budget = budget;
  CheckPendingInterrupts();
  uint64_t steps = 0;
  while (s.executed < s.budget)
  {
    uint32_t address = s.pc;
    AdvancePc(s, address);
    ExecuteUncached(*this, address);
    ++steps;
  }
  if (instructions)
    *instructions += steps;
  return EndSlice();
}

uint32_t CMIPSCpu::EndSlice()
{
  SMIPSState& s = state;
  uint32_t count = s.earlyEnd ? s.earlyEnd : s.executed;
  s.totalExecuted += count;
  // The ready marks are in `executed` units: rebase them by everything that ran, so that the
  // next slice does not wait for cycles that already passed.
  uint32_t ran = std::max(count, s.executed);
  s.hiloReady = s.hiloReady > ran ? s.hiloReady - ran : 0;
  s.fpuMulReady = s.fpuMulReady > ran ? s.fpuMulReady - ran : 0;
  s.fpuReady = s.fpuReady > ran ? s.fpuReady - ran : 0;
  s.earlyEnd = s.budget = s.executed = 0;
  return count;
}

uint32_t CMIPSCpu::MemoryOffsetOf(uint32_t v) const
{
  uint32_t t = m_pageTable[v >> 12].translation;
  uint32_t a = (t & 0xF) ? ((t & 0xFFFFF000u) | (v & 0xFFFu)) : v;
  if (a < kRamStart)
    return a; // low RAM, or the hole (its own address)
  if (a < kRamEnd)
    return a - kRamToOffset;
  if (a - kRomStart < kRomEnd - kRomStart)
    return a - kRomToOffset;
  return (a & 0xFFFFF) | 0xD00000;
}

bool CMIPSCpu::DecodeMIPSEntry(uint32_t offset, uint32_t word, bool noBlock)
{
  uint32_t index = offset >> 2;
  if (index >= kMIPSDecodeEntries)
    return false;
  NoteDecodeWrite(index);
  SMIPSDecodeEntry& e = m_decode[index];
  bool head = e.flags & kDecHead;
  // The run field comes from a stored file: it must describe a run inside the cache.
  if (head ? (e.run == 0 || e.run > kMIPSDecodeEntries - index) : (e.run > index))
    return false;
  SetEntryWord(e, word);
  e.block = nullptr;
  if (!noBlock && offset <= kLastBlockOffset)
    e.block = LookUpBlock(*this, offset, word);
  // A stored block flag whose block is no longer found must not be called as a block.
  e.flags = e.block ? (e.flags | kDecBlock) : (e.flags & ~kDecBlock);
  if (e.flags & (kDecBreakRequested | kDecBreakHooked))
    InstallBreakpointHook(*this, index, head ? index : e.run);
  return true;
}
