// Macro expansion. Tokens come from a stack of frames (macro results, pushed-back tokens, saved
// token strings) and below them from the lexer. A frame made by expanding macro M keeps M
// disabled while it is read, so a name M read from it is painted and never expanded again: the
// C rule that a macro is not replaced inside its own replacement. Arguments are expanded in a
// bounded context that cannot read past their end.
#include <cstring>

#include "base/format.h"
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/input/cc_pp.h"

namespace
{
// A result above this many tokens is a runaway expansion: a token record costs about 64 bytes,
// so the default keeps one expansion within the compile's buffer cap.
constexpr size_t kMaxTokens = kCcMaxBufferBytes / 64;
// Counted in tokens. CheckSize accepts a count equal to this value and fails on the next one.
size_t s_maxTokens = kMaxTokens;

// One entry of the token stack. It owns its tokens and pos only moves forward; ReadRaw pops the
// frame on the read after its last token, not with the last token itself.
struct SFrame
{
  std::vector<SCcPpToken> tokens;
  size_t pos = 0;
  // 0 means the frame disables nothing. Identifier codes start at kCcTokIdent, so 0 can never
  // match a name.
  int32_t macro = 0;     // disabled while this frame is read
  int32_t savedLine = -1; // input line restored when a replayed token string ends
};

// A place to read tokens from. The frames are borrowed and must outlive the context. When bounded
// is set, reading stops once the frames run out instead of going on to the lexer. outerDisabled
// holds macros disabled by stacks this context cannot see.
struct SContext
{
  std::vector<SFrame>* frames;
  bool bounded;
  std::vector<int32_t> outerDisabled;
};

// The stack behind every unbounded context. It persists between calls, so an expansion pushed by
// one CcPp_Next is read off by the following ones.
std::vector<SFrame> s_frames;
// Backing bytes of the current token. gCcTokenValue.str.data points in here after CcPp_SetCurrent,
// so that pointer holds only until the next token with bytes is set.
std::string s_currentBytes;
bool s_directiveMode = false;
int32_t s_counter = 0;

// The codes whose value is a byte string. For these SCcPpToken::bytes holds an own copy, and
// value.str has to be pointed at that copy before use.
bool HasBytes(int32_t code)
{
  return code == kCcTokStr || code == kCcTokLStr || code == kCcTokPpNum || code == kCcTokPpStr;
}

bool IsSpace(int32_t code)
{
  return code == ' ' || code == '\t';
}

void CheckSize(size_t count)
{
  if (count > s_maxTokens)
    Cc_Error("memory full (realloc)");
}

// Looks through all frames, not just the top one: with A defined as B and B as A, the A that comes
// out of B is read while the frames of both are still on the stack.
bool IsDisabled(const SContext& ctx, int32_t code)
{
  for (const SFrame& frame : *ctx.frames)
  {
    if (frame.macro == code)
      return true;
  }
  for (int32_t macro : ctx.outerDisabled)
  {
    if (macro == code)
      return true;
  }
  return false;
}

void PushFrame(SContext& ctx, std::vector<SCcPpToken>&& tokens, int32_t macro)
{
  CheckSize(tokens.size());
  SFrame frame;
  frame.tokens = std::move(tokens);
  frame.macro = macro;
  ctx.frames->push_back(std::move(frame));
}

// The lexer's next token; literals and numbers stay as text until CcPp_Next converts them.
SCcPpToken LexToken()
{
  const int32_t saved = gCcParseFlags;
  gCcParseFlags &= ~(kCcParseTokNum | kCcParseTokStr);
  CcLex_NextToken();
  gCcParseFlags = saved;
  return CcPp_CurrentToken();
}

// The single source of tokens for this file. Returns false only in a bounded context with no
// frames left; an unbounded one falls through to the lexer and always returns true. Painting is
// done here, on the copy handed out, so the mark travels with the token into arguments and
// put-back frames.
bool ReadRaw(SContext& ctx, SCcPpToken& token)
{
  while (!ctx.frames->empty())
  {
    SFrame& frame = ctx.frames->back();
    if (frame.pos < frame.tokens.size())
    {
      // The token is copied out because the frame may be popped or the stack reallocated before
      // the caller is done with it.
      token = frame.tokens[frame.pos++];
      if (token.code == kCcTokLineNum)
      {
        // A kept body's line marker: messages and line records name the body's own lines.
        if (gCcInput)
          gCcInput->line = int32_t(token.value.i & 0x7FFFFFFF);
        gCcTokenFlags = (gCcTokenFlags & ~(kCcTokFlagBol | kCcTokFlagBof)) | int32_t(token.value.i >> 32);
        continue;
      }
      if (token.code >= kCcTokIdent && !token.noExpand && IsDisabled(ctx, token.code))
        token.noExpand = true;
      return true;
    }
    if (frame.savedLine >= 0 && gCcInput)
      gCcInput->line = frame.savedLine;
    ctx.frames->pop_back();
  }
  if (ctx.bounded)
    return false;
  token = LexToken();
  return true;
}

// With spaces kept, whatever mode the caller reads in: arguments need them for '#'.
struct SSpacesOn
{
  int32_t saved = gCcParseFlags;
  SSpacesOn() { gCcParseFlags |= kCcParseSpaces; }
  ~SSpacesOn() { gCcParseFlags = saved; }
};

// The spelling of a token, used for stringizing, pasting and messages. The value is pointed at the
// token's own bytes first, since its old pointer may refer to a buffer that has been reused.
std::string TextOf(const SCcPpToken& token)
{
  SCcConstValue value = token.value;
  if (HasBytes(token.code))
  {
    value.str.size = static_cast<int32_t>(token.bytes.size());
    value.str.data = token.bytes.data();
  }
  if (token.code == kCcTokPaste)
    return "##";
  return CcLex_TokenText(token.code, &value);
}

// Builds a token from text. The terminating zero is counted in bytes, which is why
// CcPp_NextConverted later takes one off the size.
SCcPpToken MakeText(int32_t code, const std::string& text)
{
  SCcPpToken token;
  token.code = code;
  token.bytes = text;
  token.bytes.push_back('\0');
  return token;
}

SCcPpToken Builtin(int32_t code)
{
  const SCcInputFile* in = gCcInput;
  // Inputs whose names start with ':' are in-memory texts such as ":paste:". Skipping them makes
  // the line and file name those of the file around them.
  while (in && in->fileName[0] == ':')
    in = in->prev;
  char text[64];
  // Year, month from 1, day, hour, minute, second. These defaults stand when the host gives no
  // local time, so the date then reads "Jan  1 1970".
  int32_t t[6] = {1970, 1, 1, 0, 0, 0};
  const SZorvCcHost* host = Cc_GetHost();
  if ((code == kCcTokIdent + 76 || code == kCcTokIdent + 77) && host && host->localTime)
    host->localTime(host->context, t);
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  switch (code - kCcTokIdent)
  {
  case 74: Fmt_Format(text, sizeof(text), "%d", in ? in->line : 0); return MakeText(kCcTokPpNum, text);
  case 80: Fmt_Format(text, sizeof(text), "%d", s_counter++); return MakeText(kCcTokPpNum, text);
  case 75: return MakeText(kCcTokStr, in ? in->fileName : "");
  case 76:
    // A month outside 1 to 12 from the host falls back to the first name rather than indexing past
    // the table.
    Fmt_Format(text, sizeof(text), "%s %2d %d", kMonths[(t[1] >= 1 && t[1] <= 12) ? t[1] - 1 : 0], t[2], t[0]);
    return MakeText(kCcTokStr, text);
  default: Fmt_Format(text, sizeof(text), "%02d:%02d:%02d", t[3], t[4], t[5]); return MakeText(kCcTokStr, text);
  }
}

// Declared ahead because the calls form a loop: Expand calls Substitute, which calls ExpandList,
// which calls Expand.
bool Expand(SContext& ctx, const SCcPpToken& name, const SCcMacro* macro);

// Arguments holding calls holding arguments recurse; outside text must not exhaust the stack.
constexpr int32_t kMaxArgNesting = 256;
int32_t s_argNesting = 0;

struct SNesting
{
  SNesting()
  {
    if (++s_argNesting > kMaxArgNesting)
    {
      // Zeroed before the error is raised: this object's destructor will not run, and those of the
      // outer levels stop at zero as they unwind.
      s_argNesting = 0;
      Cc_Error("macro arguments nested too deeply");
    }
  }
  ~SNesting()
  {
    if (s_argNesting > 0)
      --s_argNesting;
  }
};

// Fully expands one argument on a stack of its own. The macros disabled outside are carried over
// by code, so a name blocked there stays blocked here, and the bounded context keeps a call left
// open in the argument from taking tokens after it.
std::vector<SCcPpToken> ExpandList(const SContext& outer, const std::vector<SCcPpToken>& list)
{
  SNesting nesting;
  std::vector<SFrame> frames;
  SContext ctx{&frames, true, outer.outerDisabled};
  for (const SFrame& frame : *outer.frames)
  {
    if (frame.macro)
      ctx.outerDisabled.push_back(frame.macro);
  }
  SFrame base;
  base.tokens = list;
  frames.push_back(std::move(base));
  std::vector<SCcPpToken> out;
  SCcPpToken token;
  while (ReadRaw(ctx, token))
  {
    const SCcMacro* macro = token.noExpand ? nullptr : CcPp_DefineFind(token.code);
    // When Expand returns false the name was a function-like macro without '(', and it is kept as
    // an ordinary token.
    if (macro && Expand(ctx, token, macro))
      continue;
    out.push_back(std::move(token));
    CheckSize(out.size());
  }
  return out;
}

// Makes the text for '#'. Quotes and backslashes are escaped only inside string and character
// literals, so the argument "a\n" with its quotes becomes "\"a\\n\"", while a backslash outside a
// literal is copied as it is.
std::string Stringize(const std::vector<SCcPpToken>& arg)
{
  std::string text = "\"";
  for (const SCcPpToken& token : arg)
  {
    const std::string part = IsSpace(token.code) ? std::string(" ") : TextOf(token);
    const bool quoted = token.code == kCcTokPpStr || token.code == kCcTokStr || token.code == kCcTokLStr ||
                        token.code == kCcTokCChar || token.code == kCcTokLChar;
    for (char c : part)
    {
      if (quoted && (c == '"' || c == '\\'))
        text += '\\';
      text += c;
    }
    CheckSize(text.size() / 64);
  }
  return text + "\"";
}

// "##": the two texts joined must scan as exactly one token.
std::vector<SCcPpToken> Paste(const SCcPpToken& left, const SCcPpToken& right)
{
  if (left.code == kCcTokPlaceholder)
    return {right};
  // With both sides empty the test above has already returned a placeholder, which Substitute
  // removes at the end.
  if (right.code == kCcTokPlaceholder)
    return {left};
  const std::string leftText = TextOf(left);
  const std::string rightText = TextOf(right);
  const std::string joined = leftText + rightText;
  // A comment opener is never one token (and an unclosed one would end the compile).
  const bool comment = joined.find("/*") != std::string::npos || joined.find("//") != std::string::npos;
  if (comment)
  {
    Cc_Warning("pasting \"%.*s\" and \"%s\" does not give a valid preprocessing token", int(leftText.size()),
               leftText.c_str(), rightText.c_str());
    return {left, right};
  }
  const int32_t savedParse = gCcParseFlags;
  const int32_t savedTok = gCcTokenFlags;
  // The joined text is scanned with no parse modes on, whatever the caller has set, so the result
  // stays unconverted text.
  gCcParseFlags = 0;
  CcLex_OpenText(":paste:", joined.data(), joined.size());
  SCcPpToken result;
  bool single = false;
  try
  {
    CcLex_NextToken();
    // CcPp_CurrentToken copies the bytes, so the result outlives the temporary input closed below.
    result = CcPp_CurrentToken();
    CcLex_NextToken();
    // One token and then the end of the text. "x" with "1" scans as x1 and passes; "+" with "x"
    // leaves x as a second token, so the pair is returned unjoined with a warning.
    single = gCcToken == kCcTokEof && result.code != kCcTokEof && !IsSpace(result.code);
  }
  catch (const SCcFatal&)
  {
    CcLex_Close();
    gCcParseFlags = savedParse;
    gCcTokenFlags = savedTok;
    throw;
  }
  CcLex_Close();
  gCcParseFlags = savedParse;
  gCcTokenFlags = savedTok;
  if (single)
    return {result};
  Cc_Warning("pasting \"%.*s\" and \"%s\" does not give a valid preprocessing token", int(leftText.size()),
             leftText.c_str(), rightText.c_str());
  return {left, right};
}

// The position of a parameter in the macro's list, or -1. Only kind 1, the function-like macros,
// have parameters here.
int32_t ParamIndex(const SCcMacro* macro, const SCcPpToken& token)
{
  if (macro->kind != 1 || token.code < kCcTokIdent)
    return -1;
  for (size_t i = 0; i < macro->params.size(); ++i)
  {
    if (macro->params[i] == token.code)
      return static_cast<int32_t>(i);
  }
  return -1;
}

void Append(std::vector<SCcPpToken>& out, const std::vector<SCcPpToken>& tokens)
{
  out.insert(out.end(), tokens.begin(), tokens.end());
  CheckSize(out.size());
}

// Builds the replacement from the body. An argument beside '#' or '##' is used as written;
// elsewhere its expanded form is used. The result is not scanned for macros here: that happens
// when the caller pushes it as a frame and it is read.
std::vector<SCcPpToken> Substitute(const SContext& ctx, const SCcMacro* macro,
                                   const std::vector<std::vector<SCcPpToken>>& args)
{
  const std::vector<SCcPpToken> body = CcPp_BodyTokens(macro);
  std::vector<std::vector<SCcPpToken>> expanded(args.size());
  // Each argument is expanded at most once, on its first plain use. One used only with '#' or '##'
  // is never expanded.
  std::vector<bool> done(args.size(), false);
  // An empty argument becomes a placeholder, so '##' always has an operand to work on.
  auto rawArg = [&](int32_t p) -> std::vector<SCcPpToken>
  {
    if (!args[size_t(p)].empty())
      return args[size_t(p)];
    SCcPpToken placeholder;
    placeholder.code = kCcTokPlaceholder;
    return {placeholder};
  };
  const int32_t variadic = macro->variadic ? static_cast<int32_t>(macro->params.size()) - 1 : -1;
  std::vector<SCcPpToken> out;
  for (size_t i = 0; i < body.size(); ++i)
  {
    const SCcPpToken& token = body[i];
    if (token.code == '#' && macro->kind == 1)
    {
      size_t j = i + 1;
      while (j < body.size() && IsSpace(body[j].code))
        ++j;
      const int32_t p = j < body.size() ? ParamIndex(macro, body[j]) : -1;
      if (p < 0)
        Cc_Error("%s expected", "macro parameter after '#'");
      out.push_back(MakeText(kCcTokPpStr, Stringize(args[size_t(p)])));
      i = j;
      continue;
    }
    // The check on variadic is needed because ParamIndex also returns -1, which would otherwise
    // equal the -1 of a macro that is not variadic.
    if (token.code == ',' && i + 2 < body.size() && body[i + 1].code == kCcTokPaste &&
        ParamIndex(macro, body[i + 2]) == variadic && variadic >= 0)
    {
      // The GNU comma: kept before a non-empty variadic argument, dropped before an empty one.
      if (!args[size_t(variadic)].empty())
      {
        out.push_back(token);
        Append(out, args[size_t(variadic)]);
      }
      i += 2;
      continue;
    }
    if (token.code == kCcTokPaste && i + 1 < body.size())
    {
      const int32_t p = ParamIndex(macro, body[i + 1]);
      std::vector<SCcPpToken> right = p >= 0 ? rawArg(p) : std::vector<SCcPpToken>{body[i + 1]};
      // Nothing on the left (a dropped GNU comma before it) pastes like an empty argument.
      SCcPpToken left;
      left.code = kCcTokPlaceholder;
      if (!out.empty())
      {
        // The left operand is the last token already written, so a ## b ## c joins from left to
        // right, each paste taking up the previous result.
        left = out.back();
        out.pop_back();
      }
      // Only the tokens touching '##' are joined. For a ## x with x given as "1 2", the output is
      // a1, a space and 2.
      Append(out, Paste(left, right.front()));
      out.insert(out.end(), right.begin() + 1, right.end());
      ++i;
      continue;
    }
    const int32_t p = ParamIndex(macro, token);
    if (p < 0)
    {
      out.push_back(token);
      continue;
    }
    // A parameter followed by '##' goes out unexpanded; the '##' step then takes its last token as
    // the left operand.
    if (i + 1 < body.size() && body[i + 1].code == kCcTokPaste)
    {
      Append(out, rawArg(p));
      continue;
    }
    if (!done[size_t(p)])
    {
      expanded[size_t(p)] = ExpandList(ctx, args[size_t(p)]);
      done[size_t(p)] = true;
    }
    Append(out, expanded[size_t(p)]);
  }
  std::vector<SCcPpToken> result;
  for (SCcPpToken& token : out)
  {
    if (token.code != kCcTokPlaceholder)
      result.push_back(std::move(token));
  }
  return result;
}

// The tokens after a function-like macro's name up to '('; false (the tokens put back) when
// something else comes first.
bool FindOpenParen(SContext& ctx)
{
  std::vector<SCcPpToken> skipped;
  SCcPpToken token;
  SSpacesOn spaces;
  while (ReadRaw(ctx, token))
  {
    if (token.code == '(')
      return true;
    // Outside a directive the '(' may stand on a later line. Inside one the line end stops the
    // search, so the directive cannot swallow the next line.
    const bool lineEnd = token.code == '\n' && !s_directiveMode;
    if (!IsSpace(token.code) && !lineEnd)
    {
      skipped.push_back(token);
      break;
    }
    skipped.push_back(token);
  }
  if (!skipped.empty())
    PushFrame(ctx, std::move(skipped), 0);
  return false;
}

// Reads the arguments after '(' up to the matching ')'. On return the list has exactly one entry
// per parameter; any other count is an error, as is running out of tokens before the ')'.
std::vector<std::vector<SCcPpToken>> CollectArgs(SContext& ctx, const SCcMacro* macro, const char* name)
{
  std::vector<std::vector<SCcPpToken>> args(1);
  const size_t paramCount = macro->params.size();
  int32_t depth = 0;
  SCcPpToken token;
  SSpacesOn spaces;
  for (;;)
  {
    if (!ReadRaw(ctx, token) || token.code == kCcTokEof || (token.code == '\n' && s_directiveMode))
      Cc_Error("%s expected", ")");
    if (token.code == ')' && depth == 0)
      break;
    if (token.code == '(')
      ++depth;
    else if (token.code == ')')
      --depth;
    // Once the last parameter of a variadic macro is being filled, commas belong to it. With two
    // parameters, f(a, b, c) gives "a" and "b, c".
    const bool inVariadic = macro->variadic && args.size() == paramCount;
    if (token.code == ',' && depth == 0 && !inVariadic)
    {
      args.emplace_back();
      continue;
    }
    std::vector<SCcPpToken>& arg = args.back();
    if (token.code == '\n' || IsSpace(token.code))
    {
      // A run of spaces, tabs and line ends shrinks to one space and leading ones are dropped; the
      // trailing one is removed after the loop. This gives '#' its normalized spacing.
      if (!arg.empty() && arg.back().code != ' ')
      {
        SCcPpToken space;
        space.code = ' ';
        arg.push_back(space);
      }
      continue;
    }
    arg.push_back(token);
    CheckSize(arg.size());
  }
  for (std::vector<SCcPpToken>& arg : args)
  {
    if (!arg.empty() && arg.back().code == ' ')
      arg.pop_back();
  }
  // The list starts with one entry, so f() looks like one empty argument. That is right for a
  // macro with one parameter, but one with none must get an empty list.
  if (paramCount == 0 && args.size() == 1 && args[0].empty())
    args.clear();
  if (args.size() > paramCount)
    Cc_Error("macro '%s' used with too many args", name);
  if (args.size() < paramCount)
  {
    // The variadic argument may be left out together with its comma: a call with one argument for
    // two parameters gets an empty second one.
    if (!(macro->variadic && args.size() + 1 == paramCount))
      Cc_Error("macro '%s' used with too few args", name);
    args.emplace_back();
  }
  return args;
}

// Replaces a macro name by pushing its result as a frame. True means the caller must read again to
// get the first result token; false means the name stands for itself.
bool Expand(SContext& ctx, const SCcPpToken& name, const SCcMacro* macro)
{
  if (macro->builtin)
  {
    PushFrame(ctx, {Builtin(name.code)}, 0);
    return true;
  }
  std::vector<std::vector<SCcPpToken>> args;
  if (macro->kind == 1)
  {
    if (!FindOpenParen(ctx))
      return false;
    const std::string text = TextOf(name);
    args = CollectArgs(ctx, macro, text.c_str());
  }
  // Substitute runs before the frame is pushed, so the macro is still enabled while its arguments
  // expand. With f(x) defined as x+1, f(f(2)) gives 2+1+1.
  PushFrame(ctx, Substitute(ctx, macro, args), macro->token);
  return true;
}

SContext TopContext()
{
  return SContext{&s_frames, false, {}};
}

bool Expandable(const SCcPpToken& token, const SCcMacro*& macro)
{
  macro = (token.code >= kCcTokIdent && !token.noExpand) ? CcPp_DefineFind(token.code) : nullptr;
  return macro != nullptr;
}
} // namespace

