// What a binding means apart from any device: the code space, the keyboard table from
// DirectInput key codes to host key codes, the default keys, the hat match and the text form of
// a binding name. The input plug-in evaluates bindings with these; the host links them too for
// its configuration view and for bindings made from host key codes.
#pragma once

#include "plugin_api/plugin_api.h"

#include <cstdint>
#include <string>

inline constexpr int32_t kBindingFirstAxis = 128;          ///< 128-133: X, Y, Z, Rx, Ry, Rz
inline constexpr int32_t kBindingFirstHat = 134;           ///< 134-137: POV hats 0-3
inline constexpr int32_t kBindingFirstPointerButton = 138; ///< 138-145: pointer buttons 0-7
inline constexpr int32_t kBindingPointerLeft = 146;        ///< x below minus the threshold
inline constexpr int32_t kBindingPointerRight = 147;       ///< x above the threshold
inline constexpr int32_t kBindingPointerUp = 148;          ///< y below minus the threshold
inline constexpr int32_t kBindingPointerDown = 149;        ///< y above the threshold
inline constexpr int32_t kBindingPointerReservedLast = 153;

/// Number of standard elements (database entries); 1-24 have glyph tokens.
inline constexpr int kStandardElementCount = 32;

/// A cleared binding: every byte zero except code = -1.
SInputBinding InputBinding_Cleared();

/// The host key code of a DirectInput key code (Windows virtual-key codes for letters, digits,
/// function, navigation, keypad and media keys; ASCII for punctuation), 0 when it has none.
/// Several punctuation codes coincide with other keys' virtual-key codes, as the host expects.
uint8_t InputBinding_HostKeyOfDik(uint8_t dik);

/// The lowest DirectInput key code whose host code is `hostKey`, as a key binding; false with a
/// cleared binding when none has it.
bool InputBinding_FromVirtualKey(SInputBinding& out, uint32_t hostKey);

/// The default key of index 0-63 (a DirectInput key code), -1 for index 0 and outside the range.
int32_t InputBinding_DefaultKey(int32_t index);

/// Hat position `h` matches binding value `v` within `tolerance`; wraps only from the right half
/// of the turn down to a binding in the left half, so up matches up-left but up-left does not
/// match up.
bool InputBinding_HatMatch(float h, float v, float tolerance);

/// The glyph token of standard element 1-24 ("***(cglyph=N)*"), null for other elements.
const char16_t* InputBinding_GlyphToken(int element);

/// The text form of a binding's name: "KEY-30", "MB0", "MD1", "JOY-B5", "+JOY-A129", "JOY-H134-90".
std::u16string InputBinding_TextForm(const SInputBinding& binding);
