// Declaring globals and redeclaring them: implicit declarations replaced by prototypes, extern
// declarations completed by definitions, and the attributes of every declaration merged.
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_sym.h"
#include "host/script_compiler/input/cc_lex.h"

namespace
{
// Repeated declarations of a name are folded into the symbol it already has. CcSym_External is the
// entry point: it either pushes a new symbol at scope 0 or passes the one it found to
// CcSym_PatchStorage, which settles the type through CcSym_PatchType before merging attributes,
// asm label and object entry. The extern bit of the type word is the state they share. It stays
// set until a non-extern declaration completes the symbol, and CcSym_PatchType reports another
// completing one as a redefinition.
constexpr int32_t kAsmSymbolMask = 0x1F;

bool IsAsmSymbol(const SCcSym* sym)
{
  return (sym->type.word & kAsmSymbolMask) == kCcTypeAsmSymbol;
}

bool IsEnumerator(const SCcSym* sym)
{
  return (sym->type.word & kCcTypeBitfield) == 0 && (sym->type.word & kCcTypeEnumValue) == kCcTypeEnumValue;
}

bool IsArray(const SCcType* type)
{
  return (type->word & kCcTypeArray) != 0 && type->ref;
}

// An inline declaration replaces the whole type word, static bit included. Any other non-extern
// one supplies the type but leaves the static bit as first declared, so a static prototype
// followed by a plain definition stays static. An extern one changes nothing.
void PatchFunction(SCcSym* sym, const SCcType* type)
{
  const int32_t oldWord = sym->type.word;
  const bool newStatic = (type->word & kCcStorageStatic) != 0;
  const bool newInline = (type->word & kCcStorageInline) != 0;
  if (newStatic && !(oldWord & kCcStorageStatic) && !newInline)
    Cc_Warning("static storage ignored for redefinition of '%s'", CcSym_Name(sym->token));
  if (newInline)
  {
    sym->type.word = type->word;
    sym->type.ref = type->ref;
  }
  else if (!(type->word & kCcStorageExtern))
  {
    sym->type.word = (type->word & ~kCcStorageStatic) | (oldWord & kCcStorageStatic);
    sym->type.ref = type->ref;
  }
}

void PatchObject(SCcSym* sym, const SCcType* type)
{
  // A negative count means the size was omitted: a[] followed by a[10] takes over the new ref and
  // with it the 10. The pointer is replaced, so the old ref itself is not modified.
  if (IsArray(&sym->type) && IsArray(type) && type->ref->value >= 0 && sym->type.ref->value < 0)
    sym->type.ref = type->ref;
  if ((sym->type.word ^ type->word) & kCcStorageStatic)
    Cc_Warning("storage mismatch for redefinition of '%s'", CcSym_Name(sym->token));
}
} // namespace

// The first alignment given is kept, and the flags only accumulate: a later declaration cannot
// clear one.
void CcSym_MergeAttrs(uint16_t* attrs, uint16_t newAttrs)
{
  uint16_t merged = *attrs;
  if (!(merged & kCcAttrAlignedMask))
    merged |= newAttrs & kCcAttrAlignedMask;
  merged |= newAttrs & (kCcAttrPacked | kCcAttrWeak | kCcAttrDllExport | kCcAttrNoDecorate | kCcAttrDllImport);
  const int32_t oldVisibility = (merged & kCcAttrVisibilityMask) >> kCcAttrVisibilityShift;
  const int32_t newVisibility = (newAttrs & kCcAttrVisibilityMask) >> kCcAttrVisibilityShift;
  int32_t visibility = oldVisibility;
  // Zero means no visibility was given. Of two given values the lower wins: 3 then 2 yields 2,
  // while 1 then 2 keeps 1.
  if (newVisibility && !oldVisibility)
    visibility = newVisibility;
  else if (newVisibility && newVisibility < oldVisibility)
    visibility = newVisibility;
  merged = uint16_t((merged & ~kCcAttrVisibilityMask) | (visibility << kCcAttrVisibilityShift));
  *attrs = merged;
}

void CcSym_PatchType(SCcSym* sym, const SCcType* type)
{
  if (!(type->word & kCcStorageExtern) || IsEnumerator(sym))
  {
    if (!(sym->type.word & kCcStorageExtern))
      Cc_Error("redefinition of '%s'", CcSym_Name(sym->token));
    sym->type.word &= ~kCcStorageExtern;
  }
  if (IsAsmSymbol(sym))
  {
    // The mask lets the static bit through only if the old word has it too, so the symbol stays
    // static only when both declarations say so.
    sym->type.word = type->word & (sym->type.word | ~kCcStorageStatic);
    sym->type.ref = type->ref;
  }
  // Two known array counts that differ get their own message before the general check, which
  // would otherwise catch them first.
  if (IsArray(&sym->type) && IsArray(type) && sym->type.ref->value >= 0 && type->ref->value >= 0 &&
      sym->type.ref->value != type->ref->value && CcType_Compatible(&sym->type.ref->type, &type->ref->type))
    Cc_Error("conflicting type for '%s'", CcSym_Name(sym->token));
  if (!CcType_Compatible(&sym->type, type))
    Cc_Error("incompatible types for redefinition of '%s'", CcSym_Name(sym->token));
  if ((sym->type.word & kCcTypeBasicMask) == kCcTypeFunc)
    PatchFunction(sym, type);
  else
    PatchObject(sym, type);
}

void CcSym_PatchStorage(SCcSym* sym, const SCcDeclAttr* declAttr, const SCcType* type)
{
  if (type)
    CcSym_PatchType(sym, type);
  // This has to precede the merge, which ORs the import flag in and would hide the difference.
  if ((sym->attrs ^ declAttr->attrs) & kCcAttrDllImport)
    Cc_Error("incompatible dll linkage for redefinition of '%s'", CcSym_Name(sym->token));
  CcSym_MergeAttrs(&sym->attrs, declAttr->attrs);
  if (declAttr->asmLabel)
    sym->asmLabel = declAttr->asmLabel;
  // Done last, because binding and flags of the object entry are derived from the type word and
  // attributes settled above.
  CcSym_UpdateObjectSymbol(sym);
}

SCcSym* CcSym_External(int32_t token, const SCcType* type, uint16_t location, const SCcDeclAttr* declAttr)
{
  static const SCcDeclAttr kNoAttributes = {};
  if (!declAttr)
    declAttr = &kNoAttributes;
  SCcSym* sym = CcSym_Find(token);
  if (sym && (IsAsmSymbol(sym) || (sym->type.word & kCcStorageExtern) ||
              (sym->type.word & kCcTypeBasicMask) == kCcTypeFunc))
  {
    // A call before any declaration gave the old-style type; the first real one replaces it.
    if (type && kCcOldFuncType.ref && sym->type.ref == kCcOldFuncType.ref)
    {
      sym->type.ref = type->ref;
      sym->location = uint16_t(location | kCcLocGlobal);
      // Without the extern bit, CcSym_PatchType would report the definition of a function that was
      // called earlier as a redefinition.
      sym->type.word |= kCcStorageExtern;
    }
    CcSym_PatchStorage(sym, declAttr, type);
    return sym;
  }
  if (sym && type && !CcType_Compatible(&sym->type, type))
    Cc_Error("conflicting types for '%s'", CcSym_Name(token));
  static const SCcType kVoid = {kCcTypeVoid, nullptr};
  sym = CcSym_Push(token, type ? type : &kVoid, uint16_t(location | kCcLocGlobal), 0);
  sym->attrs = declAttr->attrs;
  sym->scope = 0;
  sym->asmLabel = declAttr->asmLabel;
  return sym;
}
