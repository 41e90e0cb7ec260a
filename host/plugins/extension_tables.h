// Tables plug-ins offer by name through record slot 97 (capture, VR, Steam), VR presentation's
// start and stop, and the host's own "LocalStream" capture table that offers the host mix as a
// capture device.
#pragma once

#include "plugin_api/extension_api.h"

#include "base/lock_rank.h"

#include <cstdint>
#include <memory>

inline constexpr uint32_t kLocalStreamRingFrames = 16384;

/// The capture table: the cached one; else (unless cachedOnly) the host's local stream when the
/// local-audio disc is being mounted, the capture plug-in's, or the audio plug-in's. A missing
/// capture plug-in is tried again on every call. Main thread.
const SMMDevApi* Host_GetMMDevApi(bool cachedOnly);
/// The mount asks for the local-audio disc (true) or the system-audio one; read by the next
/// uncached Host_GetMMDevApi.
void Host_SetLocalAudioWanted(bool wanted);
/// Forgets the cached capture table (plug-in reinitialisation), or only one that came from the
/// audio plug-in (its device reopened).
void Host_ForgetCaptureTable(bool onlyFromAudioPlugin);

/// The held VR plug-in's table (its slot 97 asked on every call), or null. Main thread.
const SVRApi* Host_GetVRApi();
/// Once until Host_StopVR: binds the VR plug-in "VRPlugin" names (else the default), gives it the
/// window and starts its table with the video record. A failure is logged and noticed; VR then
/// stays off until the next Host_StopVR. Main thread.
void Host_StartVR();
/// Ends VR presentation when it is active and allows Host_StartVR again. Main thread.
void Host_StopVR();
/// Host_StartVR ran since the last Host_StopVR (whether or not VR became active). Main thread.
bool Host_IsVRStarted();
/// VR presentation is active. Any thread.
bool Host_IsVRActive();
/// The VR table while VR presentation is active, else null. Any thread: frames and input use it
/// rather than Host_GetVRApi, whose holder only the main thread may read.
const SVRApi* Host_GetActiveVRApi();

/// The Steam extension's table: bound and started once (its Init gets the edition name and the
/// "-steam_debug" flag); null when the extension is absent, has no table or refused. Main thread.
const SSteamApi* Host_GetSteamApi();
struct SZorvanePluginRecord;
/// The Steam extension's plug-in record while its table is in use (its socket slots serve netplay
/// in Steam mode), else null. Main thread.
const SZorvanePluginRecord* Host_GetSteamRecord();
/// Forgets the Steam table so the next Host_GetSteamApi binds the extension again (plug-in
/// reinitialisation).
void Host_ForgetSteamTable();

/// The local stream's ring of stereo frames, filled by the mixer's tap (mixer thread) and emptied
/// from the front by the capture reader (another thread).
class CLocalStreamRing
{
public:
  /// A fresh, empty ring (the old one is dropped).
  void Start();
  /// No ring: taps are dropped and reads give nothing.
  void Stop();
  /// Appends a block, or drops it whole when it does not fit.
  void Append(const int16_t* frames, uint32_t count);
  /// Moves up to `count` frames out from the front; the number moved.
  uint32_t Read(int16_t* out, uint32_t count);

private:
  CRankedMutex m_lock{ELockRank::LocalStream};
  std::unique_ptr<int16_t[]> m_frames;
  uint32_t m_fill = 0;
};

/// The host's local-stream table; its capture switches the host mixer on and taps its blocks.
const SMMDevApi* Host_GetLocalStreamApi();
