// Object symbols of C symbols: names (stdcall decoration, underscores, asm labels), bindings and
// flags; relocations; run-time routine references; the redeclaration rules; the unit's records.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "host/script_compiler/output/cc_obj.h"
#include "host/script_compiler/output/cc_obj_file.h"
#include "host/script_compiler/tests/cc_sym_test_util.h"

namespace
{
// Kind of C type a table case below builds its symbol from. It settles the low four bits of the
// expected st_info: 1 for Object, 2 for Function and 0 for Void, where the entry gets no type.
enum class EKind
{
  Object,
  Function,
  Void
};

// Fixture for tests that call the symbol functions directly, without parsing source, and for those
// that compile a small unit. The tests write to process-wide globals, so TearDown has to put them
// back.
class ScriptCcObjSym : public CcTest
{
protected:
  // Ends the unit first, while the base fixture is still up, then resets the code-suppression flag
  // and the current text section. Both are globals that tests here set or that a compiled unit
  // leaves set, so without this they would carry over into the next test.
  void TearDown() override
  {
    CcSym_EndUnit();
    gCcNoCode = 0;
    gCcCurTextSection = nullptr;
    CcTest::TearDown();
  }
  // Builds int(int, double) in the given calling convention. The parameters take 4 + 8 = 12 bytes
  // of stack, which is where the "@12" suffix in the expected stdcall names comes from. The
  // prototype attributes go on the type's ref, apart from the symbol's own attrs.
  SCcType FunctionType(int32_t callConv, uint16_t prototypeAttrs = 0, int32_t storage = 0)
  {
    SCcType type = CcTest_Function(CcTest_Basic(kCcTypeInt), callConv, kCcFuncNew,
                                   {CcTest_Basic(kCcTypeInt), CcTest_Basic(kCcTypeDouble)}, storage);
    type.ref->attrs = prototypeAttrs;
    return type;
  }
  // Pushes a symbol with value 0, which means it has no object symbol yet. Emitting it or
  // relocating against it later stores its index in the symbol table there.
  SCcSym* Global(const char* name, const SCcType& type)
  {
    return CcSym_Push(CcTest_Token(name), &type, kCcLocGlobal, 0);
  }
  // Looks the entry up by the index kept in sym->value, so the symbol must have been emitted or
  // referenced first. With value 0 this would read the table's null entry.
  const SCcSymEntry& Entry(const SCcSym* sym) { return *CcObj_Symbol(gCcSymtabSection, uint32_t(sym->value)); }
  std::string EntryName(const SCcSym* sym) { return CcObj_SymbolName(gCcSymtabSection, &Entry(sym)); }
  // Takes the log as it reads it: a second call returns just what was reported in between. Tests
  // that care about one message call TakeLog() beforehand to drop older output.
  std::string Log() { return CcTest_LogText(TakeLog()); }
};

// Runs each combination of calling convention, attributes, storage and label through
// CcSym_EmitObjectSymbol and compares the raw ELF entry. The expected bytes are literals, so a
// change to the flag layout shows up here as well.
TEST_F(ScriptCcObjSym, NamesBindingsAndFlagsOfNewObjectSymbols)
{
  // One symbol to emit and the entry expected for it. In info the high four bits are the binding
  // (0 local, 1 global, 2 weak) and the low four the type, so 0x21 is a weak object. In other the
  // low two bits are the visibility, 0x10 marks an export, 0x20 an import and 0x40 a stdcall
  // function.
  struct Case
  {
    const char* cName;
    EKind kind;
    int32_t callConv;
    uint16_t prototypeAttrs;
    uint16_t attrs;
    int32_t storage;
    bool leadingUnderscore;
    const char* asmLabel;
    bool mayDecorate;
    const char* objectName;
    uint8_t info;
    uint8_t other;
  };
  const uint16_t hidden = 2 << kCcAttrVisibilityShift;
  // Some rows pin down how the rules combine. std_u gets one underscore, not two, because the
  // stdcall form already has it. labelled keeps the label's exact name but still has the 0x40
  // flag, while nodec_f and undecorated lose both the decoration and the flag. weak_static stays
  // local, since static wins over weak. exported_f adds up 0x40 and 0x10 to 0x50.
  const Case kCases[] = {
      {"plain_f", EKind::Function, kCcCallCdecl, 0, 0, 0, false, nullptr, true, "plain_f", 0x12, 0},
      {"std_f", EKind::Function, kCcCallStdcall, 0, 0, 0, false, nullptr, true, "_std_f@12", 0x12, 0x40},
      {"nodec_f", EKind::Function, kCcCallStdcall, kCcAttrNoDecorate, 0, 0, false, nullptr, true, "nodec_f", 0x12, 0},
      {"std_u", EKind::Function, kCcCallStdcall, 0, 0, 0, true, nullptr, true, "_std_u@12", 0x12, 0x40},
      {"cdecl_u", EKind::Function, kCcCallCdecl, 0, 0, 0, true, nullptr, true, "_cdecl_u", 0x12, 0},
      {"fast_u", EKind::Function, kCcCallFastcall, 0, 0, 0, true, nullptr, true, "_fast_u", 0x12, 0},
      {"obj_u", EKind::Object, 0, 0, 0, 0, true, nullptr, true, "_obj_u", 0x11, 0},
      {"undecorated", EKind::Function, kCcCallStdcall, 0, 0, 0, true, nullptr, false, "undecorated", 0x12, 0},
      {"labelled", EKind::Function, kCcCallStdcall, 0, 0, 0, true, "real_name", true, "real_name", 0x12, 0x40},
      {"static_obj", EKind::Object, 0, 0, 0, kCcStorageStatic, false, nullptr, true, "static_obj", 0x01, 0},
      {"static_f", EKind::Function, kCcCallCdecl, 0, 0, kCcStorageStatic, false, nullptr, true, "static_f", 0x02, 0},
      {"void_ext", EKind::Void, 0, 0, 0, kCcStorageExtern, false, nullptr, true, "void_ext", 0x10, 0},
      {"weak_obj", EKind::Object, 0, 0, kCcAttrWeak, 0, false, nullptr, true, "weak_obj", 0x21, 0},
      {"weak_static", EKind::Object, 0, 0, kCcAttrWeak, kCcStorageStatic, false, nullptr, true, "weak_static", 0x01,
       0},
      {"hidden_obj", EKind::Object, 0, 0, hidden, 0, false, nullptr, true, "hidden_obj", 0x11, 2},
      {"imported", EKind::Object, 0, 0, kCcAttrDllImport, 0, false, nullptr, true, "imported", 0x11, 0x20},
      {"exported_f", EKind::Function, kCcCallStdcall, 0, kCcAttrDllExport, 0, false, nullptr, true, "_exported_f@12",
       0x12, 0x50},
  };
  for (const Case& c : kCases)
  {
    // The option belongs to the shared compiler state, so it is set afresh for each case and
    // cleared after the loop.
    m_state->leadingUnderscore = c.leadingUnderscore;
    SCcType type = CcTest_Basic(kCcTypeInt | c.storage);
    if (c.kind == EKind::Function)
      type = FunctionType(c.callConv, c.prototypeAttrs, c.storage);
    else if (c.kind == EKind::Void)
      type = CcTest_Basic(kCcTypeVoid | c.storage);
    SCcSym* sym = Global(c.cName, type);
    sym->attrs = c.attrs;
    if (c.asmLabel)
      sym->asmLabel = CcTest_Token(c.asmLabel);
    // The value 0x10 and size 4 are arbitrary but differ from each other and from zero, so swapped
    // or dropped fields would be noticed below.
    CcSym_EmitObjectSymbol(sym, gCcTextSection->number, 0x10, 4, c.mayDecorate);
    // An assertion rather than an expectation, because the checks after it index the symbol table
    // with this value.
    ASSERT_GT(sym->value, 0) << c.cName;
    EXPECT_EQ(EntryName(sym), c.objectName) << c.cName;
    EXPECT_EQ(Entry(sym).st_info, c.info) << c.cName;
    EXPECT_EQ(Entry(sym).st_other, c.other) << c.cName;
    EXPECT_EQ(Entry(sym).st_value, 0x10u) << c.cName;
    EXPECT_EQ(Entry(sym).st_size, 4u) << c.cName;
  }
  m_state->leadingUnderscore = 0;
}

// Covers a symbol that is referenced before it is defined. The relocation creates an undefined
// entry, and the definition must fill in that same entry, since relocations already written refer
// to it by index.
TEST_F(ScriptCcObjSym, ADefinitionUpdatesTheExistingEntry)
{
  SCcSym* sym = Global("later", CcTest_Basic(kCcTypeInt));
  CcSym_AddReloc(gCcDataSection, sym, 8, 1); // first reference: undefined
  const int32_t index = sym->value;
  EXPECT_EQ(Entry(sym).st_shndx, kCcShnUndef);
  // Set after the entry exists, so the new binding and flags can reach it only through the update.
  // The expected st_other of 0x13 is the export bit 0x10 plus visibility 3.
  sym->attrs = kCcAttrWeak | kCcAttrDllExport | (3 << kCcAttrVisibilityShift);
  CcSym_EmitObjectSymbol(sym, gCcBssSection->number, 12, 4, true);
  EXPECT_EQ(sym->value, index) << "no second entry";
  EXPECT_EQ(Entry(sym).st_shndx, uint16_t(gCcBssSection->number));
  EXPECT_EQ(Entry(sym).st_value, 12u);
  EXPECT_EQ(Entry(sym).st_size, 4u);
  EXPECT_EQ(Entry(sym).st_info, 0x21) << "weak now";
  EXPECT_EQ(Entry(sym).st_other, 0x13);
  // Default visibility leaves the bits as they are; the binding follows the symbol again.
  sym->attrs = 0;
  // With attrs at 0 the binding goes from weak back to global, so 0x21 becomes 0x11. The export
  // bit and visibility already in st_other survive: the update adds to that byte and does not
  // rebuild it.
  CcSym_UpdateObjectSymbol(sym);
  EXPECT_EQ(Entry(sym).st_other, 0x13);
  EXPECT_EQ(Entry(sym).st_info, 0x11);
}

// While code is suppressed, a relocation into the current text section must vanish without side
// effects, yet one into a data section must be kept. The same symbol is used for both, so the test
// also shows when its undefined entry first appears.
TEST_F(ScriptCcObjSym, RelocationsAreDroppedOnlyForSuppressedCode)
{
  SCcSym* target = Global("callee", FunctionType(kCcCallCdecl));
  // Suppression is tied to the current text section, so this has to be set for the first
  // relocation below to count as code.
  gCcCurTextSection = gCcTextSection;
  gCcNoCode = 0x20000000;
  CcSym_AddReloc(gCcTextSection, target, 1, 2);
  EXPECT_EQ(gCcTextSection->reloc, nullptr);
  EXPECT_EQ(target->value, 0) << "not even an undefined symbol";
  // Static data is still produced where code is suppressed, with its relocations.
  CcSym_AddReloc(gCcDataSection, target, 4, 1);
  ASSERT_NE(gCcDataSection->reloc, nullptr);
  gCcNoCode = 0;
  CcSym_AddReloc(gCcTextSection, target, 1, 2);
  ASSERT_NE(gCcTextSection->reloc, nullptr);
  // The reloc section's data is a packed array of SCcReloc. r_info holds the symbol index above
  // bit 8 and the relocation type in the low eight bits.
  const SCcReloc* text = reinterpret_cast<const SCcReloc*>(gCcTextSection->reloc->data);
  EXPECT_EQ(text[0].r_offset, 1u);
  EXPECT_EQ(text[0].r_info, (uint32_t(target->value) << 8) | 2);
  EXPECT_EQ(Entry(target).st_shndx, kCcShnUndef);
  EXPECT_EQ(Entry(target).st_info, 0x12);
}

// CcSym_ExternalGlobal finds or makes the global symbol for a routine the compiler itself calls,
// even while a block-scope name hides it. The type it is given has no storage bits; the created
// symbol gets the extern bit added.
TEST_F(ScriptCcObjSym, RunTimeRoutineReferences)
{
  const SCcType routine = CcTest_Function(CcTest_Basic(kCcTypeVoid), kCcCallCdecl, kCcFuncOld, {});
  const int32_t token = CcTest_Token("memmove");

  // A block-scope object of the same name keeps shadowing; the routine goes below it.
  CcSym_PushRaw(&gCcLocalStack, kCcSymFieldBit, 0, 0);
  gCcScopeLevel = 1;
  const SCcType intType = CcTest_Basic(kCcTypeInt);
  SCcSym* local = CcSym_Push(token, &intType, kCcLocLocal, -4);
  SCcSym* global = CcSym_ExternalGlobal(token, &routine);
  EXPECT_NE(global, local);
  EXPECT_EQ(CcSym_Find(token), local);
  // The chain of symbols with the same token runs from the innermost outwards. The global must be
  // linked in beneath the local, not on top, or the user's variable would resolve to the routine
  // for the rest of the block.
  EXPECT_EQ(local->prevSameToken, global);
  EXPECT_EQ(global->type.word, kCcTypeFunc | kCcStorageExtern);
  EXPECT_EQ(global->location, kCcLocGlobal);
  EXPECT_EQ(global->scope, 0);
  EXPECT_EQ(CcSym_ExternalGlobal(token, &routine), global) << "found again, past the local";
  // A null mark empties the whole local stack. The lookup after it then has to reach the global,
  // which proves that the chain was left intact when the local was unlinked.
  CcSym_Pop(&gCcLocalStack, nullptr, false);
  gCcScopeLevel = 0;
  EXPECT_EQ(CcSym_Find(token), global);

  // An assembler-defined symbol takes the routine's type and keeps its extern bit.
  SCcSym* asmDefined = Global("__divdi3", CcTest_Basic(kCcTypeAsmSymbol | kCcStorageExtern));
  EXPECT_EQ(CcSym_ExternalGlobal(CcTest_Token("__divdi3"), &routine), asmDefined);
  EXPECT_EQ(asmDefined->type.word, kCcTypeFunc | kCcStorageExtern);
  EXPECT_EQ(asmDefined->type.ref, routine.ref);
}

// CcSym_MergeAttrs folds the attributes of a later declaration into the ones already stored, in
// place. Alignment, visibility and the single-bit flags share one 16-bit word but follow different
// rules: the first alignment stays, the lowest non-default visibility wins, and flags accumulate.
TEST_F(ScriptCcObjSym, AttributeMergeTable)
{
  struct Case
  {
    uint16_t old;
    uint16_t add;
    uint16_t merged;
  };
  // Shifts a visibility number into its field so the rows can be read as plain values from 0 to 3.
  auto vis = [](int32_t v) { return uint16_t(v << kCcAttrVisibilityShift); };
  // The last row applies the three rules at once: alignment 2 stays over 6, visibility 2 beats 3,
  // and the weak flag is untouched. The import and export row shows that merging just joins the
  // bits; a clash of dll linkage is refused in CcSym_External, as DeclaringGlobals checks.
  const Case kCases[] = {
      {0, 4, 4},                                  // aligned taken when the old has none
      {3, 5, 3},                                  // the old alignment stays
      {kCcAttrPacked, kCcAttrWeak, kCcAttrPacked | kCcAttrWeak},
      {kCcAttrDllImport, kCcAttrNoDecorate | kCcAttrDllExport, kCcAttrDllImport | kCcAttrNoDecorate | kCcAttrDllExport},
      {0, vis(3), vis(3)},                        // new visibility over default
      {vis(2), 0, vis(2)},                        // default never replaces
      {vis(3), vis(1), vis(1)},                   // the smaller of two wins
      {vis(1), vis(3), vis(1)},
      {vis(2) | kCcAttrWeak | 2, vis(3) | 6, vis(2) | kCcAttrWeak | 2},
  };
  for (const Case& c : kCases)
  {
    uint16_t attrs = c.old;
    CcSym_MergeAttrs(&attrs, c.add);
    EXPECT_EQ(attrs, c.merged) << std::hex << c.old << " + " << c.add;
  }
}

// Feeds pairs of types to CcSym_PatchType, which checks a redeclaration against the existing
// symbol and then updates that symbol's type and storage. A declaration without a definition
// carries the extern bit, and that bit is how the rules tell "int f();" from "int f() {}".
TEST_F(ScriptCcObjSym, RedeclarationRules)
{
  const SCcType i = CcTest_Basic(kCcTypeInt);
  const SCcType externInt = CcTest_Basic(kCcTypeInt | kCcStorageExtern);
  const SCcType staticInt = CcTest_Basic(kCcTypeInt | kCcStorageStatic);
  const SCcType externChar = CcTest_Basic(kCcTypeByte | kCcStorageExtern);
  // The count -1 stands for an array of unknown size. Storage bits are added to the type word
  // afterwards, because the array helper takes none.
  auto array = [](int32_t count, int32_t storage) {
    SCcType type = CcTest_Array(CcTest_Basic(kCcTypeInt), count);
    type.word |= storage;
    return type;
  };
  auto function = [](int32_t storage, int32_t funcType = kCcFuncNew) {
    return CcTest_Function(CcTest_Basic(kCcTypeInt), kCcCallCdecl, funcType, {}, storage);
  };
  // A pair of declarations and the symbol's expected state after the second. For a fatal case the
  // last two fields are not checked, because the error leaves the patch unfinished. The "no array"
  // marker is -2, since -1 is already the count of an array of unknown size.
  struct Case
  {
    const char* what;
    SCcType first;
    SCcType second;
    const char* message; // "" none; "error: " ones are fatal
    int32_t finalStorage;
    int32_t finalCount; // -2: not an array
  };
  // In the accepted rows, defining an extern object clears its extern bit, and a later bare
  // declaration does not bring it back. The known array size is kept whichever side gives it, so
  // [] with [10] ends as 10 in both orders. A late static on a function is dropped with a warning
  // unless inline comes with it, while a static given first carries over to the definition.
  const Case kCases[] = {
      {"int x; int x;", i, i, "error: redefinition of 'v'", 0, -2},
      {"extern int x; int x;", externInt, i, "", 0, -2},
      {"extern int x; extern int x;", externInt, externInt, "", kCcStorageExtern, -2},
      {"extern int x; extern char x;", externInt, externChar, "error: incompatible types for redefinition of 'v'", 0,
       -2},
      {"extern int a[]; int a[10];", array(-1, kCcStorageExtern), array(10, 0), "", 0, 10},
      {"extern int a[10]; int a[];", array(10, kCcStorageExtern), array(-1, 0), "", 0, 10},
      {"extern int a[5]; int a[10];", array(5, kCcStorageExtern), array(10, 0), "error: conflicting type for 'v'", 0,
       -2},
      {"extern int x; static int x;", externInt, staticInt, "warning: storage mismatch for redefinition of 'v'", 0,
       -2},
      {"int f(); static int f() {}", function(kCcStorageExtern), function(kCcStorageStatic),
       "warning: static storage ignored for redefinition of 'v'", 0, -2},
      {"int f(); static inline int f() {}", function(kCcStorageExtern),
       function(kCcStorageStatic | kCcStorageInline), "", kCcStorageStatic | kCcStorageInline, -2},
      {"static int f(); int f() {}", function(kCcStorageExtern | kCcStorageStatic), function(0), "", kCcStorageStatic,
       -2},
      {"int f() {} int f() {}", function(0), function(0), "error: redefinition of 'v'", 0, -2},
      {"int f() {} int f();", function(0), function(kCcStorageExtern), "", 0, -2},
  };
  for (const Case& c : kCases)
  {
    // The mark is taken before pushing, so popping back to it removes "v" and the next case starts
    // without an earlier declaration of that name.
    SCcSym* mark = gCcGlobalStack;
    SCcSym* sym = Global("v", c.first);
    TakeLog();
    bool fatal = false;
    // Errors leave CcSym_PatchType as an SCcFatal exception, whereas warnings are just logged and
    // the call returns. Catching it here lets the loop go on to the next case.
    try
    {
      CcSym_PatchType(sym, &c.second);
    }
    catch (const SCcFatal&)
    {
      fatal = true;
    }
    const std::string log = Log();
    // rfind with position 0 tests for a prefix: the case expects a throw exactly when its message
    // starts with "error: ". An empty message does not match, so it expects none.
    EXPECT_EQ(fatal, std::string(c.message).rfind("error: ", 0) == 0) << c.what << ": " << log;
    if (c.message[0])
      EXPECT_NE(log.find(c.message), std::string::npos) << c.what << ": " << log;
    else
      EXPECT_EQ(log, "") << c.what;
    if (!fatal)
    {
      EXPECT_EQ(sym->type.word & kCcStorageMask, c.finalStorage) << c.what;
      if (c.finalCount != -2)
      {
        EXPECT_EQ(sym->type.ref->value, c.finalCount) << c.what;
      }
    }
    CcSym_Pop(&gCcGlobalStack, mark, false); // the other cases' types stay below
  }
}

// The symbols are built by hand from an int type with the enumerator flag and a ref to the tag.
// What decides the outcome is the extern bit of the existing symbol: with it the patch passes,
// without it the name counts as already defined.
TEST_F(ScriptCcObjSym, EnumeratorCannotBeRedeclared)
{
  const SCcType tag = CcTest_Struct("e", 4, 4);
  const SCcType enumerator = {kCcTypeInt | kCcTypeEnumValue | kCcStorageExtern, tag.ref};
  SCcSym* sym = Global("ONE", enumerator);
  const SCcType externInt = CcTest_Basic(kCcTypeInt | kCcStorageExtern);
  EXPECT_NO_THROW(CcSym_PatchType(sym, &externInt)); // only an extern enumerator could be, and none is
  SCcSym* plain = Global("TWO", {kCcTypeInt | kCcTypeEnumValue, tag.ref});
  TakeLog();
  EXPECT_THROW(CcSym_PatchType(plain, &externInt), SCcFatal);
  EXPECT_NE(Log().find("redefinition of 'TWO'"), std::string::npos);
}

// Follows CcSym_External through its outcomes: a new symbol, a match that takes over type,
// attributes and label, a clash of dll linkage, and a clash with a block-scope object. The steps
// share one symbol, so their order matters.
TEST_F(ScriptCcObjSym, DeclaringGlobals)
{
  CcSym_BuildStandardTypes();
  const int32_t token = CcTest_Token("later_declared");
  // A call before any declaration: the implicit old-style declaration.
  SCcType implicitType = kCcOldFuncType;
  implicitType.word |= kCcStorageExtern;
  // The location passed is kCcLocConst but the stored one is kCcLocGlobal: the function replaces
  // the location kind itself. Other bits such as the lvalue flag pass through, as the "fresh"
  // symbol shows further down. The attributes argument may be null.
  SCcSym* implicitSym = CcSym_External(token, &implicitType, kCcLocConst, nullptr);
  EXPECT_EQ(implicitSym->location, kCcLocGlobal);
  EXPECT_EQ(implicitSym->type.ref, kCcOldFuncType.ref);

  // The prototype replaces that type without a redefinition error.
  const SCcType prototype = CcTest_Function(CcTest_Basic(kCcTypeInt), kCcCallStdcall, kCcFuncNew,
                                            {CcTest_Basic(kCcTypeInt)}, kCcStorageExtern);
  SCcDeclAttr attributes = {};
  attributes.attrs = kCcAttrDllExport;
  attributes.asmLabel = CcTest_Token("renamed");
  TakeLog();
  // Returning the same pointer matters, because code already generated for the earlier call refers
  // to that symbol. The type, the attributes and the assembler label are all taken over from the
  // later declaration.
  EXPECT_EQ(CcSym_External(token, &prototype, kCcLocConst, &attributes), implicitSym);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(implicitSym->type.ref, prototype.ref);
  EXPECT_EQ(implicitSym->attrs, kCcAttrDllExport);
  EXPECT_EQ(implicitSym->asmLabel, CcTest_Token("renamed"));

  // dllimport on one declaration and not on the other.
  SCcDeclAttr imported = {};
  // The symbol already has the export attribute from the declaration above, without the import
  // one, so this declaration disagrees with it.
  imported.attrs = kCcAttrDllImport;
  TakeLog();
  EXPECT_THROW(CcSym_External(token, &prototype, kCcLocConst, &imported), SCcFatal);
  EXPECT_NE(Log().find("incompatible dll linkage for redefinition of 'later_declared'"), std::string::npos);

  // A new global: pushed with the global location, the declaration's attributes and scope 0.
  SCcDeclAttr weak = {};
  weak.attrs = kCcAttrWeak;
  const SCcType externInt = CcTest_Basic(kCcTypeInt | kCcStorageExtern);
  SCcSym* fresh = CcSym_External(CcTest_Token("fresh"), &externInt, kCcLocConst | kCcLocLvalue, &weak);
  EXPECT_EQ(fresh->location, kCcLocGlobal | kCcLocLvalue);
  EXPECT_EQ(fresh->attrs, kCcAttrWeak);
  EXPECT_EQ(CcSym_Find(CcTest_Token("fresh")), fresh);

  // extern in a block over a block-scope object of another type.
  CcSym_PushRaw(&gCcLocalStack, kCcSymFieldBit, 0, 0);
  gCcScopeLevel = 1;
  const SCcType charType = CcTest_Basic(kCcTypeByte);
  CcSym_Push(CcTest_Token("shadow"), &charType, kCcLocLocal, -4);
  gCcScopeLevel = 2;
  TakeLog();
  EXPECT_THROW(CcSym_External(CcTest_Token("shadow"), &externInt, kCcLocConst, nullptr), SCcFatal);
  EXPECT_NE(Log().find("conflicting types for 'shadow'"), std::string::npos);
}

// Checks the result from outside: the object is built, converted to ELF, written to disk and read
// by readelf. This catches a table that agrees with this code's own constants but that other tools
// would see differently.
TEST_F(ScriptCcObjSym, BinutilsShowTheNamesAndFlags)
{
  const SCcType i = CcTest_Basic(kCcTypeInt);
  SCcSym* stdcallFunction = Global("Handler", FunctionType(kCcCallStdcall));
  CcSym_EmitObjectSymbol(stdcallFunction, gCcTextSection->number, 0, 1, true);
  // Adds the one byte that the symbol's size of 1 covers, at offset 0 where the symbol was placed.
  CcObj_SectionPtrAdd(gCcTextSection, 1)[0] = 0xC3;
  SCcSym* weak = Global("optional_hook", FunctionType(kCcCallCdecl));
  weak->attrs = kCcAttrWeak;
  // CcObj_SectionAdd reserves four aligned bytes and returns their offset, which becomes the place
  // of the relocation. The weak function is referenced but not defined, so it should be listed as
  // WEAK and UND.
  CcSym_AddReloc(gCcDataSection, weak, CcObj_SectionAdd(gCcDataSection, 4, 4), 1);
  SCcSym* hidden = Global("hidden_value", i);
  hidden->attrs = 2 << kCcAttrVisibilityShift;
  CcSym_EmitObjectSymbol(hidden, gCcDataSection->number, CcObj_SectionAdd(gCcDataSection, 4, 4), 4, true);
  SCcSym* local = Global("file_local", CcTest_Basic(kCcTypeInt | kCcStorageStatic));
  CcSym_EmitObjectSymbol(local, gCcBssSection->number, 0, 4, true);
  // No bytes are added to the bss section, so its size is set by hand to cover the four-byte
  // symbol at offset 0.
  gCcBssSection->dataOffset = 4;

  std::string object;
  ASSERT_EQ(CcObj_BuildObject(m_state, object), 0);
  // The process id keeps test runs going on at the same time from overwriting each other's file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("zorv_cc_objsym_" + std::to_string(::getpid()) + ".o")).string();
  {
    std::ofstream out(path, std::ios::binary);
    out << CcTest_ObjectAsElf(object);
  }
  int status = -1;
  const std::string elf = CcTest_RunTool("readelf -s -W '" + path + "'", &status);
  // Removed before the skip and the checks, so that none of those exits leaves the file behind.
  std::filesystem::remove(path);
  // 127 is the shell's exit status for a command that was not found, so a machine without readelf
  // skips the test.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    GTEST_SKIP() << "readelf is missing";
  EXPECT_EQ(status, 0) << elf;
  EXPECT_EQ(elf.find("Warning"), std::string::npos) << elf;
  // Each string starts at the type column, so the symbol number, value and size stay out of the
  // match. The 40 is the stdcall flag in st_other, which readelf prints as an unknown extra. The
  // sections are text 1, data 2 and bss 3.
  for (const char* line : {"FUNC    GLOBAL DEFAULT [<other>: 40]     1 _Handler@12", "FUNC    WEAK   DEFAULT  UND optional_hook",
                           "OBJECT  GLOBAL HIDDEN     2 hidden_value", "OBJECT  LOCAL  DEFAULT    3 file_local"})
    EXPECT_NE(elf.find(line), std::string::npos) << line << "\n" << elf;
}
} // namespace

