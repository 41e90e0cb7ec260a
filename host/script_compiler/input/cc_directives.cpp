// Directives and conditional compilation. A directive reads its own line, line end included.
// A false branch is passed over byte by byte, without making tokens, so text that is not C (an
// apostrophe in a comment-like line) cannot stop the compile.
#include <cstring>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/input/cc_pp.h"

namespace
{
// Reads the next token of the directive line: line ends seen, no spaces, no expansion.
void NextWord()
{
  CcLex_NextToken();
}

// Passes a quoted literal in skipped or ignored text; a line end also ends it.
void SkipQuoted(int quote)
{
  // The line end is peeked at, not taken, so the caller still finds it and can count the line.
  for (int c = CcLex_PeekByte(); c >= 0 && c != '\n'; c = CcLex_PeekByte())
  {
    CcLex_TakeByte();
    if (c == quote)
      return;
    // The byte after a backslash is taken with it, so an escaped quote does not end the literal. A
    // line end is left for the loop test.
    if (c == '\\' && CcLex_PeekByte() != '\n')
      CcLex_TakeByte();
  }
}

void SkipBlockComment()
{
  // The opening mark is already taken. Line ends are counted here because these bytes do not pass
  // through the tokenizer.
  for (int c = CcLex_TakeByte(); c >= 0; c = CcLex_TakeByte())
  {
    if (c == '\n')
      ++gCcInput->line;
    else if (c == '*' && CcLex_PeekByte() == '/')
    {
      CcLex_TakeByte();
      return;
    }
  }
  Cc_Error("unexpected end of file in comment");
}

// Up to the line end (not taken), passing literals and comments.
void SkipBytesToLineEnd()
{
  for (int c = CcLex_PeekByte(); c >= 0 && c != '\n'; c = CcLex_PeekByte())
  {
    // CcPp_SkipLine sets this flag, so the rest of an ignored line may hold stray backslashes.
    if (c == '\\' && !(gCcParseFlags & kCcParseAcceptStrays))
      Cc_Error("stray '\\' in program");
    CcLex_TakeByte();
    // Literals are passed whole so that a comment mark inside a string does not open a comment. A
    // block comment may run over several lines, in which case the scan ends on a later line than
    // it began.
    if (c == '"' || c == '\'')
      SkipQuoted(c);
    else if (c == '/' && CcLex_PeekByte() == '*')
    {
      CcLex_TakeByte();
      SkipBlockComment();
    }
    else if (c == '/' && CcLex_PeekByte() == '/')
    {
      while (CcLex_PeekByte() >= 0 && CcLex_PeekByte() != '\n')
        CcLex_TakeByte();
    }
  }
}

void PushCondition(SCcState* state, int32_t value)
{
  // ifStackTop points one past the newest entry. In an entry, bit 0 means a branch has been taken
  // and bit 1 means #else was seen.
  if (state->ifStackTop >= state->ifStack + kCcIfDepth)
    Cc_Error("memory full (ifdef)");
  *state->ifStackTop++ = value;
}

bool AtOutermost(const SCcState* state)
{
  // True when the innermost open conditional is the first one this file opened.
  return state->ifStackTop - 1 == gCcInput->ifStackAtOpen;
}

// Passes lines until a '#' starts one, then reads the directive word.
void SkipToDirective()
{
  for (;;)
  {
    int c = CcLex_PeekByte();
    while (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f')
    {
      CcLex_TakeByte();
      c = CcLex_PeekByte();
    }
    if (c < 0)
    {
      gCcTokenFlags &= ~kCcTokFlagBol; // the byte scan counted every line end it passed
      Cc_Error("%s expected", "#endif");
    }
    if (c == '#')
    {
      CcLex_TakeByte();
      NextWord();
      return;
    }
    // A '#' further along the line, or inside a block comment that starts on it, is passed over
    // here and opens no directive.
    SkipBytesToLineEnd();
    if (CcLex_TakeByte() == '\n')
      ++gCcInput->line;
  }
}

bool EvalLine()
{
  return CcPp_EvalCondition(CcPp_ReadExpandedLine(true));
}

// The conditional directives; true when the lines that follow are to be skipped.
bool Conditional(SCcState* state, int32_t word, bool atFileStart)
{
  switch (word)
  {
  case kCcWordIf:
    PushCondition(state, EvalLine() ? 1 : 0);
    return !(state->ifStackTop[-1] & 1);
  case kCcWordIfdef:
  case kCcWordIfndef:
  {
    NextWord();
    if (gCcToken < kCcTokIdent)
      Cc_Error("invalid argument for '#if%sdef'", word == kCcWordIfndef ? "n" : "");
    const int32_t name = gCcToken;
    bool defined = CcPp_DefineFind(name) != nullptr;
    if (word == kCcWordIfndef)
    {
      defined = !defined;
      // An #ifndef that opens the file may be an include guard. The name is only a candidate until
      // the matching #endif confirms it; the stack test must run before the push below.
      if (atFileStart && state->ifStackTop == gCcInput->ifStackAtOpen)
        gCcInput->guardMacro = name;
    }
    PushCondition(state, defined ? 1 : 0);
    CcPp_SkipLine();
    return !defined;
  }
  case kCcWordElif:
  {
    // ifStackAtOpen is the level at which this file began, so a file cannot continue or close a
    // conditional of the file that included it.
    if (state->ifStackTop == gCcInput->ifStackAtOpen)
      Cc_Error("#elif without matching #if");
    int32_t& entry = state->ifStackTop[-1];
    if (entry & 2)
      Cc_Error("#elif after #else");
    // A second branch on the outermost conditional means it is not a plain include guard, so the
    // candidate is dropped.
    if (AtOutermost(state))
      gCcInput->guardMacro = 0;
    // An earlier branch was taken: the condition is not evaluated, and the entry stays 1 so that
    // later branches are skipped too.
    if (entry & 1)
    {
      CcPp_SkipLine();
      return true;
    }
    entry = EvalLine() ? 1 : 0;
    return !(entry & 1);
  }
  case kCcWordElse:
  {
    if (state->ifStackTop == gCcInput->ifStackAtOpen)
      Cc_Error("#else without matching #if");
    int32_t& entry = state->ifStackTop[-1];
    if (entry & 2)
      Cc_Error("#else after #else");
    if (AtOutermost(state))
      gCcInput->guardMacro = 0;
    // Flips "taken" and sets "else seen": 1 becomes 2 and the #else branch is skipped, 0 becomes 3
    // and it is compiled.
    entry ^= 3;
    CcPp_SkipLine();
    return !(entry & 1);
  }
  default: // #endif
    if (state->ifStackTop == gCcInput->ifStackAtOpen)
      Cc_Error("#endif without matching #if");
    --state->ifStackTop;
    CcPp_SkipLine();
    // After the pop, being back at the file's opening level means the guard's own #endif was
    // reached, not that of a conditional nested inside it.
    if (gCcInput->guardMacro && state->ifStackTop == gCcInput->ifStackAtOpen)
    {
      gCcInput->guardMacroSaved = gCcInput->guardMacro;
      gCcInput->guardMacro = 0;
      gCcTokenFlags |= kCcTokFlagEndif;
    }
    return false;
  }
}

bool IsConditional(int32_t word)
{
  return word == kCcWordIf || word == kCcWordIfdef || word == kCcWordIfndef || word == kCcWordElif || word == kCcWordElse ||
         word == kCcWordEndif;
}

// Skips a false branch; the directive that ends it is handled (and may start another skip).
void SkipFalseBranch(SCcState* state)
{
  // Counts conditionals opened inside the skipped text. They are not pushed on the state's stack,
  // so their #else and #elif are ignored and their #endif only lowers this count.
  int32_t depth = 0;
  for (;;)
  {
    SkipToDirective();
    const int32_t word = gCcToken;
    if (word == kCcWordIf || word == kCcWordIfdef || word == kCcWordIfndef)
      ++depth;
    else if ((word == kCcWordElse || word == kCcWordElif) && depth == 0)
    {
      // Conditional reads the rest of the line itself. If the new branch is false as well, the
      // scan goes on without the CcPp_SkipLine below, which belongs to directives not yet read to
      // their end.
      if (!Conditional(state, word, false))
        return;
      continue;
    }
    else if (word == kCcWordEndif)
    {
      if (depth == 0)
      {
        Conditional(state, word, false);
        return;
      }
      --depth;
    }
    // A lone '#' has already read its line end; skipping again would lose the next line.
    if (word != '\n')
      CcPp_SkipLine();
  }
}

std::string LineText()
{
  while (CcLex_PeekByte() == ' ' || CcLex_PeekByte() == '\t')
    CcLex_TakeByte();
  std::string text;
  for (int c = CcLex_PeekByte(); c >= 0 && c != '\n'; c = CcLex_PeekByte())
  {
    CcLex_TakeByte();
    // Text past 1023 bytes is dropped but still consumed, so the scan stops at the line end either
    // way.
    if (text.size() < 1023)
      text += static_cast<char>(c);
  }
  return text;
}

void SetLine(int32_t line, const SCcPpToken* file)
{
  if (file)
  {
    if (file->code != kCcTokPpStr || file->bytes.size() < 3 || file->bytes[0] != '"')
      Cc_Error("wrong #line format");
    // At first both names share one buffer. The real name is copied out before the buffer is
    // overwritten, and a later #line finds them apart and leaves the copy alone.
    if (gCcInput->trueFileName == gCcInput->fileName)
      gCcInput->trueFileName = Cc_StrDup(gCcInput->fileName);
    // The stored bytes include both quotes and one more byte after them: "a.c" takes six, and 6 -
    // 3 leaves the three of the name. The length test above keeps this from going below zero.
    const std::string name = file->bytes.substr(1, file->bytes.size() - 3);
    gCcInput->fileName[0] = '\0';
    Cc_StrCat(gCcInput->fileName, sizeof(gCcInput->fileName), name.c_str());
  }
  gCcInput->line = line;
}

void LineControl(bool numberFirst)
{
  std::vector<SCcPpToken> tokens;
  if (numberFirst)
  {
    // In the marker form, such as # 12 "a.c", the number is the directive word itself and is
    // already the current token, so it is collected before reading on.
    tokens.push_back(CcPp_CurrentToken());
    for (NextWord(); gCcToken != '\n' && gCcToken != kCcTokEof; NextWord())
      tokens.push_back(CcPp_CurrentToken());
  }
  else
  {
    tokens = CcPp_ReadExpandedLine(false);
  }
  // In assembler files the line has been read but has no effect.
  if (gCcParseFlags & kCcParseAsmFile)
    return;
  if (tokens.empty() || tokens[0].code != kCcTokPpNum)
    Cc_Error("wrong #line format");
  // Turns the preprocessing number into a typed constant in gCcToken and gCcTokenValue; the test
  // below then rejects floating and wider constants.
  CcLex_ConvertNumber(tokens[0].bytes.c_str());
  if (gCcToken != kCcTokCInt && gCcToken != kCcTokCUInt)
    Cc_Error("wrong #line format");
  const int32_t line = static_cast<int32_t>(gCcTokenValue.i);
  // The line marker form may carry flags after the name; #line may not.
  if (!numberFirst && tokens.size() > 2)
    Cc_Error("wrong #line format");
  SetLine(line, tokens.size() > 1 ? &tokens[1] : nullptr);
}

void Dispatch(SCcState* state, int32_t word, bool atFileStart)
{
  switch (word)
  {
  case '\n':
  case kCcTokEof: return;
  case kCcWordDefine:
    NextWord();
    CcPp_ParseDefine();
    return;
  case kCcWordUndef:
    NextWord();
    if (gCcToken < kCcTokIdent)
      Cc_Error("invalid macro name '%s'", CcLex_TokenText(gCcToken, &gCcTokenValue));
    CcPp_DefineUndef(CcPp_DefineFind(gCcToken));
    CcPp_NoteDirective("#undef %s\n", gCcToken);
    CcPp_SkipLine();
    return;
  case kCcWordInclude:
  case kCcWordIncludeNext: CcPp_Include(word == kCcWordIncludeNext); return;
  case kCcWordLine: LineControl(false); return;
  case kCcTokPpNum: LineControl(true); return;
  // This case has no break and relies on Cc_Error not returning; otherwise control would run on
  // into #warning.
  case kCcWordError: Cc_Error("#error %s", LineText().c_str());
  case kCcWordWarning:
    Cc_Warning("#warning %s", LineText().c_str());
    CcPp_SkipLine();
    return;
  case kCcWordPragma: CcPp_Pragma(state); return;
  default: break;
  }
  if (IsConditional(word))
  {
    if (Conditional(state, word, atFileStart))
      SkipFalseBranch(state);
    return;
  }
  // A "#!" line is passed over silently, but only as the first thing in a file.
  const bool shebang = atFileStart && word == '!';
  if (!(gCcParseFlags & kCcParseAsmFile) && !shebang)
    Cc_Warning("Ignoring unknown preprocessing directive #%s", CcLex_TokenText(word, &gCcTokenValue));
  CcPp_SkipLine();
}
} // namespace

void CcPp_SkipLine(bool takeLineEnd)
{
  // The line end is already the current token, so scanning on would swallow the following line.
  if (gCcToken == '\n' || gCcToken == kCcTokEof)
    return;
  const int32_t saved = gCcParseFlags;
  gCcParseFlags |= kCcParseAcceptStrays;
  SkipBytesToLineEnd();
  gCcParseFlags = saved;
  if (takeLineEnd)
    NextWord();
}

void CcPp_Directive(bool atFileStart)
{
  SCcState* state = gCcState;
  const int32_t savedFlags = gCcParseFlags;
  // Dropping the other flags turns macro expansion off for the directive word, and the linefeed
  // flag makes line ends visible as tokens, which the handlers use to find the end of the line.
  gCcParseFlags = (savedFlags & kCcParseAsmFile) | kCcParseLinefeed;
  // The directive word is the token after '#', never expanded.
  NextWord();
  // Kept in a local because the handlers read further tokens and overwrite gCcToken.
  const int32_t word = gCcToken;
  Dispatch(state, word, atFileStart);
  gCcParseFlags = savedFlags;
}
