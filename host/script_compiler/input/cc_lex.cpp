// The scanner. It walks the input's byte pointer directly; every buffer ends in a '\' marker,
// so the common byte needs no bounds test and only a backslash stops it to decide between the
// end of the buffer, a line continuation and a stray backslash.
#include <cstring>
#include <string>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/input/cc_lex.h"
#include "host/script_compiler/input/cc_pp.h"

int32_t gCcToken = 0;
SCcConstValue gCcTokenValue = {};
int32_t gCcParseFlags = 0;

namespace
{
std::string s_tokenText; // the text behind gCcTokenValue.str

bool IsIdentByte(int c)
{
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 0x80 && c <= 0xFF))
    return true;
  return c == '$' && gCcState && gCcState->dollarsInIdentifiers;
}

bool IsDigit(int c)
{
  return c >= '0' && c <= '9';
}

// The byte at cur after continuations; -1 at the end of the input. A stray backslash is
// returned as itself with stray set.
int Peek(bool* stray = nullptr)
{
  SCcInputFile* in = gCcInput;
  if (stray)
    *stray = false;
  while (*in->cur == '\\')
  {
    if (in->cur == in->end)
      return -1; // in-memory text ends at its end; files refill when file reading lands
    if (in->cur[1] == '\n')
    {
      in->cur += 2;
      ++in->line;
      continue;
    }
    // cur + 1 < end here, so cur[2] is at most the end marker.
    if (in->cur[1] == '\r' && in->cur[2] == '\n')
    {
      in->cur += 3;
      ++in->line;
      continue;
    }
    if (stray)
      *stray = true;
    return '\\';
  }
  return *in->cur;
}

int Take()
{
  const int c = Peek();
  if (c >= 0)
    ++gCcInput->cur;
  return c;
}

// Takes the next byte when it is c.
bool TakeIf(int c)
{
  if (Peek() != c)
    return false;
  ++gCcInput->cur;
  return true;
}

void SetText(int32_t token)
{
  gCcToken = token;
  gCcTokenValue.str.size = static_cast<int32_t>(s_tokenText.size() + 1);
  gCcTokenValue.str.data = s_tokenText.c_str();
}

void SkipBlockComment()
{
  for (;;)
  {
    const int c = Take();
    if (c < 0)
      Cc_Error("unexpected end of file in comment");
    if (c == '\n')
      ++gCcInput->line;
    else if (c == '*' && Peek() == '/')
    {
      ++gCcInput->cur;
      return;
    }
  }
}

void SkipLineComment()
{
  for (int c = Peek(); c >= 0 && c != '\n'; c = Peek())
    ++gCcInput->cur;
}

void ScanIdentifier(int first)
{
  // Continuations inside a name are dropped by Peek, so the copy is the name without them.
  std::string name(1, static_cast<char>(first));
  for (int c = Peek(); IsIdentByte(c) || IsDigit(c); c = Peek())
  {
    name += static_cast<char>(c);
    ++gCcInput->cur;
  }
  if (name.size() > kCcMaxBufferBytes)
    Cc_Error("memory full (malloc)");
  gCcToken = CcLex_FindIdent(name.data(), static_cast<int32_t>(name.size()))->token;
}

void ScanNumber(int first)
{
  s_tokenText.assign(1, static_cast<char>(first));
  int previous = first;
  for (int c = Peek();; c = Peek())
  {
    const bool exponentSign =
        (c == '+' || c == '-') && (previous == 'e' || previous == 'E' || previous == 'p' || previous == 'P');
    if (!(IsIdentByte(c) || IsDigit(c) || c == '.' || exponentSign))
      break;
    s_tokenText += static_cast<char>(c);
    ++gCcInput->cur;
    previous = c;
  }
  SetText(kCcTokPpNum);
  if (gCcParseFlags & kCcParseTokNum)
    CcLex_ConvertNumber(s_tokenText.c_str());
}