SCcPpToken CcPp_CurrentToken()
{
  SCcPpToken token;
  token.code = gCcToken;
  token.value = gCcTokenValue;
  if (HasBytes(gCcToken) && gCcTokenValue.str.data && gCcTokenValue.str.size > 0)
    token.bytes.assign(gCcTokenValue.str.data, size_t(gCcTokenValue.str.size));
  return token;
}

// Makes a token current for the parser. The bytes are copied first, because the caller's token is
// usually a local that is about to go away.
void CcPp_SetCurrent(const SCcPpToken& token)
{
  gCcToken = token.code;
  gCcTokenValue = token.value;
  if (HasBytes(token.code))
  {
    s_currentBytes = token.bytes;
    gCcTokenValue.str.size = static_cast<int32_t>(s_currentBytes.size());
    gCcTokenValue.str.data = s_currentBytes.data();
  }
}

void CcPp_SetDirectiveMode(bool on)
{
  s_directiveMode = on;
}

// Delivers the next token to the parser. Spaces, line ends and macro names are dropped or expanded
// according to gCcParseFlags at the time of the call, not when the token was stored.
void CcPp_Next()
{
  SContext ctx = TopContext();
  SCcPpToken token;
  for (;;)
  {
    ReadRaw(ctx, token);
    if (IsSpace(token.code) && !(gCcParseFlags & kCcParseSpaces))
      continue;
    if (token.code == '\n' && !(gCcParseFlags & kCcParseLinefeed))
      continue;
    const SCcMacro* macro = nullptr;
    if ((gCcParseFlags & kCcParsePreprocess) && Expandable(token, macro) && Expand(ctx, token, macro))
      continue;
    break;
  }
  CcPp_SetCurrent(token);
  if (gCcToken == kCcTokPpNum && (gCcParseFlags & kCcParseTokNum))
    CcLex_ConvertNumber(s_currentBytes.c_str());
}

