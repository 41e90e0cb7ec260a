// Typed writers and readers of single settings.
#include "host/config/config_values.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/config/config_private.h"

using rapidjson::Value;

namespace
{
// Null stands for both a missing key and a value that is not an object, so readers need one test.
// The kind check comes first because rapidjson's lookup requires an object. The result points into
// the document and is good only while that object stays unchanged.
const Value* FindMember(const Value& object, const char* key)
{
  if (!object.IsObject())
    return nullptr;
  auto it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

Value MakeString(SConfigDocument& doc, std::string_view text)
{
  // Passing the allocator makes rapidjson copy the characters into the document, so callers may
  // hand over local strings that die on return. The explicit length keeps embedded zeros.
  return Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), doc.doc.GetAllocator());
}

int32_t ClampSigned(int32_t value, int32_t min, int32_t max)
{
  return value < min ? min : value > max ? max : value;
}

int32_t ClampUnsigned(int32_t value, int32_t min, int32_t max)
{
  // With bounds 0 and 8, -1 turns into 4294967295 and yields 8, where ClampSigned yields 0. The
  // bounds themselves must not be negative, or their casts would reverse the order.
  const uint32_t u = static_cast<uint32_t>(value);
  return u < static_cast<uint32_t>(min) ? min : u > static_cast<uint32_t>(max) ? max : value;
}
} // namespace

void Config_WriteInt(SConfigDocument& doc, const int32_t* value, const char* key, Value& object)
{
  Config_SetMember(doc, object, key, Value(*value));
}

void Config_WriteIntClamped(SConfigDocument& doc, const int32_t* value, int32_t min, int32_t max, const char* key,
                            Value& object)
{
  // Only the stored copy is clamped; the live setting keeps its value.
  Config_SetMember(doc, object, key, Value(ClampSigned(*value, min, max)));
}

void Config_WriteUIntClamped(SConfigDocument& doc, const int32_t* value, int32_t min, int32_t max, const char* key,
                             Value& object)
{
  Config_SetMember(doc, object, key, Value(ClampUnsigned(*value, min, max)));
}

void Config_WriteAnchor(SConfigDocument& doc, const int32_t* value, const char* key, Value& object)
{
  Config_WriteIntClamped(doc, value, 0, 8, key, object);
}

void Config_WriteBool01(SConfigDocument& doc, const int32_t* value, const char* key, Value& object)
{
  Config_SetMember(doc, object, key, Value(*value > 0 ? 1 : 0));
}

void Config_WriteJsonBool(SConfigDocument& doc, const uint8_t* value, const char* key, Value& object)
{
  Config_SetMember(doc, object, key, Value(*value != 0));
}

void Config_WriteFloat(SConfigDocument& doc, const float* value, const char* key, Value& object)
{
  const double wide = std::isfinite(*value) ? static_cast<double>(*value) : 0.0;
  Config_SetMember(doc, object, key, Value(wide));
}

void Config_WriteFloatClamped(SConfigDocument& doc, const float* value, float min, float max, const char* key,
                              Value& object)
{
  // A NaN fails both comparisons and passes through, and Config_WriteFloat then stores it as 0. An
  // infinity is replaced by a finite bound here, so it does not become 0.
  float v = *value;
  if (v < min)
    v = min;
  else if (v > max)
    v = max;
  Config_WriteFloat(doc, &v, key, object);
}

void Config_WriteWideString(SConfigDocument& doc, std::u16string_view text, const char* key, Value& object)
{
  std::string utf8;
  // The result is ignored because on failure utf8 still holds the good characters before the bad
  // one, and those are stored.
  Config_Utf16PrefixToUtf8(text, utf8);
  Config_SetMember(doc, object, key, MakeString(doc, utf8));
}

void Config_WriteStringList(SConfigDocument& doc, const std::vector<std::u16string>& list, const char* key,
                            Value& object)
{
  Value array(rapidjson::kArrayType);
  for (const std::u16string& item : list)
  {
    std::string utf8;
    // Unlike Config_WriteWideString, a bad element is dropped whole, so the stored array can be
    // shorter than the list.
    if (Utf_Utf16ToUtf8(item, utf8))
      array.PushBack(MakeString(doc, utf8), doc.doc.GetAllocator());
  }
  Config_SetMember(doc, object, key, std::move(array));
}

void Config_WriteGuidHex(SConfigDocument& doc, const uint8_t guid[16], const char* key, Value& object)
{
  const std::string hex = Config_HexEncode(std::string_view(reinterpret_cast<const char*>(guid), 16));
  Config_SetMember(doc, object, key, MakeString(doc, hex));
}

std::string Config_SealPassword(std::u16string_view password)
{
  const SConfigEnv& env = Config_GetEnv();
  std::string plain;
  std::string sealed;
  std::string stored;
  // Each step runs only if the one before succeeded, so the hook is tested before it is called and
  // `stored` stays empty on any failure.
  if (!password.empty() && env.protect && Utf_Utf16ToUtf8(password, plain) && env.protect(plain, sealed))
    stored = Config_HexEncode(sealed);
  return stored;
}

bool Config_OpenPassword(std::string_view stored, std::u16string& password)
{
  const SConfigEnv& env = Config_GetEnv();
  std::string sealed;
  std::string plain;
  password.clear();
  // Undoes Config_SealPassword in reverse order: digits to sealed bytes, sealed bytes to UTF-8,
  // UTF-8 to UTF-16.
  if (stored.empty() || !env.unprotect || !Config_HexDecode(stored, sealed) || !env.unprotect(sealed, plain) ||
      !Utf_Utf8ToUtf16(plain, password))
  {
    // Cleared again in case the last conversion failed after writing part of the text.
    password.clear();
    return false;
  }
  return true;
}