namespace
{
// One debug record decoded from the stab section, with its name already looked up in the string
// section. For line records the description is the line number and the value an offset into the
// code.
struct SStab
{
  std::string text;
  int32_t type;
  int32_t description;
  uint32_t value;
};

// Decodes the stab section into a list. A record is 12 bytes: the name's offset at 0, the type at
// 4, a 16-bit description at 6 and the value at 8. Reading starts at byte 12, past the section's
// opening entry, so element 0 of the result is the second record in the section.
std::vector<SStab> Stabs()
{
  std::vector<SStab> stabs;
  for (uint32_t at = 12; at + 12 <= gCcStabSection->dataOffset; at += 12)
  {
    const uint8_t* entry = gCcStabSection->data + at;
    uint32_t name, value;
    uint16_t description;
    // The fields are copied out with memcpy because the section is a plain byte buffer, with no
    // typed objects to point at.
    std::memcpy(&name, entry, 4);
    std::memcpy(&description, entry + 6, 2);
    std::memcpy(&value, entry + 8, 4);
    stabs.push_back({reinterpret_cast<const char*>(gCcStabStrSection->data) + name, entry[4], description, value});
  }
  return stabs;
}

// Copies a section's relocations in the order they were added. A section gets its reloc section
// with its first relocation, so a null one means an empty list.
std::vector<SCcReloc> Relocs(const SCcSection* section)
{
  std::vector<SCcReloc> relocs;
  if (!section->reloc)
    return relocs;
  const auto* entries = reinterpret_cast<const SCcReloc*>(section->reloc->data);
  for (uint32_t i = 0; i < section->reloc->dataOffset / sizeof(SCcReloc); ++i)
    relocs.push_back(entries[i]);
  return relocs;
}

// Compiles a whole unit without debug information and checks what is left behind: no live symbols,
// code generation off, and one file symbol in the table.
TEST_F(ScriptCcObjSym, UnitStartEndAndItsRecords)
{
  s_files["unit.c"] = "int x;\n";
  ASSERT_EQ(Cc_AddFile(m_state, "unit.c"), 0) << Log();
  EXPECT_EQ(CcSym_LiveCount(), 0) << "the unit's symbols are popped at its end";
  EXPECT_EQ(gCcNoCode, int32_t(0x80000000u)) << "file scope generates no code";
  // A lookup by name goes through the hash and returns 0 when nothing is found. Local symbols are
  // left out of the hash, so the loop below walks the table from 1, past the null entry.
  const int32_t file = CcObj_FindSymbol(gCcSymtabSection, "unit.c");
  EXPECT_EQ(file, 0) << "locals are not hashed";
  bool found = false;
  for (uint32_t i = 1; i < CcObj_SymbolCount(gCcSymtabSection); ++i)
  {
    const SCcSymEntry* entry = CcObj_Symbol(gCcSymtabSection, i);
    if (std::string(CcObj_SymbolName(gCcSymtabSection, entry)) == "unit.c")
    {
      found = true;
      EXPECT_EQ(entry->st_info, CcSym_Info(kCcBindLocal, 4));
      EXPECT_EQ(entry->st_shndx, kCcShnAbs);
    }
  }
  EXPECT_TRUE(found) << "the file symbol is written without -g";
  EXPECT_EQ(gCcStabSection, nullptr);
}

// Checks the raw debug records: three for the unit (folder, file name and an end record with an
// empty name), then two more when a function begins.
TEST_F(ScriptCcObjSym, DebugRecordsOfTheUnitAndAFunction)
{
  // The flag and the debug sections have to be in place before the unit is compiled, because its
  // first records are written at its start.
  m_state->debugInfo = 1;
  CcObj_InitDebugSections(m_state);
  s_files["dbg.c"] = "int y;\n";
  // Six bytes already in the text section make the unit start at offset 6. With an empty section
  // the expected values would be 0, and a record that ignored the offset would go unnoticed.
  CcObj_SectionPtrAdd(gCcTextSection, 6); // code of an earlier file
  ASSERT_EQ(Cc_AddFile(m_state, "dbg.c"), 0) << Log();
  const std::vector<SStab> stabs = Stabs();
  ASSERT_EQ(stabs.size(), 3u);
  const std::string folder = std::filesystem::current_path().string() + "/";
  EXPECT_EQ(stabs[0].text, folder);
  EXPECT_EQ(stabs[0].type, 0x64);
  EXPECT_EQ(stabs[0].value, 6u);
  EXPECT_EQ(stabs[1].text, "dbg.c");
  EXPECT_EQ(stabs[1].type, 0x64);
  EXPECT_EQ(stabs[2].text, "");
  EXPECT_EQ(stabs[2].type, 0x64);
  EXPECT_EQ(stabs[2].value, 6u) << "the text size at the unit's end";
  const std::vector<SCcReloc> relocs = Relocs(gCcStabSection);
  ASSERT_EQ(relocs.size(), 3u);
  const uint32_t sectionSymbol = relocs[0].r_info >> 8;
  for (size_t i = 0; i < relocs.size(); ++i)
  {
    // The relocation covers the value field, 8 bytes into each record, and the section's opening
    // entry shifts the records by one. For i = 0, 1, 2 that gives offsets 20, 32 and 44. All three
    // refer to the text section's own symbol, checked below.
    EXPECT_EQ(relocs[i].r_offset, 12 * (i + 1) + 8) << i;
    EXPECT_EQ(relocs[i].r_info, (sectionSymbol << 8) | 1) << i;
  }
  const SCcSymEntry* section = CcObj_Symbol(gCcSymtabSection, sectionSymbol);
  EXPECT_EQ(section->st_info, CcSym_Info(kCcBindLocal, 3));
  EXPECT_EQ(section->st_shndx, uint16_t(gCcTextSection->number));

  // A function's records: its name with 'F' (or 'f' when static) and the line.
  SCcSym* function = Global("work", FunctionType(kCcCallCdecl, 0, kCcStorageStatic));
  // The debug routine is called directly, with no parser running, so the test sets the current
  // function's name itself and clears it afterwards.
  gCcFuncName = "work";
  Cc_DebugBeginFunction(m_state, function);
  gCcFuncName = "";
  const std::vector<SStab> after = Stabs();
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[3].text, "work:f1");
  EXPECT_EQ(after[3].type, 0x24);
  EXPECT_EQ(after[4].type, 0x44);
  const std::vector<SCcReloc> functionRelocs = Relocs(gCcStabSection);
  // Two records were added but just one relocation. The name record needs the function's address,
  // so it refers to the function's symbol, while the line record holds an offset from the
  // function's start.
  ASSERT_EQ(functionRelocs.size(), 4u);
  EXPECT_EQ(functionRelocs[3].r_info, (uint32_t(function->value) << 8) | 1);
}

