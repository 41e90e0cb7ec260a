// The invitation link of a netplay session hosted through the Steam extension: Ctrl+C in the menu
// puts it on the clipboard.
#pragma once

#include <cstdint>
#include <string>

class CZorvaneFrontEnd;
struct SSteamApi;

/// "steam://run/<appId>//<join text percent-encoded>/": unreserved characters (letters, digits,
/// "-._~") are kept, every other byte is written as "%XX".
std::u16string Menu_FormatInviteLink(uint32_t appId, const char* joinText);

/// When Ctrl is held and C newly pressed (the front end's held and previous UI bits), asks `steam`
/// for the join text and, when it gives one, puts the link on the clipboard and posts a notice
/// saying whether that worked. True when a link was made.
bool Menu_CopyInviteLink(CZorvaneFrontEnd& frontEnd, const SSteamApi* steam);
