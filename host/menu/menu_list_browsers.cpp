// The folder lists: the inner listing, then each class's test of a file.
#include "host/menu/menu_list_browsers.h"

#include "host/config/config_settings.h"
#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "host/plugins/host_api.h"
#include "host/plugins/host_state.h"
#include "host/menu/menu_scripts_list.h"
#include "host/plugins/plugin_loader.h"

#include <cstring>

namespace
{
// The first `n` bytes of a file; false when it does not open or is shorter.
bool ReadHead(const std::u16string& path, uint8_t* out, size_t n)
{
  CZorvaneFile file;
  return file.Open(path, CZorvaneFile::kModeRead) && file.Read(out, n) == n;
}

std::u16string ShownName(const SBrowserEntry& file)
{
  return file.path.substr(size_t(file.displayStart));
}

// A plug-in is loaded by a name of letters, digits and '_' only: nothing else is worth probing.
bool IsPluginName(std::u16string_view name)
{
  if (name.empty())
    return false;
  for (char16_t c : name)
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'))
      return false;
  return true;
}
} // namespace

CZorvaneFolderListBrowser::CZorvaneFolderListBrowser(const char16_t* subfolder, const char16_t* extension,
                                                     std::vector<SBrowserEntry> extraEntries)
  : m_extraEntries(std::move(extraEntries)), m_subfolder(subfolder), m_extension(extension)
{
}

void CZorvaneFolderListBrowser::Populate(const char16_t*, const char16_t*)
{
  m_entries = m_extraEntries;
  m_built = false;
  m_listingTop = true;
  m_subfolders.clear();
  m_nextSubfolder = 0;
  m_inner = std::make_unique<CZorvaneFileBrowser>();
  // Only the program's own folder: the plug-in list loads every library it lists.
  const char16_t* exe = Host_GetExeDir();
  const std::u16string program = !m_programFolder.empty() ? m_programFolder : exe ? exe : u"";
  m_folder = File_JoinPath(program, m_subfolder) + u"/";
  m_inner->Populate(m_folder.c_str(), m_extension.c_str());
}

void CZorvaneFolderListBrowser::TakeListed(const std::vector<SBrowserEntry>& listed)
{
  for (const SBrowserEntry& file : listed)
  {
    const bool below = file.path.size() > m_folder.size() && file.path.compare(0, m_folder.size(), m_folder) == 0;
    if (file.kind == kBrowserEntry_Folder)
    {
      // ".." and the places rows are no sub-folders of the listed folder.
      if (m_oneLevelDown && m_listingTop && below)
        m_subfolders.push_back(file.path);
      continue;
    }
    if (file.kind != kBrowserEntry_File)
      continue;
    SBrowserEntry named = file;
    if (below)
      named.displayStart = int32_t(m_folder.size());
    SBrowserEntry row;
    if (!Accept(named, row))
      continue;
    const size_t slash = row.path.rfind(u'/');
    if (!m_listingTop && slash != std::u16string::npos)
      row.displayStart = int32_t(slash + 1);
    m_entries.push_back(std::move(row));
  }
}

int32_t CZorvaneFolderListBrowser::GetState()
{
  if (m_built)
    return kBrowser_Ready;
  if (!m_inner)
    return kBrowser_Listing;
  // Idle after a request means the folder was missing or could not be read: nothing to take.
  const int32_t state = m_inner->GetState();
  if (state != kBrowser_Ready && state != kBrowser_Idle)
    return kBrowser_Listing;
  if (state == kBrowser_Ready)
    TakeListed(*m_inner->GetEntries());
  m_listingTop = false;
  if (m_nextSubfolder < m_subfolders.size())
  {
    m_inner->Populate(m_subfolders[m_nextSubfolder++].c_str(), m_extension.c_str());
    return kBrowser_Listing;
  }
  m_built = true;
  return kBrowser_Ready;
}

CZorvanePluginBrowser::CZorvanePluginBrowser(uint32_t typeMask)
  : CZorvaneFolderListBrowser(u"Plugins", u".so"), m_typeMask(typeMask)
{
}