// The object symbols of the given names after compiling source (null for one not there).
std::vector<const SCcSymEntry*> CompileAndFind(SCcState* state, const std::string& source,
                                               std::initializer_list<const char*> names)
{
  CcTest::s_files["unit.c"] = source;
  std::vector<const SCcSymEntry*> found;
  if (Cc_AddFile(state, "unit.c") != 0)
    return found;
  // Local symbols are not in the hash: the table is searched whole.
  for (const char* name : names)
  {
    const SCcSymEntry* match = nullptr;
    for (uint32_t i = 1; i < CcObj_SymbolCount(gCcSymtabSection) && !match; ++i)
    {
      const SCcSymEntry* entry = CcObj_Symbol(gCcSymtabSection, i);
      if (std::strcmp(CcObj_SymbolName(gCcSymtabSection, entry), name) == 0)
        match = entry;
    }
    found.push_back(match);
  }
  return found;
}

// dllimport: a function is called directly (the linker gives it a thunk), an object becomes an
// external declaration read through its import slot; dllexport and dllimport refuse static.
TEST_F(ScriptCcObjSym, DllLinkageOnDeclarations)
{
  const auto found = CompileAndFind(m_state,
                                    "__attribute__((dllimport)) int far_call(void);\n"
                                    "__attribute__((dllimport)) int far_value;\n"
                                    "__attribute__((dllexport)) int near_value = 3;\n"
                                    "int use(void) { return far_call() + far_value + near_value; }\n",
                                    {"far_call", "far_value", "near_value"});
  ASSERT_EQ(found.size(), 3u) << Log();
  const SCcSymEntry* call = found[0];
  const SCcSymEntry* value = found[1];
  const SCcSymEntry* exported = found[2];
  ASSERT_TRUE(call && value && exported);
  EXPECT_EQ(call->st_other & kCcOtherImported, 0) << "the function's import is dropped";
  EXPECT_NE(value->st_other & kCcOtherImported, 0);
  EXPECT_EQ(value->st_shndx, kCcShnUndef) << "an imported object is not allocated here";
  EXPECT_NE(exported->st_other & kCcOtherExported, 0);
  bool directCall = false;
  // Looks for the relocation of the call in the text section: its symbol index must be that of
  // far_call, and its type 2, the relative one.
  for (const SCcReloc& reloc : Relocs(gCcTextSection))
  {
    if (reloc.r_info >> 8 == uint32_t(CcObj_FindSymbol(gCcSymtabSection, "far_call")))
      directCall = (reloc.r_info & 0xFF) == 2;
  }
  EXPECT_TRUE(directCall) << "a relative call to the function itself";
}

