// Script paths onto sandbox roots. The mapping is lexical and strict (no "..", no absolute path);
// the platform then opens beneath the root without following anything out of it, and the opened
// file's real path is checked once more against what the root allows.
#include "host/script_host/vm_script_paths.h"
#include "host/script_host/vm_object.h"

#include "base/utf.h"
#include "platform/open_beneath.h"
#include "platform/paths.h"

#include <algorithm>

namespace
{

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
  return text.size() >= prefix.size() && Utf_CompareNoCaseAscii(text.substr(0, prefix.size()), prefix) == 0;
}

std::string WithSlash(std::string folder)
{
  if (!folder.empty() && folder.back() != '/')
    folder.push_back('/');
  return folder;
}

// Tells whether a path names something that can be run or compiled in: anything below a top-level
// "include" folder, or a file whose last extension is in kRun, in any ASCII case. "lib/Test.SO"
// matches, "notes.c.txt" does not. VMHost_MapScriptPath asks it about the requested name and
// VMHost_AdmitOpenedFile about the real one.
bool RunsInScripts(std::string_view relative)
{
  static constexpr std::string_view kRun[] = {".zorvcvm", ".so", ".c", ".h", ".a"};
  const size_t slash = relative.find('/');
  if (slash != std::string_view::npos && Utf_CompareNoCaseAscii(relative.substr(0, slash), "include") == 0)
    return true;
  const size_t nameStart = relative.find_last_of('/');
  const std::string_view name = nameStart == std::string_view::npos ? relative : relative.substr(nameStart + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos)
    return false;
  const std::string_view ext = name.substr(dot);
  return std::any_of(std::begin(kRun), std::end(kRun),
                     [&](std::string_view e) { return Utf_CompareNoCaseAscii(ext, e) == 0; });
}

} // namespace

// Cleans rather than refuses: the text ends at a NUL or at kVMScriptPathMax bytes, and an empty
// path comes back as an empty string. Only a leading separator gives nullopt.
std::optional<std::string> VMHost_CleanScriptPath(std::string_view scriptPath)
{
  std::string copy;
  for (size_t i = 0; i < scriptPath.size() && copy.size() < kVMScriptPathMax; ++i)
  {
    if (scriptPath[i] == '\0')
      break;
    // A dot followed by another dot is dropped, so two in a row never reach the copy: "a/../b"
    // becomes "a/./b", which stays in the same folder.
    if (scriptPath[i] == '.' && i + 1 < scriptPath.size() && scriptPath[i + 1] == '.')
      continue;
    copy.push_back(scriptPath[i]);
  }
  // The name ends at the first invalid UTF-8 sequence.
  size_t pos = 0, valid = 0;
  char32_t cp;
  // valid moves only past whole sequences, so a character split by the length cap is dropped too.
  while (pos < copy.size() && Utf_DecodeUtf8(copy, pos, cp))
    valid = pos;
  copy.resize(valid);
  std::replace(copy.begin(), copy.end(), '\\', '/');
  // Tested after the backslashes are turned, so that "\x" is refused just like "/x".
  if (!copy.empty() && copy[0] == '/')
    return std::nullopt;
  return copy;
}

std::optional<SVMMappedPath> VMHost_MapScriptPath(CZorvaneVM* vm, EVMScriptRoot root, std::string_view scriptPath,
                                                  bool forWriting)
{
  SVMMappedPath out;
  // Declared outside the switch because scriptPath, a view, may point into it until the path is
  // cleaned below.
  std::string name;
  switch (root)
  {
  case EVMScriptRoot::Scripts:
    out.root = WithSlash(Utf_ToUtf8(vm->scriptsFolder));
    break;
  case EVMScriptRoot::ScriptData:
    // The user data folder must already exist; only ScriptData is made below it, open to its owner
    // alone.
    if (vm->userDataFolder.empty() || Plat_ResolvedFolder(vm->userDataFolder).empty())
      return std::nullopt;
    out.root = WithSlash(vm->userDataFolder) + "ScriptData/";
    if (!Plat_CreateFolders(out.root, 0700))
      return std::nullopt;
    break;
  case EVMScriptRoot::Rom:
  {
    if (forWriting || vm->romFolder.empty())
      return std::nullopt;
    out.root = WithSlash(vm->romFolder);
    // A full path inside the ROM folder is taken as relative to it.
    std::string full(scriptPath.substr(0, scriptPath.find('\0')));
    std::replace(full.begin(), full.end(), '\\', '/');
    // The root without its closing slash, so that repeated slashes can be skipped: for root
    // "/roms/", the path "/roms//a.bin" is cut at 5, moves on to 7 and leaves "a.bin".
    const std::string_view folder(out.root.data(), out.root.size() - 1);
    if (StartsWithNoCase(full, folder))
    {
      size_t cut = folder.size();
      while (cut < full.size() && full[cut] == '/')
        ++cut;
      name = full.substr(cut);
      scriptPath = name;
    }
    break;
  }
  }
  // An empty root or a bare "/" is refused, since the latter would open up the whole file system.
  if (out.root.size() <= 1)
    return std::nullopt;
  const auto relative = VMHost_CleanScriptPath(scriptPath);
  if (!relative)
    return std::nullopt;
  out.relative = *relative;
  if (root == EVMScriptRoot::Scripts && forWriting && RunsInScripts(out.relative))
    return std::nullopt;
  return out;
}

// Judges the file that was really opened, by the path of its descriptor, because links can make it
// differ from the mapped name. It does not close fd, even when it answers false.
bool VMHost_AdmitOpenedFile(CZorvaneVM* vm, EVMScriptRoot root, const SVMMappedPath& path, int fd, bool forWriting)
{
  const std::string realRoot = Plat_ResolvedFolder(path.root);
  const std::string real = Plat_DescriptorPath(fd);
  // The real path must be longer than the root, so the root folder itself is not admitted.
  if (realRoot.empty() || real.size() <= realRoot.size() || real.compare(0, realRoot.size(), realRoot) != 0)
    return false;
  const std::string_view inside = std::string_view(real).substr(realRoot.size());
  // Repeats the mapping's test on the real name: a link "notes.txt" that leads to "x.so" passes
  // there but is refused here.
  if (root == EVMScriptRoot::Scripts && forWriting && RunsInScripts(inside))
    return false;
  if (root == EVMScriptRoot::Rom && !vm->userDataFolder.empty())
  {
    const std::string user = Plat_ResolvedFolder(vm->userDataFolder);
    // Keeps user data unreadable through the Rom root when one folder contains the other. The
    // empty test comes first because an empty prefix would match every path.
    if (!user.empty() && real.compare(0, user.size(), user) == 0)
      return false;
  }
  return true;
}
