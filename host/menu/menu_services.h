// What the menu asks of subsystems that sit beside or above it (states, movies, netplay, the
// script host, screen effects). Each subsystem installs its functions at start-up; until then
// the defaults answer "none" or "failed" and log, so every row still behaves sensibly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CZorvaneCDImageBase;
class CZorvaneFrontEnd;
class CZorvaneTextSystem;

struct SMenuServices
{
  /// A machine exists and reports its content loaded.
  bool (*isGameLoaded)() = nullptr;
  /// An input movie is being recorded.
  bool (*isRecording)() = nullptr;
  /// A screen effect is loaded and has adjustable options.
  bool (*screenEffectHasOptions)() = nullptr;
  /// The script VM exists and has at least one script setting.
  bool (*scriptHasSettings)() = nullptr;
  /// A netplay session is active / this instance hosts it.
  bool (*netIsActive)() = nullptr;
  bool (*netIsHosting)() = nullptr;
  /// Enters (true) or leaves (false) the script VM's settings lock around a preference step, and
  /// marks its settings digest stale on entering. Nothing when no VM exists.
  void (*scriptSettingsLock)(bool enter) = nullptr;
  /// Asks the main window to close; false when refused.
  bool (*requestClose)() = nullptr;

  /// The state rows: save to the current slot (asking first when it holds another game's state),
  /// load it, and take the newest save or load back. Each keeps an undo entry when undo is on.
  void (*saveState)() = nullptr;
  bool (*loadState)() = nullptr;
  bool (*undoState)() = nullptr;
  /// The movie rows: play the content's movie; start a recording, or stop the one running.
  bool (*playMovie)() = nullptr;
  bool (*toggleRecording)() = nullptr;
  /// The disc rows: open a disc image or drive by path (the image and its id on success), and
  /// apply the configuration's disc choice to the running content.
  bool (*openDisc)(std::shared_ptr<CZorvaneCDImageBase>& image, uint64_t* id, const char16_t* path) = nullptr;
  void (*remountDisc)() = nullptr;

  /// The kind of the newest undo entry (0 a save, 1 a load), or -1 when the stack is empty.
  int32_t (*undoNewestKind)() = nullptr;
  /// The current slot's movie file exists and opens for reading.
  bool (*movieFileExists)() = nullptr;
  /// Resets the running machine under its lock; false when no content runs.
  bool (*resetMachine)() = nullptr;
  /// Loads the current content again from its paths.
  bool (*reloadContent)() = nullptr;
  /// Loads a cart and/or a disc (either may be null).
  bool (*loadContent)(const char16_t* cartPath, const char16_t* discPath) = nullptr;
  /// Closes the running content.
  void (*powerOff)() = nullptr;
  /// Runs the script modules' loading pass again.
  void (*rebuildScripts)() = nullptr;
  /// Mounts a cart or disc by path (classified by the content layer) and records it.
  bool (*mountContent)(const char16_t* path) = nullptr;
  /// The last content load's error code (3: a disc without the CD BIOS it needs), 0 for none.
  int32_t (*lastLoadError)() = nullptr;
  /// The user's content folder where the platform gives one, else null.
  const char16_t* (*userFolder)() = nullptr;
  /// The labels of the disc drives, in the order their indexes count.
  void (*listDrives)(std::vector<std::u16string>& labels) = nullptr;
  /// Rips drive `index` or the CUE/CDI image at `path` to a disc image; 1 when handled.
  int (*ripFromDrive)(int32_t index) = nullptr;
  int (*ripFromImage)(const std::u16string& path) = nullptr;
  /// The id and size of a content file without loading it (menu worker); false when unknown.
  bool (*identifyContent)(const char16_t* path, uint64_t* id, uint64_t* size) = nullptr;
  /// The content's ".mrq" companion (at most 64 KiB); false when it has none.
  bool (*loadMrqCompanion)(std::vector<uint8_t>& out, const char16_t* contentPath) = nullptr;
  /// Loads the script modules again after ScriptsEnabled changed (running content is closed).
  void (*reloadScripts)() = nullptr;
  /// The hosted session's client lines (empty without one), and kicking (or banning) the client of
  /// such a line.
  void (*listNetClients)(std::vector<std::u16string>& lines) = nullptr;
  void (*kickNetClient)(const std::u16string& line, bool ban) = nullptr;
  /// The host action: hosts a netplay session, logging in to the master service first when the
  /// session is advertised. Null: the row says it is not available.
  void (*netListen)(CZorvaneFrontEnd& frontEnd) = nullptr;
  /// The direct connect action: joins the host of the settings (no Steam or listed session).
  void (*netConnect)() = nullptr;
  /// Leaves the netplay session.
  void (*netDisconnect)() = nullptr;
  /// The id a join link to the own listed session carries: 0 while the list server is not ready
  /// or has given none.
  uint64_t (*ownJoinId)() = nullptr;
  /// Offers text to the join-link reader; true when it was a join link (whether or not a lookup
  /// followed).
  bool (*tryJoinLink)(std::u16string_view text) = nullptr;
  /// The desktop clipboard's text: at most 4095 units into out[4096]; false when it has none.
  bool (*readClipboard)(char16_t* out) = nullptr;
  bool (*writeClipboard)(std::u16string_view text) = nullptr;
};

/// Installs `services` (a copy is kept; null members take the defaults). Main thread, at start-up
/// or in tests.
void Menu_SetServices(const SMenuServices& services);
/// The installed services; every member is set (defaults fill the gaps).
const SMenuServices& Menu_GetServices();
