// Preprocess-only output: tokens as text, white space kept where the source had it, a space
// added only where two tokens would otherwise read back as one, and line markers (or blank
// lines, for short gaps) that keep the output's lines in step with the source.
#include <cstring>

#include "base/format.h"
#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/input/cc_pp.h"

namespace
{
struct SWriter
{
  SCcState* state = nullptr;
  std::string file;     // file name of the last marker
  int32_t depth = -1;   // include depth at the last marker
  int32_t line = 0;     // source line of the current output line
  bool column = false;  // something written on the current output line
  bool space = false;   // white space seen since the last token
  int32_t last = 0;     // code of the last token written
  std::string lastText;
  bool active = false;
};

SWriter s_out;
void (*s_sink)(void* context, const char* bytes, size_t count) = nullptr;
void* s_sinkContext = nullptr;
size_t s_written = 0;

void Write(const char* bytes, size_t count)
{
  if (count > kCcMaxBufferBytes - s_written)
    Cc_Error("memory full (realloc)");
  s_written += count;
  if (s_sink)
    s_sink(s_sinkContext, bytes, count);
  else if (s_out.state && s_out.state->preprocOut)
    std::fwrite(bytes, 1, count, s_out.state->preprocOut);
}

void Write(const std::string& text)
{
  Write(text.data(), text.size());
}

void EndLine()
{
  if (s_out.column)
  {
    Write("\n", 1);
    ++s_out.line;
  }
  s_out.column = false;
  s_out.space = false;
  s_out.last = '\n';
}

bool DumpOnly()
{
  return (s_out.state->defineDumpMode & 4) != 0;
}

void Marker(const SCcInputFile* in, int32_t depth, int32_t line)
{
  EndLine();
  const int32_t mode = s_out.state->lineMarkerMode;
  if (mode != 1 && !DumpOnly())
  {
    const char* flag = s_out.depth < 0 || depth == s_out.depth ? "" : (depth > s_out.depth ? " 1" : " 2");
    char text[kCcFileNameBytes + 64];
    if (mode == 2)
      Fmt_Format(text, sizeof(text), "#line %d \"%s\"\n", line, in->fileName);
    else
      Fmt_Format(text, sizeof(text), "# %d \"%s\"%s\n", line, in->fileName, flag);
    Write(text, std::strlen(text));
  }
  s_out.file = in->fileName;
  s_out.depth = depth;
  s_out.line = line;
}

const SCcInputFile* VisibleInput()
{
  const SCcInputFile* in = gCcInput;
  while (in && in->fileName[0] == ':')
    in = in->prev;
  return in;
}

// Moves the output to the token's source line: a marker for a new file or a long gap, blank
// lines for a short one.
void Position()
{
  const SCcInputFile* in = VisibleInput();
  if (!in)
    return;
  const int32_t depth = int32_t(s_out.state->includeStackTop - s_out.state->includeStack);
  const int32_t line = in->line;
  if (depth != s_out.depth || s_out.file != in->fileName)
  {
    Marker(in, depth, line);
    return;
  }
  if (line <= s_out.line)
    return;
  if (line - s_out.line > 7 && s_out.state->lineMarkerMode != 1)
  {
    Marker(in, depth, line);
    return;
  }
  if (s_out.column)
    EndLine();
  const int32_t gap = s_out.state->lineMarkerMode == 1 ? 0 : line - s_out.line;
  for (int32_t i = 0; i < gap; ++i)
    Write("\n", 1);
  s_out.line = line;
}

bool IsName(int32_t code)
{
  return code >= kCcTokIdent;
}

// Two tokens that would scan as one when written side by side.
bool NeedsSpace(int32_t code, const std::string& text)
{
  const int32_t last = s_out.last;
  const std::string& before = s_out.lastText;
  if (last == kCcTokPpNum && !before.empty() && (before.back() == 'e' || before.back() == 'E') &&
      (code == '+' || code == '-'))
    return true;
  if (last == '+' && (code == '+' || code == kCcTokInc))
    return true;
  if (last == '-' && (code == '-' || code == kCcTokDec))
    return true;
  if ((IsName(last) || last == kCcTokPpNum) && (IsName(code) || code == kCcTokPpNum))
    return true;
  // Not listed among the classic cases but just as ambiguous: "/" then "/" or "*" makes a
  // comment, and a number followed by "." or a name-like byte grows.
  if (last == '/' && (code == '/' || code == '*' || code == kCcTokADiv || code == kCcTokAMul))
    return true;
  if (last == kCcTokPpNum && (code == '.' || code == kCcTokDots || code == kCcTokPpStr))
    return !text.empty() && (text[0] == '.' || code == kCcTokDots);
  return false;
}

std::string TokenText()
{
  if (gCcToken == kCcTokStr || gCcToken == kCcTokLStr)
    return CcLex_TokenText(gCcToken, &gCcTokenValue);
  return CcLex_TokenText(gCcToken, &gCcTokenValue);
}

void WriteToken()
{
  const std::string text = TokenText();
  Position();
  if (s_out.column && (s_out.space || NeedsSpace(gCcToken, text)))
    Write(" ", 1);
  Write(text);
  s_out.column = true;
  s_out.space = false;
  s_out.last = gCcToken;
  s_out.lastText = text;
}

void WriteDefine(const SCcMacro* macro)
{
  std::string text = "#define ";
  text += CcLex_TokenText(macro->token, nullptr);
  if (macro->kind == 1)
  {
    text += '(';
    for (size_t i = 0; i < macro->params.size(); ++i)
    {
      if (i)
        text += ',';
      const bool anonymous = macro->variadic && i + 1 == macro->params.size() && macro->params[i] == kCcTokIdent + 79;
      text += anonymous ? "..." : CcLex_TokenText(macro->params[i], nullptr);
      if (macro->variadic && i + 1 == macro->params.size() && !anonymous)
        text += "...";
    }
    text += ')';
  }
  bool first = true;
  for (const SCcPpToken& token : CcPp_BodyTokens(macro))
  {
    if (first)
      text += ' ';
    first = false;
    if (token.code == kCcTokPaste)
    {
      text += "##";
      continue;
    }
    SCcConstValue value = token.value;
    value.str.size = static_cast<int32_t>(token.bytes.size());
    value.str.data = token.bytes.data();
    text += token.code == ' ' ? std::string(" ") : std::string(CcLex_TokenText(token.code, &value));
  }
  text += '\n';
  EndLine();
  Write(text);
}
} // namespace

