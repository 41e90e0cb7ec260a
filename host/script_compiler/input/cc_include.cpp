// #include: the header name, the candidate paths in search order and the include-once records
// that let a guarded or #pragma once header be skipped before it is opened again.
#include <cctype>
#include <cstring>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/input/cc_pp.h"

/// An include-once record: the guard macro or the compile that saw #pragma once.
struct SCcOnceFile
{
  int32_t guard;
  int32_t onceMark;
  int32_t hashNext; ///< index + 1 of the next record in the bucket, 0 none
  char path[1];
};

namespace
{
constexpr size_t kPathBytes = 1024;
int32_t s_compileNumber = 0;

uint32_t FoldedHash(const char* path)
{
  uint32_t h = 1;
  for (const char* p = path; *p; ++p)
    h = h * 33 + (h >> 27) + static_cast<uint8_t>(std::toupper(static_cast<uint8_t>(*p)));
  return h;
}

bool SamePath(const char* a, const char* b)
{
  for (; *a && *b; ++a, ++b)
  {
    if (std::toupper(static_cast<uint8_t>(*a)) != std::toupper(static_cast<uint8_t>(*b)))
      return false;
  }
  return *a == *b;
}

bool IsAbsolute(const std::string& name)
{
  if (!name.empty() && (name[0] == '/' || name[0] == '\\'))
    return true;
  return name.size() > 2 && std::isalpha(static_cast<uint8_t>(name[0])) && name[1] == ':' &&
         (name[2] == '/' || name[2] == '\\');
}

// The name between '<' and '>' or between double quotes, read as bytes.
bool ReadQuotedName(std::string& name, bool& quoted)
{
  while (CcLex_PeekByte() == ' ' || CcLex_PeekByte() == '\t')
    CcLex_TakeByte();
  const int open = CcLex_PeekByte();
  if (open != '<' && open != '"')
    return false;
  quoted = open == '"';
  const int close = quoted ? '"' : '>';
  CcLex_TakeByte();
  for (int c = CcLex_PeekByte(); c >= 0 && c != '\n' && c != close; c = CcLex_PeekByte())
  {
    CcLex_TakeByte();
    if (name.size() < kPathBytes - 1)
      name += static_cast<char>(c);
  }
  if (CcLex_PeekByte() == close)
    CcLex_TakeByte();
  return true;
}

// Any other form: macro-expanded tokens whose texts make "NAME" or <NAME>.
void ReadExpandedName(std::string& name, bool& quoted)
{
  std::string text;
  for (const SCcPpToken& token : CcPp_ReadExpandedLine(false))
  {
    SCcConstValue value = token.value;
    value.str.size = static_cast<int32_t>(token.bytes.size());
    value.str.data = token.bytes.data();
    text += CcLex_TokenText(token.code, &value);
    if (text.size() > kPathBytes)
      break;
  }
  const bool ok = text.size() >= 2 && ((text.front() == '"' && text.back() == '"') ||
                                       (text.front() == '<' && text.back() == '>'));
  if (!ok)
    Cc_Error("'#include' expects \"FILENAME\" or <FILENAME>");
  quoted = text.front() == '"';
  name = text.substr(1, text.size() - 2);
}

std::string Candidate(const SCcState* state, int32_t i, const std::string& name, bool quoted)
{
  std::string path;
  if (i == 0)
  {
    if (!IsAbsolute(name))
      return "";
    path = name;
  }
  else if (i == 1)
  {
    if (!quoted)
      return "";
    const char* file = gCcInput->trueFileName;
    const char* slash = std::strrchr(file, '/');
    const char* back = std::strrchr(file, '\\');
    if (back && (!slash || back > slash))
      slash = back;
    path.assign(file, slash ? size_t(slash - file + 1) : 0);
    path += name;
  }
  else if (i - 2 < state->includePathCount)
  {
    path = std::string(state->includePaths[i - 2]) + "/" + name;
  }
  else
  {
    path = std::string(state->sysIncludePaths[i - 2 - state->includePathCount]) + "/" + name;
  }
  if (path.size() > kPathBytes - 1)
    path.resize(kPathBytes - 1);
  return path;
}

bool AlreadyIncluded(SCcState* state, const std::string& path)
{
  const int32_t index = CcPp_FindCachedInclude(state, path.c_str(), false);
  if (index < 0)
    return false;
  const SCcOnceFile* record = state->onceFiles[index];
  return (record->guard && CcPp_DefineFind(record->guard)) || record->onceMark == s_compileNumber;
}
} // namespace