void Config_WriteProtectedPassword(SConfigDocument& doc, std::u16string_view password, const char* key, Value& object)
{
  Config_SetMember(doc, object, key, MakeString(doc, Config_SealPassword(password)));
}

bool Config_ReadInt(const Value& object, const char* key, int32_t* value)
{
  const Value* v = FindMember(object, key);
  // A number written as 3.0 or one such as 3000000000 is not an int to rapidjson, so the setting
  // is kept.
  if (!v || !v->IsInt())
    return false;
  *value = v->GetInt();
  return true;
}

bool Config_ReadBool01(const Value& object, const char* key, int32_t* value)
{
  const Value* v = FindMember(object, key);
  // Wider than Config_ReadInt's test: 5000000000 still counts as on, since only the sign matters.
  if (!v || !v->IsInt64())
    return false;
  *value = v->GetInt64() > 0 ? 1 : 0;
  return true;
}

bool Config_ReadFloat(const Value& object, const char* key, float* value)
{
  const Value* v = FindMember(object, key);
  if (!v || !v->IsNumber())
    return false;
  const double wide = v->GetDouble();
  // The range is tested before narrowing, because converting a double beyond float's range is
  // undefined. The negated form also turns away NaN, for which every comparison is false. 1e39 is
  // refused.
  if (!(std::fabs(wide) <= std::numeric_limits<float>::max()))
    return false;
  *value = static_cast<float>(wide);
  return true;
}

bool Config_ReadJsonBool(const Value& object, const char* key, uint8_t* value)
{
  const Value* v = FindMember(object, key);
  if (!v || !v->IsBool())
    return false;
  *value = v->IsTrue() ? 1 : 0;
  return true;
}

bool Config_ReadWideString(const Value& object, const char* key, char16_t* buffer, size_t width)
{
  const Value* v = FindMember(object, key);
  std::u16string text;
  // Converts into a temporary, so the caller's buffer is untouched unless the whole string is
  // valid.
  if (!v || !v->IsString() || !Utf_Utf8ToUtf16(std::string_view(v->GetString(), v->GetStringLength()), text))
    return false;
  Config_CopyFixed(buffer, width, text);
  return true;
}

bool Config_ReadStringList(const Value& object, const char* key, std::vector<std::u16string>& list, size_t maxCount)
{
  const Value* v = FindMember(object, key);
  if (!v || !v->IsArray())
    return false;
  // Emptied only once the member is known to be an array; otherwise the caller keeps its old list.
  list.clear();
  // From the end, so that a huge array costs no more than the entries kept.
  const auto items = v->GetArray();
  // Skipped elements do not count towards maxCount. With maxCount 2, ["a", "b", 5, "c"] collects
  // "c", passes over 5, collects "b" and stops; the reversal below restores file order, giving
  // "b", "c".
  for (auto it = items.End(); it != items.Begin() && list.size() < maxCount;)
  {
    const Value& item = *--it;
    std::u16string text;
    if (item.IsString() && Utf_Utf8ToUtf16(std::string_view(item.GetString(), item.GetStringLength()), text))
      list.push_back(std::move(text));
  }
  std::reverse(list.begin(), list.end());
  return true;
}

namespace
{
// Lower case letters give -1 too, which ends the reading in Config_ReadGuidHex.
int UpperHexDigit(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}
} // namespace

bool Config_ReadGuidHex(const Value& object, const char* key, uint8_t guid[16])
{
  const Value* v = FindMember(object, key);
  if (!v || !v->IsString())
    return false;
  const std::string_view text(v->GetString(), v->GetStringLength());
  // Needs both digits of a pair, so an odd last digit is ignored, as is text past 32 digits. "0A1"
  // sets guid[0] to 10 and leaves the other 15 bytes alone.
  for (size_t i = 0; i < 16 && 2 * i + 1 < text.size(); ++i)
  {
    const int hi = UpperHexDigit(text[2 * i]);
    const int lo = UpperHexDigit(text[2 * i + 1]);
    // Bytes decoded before the bad pair stay written, and the function still returns true.
    if (hi < 0 || lo < 0)
      break;
    guid[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

bool Config_ReadProtectedPassword(const Value& object, const char* key, char16_t* buffer, size_t width)
{
  const Value* v = FindMember(object, key);
  if (!v || !v->IsString())
    return false;
  std::u16string password;
  // The result can be ignored because a failure leaves `password` empty, and copying that wipes
  // the buffer. True therefore means a string was present, not that it could be opened.
  Config_OpenPassword(std::string_view(v->GetString(), v->GetStringLength()), password);
  Config_CopyFixed(buffer, width, password);
  return true;
}

int32_t Config_ClampInt(const SConfigKey& key, int32_t value)
{
  // The same two fields bound float keys in Config_ClampFloat; they are cast here so that the
  // comparison is made on integers.
  const int32_t min = static_cast<int32_t>(key.min);
  const int32_t max = static_cast<int32_t>(key.max);
  switch (key.clamp)
  {
  case EConfigClamp::None: return value;
  case EConfigClamp::Signed: return ClampSigned(value, min, max);
  case EConfigClamp::Unsigned: return ClampUnsigned(value, min, max);
  }
  return value;
}

float Config_ClampFloat(const SConfigKey& key, float value)
{
  // Signed and Unsigned make no difference for floats: either one clamps to the same range.
  if (key.clamp == EConfigClamp::None)
    return value;
  const float min = static_cast<float>(key.min);
  const float max = static_cast<float>(key.max);
  // A NaN fails both comparisons and is returned unchanged.
  return value < min ? min : value > max ? max : value;
}