bool CZorvanePluginBrowser::Accept(const SBrowserEntry& file, SBrowserEntry& row)
{
  const std::u16string name = File_StripExtension(ShownName(file));
  if (!IsPluginName(name) || !CZorvanePluginLoader::ProbePlugin(file.path, m_typeMask, g_CmdLine.devMode))
    return false;
  row.path = name;
  row.value = int32_t(m_typeMask);
  return true;
}

CZorvaneStringsBrowser::CZorvaneStringsBrowser() : CZorvaneFolderListBrowser(u"Strings", u".txt") {}

bool CZorvaneStringsBrowser::Accept(const SBrowserEntry& file, SBrowserEntry& row)
{
  const uint64_t size = File_GetSize(file.path);
  uint8_t head[26] = {};
  if (size <= 2 || !ReadHead(file.path, head, 2) || head[0] != 0xFF || head[1] != 0xFE)
    return false;
  if (size > 24 && ReadHead(file.path, head, 26))
  {
    // A machine plug-in's own strings begin with this key; they are not a language to choose.
    static const char kMachine[] = "MACHINE_LOC";
    bool machine = true;
    for (size_t i = 0; i < 11; ++i)
      machine = machine && head[2 + 2 * i] == uint8_t(kMachine[i]) && head[3 + 2 * i] == 0;
    if (machine)
      return false;
  }
  row.path = ShownName(file);
  return true;
}

CZorvaneScreenFXBrowser::CZorvaneScreenFXBrowser(std::vector<SBrowserEntry> extraEntries)
  : CZorvaneFolderListBrowser(u"Data/ScreenEffects", u".dstack", std::move(extraEntries))
{
  // Each shipped effect sits in a folder of its own beside its shaders.
  m_oneLevelDown = true;
}

bool CZorvaneScreenFXBrowser::Accept(const SBrowserEntry& file, SBrowserEntry& row)
{
  // The key may start at byte 51 and so end at byte 63: all 64 bytes a candidate holds are read.
  uint8_t head[64] = {};
  if (File_GetSize(file.path) < 64 || !ReadHead(file.path, head, sizeof head))
    return false;
  const void* quote = std::memchr(head, '"', 51);
  if (quote == nullptr)
    return false;
  const size_t at = size_t(static_cast<const uint8_t*>(quote) - head) + 1;
  if (std::memcmp(head + at, "WernPostStack", 13) != 0)
    return false;
  row.path = ShownName(file);
  return true;
}

CZorvaneScriptsBrowser::CZorvaneScriptsBrowser() : CZorvaneFolderListBrowser(u"Scripts", u".zorvcvm") {}

int32_t CZorvaneScriptsBrowser::GetState()
{
  const int32_t state = CZorvaneFolderListBrowser::GetState();
  return state == kBrowser_Ready && m_entries.empty() ? kBrowser_ReadyClose : state;
}

bool CZorvaneScriptsBrowser::Accept(const SBrowserEntry& file, SBrowserEntry& row)
{
  if (File_GetSize(file.path) <= 2)
    return false;
  row.path = Scripts_MarkEnabledName(File_StripExtension(ShownName(file)), g_Settings.ScriptsEnabled);
  return true;
}

CZorvaneVRLensBrowser::CZorvaneVRLensBrowser(std::vector<SBrowserEntry> extraEntries)
  : CZorvaneFolderListBrowser(u"Data/Lenses", u".vrlens", std::move(extraEntries))
{
}

bool CZorvaneVRLensBrowser::Accept(const SBrowserEntry& file, SBrowserEntry& row)
{
  uint8_t head[16] = {};
  if (File_GetSize(file.path) < 16 || !ReadHead(file.path, head, sizeof head))
    return false;
  auto word = [&](size_t i) {
    return uint32_t(head[i]) | uint32_t(head[i + 1]) << 8 | uint32_t(head[i + 2]) << 16 | uint32_t(head[i + 3]) << 24;
  };
  if (word(0) != 0x00539474u || word(4) != 0x1010u)
    return false;
  row.path = ShownName(file);
  return true;
}
