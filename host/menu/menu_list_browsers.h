// Lists over one folder of the program: the plug-ins of a type, the strings files, the scripts,
// the screen effects and the VR lenses. Each runs an inner file browser on the folder and, once that is
// ready, keeps the files its test accepts, by plain file name.
#pragma once

#include "host/menu/menu_browser.h"
#include "host/menu/menu_file_browser.h"

#include <memory>
#include <string>
#include <vector>

class CZorvaneFolderListBrowser : public CZorvaneBrowserInterface
{
public:
  /// `subfolder` of the program folder, files ending in `extension`; `extraEntries` go first.
  CZorvaneFolderListBrowser(const char16_t* subfolder, const char16_t* extension,
                            std::vector<SBrowserEntry> extraEntries = {});
  /// Lists the folder again (the arguments are ignored).
  void Populate(const char16_t* folder, const char16_t* filter) override;
  /// Listing until the inner listing (and that of each sub-folder, for lists that look one level
  /// down) has ended; then the accepted rows, built once. A folder that is missing lists nothing.
  int32_t GetState() override;
  std::vector<SBrowserEntry>* GetEntries() override { return &m_entries; }
  /// The folder listed, with its trailing '/'; empty before the first Populate.
  const std::u16string& Folder() const { return m_folder; }
  /// Lists below `programFolder` instead of the program's own folder (tests' fixture trees).
  void SetProgramFolder(std::u16string programFolder) { m_programFolder = std::move(programFolder); }

protected:
  /// Whether the listed file `file` becomes a row; fills `row.path` (and `row.value`) when it does.
  /// The shown part of `file` is its path below the listed folder ("sub/name.ext" one level down).
  virtual bool Accept(const SBrowserEntry& file, SBrowserEntry& row) = 0;
  /// Keeps the rows accepted from `listed`; with `m_oneLevelDown`, queues its sub-folders too.
  void TakeListed(const std::vector<SBrowserEntry>& listed);

  /// Also lists the files of each sub-folder of the folder (not deeper); such a row's path is
  /// relative to the folder and only its file name is shown.
  bool m_oneLevelDown = false;
  bool m_listingTop = true;
  std::vector<std::u16string> m_subfolders;
  size_t m_nextSubfolder = 0;
  std::vector<SBrowserEntry> m_entries;
  std::vector<SBrowserEntry> m_extraEntries;
  bool m_built = false;
  std::unique_ptr<CZorvaneFileBrowser> m_inner;
  std::u16string m_subfolder, m_extension, m_folder, m_programFolder;
};

/// Plugins/*.so whose name a plug-in can be loaded by and that probe as `typeMask`; hidden ones
/// only in developer mode. Rows: the name without extension, value = the type mask.
class CZorvanePluginBrowser : public CZorvaneFolderListBrowser
{
public:
  explicit CZorvanePluginBrowser(uint32_t typeMask);

protected:
  bool Accept(const SBrowserEntry& file, SBrowserEntry& row) override;
  uint32_t m_typeMask;
};

/// Strings/*.txt in UTF-16 with a byte-order mark, except a machine plug-in's ("MACHINE_LOC").
class CZorvaneStringsBrowser : public CZorvaneFolderListBrowser
{
public:
  CZorvaneStringsBrowser();

protected:
  bool Accept(const SBrowserEntry& file, SBrowserEntry& row) override;
};

/// Data/ScreenEffects/*.dstack and Data/ScreenEffects/*/*.dstack whose first quoted key (within 51 bytes) is "WernPostStack".
class CZorvaneScreenFXBrowser : public CZorvaneFolderListBrowser
{
public:
  explicit CZorvaneScreenFXBrowser(std::vector<SBrowserEntry> extraEntries);

protected:
  bool Accept(const SBrowserEntry& file, SBrowserEntry& row) override;
};

/// Scripts/*.zorvcvm of more than 2 bytes, by module name, "* " before the enabled ones. An empty
/// list asks to be closed.
class CZorvaneScriptsBrowser : public CZorvaneFolderListBrowser
{
public:
  CZorvaneScriptsBrowser();
  int32_t GetState() override;
  const char16_t* EmptyNoticeKey() const override { return u"STR_SCRIPTS_NONE"; }

protected:
  bool Accept(const SBrowserEntry& file, SBrowserEntry& row) override;
};

/// Data/Lenses/*.vrlens that start with the lens words 0x00539474, 0x1010.
class CZorvaneVRLensBrowser : public CZorvaneFolderListBrowser
{
public:
  explicit CZorvaneVRLensBrowser(std::vector<SBrowserEntry> extraEntries);

protected:
  bool Accept(const SBrowserEntry& file, SBrowserEntry& row) override;
};
