// The preprocessor's records and calls: token strings, the define stack, the token frames that
// macro expansion reads from, directives, pragmas, includes and the preprocessed-text writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/script_compiler/input/cc_lex.h"

inline constexpr int32_t kCcTokNoExpand = 0xCC;   ///< a name that must not be expanded again
inline constexpr int32_t kCcTokPlaceholder = 0xCB; ///< an empty argument next to "##"
inline constexpr int32_t kCcTokPaste = 0xCD;       ///< "##" inside a macro body
inline constexpr int32_t kCcDefineName = 324; // keyword code of "defined"
inline constexpr int32_t kCcPushWord = 642;

// Keyword codes of the directive and pragma words.
inline constexpr int32_t kCcWordIf = 259;
inline constexpr int32_t kCcWordElse = 260;
inline constexpr int32_t kCcWordDefine = 317;
inline constexpr int32_t kCcWordInclude = 318;
inline constexpr int32_t kCcWordIncludeNext = 319;
inline constexpr int32_t kCcWordIfdef = 320;
inline constexpr int32_t kCcWordIfndef = 321;
inline constexpr int32_t kCcWordElif = 322;
inline constexpr int32_t kCcWordEndif = 323;
inline constexpr int32_t kCcWordUndef = 325;
inline constexpr int32_t kCcWordError = 326;
inline constexpr int32_t kCcWordWarning = 327;
inline constexpr int32_t kCcWordLine = 328;
inline constexpr int32_t kCcWordPragma = 329;
inline constexpr int32_t kCcWordPack = 386;
inline constexpr int32_t kCcWordComment = 387;
inline constexpr int32_t kCcWordLib = 388;
inline constexpr int32_t kCcWordPushMacro = 389;
inline constexpr int32_t kCcWordPopMacro = 390;
inline constexpr int32_t kCcWordOnce = 391;
inline constexpr int32_t kCcWordOption = 392;
inline constexpr int32_t kCcPopWord = 645;

/// A growable sequence of 32-bit words holding encoded tokens; ends with a 0 word when read.
struct SCcTokenString
{
  int32_t* words;
  int32_t length;
  int32_t lastLength;
  int32_t capacity;
  int32_t lastLine;
  int32_t savedLine;
  SCcTokenString* prev;
  int32_t* prevPos;
  uint8_t ownership;
};

/// One token as expansion handles it: the code, its value (text of numbers and literals in
/// bytes, the NUL counted) and whether it was painted as not expandable.
struct SCcPpToken
{
  int32_t code = 0;
  bool noExpand = false;
  SCcConstValue value = {};
  std::string bytes;
};

/// A macro definition on the define stack.
struct SCcMacro
{
  int32_t token;          ///< the macro name's code
  int32_t kind;           ///< 0 object-like, 1 function-like
  SCcTokenString* body;   ///< null for the built-in macros and the empty marks of push_macro
  std::vector<int32_t> params;
  bool variadic;          ///< the last parameter takes the rest of the arguments
  bool builtin;
  SCcMacro* pushMark;     ///< points at itself while this definition is a push_macro boundary
};

// Token strings.
SCcTokenString* CcTs_New();
void CcTs_Free(SCcTokenString* text);
void CcTs_Add(SCcTokenString* text, int32_t word);
void CcTs_AddWithValue(SCcTokenString* text, int32_t code, const SCcConstValue* value);
/// Decodes the token at words[*pos]; false at the end word (0).
bool CcTs_Read(const int32_t* words, int32_t length, int32_t* pos, SCcPpToken* token);
/// Starts reading a token string before everything else (ownership 1: freed when read).
void CcTs_Begin(SCcTokenString* text, uint8_t ownership);
/// A new string holding the tokens and the end word.
SCcTokenString* CcTs_FromTokens(const std::vector<SCcPpToken>& tokens);
/// The token's words appended to a string.
void CcTs_AddToken(SCcTokenString* text, const SCcPpToken& token);

