// The update check: one GET of the build-information text through the network plug-in, stepped
// once per frame by its dialog, and a dialog that says whether another version is available.
// Nothing is downloaded, written or run; "update available" only offers the web page.
#pragma once

#include <cstdint>
#include <memory>

class CZorvaneFrontEnd;
class CZorvaneTextSystem;
struct SLoadedPlugin;

/// Where the check finds the network plug-in. Tests install a fake; the default is the loader's,
/// loaded (and opened) when missing.
struct SUpdateCheckHooks
{
  std::shared_ptr<SLoadedPlugin> (*networkPlugin)() = nullptr;
  /// The build-information address (a build constant; empty: the check reports an error).
  const char* (*address)() = nullptr;
};
/// Installs `hooks` (null members take the defaults).
void Update_SetHooks(const SUpdateCheckHooks& hooks);

/// The CheckForUpdates row: opens the checking dialog (cancel only); the request goes out on its
/// first frame.
void Update_Begin(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
/// The checking dialog's text callback: writes its text and advances the check.
void Update_Step(char16_t* out, CZorvaneFrontEnd& frontEnd, uint64_t user);
/// The checking dialog's executor: back or escape cancel (the next step closes it).
bool Update_CancelExecute(CZorvaneFrontEnd& frontEnd, uint32_t held, uint32_t pressed, uint64_t user);
/// The update-available dialog's executor: accept opens the web page.
bool Update_OfferExecute(CZorvaneFrontEnd& frontEnd, uint32_t held, uint32_t pressed, uint64_t user);
/// Releases the open request through the plug-in instance that made it while that one is still
/// loaded, else only forgets it. Never loads a plug-in.
void Update_CloseRequest();
/// A request is open.
bool Update_HasRequest();
