// The start-up trace.
#include "host/plugins/host_trace.h"

namespace
{
// Passes each step's name to the installed sink, or drops it without one.
HostTraceSink s_traceSink = nullptr;
} // namespace

void Host_SetTraceSink(HostTraceSink sink)
{
  s_traceSink = sink;
}

void Host_Trace(const char* step)
{
  if (s_traceSink != nullptr)
    s_traceSink(step);
}
