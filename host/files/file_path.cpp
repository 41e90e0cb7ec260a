// Path text helpers. Paths are UTF-16; '/' is the separator this code writes, and '\' is accepted on
// input because names may come from files made elsewhere.
#include "host/files/file_path.h"

#include "base/utf.h"

#include <algorithm>
#include <vector>

namespace
{
// Splits, joins and cleans up path text without touching the disk. The simple queries scan back
// from the end to the last separator, and joining is built on appending, so both follow one
// separator rule. Normalizing takes the root off first, folds the remaining elements on a stack,
// and writes them back with the separators they had in the source. The functions share no state
// and can be called in any order.
size_t FindLastSeparator(std::u16string_view path)
{
  for (size_t i = path.size(); i > 0; --i)
  {
    if (File_IsSeparator(path[i - 1]))
      return i - 1;
  }
  return std::u16string_view::npos;
}

struct SPathElement
{
  std::u16string_view name;
  char16_t separator; // the separator that followed it in the source, or 0 at the end
};

// The part of a path that ".." may never remove: a network prefix "\\" or a root separator.
std::u16string_view TakeRoot(std::u16string_view& src)
{
  size_t rootLength = 0;
  // Two backslashes are needed for a network prefix; "//a" yields the root "/" and the loop below
  // drops the second slash.
  if (src.size() >= 2 && src[0] == u'\\' && src[1] == u'\\')
    rootLength = 2;
  else if (!src.empty() && File_IsSeparator(src[0]))
    rootLength = 1;
  std::u16string_view root = src.substr(0, rootLength);
  src.remove_prefix(rootLength);
  while (!src.empty() && File_IsSeparator(src[0]))
    src.remove_prefix(1);
  return root;
}
} // namespace

std::u16string File_JoinPath(std::u16string_view folder, std::u16string_view name)
{
  std::u16string out(folder);
  File_AppendPathComponent(out, name);
  return out;
}

void File_AppendPathComponent(std::u16string& path, std::u16string_view component)
{
  if (!path.empty() && !File_IsSeparator(path.back()))
    path += u'/';
  path += component;
}

std::u16string File_GetFileName(std::u16string_view path)
{
  size_t sep = FindLastSeparator(path);
  return std::u16string(sep == std::u16string_view::npos ? path : path.substr(sep + 1));
}

std::u16string File_GetPathDir(std::u16string_view path)
{
  size_t sep = FindLastSeparator(path);
  return sep == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, sep + 1));
}

size_t File_FindExtension(std::u16string_view path)
{
  for (size_t i = path.size(); i > 0; --i)
  {
    // Stopping at a separator keeps dots in folder names out of the search: "/a.b/c" has no
    // extension.
    if (File_IsSeparator(path[i - 1]))
      break;
    if (path[i - 1] == u'.')
      return i - 1;
  }
  return path.size();
}

std::u16string File_StripExtension(std::u16string_view path)
{
  return std::u16string(path.substr(0, File_FindExtension(path)));
}

bool File_IsDotEntry(std::u16string_view element)
{
  size_t dots = 0;
  // Counting stops at two dots, so for "..." the check below meets a third dot and answers false.
  while (dots < element.size() && dots < 2 && element[dots] == u'.')
    ++dots;
  if (dots == 0)
    return false;
  return dots == element.size() || File_IsSeparator(element[dots]);
}

std::u16string File_NormalizePath(std::u16string_view src)
{
  std::u16string_view root = TakeRoot(src);
  std::vector<SPathElement> kept;
  while (!src.empty())
  {
    size_t end = 0;
    while (end < src.size() && !File_IsSeparator(src[end]))
      ++end;
    // Keeps the first separator of a run while the loop below skips the rest, so "a//b" comes out
    // as "a/b".
    SPathElement element{src.substr(0, end), end < src.size() ? src[end] : char16_t(0)};
    src.remove_prefix(end);
    while (!src.empty() && File_IsSeparator(src[0]))
      src.remove_prefix(1);
    if (element.name == u".")
      continue;
    if (element.name == u"..")
    {
      // A kept ".." must not be folded by the next one, or "../../x" would become "x". Under a
      // root an unmatched ".." is dropped.
      if (!kept.empty() && kept.back().name != u"..")
        kept.pop_back();
      else if (root.empty())
        kept.push_back(element); // nothing to fold: a relative path keeps climbing
      continue;
    }
    kept.push_back(element);
  }
  std::u16string out(root);
  for (const SPathElement& element : kept)
  {
    out += element.name;
    if (element.separator != 0)
      out += element.separator;
  }
  return out;
}

void File_TrimTrailingSeparators(std::u16string& path)
{
  while (!path.empty() && File_IsSeparator(path.back()))
    path.pop_back();
}

void File_ToForwardSlashes(std::u16string& path)
{
  std::replace(path.begin(), path.end(), u'\\', u'/');
}

std::u16string Str_Utf8PrefixToUtf16(std::string_view text)
{
  std::u16string out;
  size_t pos = 0;
  char32_t cp = 0;
  char16_t units[2];
  // The loop relies on the decoder moving pos forward; the encoder returns the units written, two
  // for a code point above U+FFFF.
  while (pos < text.size() && Utf_DecodeUtf8(text, pos, cp))
    out.append(units, Utf_EncodeUtf16(cp, units));
  return out;
}

bool File_IsSingleName(std::u16string_view name)
{
  if (name.empty() || name == u"." || name == u"..")
    return false;
  for (char16_t c : name)
  {
    if (c == 0 || File_IsSeparator(c))
      return false;
  }
  return true;
}