// As CcPp_Next, but also converts string literals when the parse flags ask for it. The size passed
// leaves out the terminating zero.
void CcPp_NextConverted()
{
  CcPp_Next();
  if (gCcToken == kCcTokPpStr && (gCcParseFlags & kCcParseTokStr))
    CcLex_ConvertString(s_currentBytes.data(), s_currentBytes.empty() ? 0 : s_currentBytes.size() - 1);
}

// Steps back by one token: the current one is pushed to be read next and the given code takes its
// place. Only the code changes; gCcTokenValue still holds the pushed token's value.
void CcPp_UngetToken(int32_t code)
{
  SContext ctx = TopContext();
  PushFrame(ctx, {CcPp_CurrentToken()}, 0);
  gCcToken = code;
}

void CcTs_Begin(SCcTokenString* text, uint8_t ownership)
{
  std::vector<SCcPpToken> tokens;
  int32_t pos = 0;
  SCcPpToken token;
  while (CcTs_Read(text->words, text->length, &pos, &token))
    tokens.push_back(token);
  SContext ctx = TopContext();
  PushFrame(ctx, std::move(tokens), 0);
  // Set on the frame just pushed. Line markers in the text change the input line while it is read,
  // and ReadRaw restores this one when the frame ends.
  s_frames.back().savedLine = gCcInput ? gCcInput->line : -1;
  if (ownership == 1)
    CcTs_Free(text);
}

