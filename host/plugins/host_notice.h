// Notices from the libraries below the front end: they format their text here and hand it to the
// sink the front end installs. Without a sink the notice goes to the log.
#pragma once

/// Receives one finished notice text (UTF-16, NUL-terminated). Any thread.
using HostNoticeSink = void (*)(const char16_t* text);

/// Installs the sink (null removes it). Main thread, at start-up.
void Host_SetNoticeSink(HostNoticeSink sink);
/// Formats a notice (printf-style wide format; localised text goes in as "%ls" arguments) and
/// posts it. Any thread.
void Host_PostNotice(const char16_t* format, ...);