// The define stack.
SCcMacro* CcPp_DefinePush(int32_t token, int32_t kind, SCcTokenString* body, const std::vector<int32_t>& params,
                          bool variadic);
SCcMacro* CcPp_DefineFind(int32_t token);
void CcPp_DefineUndef(SCcMacro* macro);
/// The define stack's depth now: the mark CcPp_FreeDefines returns to.
int32_t CcPp_DefineMark();
void CcPp_FreeDefines(int32_t mark);
/// Frees every definition (state tidy).
void CcPp_FreeAllDefines();
/// Every definition in stack order (for -dD and -dM output).
const std::vector<SCcMacro*>& CcPp_Defines();
/// Reads a #define body after the name token (gCcToken), from the current input to its line end.
void CcPp_ParseDefine();
/// The body's tokens (for -dD output and redefinition checks).
std::vector<SCcPpToken> CcPp_BodyTokens(const SCcMacro* macro);
/// The pragma push_macro/pop_macro operations.
void CcPp_PushMacro(int32_t token);
void CcPp_PopMacro(int32_t token);

// Tokens with expansion.
/// Starts a file: stacks, counters, __BASE_FILE__ and forced includes.
void CcPp_Start(SCcState* state, bool assembler);
/// Drops every frame still being read.
void CcPp_End();
/// One token with macro expansion into gCcToken and gCcTokenValue.
void CcPp_Next();
void CcPp_NextConverted();
/// Pushes the current token back and makes code the current token.
void CcPp_UngetToken(int32_t code);
/// The current token as a record, and a record made current.
SCcPpToken CcPp_CurrentToken();
void CcPp_SetCurrent(const SCcPpToken& token);
/// While a directive line is read: line ends stop argument collection and lookahead.
void CcPp_SetDirectiveMode(bool on);
/// The rest of the line with macros expanded (defined NAME becomes 1 or 0); the line end is read.
std::vector<SCcPpToken> CcPp_ReadExpandedLine(bool forCondition);

// Directives, includes and pragmas.
void CcPp_Directive(bool atFileStart);
/// The include-once record index of a path (case folded), or -1; create makes one.
int32_t CcPp_FindCachedInclude(SCcState* state, const char* path, bool create);
void CcPp_SetOnceGuard(SCcState* state, const char* path, int32_t guard);
void CcPp_FreeOnceFiles(SCcState* state);
void CcPp_Include(bool next);
void CcPp_Pragma(SCcState* state);
/// Called by the lexer at the end of an included file: its once record, then back to the includer.
void CcPp_EndInclude();
/// Evaluates a #if line's expanded tokens as a constant expression of the expression parser.
bool CcPp_EvalCondition(const std::vector<SCcPpToken>& tokens);
/// Reads the tokens before everything else, unexpanded; CcPp_EndReplay with the mark returned
/// drops what is left of them.
size_t CcPp_BeginReplay(std::vector<SCcPpToken> tokens);
void CcPp_EndReplay(size_t mark);
/// Skips the rest of the current line (continuations and comments included) and its line end
/// unless takeLineEnd is false.
void CcPp_SkipLine(bool takeLineEnd = true);

/// Writes the preprocessed text of the current file to preprocOut.
void CcPp_Preprocess(SCcState* state);
/// Echo hooks for -dD/-dt: a #define, #undef or push/pop of a name was seen.
void CcPp_NoteDefine(const SCcMacro* macro);
void CcPp_NoteDirective(const char* format, int32_t token);

/// Sends preprocessed text to a function instead of preprocOut (null: back to preprocOut).
void CcPp_SetOutputSink(void (*sink)(void* context, const char* bytes, size_t count), void* context);
/// The compile number, incremented by CcPp_Start; #pragma once marks compare against it.
int32_t CcPp_NextCompileNumber();
void CcPp_ResetCounter();
/// Lowers the token count at which one expansion is "memory full (realloc)" (0: the default,
/// which matches the compile's 256 MiB buffer cap). For tests and the fuzz target.
void CcPp_SetExpansionLimit(size_t tokens);
