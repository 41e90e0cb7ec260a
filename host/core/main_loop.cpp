// The main loop.
#include "host/core/startup.h"

#include "platform/message.h"

#include <cstdio>
#include <cstdlib>

int Host_MainLoop()
{
  // Stand-in until the frame step exists: wait for messages until the quit message. Tests and the
  // start-up benchmark may ask it to stop after a number of passes with ZORV_QUIT_AFTER_LOOPS, and
  // to print "first loop" on standard output on entry with ZORV_REPORT_FIRST_LOOP.
  Host_Trace("main loop");
  if (std::getenv("ZORV_REPORT_FIRST_LOOP") != nullptr)
  {
    std::fputs("first loop\n", stdout);
    std::fflush(stdout);
  }
  long quitAfter = 0;
  if (const char* limit = std::getenv("ZORV_QUIT_AFTER_LOOPS"))
    quitAfter = std::strtol(limit, nullptr, 10);
  int exitCode = 0;
  for (long loops = 1;; ++loops)
  {
    if (quitAfter > 0 && loops > quitAfter && g_Host.mainWindow != nullptr)
      Plat_PostMessage(g_Host.mainWindow, PlatMsg_Close, 0, 0);
    if (!Plat_WaitMessages(quitAfter > 0 ? 0 : -1, &exitCode))
      break;
  }
  return exitCode;
}
