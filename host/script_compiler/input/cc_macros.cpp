// The define stack. Every definition stays on the stack until the end of the compile that made
// it; a name's current definition is a separate slot, so #undef and pop_macro only move that
// slot, and the end of a compile can give back the option and predefined macros it hid.
#include <cstring>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/input/cc_pp.h"

namespace
{
std::vector<SCcMacro*> s_stack;
std::vector<SCcMacro*> s_current; // index: name code - 256

// token must be at least kCcTokIdent. The reference is good only until a later call grows the
// table.
SCcMacro*& CurrentSlot(int32_t token)
{
  const size_t index = size_t(token - kCcTokIdent);
  if (index >= s_current.size())
    s_current.resize(index + 256, nullptr);
  return s_current[index];
}

void FreeMacro(SCcMacro* macro)
{
  CcTs_Free(macro->body);
  delete macro;
}

// Reads the next token of the #define line with spaces and strays kept; no directives, no
// expansion.
void NextRaw()
{
  // Keeping spaces and strays is the effect of the flags CcPp_ParseDefine sets, not of this call.
  CcLex_NextToken();
}

bool IsSpace(int32_t code)
{
  return code == ' ' || code == '\t';
}

// Starts with '(' as the current token and returns with ')' current.
void ParseParameters(std::vector<int32_t>& params, bool& variadic)
{
  for (;;)
  {
    do
      NextRaw();
    while (IsSpace(gCcToken));
    // Only an empty list may close here; after a comma a name must follow, so (a,) is an error.
    if (gCcToken == ')' && params.empty())
      return;
    if (gCcToken == kCcTokDots)
    {
      params.push_back(335); // __VA_ARGS__
      variadic = true;
      do
        NextRaw();
      while (IsSpace(gCcToken));
    }
    else if (gCcToken >= kCcTokIdent)
    {
      params.push_back(gCcToken);
      do
        NextRaw();
      while (IsSpace(gCcToken));
      // In "args..." the named parameter itself takes the rest, and __VA_ARGS__ is not added.
      if (gCcToken == kCcTokDots)
      {
        variadic = true;
        do
          NextRaw();
        while (IsSpace(gCcToken));
      }
    }
    else
      Cc_Error("bad macro parameter list");
    if (gCcToken == ')')
      return;
    if (gCcToken != ',' || variadic)
      Cc_Error("bad macro parameter list");
  }
}

// Parameter names count too: F(a) a and F(b) b are different definitions. Spacing differs only by
// presence, since CcPp_ParseDefine has already reduced each run to one space.
bool SameBody(const SCcMacro* a, const SCcMacro* b)
{
  if (a->kind != b->kind || a->params != b->params || a->variadic != b->variadic || a->builtin != b->builtin)
    return false;
  const std::vector<SCcPpToken> left = CcPp_BodyTokens(a);
  const std::vector<SCcPpToken> right = CcPp_BodyTokens(b);
  if (left.size() != right.size())
    return false;
  for (size_t i = 0; i < left.size(); ++i)
  {
    const SCcPpToken& x = left[i];
    const SCcPpToken& y = right[i];
    if (x.code != y.code || x.bytes != y.bytes)
      return false;
  }
  return true;
}
} // namespace

// The record takes over body, which is freed along with it. An earlier definition of the name
// stays on the stack, hidden.
SCcMacro* CcPp_DefinePush(int32_t token, int32_t kind, SCcTokenString* body, const std::vector<int32_t>& params,
                          bool variadic)
{
  SCcMacro* macro = new SCcMacro{token, kind, body, params, variadic, false, nullptr};
  s_stack.push_back(macro);
  SCcMacro*& slot = CurrentSlot(token);
  SCcMacro* previous = slot;
  slot = macro;
  if (previous && !SameBody(previous, macro))
    Cc_Warning("%s redefined", CcLex_TokenText(token, nullptr));
  return macro;
}

SCcMacro* CcPp_DefineFind(int32_t token)
{
  // Codes outside this range are not macro names. The lookup below does not grow the table for a
  // name it has not seen.
  if (token < kCcTokIdent || token >= kCcTokAnonymous)
    return nullptr;
  const size_t index = size_t(token - kCcTokIdent);
  SCcMacro* macro = index < s_current.size() ? s_current[index] : nullptr;
  // The empty definitions that push_macro makes for an undefined name keep it undefined.
  if (macro && !macro->body && !macro->builtin)
    return nullptr;
  return macro;
}

void CcPp_DefineUndef(SCcMacro* macro)
{
  // The record stays on the stack, where CcPp_FreeDefines can find it and make it current again.
  if (macro)
    CurrentSlot(macro->token) = nullptr;
}

