// The parser: declarations, expressions and statements, read in one pass from the preprocessor's
// tokens and handed to the value stack and the operators of the generator as they are read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/script_compiler/gen/cc_value.h"
#include "host/script_compiler/input/cc_pp.h"

// Keyword codes: 256 plus the keyword's place in the fixed list.
inline constexpr int32_t kCcKwInt = 256;
inline constexpr int32_t kCcKwVoid = 257;
inline constexpr int32_t kCcKwChar = 258;
inline constexpr int32_t kCcKwIf = 259;
inline constexpr int32_t kCcKwElse = 260;
inline constexpr int32_t kCcKwWhile = 261;
inline constexpr int32_t kCcKwBreak = 262;
inline constexpr int32_t kCcKwReturn = 263;
inline constexpr int32_t kCcKwFor = 264;
inline constexpr int32_t kCcKwExtern = 265;
inline constexpr int32_t kCcKwStatic = 266;
inline constexpr int32_t kCcKwUnsigned = 267;
inline constexpr int32_t kCcKwGoto = 268;
inline constexpr int32_t kCcKwDo = 269;
inline constexpr int32_t kCcKwContinue = 270;
inline constexpr int32_t kCcKwSwitch = 271;
inline constexpr int32_t kCcKwCase = 272;
inline constexpr int32_t kCcKwConst = 273;  // to 275: const, __const, __const__
inline constexpr int32_t kCcKwVolatile = 276; // to 278
inline constexpr int32_t kCcKwLong = 279;
inline constexpr int32_t kCcKwRegister = 280;
inline constexpr int32_t kCcKwSigned = 281; // to 283
inline constexpr int32_t kCcKwAuto = 284;
inline constexpr int32_t kCcKwInline = 285;   // to 287
inline constexpr int32_t kCcKwRestrict = 288; // to 290
inline constexpr int32_t kCcKwExtension = 291;
inline constexpr int32_t kCcKwGeneric = 292;
inline constexpr int32_t kCcKwStaticAssert = 293;
inline constexpr int32_t kCcKwFloat = 294;
inline constexpr int32_t kCcKwDouble = 295;
inline constexpr int32_t kCcKwBool = 296;
inline constexpr int32_t kCcKwShort = 297;
inline constexpr int32_t kCcKwStruct = 298;
inline constexpr int32_t kCcKwUnion = 299;
inline constexpr int32_t kCcKwTypedef = 300;
inline constexpr int32_t kCcKwDefault = 301;
inline constexpr int32_t kCcKwEnum = 302;
inline constexpr int32_t kCcKwSizeof = 303;
inline constexpr int32_t kCcKwAttribute = 304; // and 305
inline constexpr int32_t kCcKwAlignof = 306;   // __alignof, __alignof__, _Alignof
inline constexpr int32_t kCcKwAlignas = 309;
inline constexpr int32_t kCcKwTypeof = 310;    // typeof, __typeof, __typeof__
inline constexpr int32_t kCcWordFunction = 334; // __FUNCTION__
inline constexpr int32_t kCcWordFunc = 337;     // __func__
inline constexpr int32_t kCcWordNan = 338;      // __nan__, __snan__, __inf__
inline constexpr int32_t kCcWordTypesCompatible = 380;
inline constexpr int32_t kCcWordChooseExpr = 381;
inline constexpr int32_t kCcWordConstantP = 382;
inline constexpr int32_t kCcWordFrameAddress = 383;
inline constexpr int32_t kCcWordReturnAddress = 384;
inline constexpr int32_t kCcWordExpect = 385;
inline constexpr int32_t kCcKwLocalLabel = 313; // __label__
inline constexpr int32_t kCcKwAsm = 314; // to 316
/// Ordinary identifiers start here (directive words and everything after them are names).
inline constexpr int32_t kCcFirstName = 317;

/// In SCcDeclAttr::funcAttr: a calling-convention attribute was given (the low three bits).
inline constexpr uint32_t kCcAttrConventionSet = 0x80000000u;

