#pragma once
// UTF-16 text and the validating UTF-8 <-> UTF-16 conversions shared by the host and plug-ins.
// Wide text is UTF-16 in char16_t / std::u16string everywhere (never wchar_t).
//
// The conversions report invalid input by their result and never log: a caller that logs uses
// the texts below at level 2 (Utf_ReportUtf8ToUtf16Error / Utf_ReportUtf16ToUtf8Error), and
// since the log adds no newline, those call sites end the line themselves.

#include <cstddef>
#include <string>
#include <string_view>

/// The texts callers log when a conversion fails (without the line end the call site adds).
inline constexpr const char* kUtf8ToUtf16ErrorText = "UTF-8 to UTF-16 encoding error.";
inline constexpr const char* kUtf16ToUtf8ErrorText = "UTF-16 to UTF-8 encoding error.";

/// Decodes one code point of UTF-8 at in[pos] (RFC 3629: no overlong forms, no surrogate code
/// points, nothing above U+10FFFF, no truncated sequence). On success stores it in cp, advances
/// pos past the sequence and returns true; on failure leaves pos and cp unchanged.
bool Utf_DecodeUtf8(std::string_view in, size_t& pos, char32_t& cp);

/// Decodes one code point of UTF-16 at in[pos]; a surrogate pair gives one code point. False,
/// with pos unchanged, on an unpaired surrogate.
bool Utf_DecodeUtf16(std::u16string_view in, size_t& pos, char32_t& cp);

/// Encodes cp as 1-4 UTF-8 bytes into out; returns the count, or 0 (nothing written) for a
/// surrogate code point or one above U+10FFFF.
size_t Utf_EncodeUtf8(char32_t cp, char out[4]);

/// Encodes cp as 1-2 UTF-16 units into out; returns the count, or 0 as Utf_EncodeUtf8.
size_t Utf_EncodeUtf16(char32_t cp, char16_t out[2]);

/// The decoders and encoders above as overloads on the text form, for code generic over it.
inline bool Utf_DecodeNext(std::string_view in, size_t& pos, char32_t& cp)
{
  return Utf_DecodeUtf8(in, pos, cp);
}
inline bool Utf_DecodeNext(std::u16string_view in, size_t& pos, char32_t& cp)
{
  return Utf_DecodeUtf16(in, pos, cp);
}
inline size_t Utf_Encode(char32_t cp, char* out)
{
  return Utf_EncodeUtf8(cp, out);
}
inline size_t Utf_Encode(char32_t cp, char16_t* out)
{
  return Utf_EncodeUtf16(cp, out);
}

/// True when the whole of `in` is valid UTF-8 (the rules of Utf_DecodeUtf8).
bool Utf_IsValidUtf8(std::string_view in);

/// Validating UTF-8 to UTF-16: code points above U+FFFF become surrogate pairs. False on invalid
/// input, with out emptied. Embedded NULs are converted like any other character.
bool Utf_Utf8ToUtf16(std::string_view in, std::u16string& out);

/// UTF-16 to UTF-8: a surrogate pair becomes one 4-byte sequence. False on an unpaired
/// surrogate, with out emptied.
bool Utf_Utf16ToUtf8(std::u16string_view in, std::string& out);

/// Convenience forms: the converted text, or the empty string when the input is invalid.
std::u16string Utf_ToUtf16(std::string_view in);
std::string Utf_ToUtf8(std::u16string_view in);

/// Bounded forms for C buffers (the host service table's conversions). Writes the converted text
/// and a terminating NUL into dst, never more than capacity units. Returns false when the input
/// is invalid or the result plus its NUL does not fit; then dst holds the empty string (when
/// capacity > 0). written (may be null) receives the units written, NUL excluded.
bool Utf_Utf8ToUtf16Buffer(char16_t* dst, size_t capacity, std::string_view in, size_t* written = nullptr);
bool Utf_Utf16ToUtf8Buffer(char* dst, size_t capacity, std::u16string_view in, size_t* written = nullptr);

/// Length of a NUL-terminated UTF-16 text, looking at no more than maxUnits units (so a buffer
/// from outside without its NUL is never overrun); 0 for null.
size_t Utf_Length16(const char16_t* s, size_t maxUnits = static_cast<size_t>(-1));

/// Copies src into dst with a NUL, truncating to capacity - 1 units. A surrogate pair cut by the
/// truncation is dropped whole. Returns false when src was truncated (or capacity is 0).
bool Utf_Copy16(char16_t* dst, size_t capacity, std::u16string_view src);

/// Three-way comparison by code unit; <0, 0 or >0.
int Utf_Compare16(std::u16string_view a, std::u16string_view b);

/// Three-way comparison folding only 'A'-'Z' to 'a'-'z' (file extensions, archive entries);
/// every other unit compares exactly.
int Utf_CompareNoCaseAscii(std::u16string_view a, std::u16string_view b);
int Utf_CompareNoCaseAscii(std::string_view a, std::string_view b);

/// Sends the conversion error texts, each ending its line, to the diagnostic sink at level 2.
void Utf_ReportUtf8ToUtf16Error();
void Utf_ReportUtf16ToUtf8Error();
