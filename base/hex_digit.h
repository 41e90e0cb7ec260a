// The value of one hexadecimal digit, shared by every reader of hex text (GUIDs in the
// configuration and the controller database, escapes in script sources).
#pragma once

/// 0-15 for a digit of either case, -1 for any other character.
constexpr int Text_HexDigitValue(char32_t c)
{
  if (c >= U'0' && c <= U'9')
    return int(c - U'0');
  if (c >= U'a' && c <= U'f')
    return int(c - U'a') + 10;
  if (c >= U'A' && c <= U'F')
    return int(c - U'A') + 10;
  return -1;
}