// Puts the attribute before and after the storage class and inside a typedef, since the check must
// hold wherever the attribute is parsed. The sources go through the same compiler state one after
// another, each with the log emptied first.
TEST_F(ScriptCcObjSym, DllLinkageRefusesStaticAndTypedef)
{
  for (const char* source : {"__attribute__((dllimport)) static int x;\n", "static __attribute__((dllexport)) int f(void) { return 0; }\n",
                             "typedef int __attribute__((dllexport)) t;\n"})
  {
    s_files["bad.c"] = source;
    TakeLog();
    EXPECT_NE(Cc_AddFile(m_state, "bad.c"), 0) << source;
    EXPECT_NE(Log().find("error: cannot have dll linkage with static or typedef"), std::string::npos) << source << Log();
  }
}

// static inline (and extern inline) bodies wait for the unit's end: one never referenced gets
// no code and no symbol; one referenced only from another kept body is generated too.
TEST_F(ScriptCcObjSym, KeptInlineBodiesAreGeneratedOnlyWhenReferenced)
{
  const auto found = CompileAndFind(m_state,
                                    "static inline int unused(void) { return 1; }\n"
                                    "static inline int leaf(void) { return 2; }\n"
                                    "extern inline int middle(void) { return leaf(); }\n"
                                    "inline int plain(void) { return 3; }\n"
                                    "int user(void) { return middle(); }\n",
                                    {"unused", "leaf", "middle", "plain", "user"});
  ASSERT_EQ(found.size(), 5u) << Log();
  EXPECT_EQ(found[0], nullptr) << "no symbol for a body never referenced";
  for (size_t i = 1; i < found.size(); ++i)
    ASSERT_NE(found[i], nullptr) << i;
  EXPECT_GT(found[1]->st_size, 0u);
  EXPECT_GT(found[2]->st_size, 0u);
  EXPECT_EQ(CcSym_Bind(found[2]->st_info), kCcBindLocal) << "extern inline is static inline";
  EXPECT_EQ(CcSym_Bind(found[3]->st_info), kCcBindGlobal) << "a plain inline definition is generated where it stands";
  EXPECT_LT(found[4]->st_value, found[2]->st_value) << "kept bodies come after the unit's other functions";
  EXPECT_LT(found[2]->st_value, found[1]->st_value) << "leaf is found while middle is generated";
  EXPECT_EQ(found[2]->st_value + found[2]->st_size, found[1]->st_value) << "no padding between kept bodies";
  // Takes the highest end address among the functions found, skipping the null entry of the unused
  // one. If the text section is longer than that, some code was written that belongs to none of
  // them.
  uint32_t end = 0;
  for (const SCcSymEntry* entry : found)
    end = entry && entry->st_value + entry->st_size > end ? entry->st_value + entry->st_size : end;
  EXPECT_EQ(gCcTextSection->dataOffset, end) << "nothing of the unused body is in the text";
}