int32_t CcPp_DefineMark()
{
  return static_cast<int32_t>(s_stack.size());
}

void CcPp_FreeDefines(int32_t mark)
{
  while (int32_t(s_stack.size()) > mark)
  {
    SCcMacro* macro = s_stack.back();
    s_stack.pop_back();
    SCcMacro*& slot = CurrentSlot(macro->token);
    // The slot may already hold another definition or none, and must then be left alone.
    if (slot == macro)
      slot = nullptr;
    FreeMacro(macro);
  }
  // Going from the top down makes the newest surviving definition of a name win, as older ones
  // find the slot taken. An option macro that the compile undefined comes back here.
  for (size_t i = s_stack.size(); i-- > 0;)
  {
    SCcMacro* macro = s_stack[i];
    macro->pushMark = nullptr;
    SCcMacro*& slot = CurrentSlot(macro->token);
    if (!slot)
      slot = macro;
  }
}

void CcPp_FreeAllDefines()
{
  for (SCcMacro* macro : s_stack)
    FreeMacro(macro);
  s_stack.clear();
  s_current.clear();
}

// The list includes undefined and hidden definitions; CcPp_DefineFind tells which one is current.
const std::vector<SCcMacro*>& CcPp_Defines()
{
  return s_stack;
}

std::vector<SCcPpToken> CcPp_BodyTokens(const SCcMacro* macro)
{
  std::vector<SCcPpToken> tokens;
  if (!macro || !macro->body)
    return tokens;
  int32_t pos = 0;
  SCcPpToken token;
  while (CcTs_Read(macro->body->words, macro->body->length, &pos, &token))
    tokens.push_back(token);
  return tokens;
}

void CcPp_ParseDefine()
{
  const int32_t name = gCcToken;
  if (name < kCcTokIdent || name == kCcDefineName)
    Cc_Error("invalid macro name '%s'", CcLex_TokenText(name, &gCcTokenValue));
  const int32_t savedFlags = gCcParseFlags;
  // Spaces must arrive as tokens so that F(x) can be told from F (x), which is an object-like
  // macro. Line ends must arrive too, as they end the body.
  gCcParseFlags = (savedFlags & kCcParseAsmFile) | kCcParseSpaces | kCcParseLinefeed | kCcParseAcceptStrays;
  std::vector<int32_t> params;
  bool variadic = false;
  int32_t kind = 0;
  NextRaw();
  if (gCcToken == '(')
  {
    kind = 1;
    ParseParameters(params, variadic);
    NextRaw();
  }
  // White space runs become one space; spaces at either end and around "##" go.
  std::vector<SCcPpToken> body;
  bool pendingSpace = false;
  for (; gCcToken != '\n' && gCcToken != kCcTokEof; NextRaw())
  {
    if (IsSpace(gCcToken))
    {
      // The space is only noted, and written once another token follows, so trailing spaces
      // vanish.
      pendingSpace = !body.empty() && body.back().code != kCcTokPaste;
      continue;
    }
    SCcPpToken token = CcPp_CurrentToken();
    // The operator gets a code of its own inside macro bodies.
    if (token.code == kCcTokTwoSharps)
      token.code = kCcTokPaste;
    if (pendingSpace && token.code != kCcTokPaste)
    {
      SCcPpToken space;
      space.code = ' ';
      body.push_back(space);
    }
    pendingSpace = false;
    body.push_back(token);
  }
  gCcParseFlags = savedFlags;
  if (!body.empty() && (body.front().code == kCcTokPaste || body.back().code == kCcTokPaste))
    Cc_Error("'##' cannot appear at either end of macro");
  CcPp_NoteDefine(CcPp_DefinePush(name, kind, CcTs_FromTokens(body), params, variadic));
}

void CcPp_PushMacro(int32_t token)
{
  SCcMacro*& slot = CurrentSlot(token);
  if (!slot)
  {
    // An undefined name gets an empty record, so that pop_macro has something to return to.
    SCcMacro* empty = new SCcMacro{token, 0, nullptr, {}, false, false, nullptr};
    s_stack.push_back(empty);
    slot = empty;
  }
  slot->pushMark = slot;
}

void CcPp_PopMacro(int32_t token)
{
  // The newest marked record of the name is the one to restore. Clearing its mark lets the next
  // pop reach an outer one: with X as 1, push, define X as 2, pop gives 1 again.
  for (size_t i = s_stack.size(); i-- > 0;)
  {
    SCcMacro* macro = s_stack[i];
    if (macro->token == token && macro->pushMark == macro)
    {
      macro->pushMark = nullptr;
      CurrentSlot(token) = macro;
      return;
    }
  }
  Cc_Warning("unbalanced #pragma pop_macro");
}