/// Nesting of parentheses, declarators and blocks the parser accepts: deep enough for any real
/// source, shallow enough that the host's stack stays far from full.
inline constexpr int32_t kCcMaxNesting = 512;

/// Declaration modes: the location class new objects get.
inline constexpr uint16_t kCcDeclFile = kCcLocConst;
inline constexpr uint16_t kCcDeclBlock = kCcLocLocal;

// Statement state of the function being compiled.
extern int32_t gCcReturnChain;

/// The parser's words at the start of a unit (a fatal error may have left them anywhere).
void CcParse_BeginUnit();
void CcParse_ResetSwitches();
void CcParse_ResetExpressions();

/// One more level of recursive parsing; fatal "nesting too deep" past the limit. Leave with
/// CcParse_Leave.
void CcParse_Enter();
void CcParse_Leave();

/// Fatal "'%c' expected (got "%s")" unless the current token is token; then the next token
/// through the preprocessor, macros expanded.
void CcParse_Skip(int32_t token);

/// Attribute lists at the current token into the record (none: nothing is read).
void CcParse_Attributes(SCcDeclAttr* attr);
bool CcParse_IsAttributeStart(int32_t token);
/// An integer type given another width by a mode attribute (QI, HI, SI, word, DI).
void CcParse_ApplyMode(SCcType* type, const SCcDeclAttr& attr);
/// Passes, or keeps the tokens of, one initializer or _Generic association: up to the "," or
/// ")" that ends it at its own nesting level, for an initializer also a ";" or closing bracket.
void CcParse_SkipOrSaveBlock(std::vector<SCcPpToken>* keep, bool association);
/// asm ( "name" ) after a declarator: the name's token.
int32_t CcParse_AsmLabel();
/// Adjacent string literals (wide ones: their UTF-16 bytes) joined, without terminators.
std::string CcParse_StringSequence(bool wide = false);

/// A base type (specifiers, qualifiers and storage class); false when the token starts none.
bool CcParse_BaseType(SCcType* type, SCcDeclAttr* attr);
/// A declarator over the base type: the type becomes the declared one, the name's token goes to
/// *token (0 when abstract declarators are allowed and none is named).
void CcParse_Declarator(SCcType* type, int32_t* token, bool abstractAllowed);
/// struct, union or enum (kind kCcTypeStruct, kCcTypeUnion or kCcTypeEnum) at its keyword: the
/// tag, the body if one follows.
void CcParse_StructSpecifier(SCcType* type, int32_t kind);
/// Member offsets, bit positions and access types, size and alignment of the struct or union
/// whose tag is type->ref, under its attributes, #pragma pack and the bit-field mode.
void CcParse_LayoutStruct(const SCcType* type, const SCcDeclAttr* attr);
/// A member by name (null when there is none).
SCcSym* CcParse_FindMember(const SCcType* type, int32_t token, int32_t* extraOffset);
/// Whether the token starts a type name (a type keyword, a qualifier or a typedef name).
bool CcParse_StartsTypeName(int32_t token);
/// A type name in a cast or sizeof.
void CcParse_TypeName(SCcType* type);

void CcParse_Expr();
/// _Generic at its keyword: the chosen association's value.
void CcParse_Generic();
void CcParse_AssignExpr();
void CcParse_CondExpr();
void CcParse_Unary();
int64_t CcParse_ConstExpr64();
int32_t CcParse_ConstExpr32();
/// -1 when the top value is not a constant; else its truth value (the value stays).
int32_t CcParse_ConstCondition();
void CcParse_Dereference();
/// A conditional jump on the top value (any scalar; a plain one is compared with zero); taken
/// when the value is true, or false with invert 1. Returns the new chain.
int32_t CcParse_TestJump(int32_t invert, int32_t chain);
uint16_t CcParse_LvalueFlags(int32_t typeWord);
/// Stores the top value in a fresh frame temporary, which takes its place on the value stack
/// (qualifiers and storage class dropped).
void CcParse_ToFrameTemporary();
/// Converts the top value for passing as an argument against param (null: past the list).
void CcParse_ConvertArgument(const SCcSym* prototype, const SCcSym* param);

