// The symbol pool and the symbol stacks: push and pop with scoping through the identifier
// records' slots, labels with their end-of-scope checks, and cleanup entries.
#include <cstring>
#include <initializer_list>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_sym.h"
#include "host/script_compiler/input/cc_lex.h"
#include "host/script_compiler/output/cc_obj.h"

// Symbol records come from a pool and go back to it, and each sits on a stack linked through prev.
// A named record is also put in its identifier's symbol, tag or label slot, with the record it
// hides kept in prevSameToken, so lookups read one slot and popping puts the hidden record back.
// Pops must therefore run in reverse order of the pushes. Labels have their own push and pop
// because they use a separate slot, and cleanup entries are kept out of the slots altogether.
SCcSym* gCcGlobalStack = nullptr;
SCcSym* gCcLocalStack = nullptr;
SCcSym* gCcGlobalLabelStack = nullptr;
SCcSym* gCcLocalLabelStack = nullptr;
SCcSym* gCcAllCleanups = nullptr;
SCcSym* gCcCleanups = nullptr;
int32_t gCcCleanupDepth = 0;
int32_t gCcScopeLevel = 0;
int32_t gCcAnonCounter = kCcSymFirstAnon;

namespace
{
// Blocks of records; records keep their addresses for the life of the compile.
SCcSym** s_blocks = nullptr;
int32_t s_blockCount = 0;
SCcSym* s_free = nullptr;
int32_t s_live = 0;

// If the block list cannot grow, the new block is freed before the error travels on, since
// CcSym_FreeAll would not find it.
void NewBlock()
{
  auto* block = static_cast<SCcSym*>(Cc_Malloc(sizeof(SCcSym) * kCcSymBlockRecords));
  try
  {
    Cc_ArrayAppend(&s_blocks, &s_blockCount, block);
  }
  catch (const SCcFatal&)
  {
    Cc_Free(block);
    throw;
  }
  // Threaded so that the first record of the block is handed out first.
  for (int32_t i = kCcSymBlockRecords - 1; i >= 0; --i)
  {
    block[i].next = s_free;
    s_free = &block[i];
  }
}

// Overwrites next, which overlays asmLabel and cleanupState. Other fields stay stale until
// CcSym_PushRaw clears the record.
void Release(SCcSym* sym)
{
  sym->next = s_free;
  s_free = sym;
  --s_live;
}

// Whether a symbol of this token lives in an identifier record's tag or symbol slot.
bool EnteredInSlot(int32_t token)
{
  // Token 0x40000105 is a tag and masks to 0x105, below kCcSymFirstAnon, so it has a slot;
  // 0x20000105 is a member and 0x10000000 is anonymous, so neither has.
  return (token & kCcSymFieldBit) == 0 && (token & ~kCcSymTagBit) < kCcSymFirstAnon;
}

SCcSym** SlotOf(int32_t token)
{
  SCcIdent* ident = CcLex_IdentOf(token & ~kCcSymTagBit);
  if (!ident)
    return nullptr;
  return (token & kCcSymTagBit) ? &ident->tag : &ident->symbol;
}

// An enumerator belongs to the scope of its enum's tag.
int32_t ScopeForRedeclaration(const SCcSym* sym)
{
  if ((sym->type.word & kCcTypeEnumValue) == kCcTypeEnumValue && sym->type.ref)
    return sym->type.ref->scope;
  return sym->scope;
}
} // namespace

// Every SCcSym pointer is dead afterwards. Identifier slots are not touched here; unwinding them
// is the work of CcSym_EndUnit.
void CcSym_FreeAll()
{
  for (int32_t i = 0; i < s_blockCount; ++i)
    Cc_Free(s_blocks[i]);
  Cc_Free(s_blocks);
  s_blocks = nullptr;
  s_blockCount = 0;
  s_free = nullptr;
  s_live = 0;
  gCcGlobalStack = gCcLocalStack = nullptr;
  gCcGlobalLabelStack = gCcLocalLabelStack = nullptr;
  gCcAllCleanups = gCcCleanups = nullptr;
  gCcCleanupDepth = 0;
  gCcScopeLevel = 0;
  gCcAnonCounter = kCcSymFirstAnon;
}

int32_t CcSym_LiveCount()
{
  return s_live;
}

const char* CcSym_Name(int32_t token)
{
  return CcLex_TokenText(token & ~kCcSymTagBit, nullptr);
}

SCcSym* CcSym_PushRaw(SCcSym** stack, int32_t token, int32_t typeWord, int32_t value)
{
  if (!s_free)
    NewBlock();
  SCcSym* sym = s_free;
  // The free list must advance before the memset, which wipes next.
  s_free = sym->next;
  ++s_live;
  std::memset(sym, 0, sizeof *sym);
  sym->token = token;
  sym->type.word = typeWord;
  sym->value = value;
  sym->prev = *stack;
  *stack = sym;
  return sym;
}