// A quoted literal, copied with its quotes (and a prefix already in s_tokenText).
void ScanQuoted(int quote)
{
  s_tokenText += static_cast<char>(quote);
  for (;;)
  {
    const int c = Take();
    if (c < 0)
      Cc_Error("missing terminating %c character", quote);
    s_tokenText += static_cast<char>(c);
    if (c == quote)
      break;
    if (c == '\n')
      ++gCcInput->line;
    else if (c == '\\')
    {
      // An escaped byte is copied as it is, so an escaped quote does not end the literal.
      const int escaped = Take();
      if (escaped < 0)
        Cc_Error("missing terminating %c character", quote);
      s_tokenText += static_cast<char>(escaped);
      if (escaped == '\n')
        ++gCcInput->line;
    }
  }
  SetText(kCcTokPpStr);
  if (gCcParseFlags & kCcParseTokStr)
    CcLex_ConvertString(s_tokenText.data(), s_tokenText.size());
}

struct SOperator
{
  char text[4];
  int32_t token;
};

// Longest first within each leading character.
constexpr SOperator kOperators[] = {
    {"<<=", kCcTokAShl}, {">>=", kCcTokASar}, {"<=", kCcTokLe},   {">=", kCcTokGe},   {"==", kCcTokEq},
    {"!=", kCcTokNe},    {"&&", kCcTokLAnd},  {"||", kCcTokLOr},  {"++", kCcTokInc},  {"--", kCcTokDec},
    {"<<", kCcTokShl},   {">>", kCcTokSar},   {"+=", kCcTokAAdd}, {"-=", kCcTokASub}, {"*=", kCcTokAMul},
    {"/=", kCcTokADiv},  {"%=", kCcTokAMod},  {"&=", kCcTokAAnd}, {"^=", kCcTokAXor}, {"|=", kCcTokAOr},
    {"->", kCcTokArrow}, {"<", kCcTokLt},     {">", kCcTokGt},
};

bool ScanOperator(int first)
{
  for (const SOperator& op : kOperators)
  {
    if (op.text[0] != first)
      continue;
    // Up to two more bytes; a partial match puts nothing back because Peek does not consume.
    const char* rest = op.text + 1;
    SCcInputFile* in = gCcInput;
    uint8_t* saved = in->cur;
    const int32_t savedLine = in->line;
    bool matched = true;
    for (; *rest; ++rest)
    {
      if (!TakeIf(*rest))
      {
        matched = false;
        break;
      }
    }
    if (matched)
    {
      gCcToken = op.token;
      return true;
    }
    in->cur = saved;
    in->line = savedLine;
  }
  return false;
}

