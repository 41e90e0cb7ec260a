// The log's calls, usable from every library of the host: they format on the caller's stack and
// hand the text to a sink. The host's start-up installs the sink (the log file and the console);
// until then, and in a program that installs none, messages go nowhere, as with the log off.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

inline constexpr size_t kLogMessageBytes = 4096;

/// Where the log's calls go. Every entry is set; the record outlives its installation.
struct SLogSink
{
  bool (*isEnabled)();     ///< Log_IsEnabled's answer
  bool (*wantsMessages)(); ///< false: a message is dropped before it is formatted
  void (*write)(int32_t level, const char* text); ///< one message, UTF-8 with its own line end
};

/// Installs the sink (null: none). Thread-safe; any thread may log while it changes.
void Log_SetSink(const SLogSink* sink);

/// Host entry 12: logging is on.
bool Log_IsEnabled();
/// Host entry 13. A format the formatter refuses logs nothing.
void Log_Printf(int32_t level, const char* format, ...);
void Log_PrintfV(int32_t level, const char* format, va_list args);
/// Host entry 14: wide format; the text goes out as UTF-8 (up to an unpaired surrogate).
void Log_PrintfW(int32_t level, const char16_t* format, ...);
/// Writes text as it is (no formatting) with the level's prefix.
void Log_Write(int32_t level, const char* text);
