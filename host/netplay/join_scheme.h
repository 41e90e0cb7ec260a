// The join-link URL scheme for the current user: a desktop entry that opens links of the scheme
// with this program, and the user's default handler for the scheme. Links are then handed to the
// program as its one content argument ("%u" gives exactly one), never as options.
#pragma once

#include <string>
#include <string_view>

/// `path` as one quoted argument of a desktop entry's Exec value: backslash, double quote,
/// backtick and dollar escaped inside double quotes, then the value's own escapes (backslash,
/// newline, tab, carriage return) and "%" doubled, so no field code or second argument appears.
std::string JoinScheme_QuoteExecArgument(std::string_view path);

/// The desktop entry for `scheme`: `existing` (empty: a new file) with its Exec line in the
/// [Desktop Entry] group rewritten and every other line kept; a new file names the edition.
std::string JoinScheme_DesktopEntry(std::string_view existing, std::string_view edition, std::string_view scheme,
                                    std::string_view exe);
/// mimeapps.list with `x-scheme-handler/<scheme>` in [Default Applications] naming
/// `<scheme>.desktop`; every other line kept.
std::string JoinScheme_MimeApps(std::string_view existing, std::string_view scheme);

/// Registers the lower-cased edition name as a scheme: $XDG_DATA_HOME/applications/<scheme>.desktop
/// and $XDG_CONFIG_HOME/mimeapps.list, each written whole through a temporary file. False (logged)
/// when a folder or file cannot be made.
bool Master_RegisterJoinScheme();
