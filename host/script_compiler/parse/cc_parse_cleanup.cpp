// The cleanup attribute: a frame object's function is called with the object's address whenever
// control leaves the object's scope (the block's end, break, continue, return), innermost object
// first. A goto while cleanups are active is refused rather than skipping them.
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"
#include "host/script_compiler/parse/cc_parse.h"

namespace
{
SCcSym* s_breakCleanups = nullptr;
SCcSym* s_continueCleanups = nullptr;
} // namespace

void CcParse_RunCleanups(const SCcSym* stop)
{
  for (const SCcSym* entry = gCcCleanups; entry && entry != stop; entry = entry->nextCleanup)
  {
    SCcSym* function = entry->next;
    const SCcSym* variable = entry->prevSameToken;
    CcVal_Set(&function->type, function->location, 0);
    gCcValueTop->sym = function;
    SCcType pointer = variable->type;
    pointer.word &= ~kCcStorageMask;
    CcType_MakePointer(&pointer);
    CcVal_Set(&pointer, kCcLocLocal, variable->value);
    CcGen_FuncCall(1);
  }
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

CcParse_CleanupTargets::CcParse_CleanupTargets(bool loop)
    : m_break(s_breakCleanups), m_continue(s_continueCleanups)
{
  s_breakCleanups = gCcCleanups;
  if (loop)
    s_continueCleanups = gCcCleanups;
}

CcParse_CleanupTargets::~CcParse_CleanupTargets()
{
  s_breakCleanups = m_break;
  s_continueCleanups = m_continue;
}

void CcParse_ResetCleanups()
{
  s_breakCleanups = s_continueCleanups = nullptr;
}

void CcParse_RefuseGotoPastCleanups()
{
  if (gCcCleanups)
    Cc_Error("goto while cleanups are active is not supported yet");
}