int32_t CcPp_NextCompileNumber()
{
  return ++s_compileNumber;
}

int32_t CcPp_FindCachedInclude(SCcState* state, const char* path, bool create)
{
  const uint32_t bucket = FoldedHash(path) & (kCcOnceHashSize - 1);
  for (int32_t index = state->onceHash[bucket]; index; index = state->onceFiles[index - 1]->hashNext)
  {
    if (SamePath(state->onceFiles[index - 1]->path, path))
      return index - 1;
  }
  if (!create)
    return -1;
  const size_t length = std::strlen(path);
  SCcOnceFile* record = static_cast<SCcOnceFile*>(Cc_Malloc(sizeof(SCcOnceFile) + length));
  std::memcpy(record->path, path, length + 1);
  record->hashNext = state->onceHash[bucket];
  try
  {
    Cc_ArrayAppend(&state->onceFiles, &state->onceFileCount, record);
  }
  catch (const SCcFatal&)
  {
    Cc_Free(record);
    throw;
  }
  state->onceHash[bucket] = state->onceFileCount;
  return state->onceFileCount - 1;
}

void CcPp_SetOnceGuard(SCcState* state, const char* path, int32_t guard)
{
  // The lookup may grow the array, so the index is taken before the array is read.
  const int32_t index = CcPp_FindCachedInclude(state, path, true);
  state->onceFiles[index]->guard = guard;
}

void CcPp_MarkOnce(SCcState* state)
{
  const int32_t index = CcPp_FindCachedInclude(state, gCcInput->trueFileName, true);
  state->onceFiles[index]->onceMark = s_compileNumber;
}

void CcPp_FreeOnceFiles(SCcState* state)
{
  for (int32_t i = 0; i < state->onceFileCount; ++i)
    Cc_Free(state->onceFiles[i]);
  Cc_Free(state->onceFiles);
  state->onceFiles = nullptr;
  state->onceFileCount = 0;
  std::memset(state->onceHash, 0, sizeof(state->onceHash));
}

void CcPp_Include(bool next)
{
  SCcState* state = gCcState;
  std::string name;
  bool quoted = false;
  // The include line's own line end is read after the header, so messages and the -E output
  // name the include line as the place the header came from.
  if (ReadQuotedName(name, quoted))
  {
    gCcToken = 0;
    CcPp_SkipLine(false);
  }
  else
  {
    ReadExpandedName(name, quoted);
    SCcInputFile* in = gCcInput;
    if (gCcToken == '\n' && !(gCcTokenFlags & kCcTokFlagEof) && in->cur > in->buffer && in->cur[-1] == '\n')
    {
      --in->cur;
      --in->line;
    }
  }
  if (state->includeStackTop >= state->includeStack + kCcIncludeDepth)
    Cc_Error("#include recursion too deep");
  SCcInputFile* includer = gCcInput;
  const int32_t last = 2 + state->includePathCount + state->sysIncludePathCount;
  for (int32_t i = next ? includer->includeNextIndex : 0; i < last; ++i)
  {
    const std::string path = Candidate(state, i, name, quoted);
    if (path.empty())
      continue;
    if (AlreadyIncluded(state, path))
      return;
    if (CcLex_OpenFile(path.c_str()) != 0)
      continue;
    // The opened header remembers where it was found, so its own #include_next goes on from
    // the next path (the includer's position would restart the search at the wrong place).
    gCcInput->includeNextIndex = i + 1;
    *state->includeStackTop++ = includer;
    Cc_AppendOwned(&state->targetDeps, &state->targetDepCount, Cc_StrDup(path.c_str()));
    gCcTokenFlags = kCcTokFlagBol | kCcTokFlagBof;
    return;
  }
  Cc_Error("include file '%s' not found", name.c_str());
}

void CcPp_EndInclude()
{
  SCcState* state = gCcState;
  if (gCcTokenFlags & kCcTokFlagEndif)
    CcPp_SetOnceGuard(state, gCcInput->trueFileName, gCcInput->guardMacroSaved);
  CcLex_Close();
  --state->includeStackTop;
  gCcInput = *state->includeStackTop;
  gCcTokenFlags = kCcTokFlagBol | (gCcInput->cur == gCcInput->buffer ? kCcTokFlagBof : 0);
}