SCcSym* CcSym_Push(int32_t token, const SCcType* type, uint16_t location, int32_t value)
{
  // A null local stack means file scope, so a function's first record has to be put on
  // gCcLocalStack directly before this function will push there.
  SCcSym** stack = gCcLocalStack ? &gCcLocalStack : &gCcGlobalStack;
  SCcSym* sym = CcSym_PushRaw(stack, token, type->word, value);
  sym->type.ref = type->ref;
  sym->location = location;
  if (!EnteredInSlot(token))
    return sym;
  SCcSym** slot = SlotOf(token);
  if (!slot)
    return sym;
  SCcSym* shadowed = *slot;
  sym->prevSameToken = shadowed;
  *slot = sym;
  sym->scope = gCcScopeLevel;
  if (shadowed && ScopeForRedeclaration(shadowed) == gCcScopeLevel)
    Cc_Error("redeclaration of '%s'", CcSym_Name(token));
  return sym;
}

SCcSym* CcSym_Find(int32_t token)
{
  SCcIdent* ident = CcLex_IdentOf(token);
  return ident ? ident->symbol : nullptr;
}

SCcSym* CcSym_FindTag(int32_t token)
{
  SCcIdent* ident = CcLex_IdentOf(token);
  return ident ? ident->tag : nullptr;
}

SCcSym* CcSym_FindLabel(int32_t token)
{
  SCcIdent* ident = CcLex_IdentOf(token);
  return ident ? ident->label : nullptr;
}

// Pops down to mark, which itself stays; a null mark empties the stack. With keep, names go out of
// scope but the records stay allocated and linked, and the stack top does not move.
void CcSym_Pop(SCcSym** stack, SCcSym* mark, bool keep)
{
  SCcSym* sym = *stack;
  while (sym != mark && sym)
  {
    SCcSym* below = sym->prev;
    if (EnteredInSlot(sym->token))
    {
      SCcSym** slot = SlotOf(sym->token);
      // Working from the top down matters: for x at scopes 0, 1 and 2, the slot goes from 2 to 1
      // to 0.
      if (slot)
        *slot = sym->prevSameToken;
    }
    if (!keep)
      Release(sym);
    sym = below;
  }
  if (!keep)
    *stack = mark;
}

SCcSym* CcSym_PushLabel(SCcSym** stack, int32_t token, uint16_t state)
{
  SCcSym* label = CcSym_PushRaw(stack, token, 0, 0);
  label->location = state;
  SCcIdent* ident = CcLex_IdentOf(token);
  if (ident)
  {
    label->prevSameToken = ident->label;
    ident->label = label;
  }
  return label;
}

void CcSym_PopLabels(SCcSym** stack, SCcSym* mark, bool keep)
{
  SCcSym* label = *stack;
  while (label != mark && label)
  {
    SCcSym* below = label->prev;
    // A label still in the forward state was only jumped to. Defined labels get an object symbol
    // only when value is nonzero.
    if (label->location == kCcLabelDeclared)
      Cc_Warning("label '%s' declared but not used", CcSym_Name(label->token));
    else if (label->location == kCcLabelForward)
      Cc_Error("label '%s' used but not defined", CcSym_Name(label->token));
    else if (label->value != 0 && gCcTextSection)
      CcSym_EmitObjectSymbol(label, gCcTextSection->number, uint32_t(label->labelPos), 1, true);
    SCcIdent* ident = CcLex_IdentOf(label->token);
    if (ident)
      ident->label = label->prevSameToken;
    if (!keep)
      Release(label);
    label = below;
  }
  if (!keep)
    *stack = mark;
}

SCcSym* CcSym_PushCleanup(SCcSym* variable, SCcSym* function)
{
  ++gCcCleanupDepth;
  // The field bit keeps CcSym_Pop away from identifier slots: at depth 3 the token is 0x20000003.
  // The entry is on two chains, gCcAllCleanups through prev, which owns it, and gCcCleanups
  // through nextCleanup.
  SCcSym* entry = CcSym_PushRaw(&gCcAllCleanups, kCcSymFieldBit | gCcCleanupDepth, 0, 0);
  entry->prevSameToken = variable;
  entry->next = function;
  entry->nextCleanup = gCcCleanups;
  gCcCleanups = entry;
  return entry;
}

void CcSym_EndUnit()
{
  for (SCcSym** stack : {&gCcLocalLabelStack, &gCcGlobalLabelStack})
  {
    // CcSym_Pop does not restore label slots, so that is done here while the records are still
    // valid.
    for (SCcSym* label = *stack; label; label = label->prev)
    {
      if (SCcIdent* ident = CcLex_IdentOf(label->token))
        ident->label = label->prevSameToken;
    }
    CcSym_Pop(stack, nullptr, false);
  }
  // Locals go before globals: their prevSameToken may point at global records, which must not be
  // released yet when the slots are restored.
  CcSym_Pop(&gCcLocalStack, nullptr, false);
  CcSym_Pop(&gCcGlobalStack, nullptr, false);
  CcSym_Pop(&gCcAllCleanups, nullptr, false);
  gCcCleanups = nullptr;
  gCcCleanupDepth = 0;
  gCcScopeLevel = 0;
}

void CcSym_ResetLocalScope()
{
  // Entries on gCcCleanups belong to the stack released below, so the list has to be empty by now.
  if (gCcCleanups)
    Cc_Error("ICE current_cleanups");
  CcSym_Pop(&gCcAllCleanups, nullptr, false);
  gCcScopeLevel = 0;
}
