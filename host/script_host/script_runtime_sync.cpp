// The developer's runtime sync: when the development tree's runtime source or headers differ from
// the copies in the program's Scripts folder, the tree's files are copied over and the runtime is
// rebuilt. The runtime object is never copied; the build makes it. Each copy is read back and
// compared, and what was copied (or could not be) is logged, since a stale header here turns into
// scripts built against the wrong services.
#include "host/script_host/script_build.h"

#include "base/log.h"
#include "base/utf.h"
#include "host/files/file_object.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace
{

bool IsFolder(const std::u16string& path)
{
  std::error_code error;
  return std::filesystem::is_directory(std::filesystem::path(Utf_ToUtf8(path)), error);
}

bool SameBytes(const std::u16string& a, const std::u16string& b)
{
  std::vector<uint8_t> x, y;
  uint64_t xn = 0, yn = 0;
  return File_ReadAll(x, xn, a) && File_ReadAll(y, yn, b) && xn == yn &&
         std::equal(x.begin(), x.begin() + static_cast<ptrdiff_t>(xn), y.begin());
}

constexpr const char16_t* kCompared[] = {u"include/zorv_shared.h", u"include/zorvcrt.h", u"include/zorvcrt.a",
                                         u"zorvcrt.c"};
constexpr const char16_t* kCopied[] = {u"include/zorv_shared.h", u"include/zorvcrt.h", u"zorvcrt.c"};

} // namespace

bool Script_SyncRuntimeCopies(const std::u16string& scriptsFolder, const std::u16string& developmentTree)
{
  // The tree is named relative to the Scripts folder, which may not exist yet: resolve the dots
  // by name, as the kernel would refuse to pass through a missing folder.
  const std::u16string developmentFolder =
      developmentTree.empty() ? developmentTree
                              : Utf_ToUtf16(std::filesystem::path(Utf_ToUtf8(developmentTree)).lexically_normal().string());
  if (developmentFolder.empty() || !IsFolder(developmentFolder) || !IsFolder(developmentFolder + u"include"))
    return false;
  if (IsFolder(scriptsFolder))
  {
    bool differ = false;
    for (const char16_t* name : kCompared)
      if (!SameBytes(scriptsFolder + name, developmentFolder + name))
      {
        differ = true;
        break;
      }
    if (!differ)
      return false;
  }
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(Utf_ToUtf8(scriptsFolder + u"include")), error);
  if (error)
    Log_Printf(2, "Could not make the script folder %s: %s\n", Utf_ToUtf8(scriptsFolder + u"include").c_str(),
               error.message().c_str());
  for (const char16_t* name : kCopied)
  {
    const std::u16string from = developmentFolder + name, to = scriptsFolder + name;
    if (File_Copy(to, from) && SameBytes(to, from))
      Log_Printf(1, "Script runtime file copied from the development tree: %s\n", Utf_ToUtf8(to).c_str());
    else
      Log_Printf(2, "Script runtime file not copied from the development tree: %s to %s\n", Utf_ToUtf8(from).c_str(),
                 Utf_ToUtf8(to).c_str());
  }
  return true;
}
