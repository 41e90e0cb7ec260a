// Option text: splitting it into words, @file list files, and the linker options given
// through -Wl,.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/script_compiler/cc_options.h"
#include "host/script_compiler/cc_private.h"

namespace
{
void FreeWords(std::vector<char*>& words)
{
  for (char* word : words)
    Cc_Free(word);
  words.clear();
}

// Owns the copies until they are handed on, so a failure half way frees them all.
struct SWordList
{
  std::vector<char*> words;
  ~SWordList() { FreeWords(words); }
  void Add(const std::string& word) { words.push_back(Cc_StrDup(word.c_str())); }
};

void SplitInto(const char* text, SWordList& out)
{
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (;;)
  {
    while (*p && *p < 33)
      ++p;
    if (!*p)
      return;
    std::string word;
    bool quoted = false;
    for (; *p && (quoted || *p >= 33); ++p)
    {
      if (*p == '"')
      {
        quoted = !quoted;
        continue;
      }
      // A backslash escapes only a quote or another backslash; Windows paths keep theirs.
      if (*p == '\\' && (p[1] == '"' || p[1] == '\\'))
        ++p;
      word += static_cast<char>(*p);
    }
    out.Add(word);
  }
}

void AppendBytes(void* sink, const void* bytes, size_t count)
{
  std::string& text = *static_cast<std::string*>(sink);
  if (count > kCcMaxBufferBytes - text.size())
    return; // the size check after reading reports it
  text.append(static_cast<const char*>(bytes), count);
}

// A linker option's name matched at p: the name is followed by ',' or the end; a name ending in
// '=' also accepts '=' or ',' before its value. Returns the value start (or the end of the name).
const char* MatchLinkerName(const char* p, const char* name, bool& matched, bool& needsValue)
{
  size_t length = std::strlen(name);
  const bool takesValue = name[length - 1] == '=';
  if (takesValue)
    --length;
  matched = false;
  needsValue = false;
  if (std::strncmp(p, name, length) != 0)
    return p;
  const char next = p[length];
  if (!takesValue)
  {
    matched = next == ',' || next == '\0';
    return p + length;
  }
  if (next == '\0')
  {
    matched = true;
    needsValue = true;
    return p + length;
  }
  if (next != '=' && next != ',')
    return p;
  matched = true;
  return p + length + 1;
}

std::string ValueAt(const char* p)
{
  const char* end = std::strchr(p, ',');
  return end ? std::string(p, end) : std::string(p);
}

uint32_t ReadNumber(const std::string& text, int base)
{
  return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, base));
}

void WarnIgnoredLinkerOption(SCcState* state, const char* text)
{
  if (state->warnUnsupported)
    Cc_Warning("unsupported linker option '%s'", text);
}

// One option with its value; false when the name is none of the known ones.
bool ApplyLinkerOption(SCcState* state, const char* name, const std::string& value, const char* text)
{
  auto is = [name](const char* candidate) { return std::strcmp(name, candidate) == 0; };
  if (is("Bsymbolic"))
    state->bindSymbolic = 1;
  else if (is("nostdlib"))
    state->noStdLib = 1;
  else if (is("fini="))
  {
    Cc_SetString(&state->finiSymbol, value.c_str());
    WarnIgnoredLinkerOption(state, text);
  }
  else if (is("image-base=") || is("Ttext="))
  {
    state->textAddress = ReadNumber(value, 16);
    state->hasTextAddress = 1;
  }
  else if (is("init="))
  {
    Cc_SetString(&state->initSymbol, value.c_str());
    WarnIgnoredLinkerOption(state, text);
  }
  else if (is("oformat="))
  {
    if (value.compare(0, 3, "pe-") == 0)
      state->outputFormat = 0;
    else if (value == "binary")
      state->outputFormat = 1;
    else
      Cc_Error("unsupported linker option '%s'", text);
  }
  else if (is("as-needed") || is("O"))
    WarnIgnoredLinkerOption(state, text);
  else if (is("export-all-symbols") || is("export-dynamic"))
    state->exportAllSymbols = 1;
  else if (is("rpath="))
  {
    const std::string path = state->runPath ? std::string(state->runPath) + ":" + value : value;
    Cc_SetString(&state->runPath, path.c_str());
  }
  else if (is("enable-new-dtags"))
    state->newDtags = 1;
  else if (is("section-alignment="))
    state->sectionAlign = ReadNumber(value, 16);
  else if (is("soname="))
    Cc_SetString(&state->soName, value.c_str());
  else if (is("large-address-aware"))
    state->peCharacteristics |= 0x20;
  else if (is("file-alignment="))
    state->peFileAlign = ReadNumber(value, 16);
  else if (is("stack="))
    state->peStackSize = ReadNumber(value, 10);
  else if (is("subsystem="))
    state->peSubsystem = 666; // the module loader ignores the word; any value is accepted
  else if (is("whole-archive"))
    state->fileType |= kCcFileTypeWholeArchive;
  else if (is("no-whole-archive"))
    state->fileType &= ~kCcFileTypeWholeArchive;
  else
    return false;
  return true;
}

