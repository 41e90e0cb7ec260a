// The cleanup attribute: a frame object's function is called with the object's address whenever
// control leaves the object's scope (the block's end, break, continue, return, goto), innermost
// object first. A goto to a label not yet seen cannot know which objects it leaves: its jump
// waits in a pending record, and each block it leaves on the way out gives it a trampoline that
// cleans up that block's objects and jumps on.
#include <vector>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"
#include "host/script_compiler/parse/cc_parse.h"

namespace
{
SCcSym* s_breakCleanups = nullptr;
SCcSym* s_continueCleanups = nullptr;

// A goto made while cleanups were active, to a label still forward: its jump chain, the cleanup
// entry current where it stands now (its objects not yet cleaned up) and that entry's depth.
struct SPendingGoto
{
  SCcSym* label;
  SCcSym* from;
  int32_t depth;
  int32_t chain;
  bool vlasLive; // arrays were live at the goto: the stack is given back once it is out
};
// The arrays live where a break or continue lands: the stack pointer goes back to that level.
struct SVlaLevel
{
  int32_t count;
  int32_t slot;
};
SVlaLevel s_breakVlas = {0, -1};
SVlaLevel s_continueVlas = {0, -1};
std::vector<SPendingGoto> s_pendingGotos;

// Past the scopes of the arrays a goto left (none is live here any more), the stack goes back
// to its level from before them.
void RestoreRootSpOutsideArrays()
{
  ++gCcVlasInScope;
  CcGen_VlaRestoreRootSp();
  --gCcVlasInScope;
}

int32_t DepthOf(const SCcSym* entry)
{
  return entry ? entry->token & ~kCcSymFieldBit : 0;
}

// Calls the cleanups from the entry from down to, not including, stop.
void RunCleanupsFrom(const SCcSym* from, const SCcSym* stop)
{
  for (const SCcSym* entry = from; entry && entry != stop; entry = entry->nextCleanup)
  {
    SCcSym* function = entry->next;
    const SCcSym* variable = entry->prevSameToken;
    CcVal_Set(&function->type, function->location, 0);
    gCcValueTop->sym = function;
    SCcType pointer = variable->type;
    pointer.word &= ~kCcStorageMask;
    CcType_MakePointer(&pointer);
    // A variable length array's slot holds its block's address, which is the array's.
    const bool vla = (variable->type.word & kCcTypeVla) != 0;
    CcVal_Set(&pointer, uint16_t(kCcLocLocal | (vla ? kCcLocLvalue : 0)), variable->value);
    CcGen_FuncCall(1);
  }
}
} // namespace

void CcParse_RunCleanups(const SCcSym* stop)
{
  RunCleanupsFrom(gCcCleanups, stop);
}

void CcParse_RunGotoCleanups(const SCcSym* labelChain)
{
  // The innermost entry both chains share: the objects still alive at the label.
  const SCcSym* l = labelChain;
  const SCcSym* c = gCcCleanups;
  while (DepthOf(l) > DepthOf(c))
    l = l->nextCleanup;
  while (DepthOf(c) > DepthOf(l))
    c = c->nextCleanup;
  while (l != c)
  {
    l = l->nextCleanup;
    c = c->nextCleanup;
  }
  CcParse_RunCleanups(c);
}

// A goto gives the stack back to its level before the function's first live array; the label
// takes it down again to the arrays live there. The arrays are given back only after the
// cleanups, which may still read them.
void CcParse_GotoForward(SCcSym* label)
{
  if (!gCcCleanups)
  {
    CcGen_VlaRestoreRootSp();
    label->labelPos = CcGen_Jump(label->labelPos);
    return;
  }
  s_pendingGotos.push_back({label, gCcCleanups, gCcCleanupDepth, CcGen_Jump(0), gCcVlasInScope != 0});
}

void CcParse_GotoBackward(SCcSym* label)
{
  CcParse_RunGotoCleanups(static_cast<const SCcSym*>(label->cleanupState));
  CcGen_VlaRestoreRootSp();
  CcGen_JumpTo(label->labelPos);
}

void CcParse_DefineLabel(SCcSym* label)
{
  label->cleanupState = gCcCleanups;
  for (size_t i = 0; i < s_pendingGotos.size();)
  {
    if (s_pendingGotos[i].label != label)
    {
      ++i;
      continue;
    }
    CcGen_PatchChainHere(s_pendingGotos[i].chain);
    s_pendingGotos.erase(s_pendingGotos.begin() + std::ptrdiff_t(i));
  }
}

void CcParse_GotoTrampolines(SCcSym* start, int32_t startDepth)
{
  int32_t over = 0;
  bool first = true;
  for (size_t i = 0; i < s_pendingGotos.size();)
  {
    SPendingGoto& pending = s_pendingGotos[i];
    if (pending.depth <= startDepth)
    {
      ++i;
      continue;
    }
    if (first)
      over = CcGen_Jump(0); // the block's own way out passes the trampolines
    first = false;
    CcGen_PatchChainHere(pending.chain);
    RunCleanupsFrom(pending.from, start);
    if (startDepth == 0)
    {
      // Nothing is left to clean up on the way: the jump joins the label's own chain.
      if (pending.vlasLive)
        RestoreRootSpOutsideArrays();
      pending.label->labelPos = CcGen_Jump(pending.label->labelPos);
      s_pendingGotos.erase(s_pendingGotos.begin() + std::ptrdiff_t(i));
      continue;
    }
    pending.chain = CcGen_Jump(0);
    pending.from = start;
    pending.depth = startDepth;
    ++i;
  }
  CcGen_PatchChainHere(over);
}

void CcParse_AddCleanup(SCcSym* variable, SCcSym* function)
{
  CcSym_PushCleanup(variable, function);
}

SCcSym* CcParse_BreakCleanups()
{
  return s_breakCleanups;
}

SCcSym* CcParse_ContinueCleanups()
{
  return s_continueCleanups;
}

void CcParse_RestoreVlaSpForJump(bool isContinue)
{
  const SVlaLevel& level = isContinue ? s_continueVlas : s_breakVlas;
  if (gCcVlasInScope == level.count)
    return;
  if (!level.count)
  {
    CcGen_VlaRestoreRootSp();
    return;
  }
  const int32_t slot = gCcVlaSpSlot;
  gCcVlaSpSlot = level.slot;
  CcGen_VlaRestoreSp();
  gCcVlaSpSlot = slot;
}

CcParse_CleanupTargets::CcParse_CleanupTargets(bool loop)
    : m_break(s_breakCleanups), m_continue(s_continueCleanups), m_breakVlas{s_breakVlas.count, s_breakVlas.slot},
      m_continueVlas{s_continueVlas.count, s_continueVlas.slot}
{
  s_breakCleanups = gCcCleanups;
  s_breakVlas = {gCcVlasInScope, gCcVlaSpSlot};
  if (loop)
  {
    s_continueCleanups = gCcCleanups;
    s_continueVlas = s_breakVlas;
  }
}

CcParse_CleanupTargets::~CcParse_CleanupTargets()
{
  s_breakCleanups = m_break;
  s_continueCleanups = m_continue;
  s_breakVlas = {m_breakVlas[0], m_breakVlas[1]};
  s_continueVlas = {m_continueVlas[0], m_continueVlas[1]};
}

void CcParse_ResetCleanups()
{
  s_breakCleanups = s_continueCleanups = nullptr;
  s_breakVlas = s_continueVlas = {0, -1};
  s_pendingGotos.clear();
}
