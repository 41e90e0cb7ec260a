// The pragmas this compiler acts on: push_macro/pop_macro, once, pack and comment. Under -E
// every other pragma goes to the output as it was written.
#include <cstring>

#include "host/script_compiler/cc_options.h"
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/input/cc_pp.h"

void CcPp_MarkOnce(SCcState* state);

namespace
{
void NextWord()
{
  CcLex_NextToken();
}

[[noreturn]] void Malformed()
{
  Cc_Error("malformed #pragma directive");
}

void Expect(int32_t code)
{
  NextWord();
  if (gCcToken != code)
    Malformed();
}

// A string token's text without its quotes.
std::string StringText()
{
  // The bytes hold both quotes and a final terminator, so three are dropped: "abc" arrives as 6
  // bytes and yields 3. An empty string has exactly 3 bytes and gives an empty result.
  NextWord();
  const SCcPpToken token = CcPp_CurrentToken();
  if (token.code != kCcTokPpStr || token.bytes.size() < 3 || token.bytes[0] != '"')
    Malformed();
  return token.bytes.substr(1, token.bytes.size() - 3);
}

void PushPop(int32_t word)
{
  Expect('(');
  const std::string name = StringText();
  Expect(')');
  // Macros are keyed by token number, so the quoted name is looked up as an identifier first.
  const int32_t token = CcLex_FindIdent(name.data(), static_cast<int32_t>(name.size()))->token;
  if (word == kCcWordPushMacro)
  {
    CcPp_PushMacro(token);
    CcPp_NoteDirective("#pragma push_macro(\"%s\")\n", token);
  }
  else
  {
    CcPp_PopMacro(token);
    CcPp_NoteDirective("#pragma pop_macro(\"%s\")\n", token);
  }
}

void Pack(SCcState* state)
{
  Expect('(');
  NextWord();
  if (gCcToken == kCcPopWord)
  {
    // The top slot holds the current packing. At the base there is nothing older to return to, so
    // a pop there is an error.
    if (state->packStackTop <= state->packStack)
      Cc_Error("out of pack stack");
    --state->packStackTop;
    Expect(')');
    return;
  }
  if (gCcToken == ')')
  {
    *state->packStackTop = 0;
    return;
  }
  if (gCcToken == kCcPushWord)
  {
    // Checked before the increment so that the top stays on a slot inside the array; the value
    // read below fills the new slot and leaves the older one for a later pop.
    if (state->packStackTop >= state->packStack + kCcPackDepth - 1)
      Cc_Error("out of pack stack");
    ++state->packStackTop;
    Expect(',');
    NextWord();
  }
  if (gCcToken != kCcTokPpNum)
    Malformed();
  const std::string text = CcPp_CurrentToken().bytes;
  // Conversion replaces gCcToken and gCcTokenValue, so the spelling is copied out first and the
  // type test below sees the converted token.
  CcLex_ConvertNumber(text.c_str());
  const int64_t value = gCcTokenValue.i;
  if (gCcToken != kCcTokCInt || !(value == 1 || value == 2 || value == 4 || value == 8 || value == 16))
    Malformed();
  *state->packStackTop = static_cast<int32_t>(value);
  Expect(')');
}

void Comment(SCcState* state)
{
  Expect('(');
  NextWord();
  const int32_t kind = gCcToken;
  if (kind < kCcTokIdent)
    Malformed();
  Expect(',');
  const std::string text = StringText();
  Expect(')');
  if (kind == kCcWordLib)
    Cc_AppendOwned(&state->pragmaLibs, &state->pragmaLibCount, Cc_StrDup(text.c_str()));
  else if (kind == kCcWordOption)
    Cc_SetOptions(state, text.c_str());
}

// Puts "#pragma" and the rest of the line back in front of the output, unexpanded.
void PassThrough()
{
  std::vector<SCcPpToken> line(4);
  line[0].code = '\n';
  line[1].code = '#';
  line[2].code = kCcWordPragma;
  line[3].code = ' ';
  // The word CcPp_Pragma already read must be saved before NextWord replaces it.
  SCcPpToken first = CcPp_CurrentToken();
  first.noExpand = true;
  line.push_back(first);
  const int32_t saved = gCcParseFlags;
  // White space and stray characters have to arrive as tokens for the line to keep its spelling;
  // the caller's flags return once the line is read.
  gCcParseFlags |= kCcParseSpaces | kCcParseAcceptStrays;
  for (NextWord(); gCcToken != '\n' && gCcToken != kCcTokEof; NextWord())
  {
    SCcPpToken token = CcPp_CurrentToken();
    token.noExpand = true;
    line.push_back(token);
  }
  gCcParseFlags = saved;
  SCcPpToken end;
  end.code = '\n';
  line.push_back(end);
  CcTs_Begin(CcTs_FromTokens(line), 1);
}
} // namespace

void CcPp_Pragma(SCcState* state)
{
  NextWord();
  const int32_t word = gCcToken;
  if (word == kCcWordPushMacro || word == kCcWordPopMacro)
    PushPop(word);
  else if (word == kCcWordOnce)
    CcPp_MarkOnce(state);
  else if (state->outputType == kCcOutputPreprocess)
  {
    // Returns without CcPp_SkipLine because PassThrough has already read up to the line end.
    PassThrough();
    return;
  }
  else if (word == kCcWordPack)
    Pack(state);
  else if (word == kCcWordComment)
    Comment(state);
  else if (state->warnUnsupported)
    Cc_Warning("#pragma %s is ignored", CcLex_TokenText(word, &gCcTokenValue));
  CcPp_SkipLine();
}
