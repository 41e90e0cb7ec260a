// Program patching and native escapes of the sound DSP.
//
// Shortly after every boot the sound program's hot loops are looked for by their exact words and
// the first word of each is replaced by an escape word 0x01nnnn (a top byte no ADSP-2100 family
// instruction uses). Escape n 0-5 runs native routine n, which does the work of the whole loop at
// once; n 6 and above names entry n - 6 of a DSP hook list that scripts fill.
//
// Deliberate deviations and quirks (sound programs and states depend on them; keep them):
// - Routine 0 counts 262 cycles, one more than its code, and leaves I0's base as it was.
// - Routines 0-3 touch only what their code's results need: routine 0 neither reads nor writes
//   CNTR, M1, L0 or the stacks; routines 1 and 3 leave the PC and loop stacks alone but pop the
//   count stack (also when CNTR is 0); routine 2 never writes MY0, CNTR or the count stack, and
//   routine 3 never writes AF.
// - The loop bodies of routines 1-3 run their words through the instruction handlers, without the
//   fetch and loop-end steps, so every result is the interpreter's by construction.
// - A hook's replaced word that is itself a hook escape is followed at most (list size) levels
//   deep, so a hook that replaces its own escape word cannot recurse for ever.
#pragma once

#include "base/lock_rank.h"
#include "machine_ki/dsp/adsp_core.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

inline constexpr uint32_t kKISoundEscapeTop = 0x010000;
inline constexpr uint32_t kKISoundNativeRoutines = 6;

/// One built-in pattern: the PM address of its first word and the exact words expected there.
struct SKISoundPattern
{
  uint32_t address;
  std::span<const uint32_t> words;
};

/// The six patterns, built once per process on first use (safe from any thread), never changed.
std::span<const SKISoundPattern> KISound_Patterns();

/// One DSP hook: the escape word that was written, the program word it replaced, its program
/// address and the script routine to call. A stored record (four uint32 fields).
struct SKIDSPHook
{
  uint32_t escapeWord;
  uint32_t replacedWord;
  uint32_t address;
  uint32_t routine;
};
static_assert(sizeof(SKIDSPHook) == 16);

/// The machine's DSP hook list. Script threads change it under its lock; the DSP's escape copies
/// one entry under the lock and calls the script after releasing it.
class CKIDSPHookList
{
public:
  /// Copies entry `index` into `*out`; false when there is no such entry.
  bool Get(size_t index, SKIDSPHook* out) const;
  size_t Size() const;
  /// Appends an entry; returns its index.
  size_t Add(const SKIDSPHook& hook);
  /// Removes the last entry into `*out`; false when the list is empty.
  bool TakeLast(SKIDSPHook* out);
  void Clear();
  /// Runs `edit` on the entries under the lock (an edit that must see and change them at once).
  template<typename F> auto Edit(F&& edit)
  {
    std::lock_guard guard(m_lock);
    return edit(m_hooks);
  }
  /// Whether a script has registered a DSP hook routine: then the built-in patterns are not
  /// applied to the embedded DSP.
  bool HasHookRoutine() const;
  void SetHasHookRoutine(bool registered);

private:
  mutable CRankedMutex m_lock{ELockRank::KIDspHooks};
  std::vector<SKIDSPHook> m_hooks;
  bool m_hasHookRoutine = false;
};

/// A native routine over the DSP's core.
using PFN_KISoundNative = void (*)(void* user, CADSPCore& core);

/// Who runs an escape: the routine table (entries may be null), the hook list (null: escapes 6
/// and up do nothing) and the script call (the host's script service: routine and escape number
/// in, non-zero to run the replaced word).
struct SKISoundEscapeHost
{
  PFN_KISoundNative routines[kKISoundNativeRoutines] = {};
  const CKIDSPHookList* hooks = nullptr;
  uint32_t (*callScript)(void* user, uint32_t routine, uint32_t escape) = nullptr;
  void* user = nullptr;
};

/// Writes the escape word of every pattern whose words match and whose routine `host` has.
/// Returns the number of escapes written.
uint32_t KISound_ApplyPatterns(CADSPCore& core, const SKISoundEscapeHost& host);
/// Runs escape word `word` (the run loop has counted its own cycle already).
void KISound_ExecuteEscape(const SKISoundEscapeHost& host, CADSPCore& core, uint32_t word);

// The native routines. 0-3 serve every DSP; 4 and 5 are the instances' and end by calling the
// host's wake or halt step through `user`.
void KISound_Routine0(void* user, CADSPCore& core);
void KISound_Routine1(void* user, CADSPCore& core);
void KISound_Routine2(void* user, CADSPCore& core);
void KISound_Routine3(void* user, CADSPCore& core);
/// I0 = 0x390 with its base recomputed (the wake or halt step is the caller's).
void KISound_LoadI0(CADSPCore& core);
/// I1 = 0x3BC with its base recomputed.
void KISound_LoadI1(CADSPCore& core);
