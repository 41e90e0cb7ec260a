// The shader source preprocessor: one pass that drops comments and splices includes.
//
// Differences from a plain text splice, for safety: the walk stops at the end of the text (the
// last byte is kept), includes are confined to the effects root (lexically for archive entries,
// after resolving links for disk files), and nesting depth and output size are capped; an include
// refused for any of these reasons is reported like a missing file.
#include "host/media/shader_preprocess.h"

#include "host/files/file_object.h"
#include "host/files/file_path.h"

#include <vector>

namespace
{
constexpr size_t kMaxIncludeNameBytes = 4095;

struct SWalk
{
  std::string& out;
  const SShaderIncludeLimits& limits;
  int depth;
};

bool IsBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The include's text when it may be read: inside the root, and (for a disk file) still inside it
// once symbolic links are resolved.
bool ReadConfinedInclude(std::u16string_view path, const std::u16string& root, std::string& text)
{
  if (!File_IsInsideRoot(path, root))
    return false;
  std::vector<uint8_t> data;
  uint64_t size = 0;
  if (!File_ReadAllText(data, size, path))
    return false;
  text.assign(reinterpret_cast<const char*>(data.data()), size_t(size));
  return true;
}

void ProcessText(SWalk& walk, std::string_view source, std::u16string_view folder);

void Include(SWalk& walk, std::string_view name, std::u16string_view folder)
{
  std::u16string path = File_NormalizePath(std::u16string(folder) + Str_Utf8PrefixToUtf16(name));
  std::string text;
  bool ok = !name.empty() && name.size() <= kMaxIncludeNameBytes && walk.depth < walk.limits.maxDepth &&
            ReadConfinedInclude(path, walk.limits.root, text);
  text = text.substr(0, text.find('\0'));
  if (!ok || walk.out.size() + text.size() > walk.limits.maxOutputBytes)
  {
    if (walk.limits.reportMissing)
      walk.limits.reportMissing(std::string(name).c_str());
    return;
  }
  SWalk inner{walk.out, walk.limits, walk.depth + 1};
  ProcessText(inner, text, File_GetPathDir(path));
}

// At "#include" plus a blank: reads the name, splices the file, returns where scanning resumes.
size_t HandleInclude(SWalk& walk, std::string_view s, size_t at, std::u16string_view folder)
{
  at += 8; // "#include"
  while (at < s.size() && IsBlank(s[at]))
    ++at;
  size_t start = at, end = at, resume = at;
  if (at < s.size() && s[at] == '"')
  {
    start = at + 1;
    end = s.find('"', start);
    end = end == std::string_view::npos ? s.size() : end;
    resume = std::min(end + 1, s.size());
  }
  else
  {
    while (end < s.size() && !IsBlank(s[end]))
      ++end;
    resume = std::min(end + 1, s.size());
  }
  Include(walk, s.substr(start, end - start), folder);
  return resume;
}

bool IsIncludeDirective(std::string_view s, size_t at)
{
  return s.substr(at, 8) == "#include" && at + 8 < s.size() && IsBlank(s[at + 8]);
}

void ProcessText(SWalk& walk, std::string_view s, std::u16string_view folder)
{
  bool inComment = false;
  size_t i = 0;
  while (i < s.size())
  {
    char c = s[i];
    char next = i + 1 < s.size() ? s[i + 1] : '\0';
    if (inComment)
    {
      inComment = !(c == '*' && next == '/');
      i += inComment ? 1 : 2;
    }
    else if (c == '/' && next == '/')
      i = std::min(s.find('\n', i), s.size());
    else if (c == '/' && next == '*')
      inComment = true, i += 2;
    else if (c == '#' && IsIncludeDirective(s, i))
      i = HandleInclude(walk, s, i, folder);
    else
      walk.out += c, ++i;
  }
}
} // namespace

void Shader_ReadWithIncludes(std::string& out, std::string_view source, std::u16string_view folder,
                             const SShaderIncludeLimits& limits)
{
  SWalk walk{out, limits, 0};
  ProcessText(walk, source.substr(0, source.find('\0')), folder);
}

std::u16string Shader_GetEffectsRoot()
{
  // Without a program folder there is no root, and every include is refused.
  const std::u16string& programDir = File_GetProgramDir();
  return programDir.empty() ? std::u16string() : programDir + u"Data/ScreenEffects/";
}
