// What the frame step asks of netplay, which sits above the runner. Netplay installs the record
// at start-up; every member may stay null (no netplay: nothing settles, nothing prevents pausing).
#pragma once

struct SRunNetplayHooks
{
  /// Once per frame: the mode settling, the session's network step and the datagram socket.
  void (*frameStep)() = nullptr;
  /// True while netplay keeps the emulation running (peers connected, pausing not allowed).
  bool (*preventsPause)() = nullptr;
};

/// Filled at start-up; read on the main thread.
extern SRunNetplayHooks g_RunNetplayHooks;
