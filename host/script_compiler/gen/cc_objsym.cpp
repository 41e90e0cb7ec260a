// Object symbols of C symbols: names with stdcall decoration, underscores and asm labels;
// binding, visibility and DLL flags; relocations against C symbols; run-time routine references.
#include <cstdio>
#include <cstring>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_sym.h"
#include "host/script_compiler/input/cc_lex.h"
#include "host/script_compiler/output/cc_obj.h"

namespace
{
// Ties each C symbol to its entry in the object file's symbol table. The link is sym->value, the
// entry's index, with zero meaning that there is none yet. CcSym_EmitObjectSymbol creates the
// entry or fills in an existing one, and CcSym_UpdateObjectSymbol brings binding, visibility and
// DLL flags in line with the C symbol whenever these change. A relocation against a symbol without
// an entry creates an undefined one, which a later definition completes under the same index.
constexpr size_t kNameBytes = 256;
constexpr int32_t kAsmSymbolMask = 0x1F;

bool IsStatic(const SCcSym* sym)
{
  return (sym->type.word & kCcStorageStatic) != 0;
}

uint8_t BindingOf(const SCcSym* sym)
{
  if (IsStatic(sym))
    return kCcBindLocal;
  return (sym->attrs & kCcAttrWeak) ? kCcBindWeak : kCcBindGlobal;
}

// These are the ELF symbol types: 2 for a function, 1 for a data object and 0 for no type, used
// for void.
uint8_t KindOf(const SCcSym* sym)
{
  const int32_t basic = sym->type.word & kCcTypeBasicMask;
  if (basic == kCcTypeFunc)
    return 2;
  return basic == kCcTypeVoid ? 0 : 1;
}

// The object name of a new symbol and the decoration flag it carries.
void ObjectName(const SCcSym* sym, bool mayDecorate, char (&name)[kNameBytes], uint8_t* other)
{
  std::snprintf(name, sizeof name, "%s", CcSym_Name(sym->token));
  const bool isFunction = (sym->type.word & kCcTypeBasicMask) == kCcTypeFunc;
  if (isFunction && sym->type.ref)
  {
    const SCcSym* prototype = sym->type.ref;
    if (prototype->attrs & kCcAttrNoDecorate)
      mayDecorate = false;
    // A stdcall function name taking three argument words becomes _name@12. Decoration is then
    // switched off so that the general underscore is not added a second time.
    if (mayDecorate && CcFunc_CallConv(prototype->funcAttr) == kCcCallStdcall)
    {
      char plain[kNameBytes];
      // The old name is copied out because the formatted one is written into the same buffer.
      std::memcpy(plain, name, sizeof plain);
      name[0] = '\0';
      Cc_AppendFormat(name, sizeof name, "_%s@%d", plain, CcFunc_ArgWords(prototype->funcAttr) * 4);
      *other |= kCcOtherDecorated;
      mayDecorate = false;
    }
  }
  if (mayDecorate && gCcState->leadingUnderscore)
  {
    char plain[kNameBytes];
    std::memcpy(plain, name, sizeof plain);
    name[0] = '\0';
    Cc_AppendFormat(name, sizeof name, "_%s", plain);
  }
  // An asm label replaces the name as a whole, so neither decoration nor underscore reaches it.
  if (sym->asmLabel)
    std::snprintf(name, sizeof name, "%s", CcSym_Name(sym->asmLabel));
}

SCcSymEntry* EntryOf(const SCcSym* sym)
{
  SCcSection* table = gCcSymtabSection;
  if (sym->value <= 0 || uint32_t(sym->value) >= CcObj_SymbolCount(table))
    return nullptr;
  return CcObj_Symbol(table, uint32_t(sym->value));
}
} // namespace

void CcSym_EmitObjectSymbol(SCcSym* sym, int32_t sectionNumber, uint32_t value, uint32_t size, bool mayDecorate)
{
  if (SCcSymEntry* entry = EntryOf(sym))
  {
    // Filled in place, so the index stays the same and relocations already written against it now
    // reach the definition.
    entry->st_value = value;
    entry->st_size = size;
    entry->st_shndx = uint16_t(sectionNumber);
  }
  else
  {
    char name[kNameBytes];
    uint8_t other = 0;
    ObjectName(sym, mayDecorate, name, &other);
    // Weak binding is not set here; the update at the end applies it to new and existing entries
    // alike.
    const uint8_t binding = IsStatic(sym) ? kCcBindLocal : kCcBindGlobal;
    sym->value = CcObj_SetSymbol(gCcSymtabSection, value, size, CcSym_Info(binding, KindOf(sym)), other,
                                 uint16_t(sectionNumber), name);
  }
  CcSym_UpdateObjectSymbol(sym);
}

