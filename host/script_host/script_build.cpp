// The developer build pass. The compiler writes a plain module image; the pass turns it into a
// container in place (through a temporary file, so a crash leaves either the old bytes or the new).
#include "host/script_host/script_build.h"
#include "host/script_host/script_folder_listing.h"
#include "host/script_host/vm_module_image.h"
#include "host/script_host/vm_object.h"

#include "base/log.h"
#include "base/utf.h"
#include "host/files/file_object.h"
#include "host/plugins/host_api.h"
#include "platform/file_replace.h"
#include "platform/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace
{

std::mutex s_compilerLock;
SScriptCompiler s_compiler;

SScriptCompiler Compiler()
{
  std::lock_guard lock(s_compilerLock);
  return s_compiler;
}

constexpr std::string_view kModuleMarker = "//__ZORVANE_SCRIPT_MODULE__";
constexpr std::string_view kMetaMarker = "//__ZORVANE_META_OG__";

size_t SkipSpace(std::string_view text, size_t at)
{
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
    ++at;
  return at;
}

void Notify(const SScriptBuildRequest& request, std::u16string_view text)
{
  if (request.notify)
    request.notify(text);
}

// What the compiler asks of the program while the build pass runs.
const char* ProgramFolder(void*)
{
  static const std::string folder = Plat_GetProgramFolder();
  return folder.c_str();
}

bool ReadWholeFile(void*, const char* path, void (*append)(void* sink, const void* bytes, size_t count), void* sink)
{
  // Non-blocking, and only a regular file: a FIFO named by an include must not hang the build.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
  {
    ::close(fd);
    return false;
  }
  char buffer[65536];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof(buffer))) > 0)
    append(sink, buffer, static_cast<size_t>(got));
  ::close(fd);
  return got == 0;
}

void LocalTime(void*, int32_t fields[6])
{
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  const int32_t values[6] = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
  std::copy(values, values + 6, fields);
}

int32_t DefineCount(void* context)
{
  return static_cast<int32_t>(static_cast<const SScriptBuildRequest*>(context)->machineDefines.size());
}

void DefineAt(void* context, uint32_t index, char name[256], char value[256])
{
  const SZorvCcDefine& d = static_cast<const SScriptBuildRequest*>(context)->machineDefines.at(index);
  std::snprintf(name, 256, "%s", d.name != nullptr ? d.name : "");
  std::snprintf(value, 256, "%s", d.value != nullptr ? d.value : "");
}

/// Installs the build's compiler hooks for one pass and puts the earlier ones back after it.
class CCompilerHostScope
{
public:
  explicit CCompilerHostScope(const SScriptBuildRequest& request)
      : m_host{const_cast<SScriptBuildRequest*>(&request), ProgramFolder, nullptr, ReadWholeFile, LocalTime,
               DefineCount, DefineAt},
        m_previous(Cc_GetHost())
  {
    Cc_SetHost(&m_host);
  }
  ~CCompilerHostScope() { Cc_SetHost(m_previous); }
  CCompilerHostScope(const CCompilerHostScope&) = delete;
  CCompilerHostScope& operator=(const CCompilerHostScope&) = delete;

private:
  SZorvCcHost m_host;
  const SZorvCcHost* m_previous;
};

/// Compiles `source` into the plain image the compiler writes at `output` and reads it back. The
/// old output goes first, so a failed compile leaves none; false (output removed) on failure.
bool CompilePlainImage(const SScriptBuildRequest& request, const SScriptCompiler& compiler, const std::u16string& source,
                       const std::u16string& output, std::vector<uint8_t>& image)
{
  const std::string output8 = Utf_ToUtf8(output);
  Plat_RemoveFile(output8);
  gScriptHeaderWord32 = 1;
  gScriptHeaderWord64 = 0;
  char program[] = "zorvcc";
  char* argv[] = {program, nullptr};
  uint64_t size = 0;
  if (compiler.compileScript == nullptr ||
      compiler.compileScript(source.c_str(), request.scriptsFolder.c_str(), output.c_str(), argv, 1) != 0 ||
      !File_ReadAll(image, size, output, kVMContainerMaxImage) || image.empty())
  {
    Plat_RemoveFile(output8);
    return false;
  }
  return true;
}

/// Compiles one source into its module container; false (with the output removed) on failure.
bool BuildSource(const SScriptBuildRequest& request, const SScriptCompiler& compiler, const SScriptSource& source)
{
  const size_t dot = source.path.find_last_of(u'.');
  const std::u16string output = source.path.substr(0, dot) + u".zorvcvm";
  std::vector<uint8_t> image;
  if (!CompilePlainImage(request, compiler, source.path, output, image))
    return false;
  const std::vector<uint8_t> container = VMModule_MakeContainer(image.data(), static_cast<uint32_t>(image.size()));
  // An empty container would only be refused at load: the module goes, and the failure shows.
  if (container.empty() || File_WriteAll(container.data(), container.size(), output) != container.size())
  {
    Plat_RemoveFile(Utf_ToUtf8(output));
    return false;
  }
  return true;
}