// One token, or false when only white space or a comment was skipped without being returned.
bool ScanOne()
{
  bool stray = false;
  const int c = Peek(&stray);
  if (c < 0)
  {
    if ((gCcParseFlags & kCcParseLinefeed) && !(gCcTokenFlags & kCcTokFlagEof))
    {
      // Counted like a real line end, so a message after it names the last line.
      gCcTokenFlags |= kCcTokFlagEof | kCcTokFlagBol;
      ++gCcInput->line;
      gCcToken = '\n';
      return true;
    }
    if ((gCcParseFlags & kCcParsePreprocess) && gCcState && gCcState->ifStackTop != gCcInput->ifStackAtOpen)
      Cc_Error("missing #endif");
    if ((gCcParseFlags & kCcParsePreprocess) && gCcState && gCcState->includeStackTop > gCcState->includeStack)
    {
      CcPp_EndInclude();
      return false;
    }
    gCcToken = kCcTokEof;
    return true;
  }
  if (stray)
  {
    if (!(gCcParseFlags & kCcParseAcceptStrays))
      Cc_Error("stray '\\' in program");
    ++gCcInput->cur;
    gCcToken = '\\';
    return true;
  }
  ++gCcInput->cur;
  switch (c)
  {
  case ' ':
  case '\t':
    if (gCcParseFlags & kCcParseSpaces)
    {
      gCcToken = c;
      return true;
    }
    for (int next = Peek(); next == ' ' || next == '\t' || next == '\v' || next == '\f' || next == '\r'; next = Peek())
      ++gCcInput->cur;
    return false;
  case '\v':
  case '\f':
  case '\r': return false;
  case '\n':
    ++gCcInput->line;
    gCcTokenFlags |= kCcTokFlagBol;
    if (gCcParseFlags & kCcParseLinefeed)
    {
      gCcToken = '\n';
      return true;
    }
    return false;
  case '#':
    if ((gCcParseFlags & kCcParsePreprocess) && (gCcTokenFlags & kCcTokFlagBol) && Peek() != '#')
    {
      // The directive reads its line, line end included; the caller still sees a line end.
      CcPp_Directive(gCcTokenFlags & kCcTokFlagBof);
      if ((gCcParseFlags & kCcParseLinefeed) && !(gCcTokenFlags & kCcTokFlagEof))
      {
        gCcTokenFlags |= kCcTokFlagBol;
        gCcToken = '\n';
        return true;
      }
      return false;
    }
    if (TakeIf('#'))
      gCcToken = kCcTokTwoSharps;
    else if (gCcParseFlags & kCcParseAsmFile)
    {
      SkipLineComment();
      return false;
    }
    else
      gCcToken = '#';
    return true;
  case '/':
    if (TakeIf('*'))
      SkipBlockComment();
    else if (TakeIf('/'))
      SkipLineComment();
    else
    {
      gCcToken = TakeIf('=') ? kCcTokADiv : '/';
      return true;
    }
    gCcToken = ' ';
    return true;
  case '.':
    if (IsDigit(Peek()))
    {
      ScanNumber('.');
      return true;
    }
    if (Peek() == '.')
    {
      SCcInputFile* in = gCcInput;
      uint8_t* saved = in->cur;
      ++in->cur;
      if (TakeIf('.'))
      {
        gCcToken = kCcTokDots;
        return true;
      }
      in->cur = saved; // ".." is two dots: the second one is the next token
    }
    gCcToken = '.';
    return true;
  case '\'':
  case '"':
    s_tokenText.clear();
    ScanQuoted(c);
    return true;
  default: break;
  }
  if (c == 'R' && Peek() == '"')
  {
    ++gCcInput->cur;
    CcLex_ParseRawString(false);
    return true;
  }
  if (c == 'L' && Peek() == 'R')
  {
    uint8_t* saved = gCcInput->cur;
    ++gCcInput->cur;
    if (Peek() == '"')
    {
      ++gCcInput->cur;
      CcLex_ParseRawString(true);
      return true;
    }
    gCcInput->cur = saved;
  }
  if (c == 'L' && (Peek() == '\'' || Peek() == '"'))
  {
    s_tokenText.clear();
    s_tokenText.push_back('L');
    ScanQuoted(Take());
    return true;
  }
  if (IsIdentByte(c))
  {
    ScanIdentifier(c);
    return true;
  }
  if (IsDigit(c))
  {
    ScanNumber(c);
    return true;
  }
  if (ScanOperator(c))
    return true;
  if (c != 0 && std::strchr("!$%&()*+,-:;=?@[]^{|}~", c))
  {
    gCcToken = c;
    return true;
  }
  Cc_Error("unrecognized character \\x%02x", c);
}
} // namespace

SCcInputFile* CcLex_OpenBuffer(const char* name, int32_t length)
{
  if (length < 0 || size_t(length) > kCcMaxBufferBytes)
    Cc_Error("memory full (malloc)");
  const size_t bytes = length ? size_t(length) : kCcReadBlock;
  SCcInputFile* in = static_cast<SCcInputFile*>(Cc_Malloc(sizeof(SCcInputFile) + bytes));
  in->cur = in->buffer;
  in->end = in->buffer + length;
  *in->end = '\\';
  Cc_StrCat(in->fileName, sizeof(in->fileName), name);
  in->trueFileName = in->fileName;
  in->line = 1;
  in->fd = -1;
  in->ifStackAtOpen = gCcState ? gCcState->ifStackTop : nullptr;
  in->prev = gCcInput;
  gCcInput = in;
  gCcTokenFlags = kCcTokFlagBol | kCcTokFlagBof;
  return in;
}

