// The pattern table, the patch step, escape execution and the DSP hook list.
#include "machine_ki/sound/ki_sound_patch.h"

#include <mutex>

namespace
{
// Compares fixed addresses of DSP program memory with known word sequences, and later carries out
// the escape words put in place of their first words. KISound_ApplyPatterns writes an escape only
// for a complete match. When KISound_ExecuteEscape meets one, its low 16 bits select a native
// routine or an entry of the hook list. List entries are copied out under the lock, so no lock is
// held while a script runs.
constexpr uint32_t kPattern0[] = {0x3C1025, 0x378000, 0x14024E, 0xA00001};
constexpr uint32_t kPattern1[] = {0x14116E, 0x608035, 0x606941, 0x28810C, 0x604850,
                                  0x632025, 0x6A60A1, 0x6B2CA9, 0x6A6CA1, 0x6800A9};
constexpr uint32_t kPattern2[] = {0x3C1005, 0x8390E6, 0x14129E, 0x600020, 0x20A00F, 0x050000, 0x6800C1};
constexpr uint32_t kPattern3[] = {0x149FFE, 0x667AA9, 0x20A20F, 0x0D002B, 0x6000CC, 0x21280F, 0x6800CE};
constexpr uint32_t kPattern4[] = {0x343900};
constexpr uint32_t kPattern5[] = {0x343BC1};
constexpr uint32_t kInternalPMEnd = 0x400;

// Both sides of the address split are cut to 24 bits, so stray upper bits in a stored word cannot
// spoil a match. The external mask wraps correctly only while kADSPExternalWords is a power of
// two.
uint32_t ReadPatchWord(const SADSPState& s, uint32_t address)
{
  return address < kInternalPMEnd ? s.pm[address] & 0xFFFFFF : s.ext[address & (kADSPExternalWords - 1)] & 0xFFFFFF;
}

void WritePatchWord(SADSPState& s, uint32_t address, uint32_t word)
{
  if (address < kInternalPMEnd)
    s.pm[address] = word;
  else
    s.ext[address & (kADSPExternalWords - 1)] = word;
}
} // namespace

// The position in this table is both the escape number and the index into host.routines, so
// reordering rows would run the wrong routine.
std::span<const SKISoundPattern> KISound_Patterns()
{
  // A function-local static is initialised once, safely when two threads arrive together.
  static const SKISoundPattern s_patterns[kKISoundNativeRoutines] = {
      {0x0021, kPattern0}, {0x010D, kPattern1}, {0x0123, kPattern2},
      {0x09F9, kPattern3}, {0x0170, kPattern4}, {0x0182, kPattern5},
  };
  return s_patterns;
}

bool CKIDSPHookList::Get(size_t index, SKIDSPHook* out) const
{
  std::lock_guard guard(m_lock);
  if (index >= m_hooks.size())
    return false;
  *out = m_hooks[index];
  return true;
}

size_t CKIDSPHookList::Size() const
{
  std::lock_guard guard(m_lock);
  return m_hooks.size();
}

size_t CKIDSPHookList::Add(const SKIDSPHook& hook)
{
  std::lock_guard guard(m_lock);
  m_hooks.push_back(hook);
  return m_hooks.size() - 1;
}

// Removing from the end leaves the other indexes unchanged, so escape words naming those entries
// stay valid.
bool CKIDSPHookList::TakeLast(SKIDSPHook* out)
{
  std::lock_guard guard(m_lock);
  if (m_hooks.empty())
    return false;
  *out = m_hooks.back();
  m_hooks.pop_back();
  return true;
}

void CKIDSPHookList::Clear()
{
  std::lock_guard guard(m_lock);
  m_hooks.clear();
}

bool CKIDSPHookList::HasHookRoutine() const
{
  std::lock_guard guard(m_lock);
  return m_hasHookRoutine;
}

void CKIDSPHookList::SetHasHookRoutine(bool registered)
{
  std::lock_guard guard(m_lock);
  m_hasHookRoutine = registered;
}

uint32_t KISound_ApplyPatterns(CADSPCore& core, const SKISoundEscapeHost& host)
{
  SADSPState& s = core.State();
  uint32_t written = 0;
  const std::span<const SKISoundPattern> patterns = KISound_Patterns();
  for (uint32_t n = 0; n < patterns.size(); ++n)
  {
    // Without a routine the original word must stay, or the loop's head would turn into an escape
    // that does nothing.
    if (!host.routines[n])
      continue;
    const SKISoundPattern& p = patterns[n];
    bool match = true;
    for (size_t k = 0; k < p.words.size() && match; ++k)
      match = ReadPatchWord(s, p.address + static_cast<uint32_t>(k)) == p.words[k];
    if (!match)
      continue;
    // Only the head word changes: pattern 3 puts 0x010003 at 0x09F9. A second pass over the same
    // program no longer matches it and does not count it.
    WritePatchWord(s, p.address, kKISoundEscapeTop + n);
    ++written;
  }
  return written;
}

void KISound_ExecuteEscape(const SKISoundEscapeHost& host, CADSPCore& core, uint32_t word)
{
  // A hook's replaced word may itself be a hook escape (a script can make a hook replace its own
  // escape word); following such chains at most (list size) levels keeps that from recursing.
  const size_t limit = host.hooks ? host.hooks->Size() : 0;
  for (size_t depth = 0;; ++depth)
  {
    const uint32_t n = word & 0xFFFF;
    if (n < kKISoundNativeRoutines)
    {
      if (host.routines[n])
        host.routines[n](host.user, core);
      return;
    }
    SKIDSPHook hook;
    if (!host.hooks || !host.hooks->Get(n - kKISoundNativeRoutines, &hook))
      return;
    // The entry is a copy: the lock is released before the script runs.
    const uint32_t run = host.callScript ? host.callScript(host.user, hook.routine, n) : 0;
    if (run == 0)
      return;
    const uint32_t replaced = hook.replacedWord & 0xFFFFFF;
    if ((replaced >> 16) != (kKISoundEscapeTop >> 16))
    {
      core.DispatchInstruction(replaced);
      return;
    }
    // The limit was read before the first script call, so hooks added meanwhile cannot lengthen
    // the chain. With one hook that replaces its own escape, the script runs at depths 0 and 1,
    // then this returns.
    if (depth >= limit)
      return;
    word = replaced;
  }
}