/// Cleanup functions of frame objects: calls from the innermost active entry down to, not
/// including, stop (null: all of the function's).
void CcParse_RunCleanups(const SCcSym* stop);
void CcParse_AddCleanup(SCcSym* variable, SCcSym* function);
/// The cleanup entry that is current where a break or continue lands.
SCcSym* CcParse_BreakCleanups();
SCcSym* CcParse_ContinueCleanups();
/// Sets the break (and for a loop the continue) landing's cleanup entry to the current one for
/// the guard's lifetime.
class CcParse_CleanupTargets
{
public:
  explicit CcParse_CleanupTargets(bool loop);
  ~CcParse_CleanupTargets();
  CcParse_CleanupTargets(const CcParse_CleanupTargets&) = delete;
  CcParse_CleanupTargets& operator=(const CcParse_CleanupTargets&) = delete;

private:
  SCcSym* m_break;
  SCcSym* m_continue;
  int32_t m_breakVlas[2];    // the arrays live at the landing: their count and latest slot
  int32_t m_continueVlas[2];
};
/// Gives the stack back to the arrays live where a break (or continue) lands.
void CcParse_RestoreVlaSpForJump(bool isContinue);
void CcParse_ResetCleanups();
/// Forgets the unit's aliases and kept inline bodies (their symbols end with the unit).
void CcParse_ResetAliases();
/// Generates the kept static inline functions that were referenced, in passes until none is left.
void CcParse_EmitInlineFunctions();
/// The cleanups to run when jumping back to a label defined where labelChain was current.
void CcParse_RunGotoCleanups(const SCcSym* labelChain);
/// goto to a label not yet defined, and to one defined before.
void CcParse_GotoForward(SCcSym* label);
void CcParse_GotoBackward(SCcSym* label);
/// A label defined here: the gotos waiting for it jump here.
void CcParse_DefineLabel(SCcSym* label);
/// At a block's end: each pending goto made inside it is cleaned up past the block's objects
/// (start: the cleanup entry current at the block's start, of depth startDepth).
void CcParse_GotoTrampolines(SCcSym* start, int32_t startDepth);

/// One statement; break and continue jumps are chained to *breakChain and *continueChain (null:
/// none allowed here).
void CcParse_Statement(int32_t* breakChain, int32_t* continueChain);

/// switch, case, default, goto and labels; a label statement is recognised by the ":" after the
/// name (false, the name given back, when there is none).
void CcParse_SwitchStatement(int32_t* continueChain);
void CcParse_CaseLabel(int32_t* breakChain, int32_t* continueChain);
void CcParse_DefaultLabel(int32_t* breakChain, int32_t* continueChain);
void CcParse_GotoStatement();
bool CcParse_LabelStatement(int32_t* breakChain, int32_t* continueChain);
/// The "name:" of a label statement alone (false, the name given back, when there is none).
bool CcParse_LabelOnly();

/// The initializer after "=" of an object with static storage: its image goes to the section
/// and the symbol gets its place; an array of unknown size takes its count from the initializer.
void CcParse_StaticInitializer(SCcType* type, SCcSection* section, SCcSym* sym, int32_t minAlign = 1);
/// A frame object with the initializer after "=": placed in the frame, declared, filled.
SCcSym* CcParse_FrameInitializer(SCcType* type, int32_t token, int32_t minAlign = 1);
/// The block of a statement expression at its "{": its last expression statement's value is
/// left on the stack (void when there is none).
void CcParse_StatementExpression();

/// Declarations until none follows; in for-initializer mode one without its ";", returning 1
/// when there was one.
int32_t CcParse_Declarations(uint16_t mode, bool forInit);
/// Generates the function whose body starts at the current "{", into the given text section.
void CcParse_FunctionBody(SCcSym* function, SCcSection* text, int32_t alignment);