// A message from a kept body names the body's own line.
TEST_F(ScriptCcObjSym, KeptInlineBodiesReportTheirOwnLines)
{
  CcTest::s_files["late.c"] = "static inline int f(void)\n"
                              "{\n"
                              "  int a;\n"
                              "  return a.b;\n"
                              "}\n"
                              "int g(void) { return f(); }\n"
                              "\n";
  EXPECT_NE(Cc_AddFile(m_state, "late.c"), 0);
  EXPECT_NE(Log().find("late.c:4: error: struct or union expected"), std::string::npos) << Log();

  // A body from an included file names that file.
  CcTest::s_files["inl.h"] = CcTest::s_files["late.c"].substr(0, CcTest::s_files["late.c"].find("int g"));
  CcTest::s_files["main.c"] = "#include \"inl.h\"\nint g(void) { return f(); }\n";
  TakeLog();
  EXPECT_NE(Cc_AddFile(m_state, "main.c"), 0);
  EXPECT_NE(Log().find("inl.h:4: error: struct or union expected"), std::string::npos) << Log();
}

// An aligned function starts at its alignment after no-op bytes, and its section is as aligned.
TEST_F(ScriptCcObjSym, AlignedFunctionsArePaddedWithNoOps)
{
  const auto found = CompileAndFind(m_state,
                                    "void first(void) {}\n"
                                    "__attribute__((aligned(32))) void second(void) {}\n"
                                    "void third(void) __attribute__((aligned(16)));\n"
                                    "void __attribute__((aligned(16))) third(void) {}\n"
                                    "static inline __attribute__((aligned(64))) int kept(void) { return 1; }\n"
                                    "int (*use)(void) = kept;\n",
                                    {"first", "second", "third", "kept"});
  ASSERT_EQ(found.size(), 4u) << Log();
  ASSERT_NE(found[3], nullptr);
  EXPECT_EQ(found[3]->st_value % 64, 0u) << "a kept inline body keeps its alignment";
  const SCcSymEntry* first = found[0];
  const SCcSymEntry* second = found[1];
  const SCcSymEntry* third = found[2];
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(second->st_value % 32, 0u);
  EXPECT_EQ(third->st_value % 16, 0u);
  EXPECT_GE(gCcTextSection->alignment, 32);
  // Makes sure there is a gap between the two functions. Without one the loop below would check no
  // bytes and pass regardless.
  ASSERT_LT(first->st_value + first->st_size, second->st_value) << "first is shorter than 32 bytes";
  for (uint32_t at = first->st_value + first->st_size; at < second->st_value; ++at)
    EXPECT_EQ(gCcTextSection->data[at], 0x90) << at;
}

