// Typed writers and readers: how one setting crosses between a settings record and a member of
// a document object. Readers check the member's JSON kind first; a missing member or one of an
// unexpected kind leaves the setting as it is and returns false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/config/config.h"
#include "host/config/config_keys.h"

void Config_WriteInt(SConfigDocument& doc, const int32_t* value, const char* key, rapidjson::Value& object);
/// Clamped to [min, max] comparing signed.
void Config_WriteIntClamped(SConfigDocument& doc, const int32_t* value, int32_t min, int32_t max, const char* key,
                            rapidjson::Value& object);
/// Clamped to [min, max] comparing unsigned: a negative value is stored as max.
void Config_WriteUIntClamped(SConfigDocument& doc, const int32_t* value, int32_t min, int32_t max, const char* key,
                             rapidjson::Value& object);
/// Clamped to 0..8.
void Config_WriteAnchor(SConfigDocument& doc, const int32_t* value, const char* key, rapidjson::Value& object);
/// 1 when the value is above 0, else 0.
void Config_WriteBool01(SConfigDocument& doc, const int32_t* value, const char* key, rapidjson::Value& object);
void Config_WriteJsonBool(SConfigDocument& doc, const uint8_t* value, const char* key, rapidjson::Value& object);
/// Widened to double; a value that is not finite is stored as 0 so the file stays valid JSON.
void Config_WriteFloat(SConfigDocument& doc, const float* value, const char* key, rapidjson::Value& object);
void Config_WriteFloatClamped(SConfigDocument& doc, const float* value, float min, float max, const char* key,
                              rapidjson::Value& object);
/// UTF-8; stops before a bad character.
void Config_WriteWideString(SConfigDocument& doc, std::u16string_view text, const char* key, rapidjson::Value& object);
/// Array of UTF-8 strings; an element that is not valid UTF-16 is left out.
void Config_WriteStringList(SConfigDocument& doc, const std::vector<std::u16string>& list, const char* key,
                            rapidjson::Value& object);
/// 32 uppercase hexadecimal digits, bytes in memory order.
void Config_WriteGuidHex(SConfigDocument& doc, const uint8_t guid[16], const char* key, rapidjson::Value& object);
/// Seals a password for this user: hexadecimal digits of the sealed bytes. Empty for an empty
/// password, without protection, or when sealing fails (a password is never stored in clear).
std::string Config_SealPassword(std::u16string_view password);
/// Opens what Config_SealPassword made. False (and `password` empty) for an empty text, bad
/// digits, another user's or an altered value, or when no protection is installed.
bool Config_OpenPassword(std::string_view stored, std::u16string& password);
/// The protected form of the password (hexadecimal of the sealed bytes). Without protection, or
/// when sealing fails, the key holds an empty string: a password is never stored in clear.
void Config_WriteProtectedPassword(SConfigDocument& doc, std::u16string_view password, const char* key,
                                   rapidjson::Value& object);

/// A JSON integer that fits 32 bits.
bool Config_ReadInt(const rapidjson::Value& object, const char* key, int32_t* value);
/// An integer; the setting becomes 1 when it is above 0, else 0.
bool Config_ReadBool01(const rapidjson::Value& object, const char* key, int32_t* value);
/// Any JSON number that narrows to a finite float.
bool Config_ReadFloat(const rapidjson::Value& object, const char* key, float* value);
/// true or false; only the literal true is on.
bool Config_ReadJsonBool(const rapidjson::Value& object, const char* key, uint8_t* value);
/// Valid UTF-8 string into a buffer of `width` units, cut at a character boundary.
bool Config_ReadWideString(const rapidjson::Value& object, const char* key, char16_t* buffer, size_t width);
/// Array of strings: the list is emptied, then the valid elements are appended; with `maxCount`
/// only the last `maxCount` valid ones (elements before them are not even converted).
bool Config_ReadStringList(const rapidjson::Value& object, const char* key, std::vector<std::u16string>& list,
                           size_t maxCount = SIZE_MAX);
/// Two digits ("0"-"9", "A"-"F") per byte, high nibble first; bytes the text does not reach keep their value.
bool Config_ReadGuidHex(const rapidjson::Value& object, const char* key, uint8_t guid[16]);
/// Unprotects the stored form into the buffer. A value that does not unprotect (plain text,
/// altered, another user's, or no protection installed) gives an empty password.
bool Config_ReadProtectedPassword(const rapidjson::Value& object, const char* key, char16_t* buffer, size_t width);

/// The clamp of `key` applied to a value.
int32_t Config_ClampInt(const SConfigKey& key, int32_t value);
float Config_ClampFloat(const SConfigKey& key, float value);
