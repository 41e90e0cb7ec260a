#pragma once
// A tiny diagnostic sink for base/. The library has no log of its own: the host installs a sink
// that forwards to its log, and each plug-in (which links its own copy of base/) installs one of
// its own. Until then, text goes to stderr.

/// Receives one diagnostic: level uses the log's levels (0 information, 1 warning, 2 error), text is
/// UTF-8 and is passed through unchanged. The sink adds no newline: a caller that wants a line
/// ends its text with '\n'. Called on any thread; a sink must be thread-safe.
using BaseDiagnosticSink = void (*)(int level, const char* text);

/// Installs the sink for this module (host or plug-in); nullptr restores the stderr default.
/// Thread-safe; a sink being called while it is replaced still completes.
void Base_SetDiagnosticSink(BaseDiagnosticSink sink);

/// Sends text to the installed sink. text may not be null.
void Base_Diagnostic(int level, const char* text);
