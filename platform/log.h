// Where the platform library's own messages go.
#pragma once

#include "platform/export.h"

/// Levels as the host's log uses them: 0 information, 1 warning, 2 error.
enum EPlatLogLevel : int
{
  PlatLog_Info = 0,
  PlatLog_Warning = 1,
  PlatLog_Error = 2,
};

/// Receives one UTF-8 line (no trailing newline). Called on any thread; must be thread-safe.
using PlatLogSink = void (*)(int level, const char* utf8Text);

/// Sends the platform's messages to `sink` (null restores the default, which writes to stderr).
ZORV_PLAT_API void Plat_SetLogSink(PlatLogSink sink);

/// Writes one line through the current sink.
ZORV_PLAT_API void Plat_Log(int level, const char* utf8Text);