// Returns the stack depth from before the push. CcPp_EndReplay cuts back to it, which also drops
// expansions left on top of the replayed tokens.
size_t CcPp_BeginReplay(std::vector<SCcPpToken> tokens)
{
  SContext ctx = TopContext();
  const size_t mark = s_frames.size();
  PushFrame(ctx, std::move(tokens), 0);
  return mark;
}

void CcPp_EndReplay(size_t mark)
{
  // The frame is dropped whole, so reading on does not restore a line from it.
  if (s_frames.size() > mark)
    s_frames.resize(mark);
}

// Reads the rest of a directive line with macros expanded and spaces removed. The line end is
// consumed but not returned; when it came from the lexer it is still in gCcToken, which
// CcPp_Include looks at.
std::vector<SCcPpToken> CcPp_ReadExpandedLine(bool forCondition)
{
  SContext ctx = TopContext();
  const int32_t savedFlags = gCcParseFlags;
  // Line ends must be delivered or the loop would run past the directive.
  gCcParseFlags = (savedFlags & kCcParseAsmFile) | kCcParseLinefeed;
  s_directiveMode = true;
  std::vector<SCcPpToken> out;
  SCcPpToken token;
  for (;;)
  {
    ReadRaw(ctx, token);
    if (token.code == '\n' || token.code == kCcTokEof)
      break;
    if (IsSpace(token.code))
      continue;
    if (forCondition && token.code == kCcDefineName)
    {
      // The operand is read unexpanded, also when "defined" came out of a macro.
      auto operand = [&ctx]()
      {
        SCcPpToken next;
        do
          ReadRaw(ctx, next);
        while (IsSpace(next.code));
        return next;
      };
      SCcPpToken name = operand();
      const bool paren = name.code == '(';
      if (paren)
        name = operand();
      if (name.code < kCcTokIdent)
        Cc_Error("%s expected", "identifier");
      SCcPpToken value;
      value.code = kCcTokCInt;
      // The whole operand becomes the constant 1 or 0. With FOO defined and BAR as 3,
      // "defined(FOO) && BAR" comes out as 1 && 3.
      value.value.i = CcPp_DefineFind(name.code) ? 1 : 0;
      if (paren && operand().code != ')')
        Cc_Error("%s expected", "')'");
      out.push_back(value);
      continue;
    }
    const SCcMacro* macro = nullptr;
    if (Expandable(token, macro) && Expand(ctx, token, macro))
      continue;
    out.push_back(token);
    CheckSize(out.size());
  }
  s_directiveMode = false;
  gCcParseFlags = savedFlags;
  return out;
}

// Drops unread tokens and the modes an error can leave set midway. The counter and the expansion
// limit are kept; they have their own calls.
void CcPp_End()
{
  s_frames.clear();
  s_argNesting = 0;
  s_directiveMode = false;
}

void CcPp_ResetCounter()
{
  s_counter = 0;
}

// Passing 0 brings back the default limit.
void CcPp_SetExpansionLimit(size_t tokens)
{
  s_maxTokens = tokens ? tokens : kMaxTokens;
}