const SCcSym* CcSym_MakeAlias(SCcSym* sym, int32_t targetToken)
{
  const SCcSym* target = CcSym_Find(targetToken);
  // A block-scope symbol of the same name may hide the target, so the walk goes on to the
  // file-scope one.
  while (target && target->scope != 0)
    target = target->prevSameToken;
  const SCcSymEntry* entry = target ? EntryOf(target) : nullptr;
  // Only a target already placed can lend its place: this compiler writes each symbol once.
  if (!entry || entry->st_shndx == 0 || entry->st_shndx == kCcShnCommon)
    Cc_Error("unsupported forward __alias__ attribute");
  // The alias gets section, offset and size from the target, but its name, type and binding from
  // its own symbol.
  CcSym_EmitObjectSymbol(sym, entry->st_shndx, entry->st_value, entry->st_size, true);
  return target;
}

void CcSym_UpdateObjectSymbol(SCcSym* sym)
{
  SCcSymEntry* entry = EntryOf(sym);
  if (!entry)
    return;
  const int32_t visibility = (sym->attrs & kCcAttrVisibilityMask) >> kCcAttrVisibilityShift;
  // Visibility occupies the low two bits, and the remaining flags are kept. Zero means none was
  // requested and leaves the entry as it is.
  if (visibility)
    entry->st_other = uint8_t((entry->st_other & ~3) | visibility);
  const uint8_t binding = BindingOf(sym);
  if (CcSym_Bind(entry->st_info) != binding)
    entry->st_info = CcSym_Info(binding, CcSym_Kind(entry->st_info));
  // The DLL flags are only added here; an update does not clear one that was set earlier.
  if (sym->attrs & kCcAttrDllImport)
    entry->st_other |= kCcOtherImported;
  if (sym->attrs & kCcAttrDllExport)
    entry->st_other |= kCcOtherExported;
}

void CcSym_AddReloc(SCcSection* section, SCcSym* sym, uint32_t offset, int32_t relocType)
{
  // With code generation switched off, no bytes go into the text section that a relocation could
  // refer to. Other sections still get theirs.
  if (gCcNoCode && section == gCcCurTextSection)
    return;
  if (!sym->value)
    CcSym_EmitObjectSymbol(sym, kCcShnUndef, 0, 0, true);
  CcObj_PutReloc(gCcSymtabSection, section, offset, relocType, sym->value);
}

SCcSym* CcSym_ExternalGlobal(int32_t token, const SCcType* type)
{
  SCcIdent* ident = CcLex_IdentOf(token);
  if (!ident)
    Cc_Error("'%s' undeclared", CcSym_Name(token));
  // Block-scope symbols of the same name are passed over: a local called memmove must not
  // become the callee of a struct copy.
  SCcSym** slot = &ident->symbol;
  while (*slot && (*slot)->scope != 0)
    slot = &(*slot)->prevSameToken;
  if (SCcSym* found = *slot)
  {
    if ((found->type.word & kAsmSymbolMask) != kCcTypeAsmSymbol)
      return found;
    // A symbol known only from assembly takes the requested type but keeps its own extern bit, so
    // whether it has been completed is not lost.
    found->type.word = type->word | (found->type.word & kCcStorageExtern);
    found->type.ref = type->ref;
    CcSym_UpdateObjectSymbol(found);
    return found;
  }
  // The walk ended at an empty link, so the new symbol is hung behind the block-scope ones and
  // these go on hiding it in ordinary lookups. It is extern because it is only referenced here.
  SCcSym* sym = CcSym_PushRaw(&gCcGlobalStack, token, type->word | kCcStorageExtern, 0);
  sym->type.ref = type->ref;
  sym->location = kCcLocGlobal;
  sym->scope = 0;
  sym->prevSameToken = *slot;
  *slot = sym;
  return sym;
}
