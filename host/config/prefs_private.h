// Callbacks shared by the preference table and the generic machine-setting descriptors.
#pragma once

#include "host/config/prefs.h"

/// next/previous for integer, choice and toggle preferences, with the given text callback.
void Pref_SetIntCallbacks(SSettingDesc& desc, PrefTextFn text);
/// next/previous/text for decimal preferences.
void Pref_SetFloatCallbacks(SSettingDesc& desc);

void Pref_TextInt(char16_t* out, const SSettingDesc* desc, int contextIndex, const SPrefStrings* strings);
void Pref_TextLabel(char16_t* out, const SSettingDesc* desc, int contextIndex, const SPrefStrings* strings);
