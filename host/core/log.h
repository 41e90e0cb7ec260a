// The process-wide log: levels 0 information, 1 warning ("Warning: "), 2 error ("Error: "), a file
// "debug_log.txt" beside the program and an optional console sink. Off until switched on; when off
// a message costs one flag check. Any thread may log.
#pragma once

#include "base/log.h"

#include <cstdint>
#include <string>

inline constexpr char kLogFileName[] = "debug_log.txt";

/// Receives one message: its level, the level's prefix and the text (UTF-8, its own line end).
using LogConsoleSink = void (*)(int32_t level, const char* prefix, const char* text);

/// Switches logging on or off and says whether the file is wanted ("-logging").
void Log_SetEnabled(bool enabled, bool fileWanted);
/// Registers (or with null removes) the console sink ("-conout").
void Log_SetConsoleSink(LogConsoleSink sink);
/// The folder of the log file (default: the program folder) and the fallback used when that
/// folder is not writable (default: the user data folder). Call before logging starts.
void Log_SetFolders(const std::u16string& primary, const std::u16string& fallback);
/// Start-up: keep messages (the first 64; later ones are counted) while no sink exists yet, so
/// what is logged before the command line switches logging on is not lost. Main thread.
void Log_HoldEarlyMessages();
/// Ends the keeping: when logging is on by now, the kept messages are written ahead of any newer
/// one; otherwise they are dropped. Main thread.
void Log_ReleaseEarlyMessages();
/// Opens the file when it is wanted and not open yet; safe from any thread.
void Log_OpenFile();
/// Closes the file (shut-down); later messages go only to the console sink.
void Log_CloseFile();
/// The path of the open log file, empty when none is open.
std::u16string Log_GetFilePath();

/// Sends the messages of base/ and of the platform layer to this log (start-up, main thread).
void Log_ConnectLibrarySinks();

/// The console sink for "-conout": colour sequence, prefix and text as one write to standard output.
void Log_StdoutConsoleSink(int32_t level, const char* prefix, const char* text);
