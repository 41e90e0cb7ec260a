// The fake network plug-in Zorvane_Network_Fake (tests' Plugins/ folder): web requests only.
//
// How a test drives it:
//   - Load "Zorvane_Network_Fake" as the network plug-in (slot 0 returns kPluginTypeNetwork);
//     slots 0-2, 3, 74-77, 97 and 98 and the device's init and shutdown are filled, the rest null.
//   - Ask slot 97 for kFakeNetworkControlName; it returns a `SFakeNetworkControl` table.
//   - SetReply gives every request from then on its canned body (or none) and whether it is done
//     yet; SetDone changes the latter for open requests as well.
//   - Each request gets its own handle. Closing one the plug-in never gave, or one closed before,
//     counts as a stray close instead of a close.
//   - The state outlives a reload of the library (a second instance shares it); Reset clears it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr char kFakeNetworkPluginName[] = "Zorvane_Network_Fake";
inline constexpr char kFakeNetworkControlName[] = "FakeNetwork_GetControl";

struct SFakeNetworkControl
{
  void (*Reset)();
  /// The body (`hasBody` false: the request yields no data) and done flag of later requests.
  void (*SetReply)(const std::string& body, bool hasBody, bool done);
  void (*SetDone)(bool done);
  /// Every requested address, in order.
  std::vector<std::string> (*GetUrls)();
  /// Requests closed once each, requests not closed yet, and closes of unknown handles.
  uint32_t (*GetCloseCount)();
  uint32_t (*GetOpenCount)();
  uint32_t (*GetStrayCloseCount)();
  /// How often slot 98 (unload) ran.
  uint32_t (*GetUnloadCount)();
};