// Each statement that starts on a new line or at a new code offset gets a line record: its
// line, and the offset from the function's start; the records need no relocation.
TEST_F(ScriptCcObjSym, LineRecordsOfStatements)
{
  m_state->debugInfo = 1;
  CcObj_InitDebugSections(m_state);
  s_files["lines.c"] = "int g;\n"
                       "int f(int a)\n"
                       "{\n"
                       "  a += 1;\n"
                       "\n"
                       "  if (a)\n"
                       "    g = 2; g = 3;\n"
                       "  { ; }\n"
                       "  ;\n"
                       "  return a;\n"
                       "}\n";
  ASSERT_EQ(Cc_AddFile(m_state, "lines.c"), 0) << Log();
  const std::vector<SStab> stabs = Stabs();
  std::vector<SStab> lines;
  size_t function = 0;
  for (size_t i = 0; i < stabs.size(); ++i)
  {
    if (stabs[i].type == 0x24)
      function = i;
    if (stabs[i].type == 0x44)
      lines.push_back(stabs[i]);
  }
  // Index 0 holds the unit's folder record, so a function index of 0 means that no function record
  // was found. The capital F in "f:F1" marks a function that is not static.
  ASSERT_NE(function, 0u);
  EXPECT_EQ(stabs[function].text, "f:F1");
  EXPECT_EQ(stabs[function + 1].type, 0x44) << "the function's own line record follows it";
  // The function's record, the body, then one per statement; "{ ; }" is one record (the
  // empty statement inside is on the same line at the same offset), the ";" after it another.
  const int32_t kLines[] = {3, 3, 4, 6, 7, 7, 8, 9, 10};
  ASSERT_EQ(lines.size(), std::size(kLines));
  for (size_t i = 0; i < lines.size(); ++i)
  {
    EXPECT_EQ(lines[i].description, kLines[i]) << i;
    EXPECT_EQ(lines[i].text, "") << i;
    if (i > 0)
      EXPECT_LE(lines[i - 1].value, lines[i].value) << i;
  }
  EXPECT_EQ(lines[0].value, 0u);
  EXPECT_GT(lines[1].value, 0u) << "the body starts after the prologue";
  EXPECT_LT(lines[4].value, lines[5].value) << "two statements on one line, at two offsets";
  EXPECT_EQ(lines[6].value, lines[7].value) << "an empty statement on a new line, at the same offset";
  EXPECT_EQ(Relocs(gCcStabSection).size(), 4u) << "the unit's three records and the function's";
}
} // namespace