/// Builds include/<machine>.c into a plain image for the machine plug-in. False when the source
/// exists and does not build; true when it built or there is none.
bool BuildMachineModule(const SScriptBuildRequest& request, const SScriptCompiler& compiler)
{
  const std::u16string stem = request.scriptsFolder + u"include/" + request.machineName;
  const std::u16string source = stem + u".c";
  if (!File_Exists(source))
    return true;
  const std::u16string output = stem + u".zorvcvm";
  std::vector<uint8_t> image;
  if (!CompilePlainImage(request, compiler, source, output, image))
    return false;
  // The plug-in keeps the image; no file of it stays beside the source.
  Plat_RemoveFile(Utf_ToUtf8(output));
  if (request.setMachineModule)
    request.setMachineModule(image.data(), static_cast<uint32_t>(image.size()));
  std::error_code error;
  if (!request.embeddingFolder.empty() && std::filesystem::is_directory(Utf_ToUtf8(request.embeddingFolder), error))
  {
    const std::u16string copy = request.embeddingFolder + request.machineName + u".zorvcvm";
    if (File_WriteAll(image.data(), image.size(), copy) != image.size())
      Log_Printf(2, "The machine's script module was not written to %s\n", Utf_ToUtf8(copy).c_str());
  }
  return true;
}

} // namespace

void Script_SetCompiler(const SScriptCompiler& compiler)
{
  std::lock_guard lock(s_compilerLock);
  s_compiler = compiler;
}

bool Script_HasModuleMarkers(std::string_view text)
{
  size_t at = SkipSpace(text, 0);
  if (text.substr(at, kModuleMarker.size()) != kModuleMarker)
    return false;
  const size_t lineEnd = text.find('\n', at);
  if (lineEnd == std::string_view::npos)
    return false;
  at = SkipSpace(text, lineEnd + 1);
  return text.substr(at, kMetaMarker.size()) == kMetaMarker;
}

bool Script_ScanSources(const std::u16string& scriptsFolder, std::vector<SScriptSource>* out)
{
  out->clear();
  std::u16string root = scriptsFolder;
  if (!root.empty() && root.back() != u'/')
    root += u'/';
  // One deadline for the whole scan: the folders below the Scripts folder share it.
  const double start = Host_GetTimeMS();
  std::vector<std::u16string> folders{root};
  while (!folders.empty())
  {
    const std::u16string folder = std::move(folders.back());
    folders.pop_back();
    const double left = kScriptScanLimitMs - (Host_GetTimeMS() - start);
    if (left <= 0)
      return false;
    const auto entries = Script_ListFolder(folder, u".c", SScriptListingWait{left, kScriptScanPollMs});
    if (!entries)
      return false;
    for (const SBrowserEntry& entry : *entries)
    {
      if (entry.kind == kBrowserEntry_Folder)
        folders.push_back(entry.path + u'/');
      else if (entry.kind == kBrowserEntry_File && entry.path.size() > root.size() &&
               entry.path.compare(0, root.size(), root) == 0 && !Script_IsLink(entry.path))
        out->push_back(SScriptSource{entry.path, entry.path.substr(root.size())});
    }
  }
  std::sort(out->begin(), out->end(), [](const SScriptSource& a, const SScriptSource& b) { return a.path < b.path; });
  return true;
}

void Script_RebuildAll(const SScriptBuildRequest& request)
{
  const SScriptCompiler compiler = Compiler();
  const CCompilerHostScope hooks(request);
  Notify(request, u"Rebuilding script files.");
  const bool copied = Script_SyncRuntimeCopies(request.scriptsFolder, request.developmentFolder);
  if ((request.buildRuntime || copied) && compiler.buildRuntime != nullptr && File_Exists(request.scriptsFolder + u"zorvcrt.c"))
  {
    const std::string folder = Utf_ToUtf8(request.scriptsFolder);
    const std::string output = folder + "include/zorvcrt.a";
    char program[] = "zorvcc";
    char option[] = "-nostdlib";
    char* argv[] = {program, option, nullptr};
    gScriptHeaderWord32 = 1;
    gScriptHeaderWord64 = 0;
    if (compiler.buildRuntime(folder.c_str(), output.c_str(), argv, nullptr, request.machineDefines.data(),
                              static_cast<int>(request.machineDefines.size())) != 0)
      Log_Printf(2, "The script runtime did not build: %s\n", output.c_str());
  }
  if (!request.machineName.empty() && !BuildMachineModule(request, compiler))
    Notify(request, request.buildErrorText + u" include/" + request.machineName + u".c");
  std::vector<SScriptSource> sources;
  if (!Script_ScanSources(request.scriptsFolder, &sources))
  {
    Notify(request, u"Timed out scanning directory for script source.");
    return;
  }
  for (const SScriptSource& source : sources)
  {
    std::vector<uint8_t> text;
    uint64_t size = 0;
    if (!File_ReadAllText(text, size, source.path) ||
        !Script_HasModuleMarkers(std::string_view(reinterpret_cast<const char*>(text.data()), size)))
      continue;
    Notify(request, u"Building: " + source.relative);
    if (!BuildSource(request, compiler, source))
      Notify(request, request.buildErrorText + u" " + source.relative);
  }
}