// In the order they are tested: "O" must not shadow a longer name, so it comes after them.
constexpr const char* kLinkerNames[] = {
    "Bsymbolic",
    "nostdlib",
    "fini=",
    "image-base=",
    "Ttext=",
    "init=",
    "oformat=",
    "as-needed",
    "O",
    "export-all-symbols",
    "export-dynamic",
    "rpath=",
    "enable-new-dtags",
    "section-alignment=",
    "soname=",
    "large-address-aware",
    "file-alignment=",
    "stack=",
    "subsystem=",
    "whole-archive",
    "no-whole-archive",
};
} // namespace

int32_t Cc_SplitOptionText(const char* text, char*** words)
{
  SWordList list;
  SplitInto(text ? text : "", list);
  char** vector = static_cast<char**>(Cc_Malloc((list.words.size() + 1) * sizeof(char*)));
  for (size_t i = 0; i < list.words.size(); ++i)
    vector[i] = list.words[i];
  const int32_t count = static_cast<int32_t>(list.words.size());
  list.words.clear();
  *words = vector;
  return count;
}

void Cc_ExpandListFile(SCcState* state, const char* name, int32_t index, int32_t& argc, char**& argv)
{
  std::string text;
  const SZorvCcHost* host = Cc_GetHost();
  if (!host || !host->readFile || !host->readFile(host->context, name, AppendBytes, &text))
    Cc_Error("listfile '%s' not found", name);
  if (text.size() >= kCcMaxBufferBytes)
    Cc_Error("memory full (malloc)");
  SWordList inserted;
  SplitInto(text.c_str(), inserted);

  SWordList all;
  for (int32_t i = 0; i < index; ++i)
    all.Add(argv[i]);
  for (char* word : inserted.words)
    all.words.push_back(word);
  inserted.words.clear();
  for (int32_t i = index + 1; i < argc; ++i)
    all.Add(argv[i]);
  char** vector = static_cast<char**>(Cc_Malloc((all.words.size() + 1) * sizeof(char*)));
  for (size_t i = 0; i < all.words.size(); ++i)
    vector[i] = all.words[i];

  // The old vector may be the state's own from an earlier @file; the caller's is never freed.
  char** old = state->argVector;
  const int32_t oldCount = state->argCount;
  state->argVector = vector;
  state->argCount = static_cast<int32_t>(all.words.size());
  all.words.clear();
  if (old)
  {
    int32_t count = oldCount;
    Cc_ArrayFree(&old, &count);
  }
  argv = state->argVector;
  argc = state->argCount;
}

int32_t Cc_SetLinkerOptions(SCcState* state, const char* text)
{
  const char* p = text;
  while (*p)
  {
    const char* optionText = p;
    if (*p != '-')
      Cc_Error("unsupported linker option '%s'", optionText);
    p += (p[1] == '-') ? 2 : 1;
    bool applied = false;
    for (const char* name : kLinkerNames)
    {
      bool matched = false;
      bool needsValue = false;
      const char* value = MatchLinkerName(p, name, matched, needsValue);
      if (!matched)
        continue;
      if (needsValue)
        return 0;
      const std::string valueText = name[std::strlen(name) - 1] == '=' ? ValueAt(value) : std::string();
      if (!ApplyLinkerOption(state, name, valueText, optionText))
        continue;
      p = value + valueText.size();
      applied = true;
      break;
    }
    if (!applied)
      Cc_Error("unsupported linker option '%s'", optionText);
    if (*p == ',')
      ++p;
  }
  return 1;
}