void CcPp_SetOutputSink(void (*sink)(void* context, const char* bytes, size_t count), void* context)
{
  s_sink = sink;
  s_sinkContext = context;
}

void CcPp_NoteDefine(const SCcMacro* macro)
{
  if (s_out.active && s_out.state->defineDumpMode)
    WriteDefine(macro);
}

void CcPp_NoteDirective(const char* format, int32_t token)
{
  if (!s_out.active || !s_out.state->defineDumpMode)
    return;
  char text[1100];
  Fmt_Format(text, sizeof(text), format, CcLex_TokenText(token, nullptr));
  EndLine();
  Write(text, std::strlen(text));
}

void CcPp_Preprocess(SCcState* state)
{
  s_out = SWriter();
  s_out.state = state;
  s_written = 0;
  if (state->lineMarkerMode == 11)
    state->lineMarkerMode = 1;
  gCcParseFlags = (gCcParseFlags & kCcParseAsmFile) | kCcParsePreprocess | kCcParseLinefeed | kCcParseSpaces |
                  kCcParseAcceptStrays;
  if (state->defineDumpMode & 1)
  {
    s_out.active = true;
    for (const SCcMacro* macro : CcPp_Defines())
    {
      if (CcPp_DefineFind(macro->token) == macro && macro->body)
        WriteDefine(macro);
    }
  }
  s_out.active = true;
  try
  {
    for (;;)
    {
      CcPp_Next();
      if (gCcToken == kCcTokEof)
        break;
      if (gCcToken == '\n')
      {
        EndLine();
        continue;
      }
      if (gCcToken == ' ' || gCcToken == '\t')
      {
        s_out.space = true;
        continue;
      }
      if (!DumpOnly())
        WriteToken();
    }
  }
  catch (const SCcFatal&)
  {
    s_out.active = false;
    throw;
  }
  EndLine();
  s_out.active = false;
}