SCcInputFile* CcLex_OpenText(const char* name, const char* text, size_t length)
{
  if (length > kCcMaxBufferBytes)
    Cc_Error("memory full (malloc)");
  SCcInputFile* in = CcLex_OpenBuffer(name, static_cast<int32_t>(length));
  if (length)
    std::memcpy(in->buffer, text, length);
  return in;
}

namespace
{
struct SFileBytes
{
  std::string data;
  bool tooLarge = false;
};

void CollectBytes(void* sink, const void* bytes, size_t count)
{
  SFileBytes& file = *static_cast<SFileBytes*>(sink);
  if (file.tooLarge || count > kCcMaxBufferBytes - file.data.size())
  {
    file.tooLarge = true;
    return;
  }
  file.data.append(static_cast<const char*>(bytes), count);
}

void ListOpen(const char* path, bool found)
{
  const int32_t verbosity = gCcState ? gCcState->verbosity : 0;
  if (!(verbosity == 3 || (verbosity == 2 && found)))
    return;
  const int32_t depth = gCcState->includeStackTop ? int32_t(gCcState->includeStackTop - gCcState->includeStack) : 0;
  ZorvCC_LogInfo("%s %*s%s\n", found ? "->" : "nf", depth, "", path);
}
} // namespace

int32_t CcLex_OpenFile(const char* path)
{
  // Only regular files are read whole through the host; "-" (standard input), FIFOs and
  // terminals would block the host's main thread, so they are not found.
  const SZorvCcHost* host = Cc_GetHost();
  SFileBytes file;
  const bool found = path && std::strcmp(path, "-") != 0 && host && host->readFile &&
                     host->readFile(host->context, path, CollectBytes, &file);
  ListOpen(path ? path : "", found);
  if (!found)
    return -1;
  if (file.tooLarge)
    Cc_Error("memory full (malloc)");
  SCcInputFile* in = CcLex_OpenText(path, file.data.data(), file.data.size());
  for (char* p = in->fileName; *p; ++p)
  {
    if (*p == '\\')
      *p = '/';
  }
  in->fd = 0;
  return in->fd;
}

void CcLex_Close()
{
  SCcInputFile* in = gCcInput;
  if (!in)
    return;
  if (in->trueFileName != in->fileName)
    Cc_Free(in->trueFileName);
  gCcInput = in->prev;
  Cc_Free(in);
}

void CcLex_NextToken()
{
  if (!gCcInput)
  {
    gCcToken = kCcTokEof;
    return;
  }
  while (!ScanOne())
  {
  }
  // A line end leaves the start-of-line mark for the first token of the next line; white space
  // and comments before a '#' keep it too, so an indented directive is still one.
  // The end of the input stands after the last line end as well.
  if (gCcToken != '\n' && gCcToken != ' ' && gCcToken != '\t' && gCcToken != kCcTokEof)
    gCcTokenFlags = 0;
}

void CcLex_Skip(int32_t token)
{
  if (gCcToken != token)
    Cc_Error("'%c' expected (got \"%s\")", token, CcLex_TokenText(gCcToken, &gCcTokenValue));
  // The parser reads literals converted, whatever mode the scan was in.
  const int32_t saved = gCcParseFlags;
  gCcParseFlags |= kCcParseTokStr;
  try
  {
    CcLex_NextToken();
  }
  catch (const SCcFatal&)
  {
    gCcParseFlags = saved;
    throw;
  }
  gCcParseFlags = saved;
}

void CcLex_Expect(const char* what)
{
  Cc_Error("%s expected", what);
}

int CcLex_PeekByte()
{
  return gCcInput ? Peek() : -1;
}

int CcLex_TakeByte()
{
  return gCcInput ? Take() : -1;
}
