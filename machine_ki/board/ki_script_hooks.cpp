// The hook lists and the machine's hook runs.
#include "machine_ki/board/ki_script_hooks.h"

#include "base/lock_rank.h"
#include "machine_ki/board/ki_machine.h"
#include "machine_ki/board/ki_script_commands.h"

#include <atomic>
#include <mutex>

namespace
{
constexpr uint32_t kListCount = 3;

struct SHookLists
{
  CRankedMutex lock{ELockRank::KIScriptHooks};
  std::vector<SKIScriptHook> lists[kListCount];
  std::atomic<bool> any[kListCount] = {};
};

SHookLists& Lists()
{
  static SHookLists s_lists;
  return s_lists;
}

uint32_t Index(EKIScriptHookList list)
{
  return static_cast<uint32_t>(list) % kListCount;
}
} // namespace

void KIScriptHooks_Add(EKIScriptHookList list, uint32_t function, uint32_t argument)
{
  SHookLists& s = Lists();
  std::lock_guard guard(s.lock);
  s.lists[Index(list)].push_back({function, argument});
  s.any[Index(list)] = true;
}

bool KIScriptHooks_Any(EKIScriptHookList list)
{
  return Lists().any[Index(list)].load();
}

std::vector<SKIScriptHook> KIScriptHooks_Copy(EKIScriptHookList list)
{
  SHookLists& s = Lists();
  std::lock_guard guard(s.lock);
  return s.lists[Index(list)];
}

void KIScriptHooks_Clear()
{
  SHookLists& s = Lists();
  for (auto& flag : s.any)
    flag = false;
  std::lock_guard guard(s.lock);
  for (auto& list : s.lists)
    list.clear();
}

void CKIMachine::RunScriptHooks(int mode)
{
  if (mode == 0)
  {
    if (!KIScriptHooks_Any(EKIScriptHookList::Memory) || m_hooksRun)
      return;
    // The hooks set the breakpoints they want afresh.
    m_cpu->ClearAllBreakpoints();
    m_breakpointsChanged = true;
    for (const SKIScriptHook& h : KIScriptHooks_Copy(EKIScriptHookList::Memory))
      CallScript1(h.function, static_cast<int32_t>(h.argument));
    m_hooksRun = true;
    return;
  }
  if (!KIScriptHooks_Any(EKIScriptHookList::Dsp))
    return;
  // Undo the earlier patches, last first, so each saved word goes back where its escape stands.
  SADSPState& dsp = m_soundDsp.State();
  SKIDSPHook record;
  while (m_dspHooks.TakeLast(&record))
  {
    uint32_t* word = KIScript_DspProgramWord(dsp, record.address);
    if (word && *word == record.escapeWord)
      *word = record.replacedWord;
  }
  for (const SKIScriptHook& h : KIScriptHooks_Copy(EKIScriptHookList::Dsp))
    CallScript1(h.function, static_cast<int32_t>(h.argument));
}

void CKIMachine::RunVideoHooks()
{
  if (!KIScriptHooks_Any(EKIScriptHookList::Video) || !m_hooks.callScript2)
    return;
  const int32_t page = (m_control >> 2) & 1;
  for (const SKIScriptHook& h : KIScriptHooks_Copy(EKIScriptHookList::Video))
    m_hooks.callScript2(this, h.function, page, static_cast<int32_t>(h.argument));
}

uint32_t CKIMachine::CallScript1(uint32_t function, int32_t argument)
{
  return m_hooks.callScript1 ? m_hooks.callScript1(this, function, argument) : 0;
}

namespace
{
constexpr uint32_t kFirstHookEscape = 6;
/// Escape numbers are 16 bits wide.
constexpr size_t kMaxDSPPatches = 0x10000 - kFirstHookEscape;

uint32_t EscapeWord(size_t position)
{
  return kKISoundEscapeTop | static_cast<uint32_t>(position + kFirstHookEscape);
}
} // namespace

uint32_t CKIMachine::AddDSPPatch(uint32_t address, uint32_t expected, uint32_t function)
{
  SADSPState& dsp = m_soundDsp.State();
  uint32_t* word = KIScript_DspProgramWord(dsp, address);
  // There is no program memory from 0x2000 on: a patch there could never run.
  if (!word)
    return 0;
  const uint32_t w = *word;
  const bool nativeEscape = w >= kKISoundEscapeTop && w < kKISoundEscapeTop + kKISoundNativeRoutines;
  if (expected != 0 && w != expected && !nativeEscape)
    return 0;
  return m_dspHooks.Edit(
      [&](std::vector<SKIDSPHook>& list) -> uint32_t
      {
        if (list.size() >= kMaxDSPPatches)
          return 0;
        const size_t p = list.size();
        list.push_back({EscapeWord(p), w, address, function});
        *word = EscapeWord(p);
        return static_cast<uint32_t>(p + 1);
      });
}

bool CKIMachine::RemoveDSPPatches(uint32_t address)
{
  SADSPState& dsp = m_soundDsp.State();
  return m_dspHooks.Edit(
      [&](std::vector<SKIDSPHook>& list)
      {
        bool removed = false;
        // Last first: a patch stacked on an earlier one at the same address saved that one's
        // escape, which must go back before the earlier patch puts back the original word.
        for (size_t i = list.size(); i-- > 0;)
        {
          if (list[i].address != address)
            continue;
          uint32_t* word = KIScript_DspProgramWord(dsp, address);
          if (word && *word == list[i].escapeWord)
            *word = list[i].replacedWord;
          list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
          removed = true;
        }
        // The escapes name list positions: give the records that moved up their new numbers,
        // in program memory where the old escape still stands and in any patch stacked on them.
        for (size_t q = 0; q < list.size(); ++q)
        {
          const uint32_t old = list[q].escapeWord, renumbered = EscapeWord(q);
          if (old == renumbered)
            continue;
          list[q].escapeWord = renumbered;
          uint32_t* word = KIScript_DspProgramWord(dsp, list[q].address);
          if (word && *word == old)
            *word = renumbered;
          for (SKIDSPHook& other : list)
            if (other.address == list[q].address && other.replacedWord == old)
              other.replacedWord = renumbered;
        }
        return removed;
      });
}
