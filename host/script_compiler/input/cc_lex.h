// Tokens: codes, identifier records, the scanner and token text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/script_compiler/input/cc_input.h"
#include "host/script_compiler/zorv_cc.h"

// Operators. The comparisons are the i386 SETcc condition bytes, so a comparison token can be
// emitted as its own condition.
inline constexpr int32_t kCcTokShl = 0x01;
inline constexpr int32_t kCcTokSar = 0x02;
inline constexpr int32_t kCcTokAShl = 0x81;
inline constexpr int32_t kCcTokASar = 0x82;
inline constexpr int32_t kCcTokEq = 0x94;
inline constexpr int32_t kCcTokNe = 0x95;
inline constexpr int32_t kCcTokLt = 0x9C;
inline constexpr int32_t kCcTokGe = 0x9D;
inline constexpr int32_t kCcTokLe = 0x9E;
inline constexpr int32_t kCcTokGt = 0x9F;
inline constexpr int32_t kCcTokLAnd = 0xA0;
inline constexpr int32_t kCcTokLOr = 0xA1;
inline constexpr int32_t kCcTokDec = 0xA2;
inline constexpr int32_t kCcTokInc = 0xA4;
inline constexpr int32_t kCcTokAMod = 0xA5;
inline constexpr int32_t kCcTokAAnd = 0xA6;
inline constexpr int32_t kCcTokTwoDots = 0xA8;
inline constexpr int32_t kCcTokAMul = 0xAA;
inline constexpr int32_t kCcTokAAdd = 0xAB;
inline constexpr int32_t kCcTokASub = 0xAD;
inline constexpr int32_t kCcTokADiv = 0xAF;
inline constexpr int32_t kCcTokArrow = 0xC7;
inline constexpr int32_t kCcTokDots = 0xC8;
inline constexpr int32_t kCcTokTwoSharps = 0xCA;
inline constexpr int32_t kCcTokAXor = 0xDE;
inline constexpr int32_t kCcTokAOr = 0xFC;

// Tokens with a value.
inline constexpr int32_t kCcTokCChar = 0xB3;
inline constexpr int32_t kCcTokLChar = 0xB4;
inline constexpr int32_t kCcTokCInt = 0xB5;
inline constexpr int32_t kCcTokCUInt = 0xB6;
inline constexpr int32_t kCcTokCLLong = 0xB7;
inline constexpr int32_t kCcTokCULLong = 0xB8;
inline constexpr int32_t kCcTokStr = 0xB9;
inline constexpr int32_t kCcTokLStr = 0xBA;
inline constexpr int32_t kCcTokCFloat = 0xBB;
inline constexpr int32_t kCcTokCDouble = 0xBC;
inline constexpr int32_t kCcTokCLDouble = 0xBD;
inline constexpr int32_t kCcTokPpNum = 0xBE;
inline constexpr int32_t kCcTokPpStr = 0xBF;
inline constexpr int32_t kCcTokLineNum = 0xC0;
inline constexpr int32_t kCcTokCLong = 0xCE;
inline constexpr int32_t kCcTokCULong = 0xCF;
inline constexpr int32_t kCcTokEof = -1;

inline constexpr int32_t kCcTokIdent = 256;
inline constexpr int32_t kCcKeywordCount = 904;
inline constexpr int32_t kCcTokFirstFree = kCcTokIdent + kCcKeywordCount; // 1160
inline constexpr int32_t kCcTokAnonymous = 0x10000000;
inline constexpr int32_t kCcIdentBuckets = 16384;
inline constexpr size_t kCcReadBlock = 8192;

inline constexpr int32_t kCcParsePreprocess = 0x01;
inline constexpr int32_t kCcParseTokNum = 0x02;
inline constexpr int32_t kCcParseLinefeed = 0x04;
inline constexpr int32_t kCcParseAsmFile = 0x08;
inline constexpr int32_t kCcParseSpaces = 0x10;
inline constexpr int32_t kCcParseAcceptStrays = 0x20;
inline constexpr int32_t kCcParseTokStr = 0x40;

extern const char* const kCcKeywords[kCcKeywordCount];

struct SCcSym;

/// One distinct name; lives as long as the state.
struct SCcIdent
{
  SCcIdent* hashNext;
  SCcSym* macro;
  SCcSym* label;
  SCcSym* tag;
  SCcSym* symbol;
  int32_t token;
  int32_t length;
  char text[1];
};

/// The value of the current token. Preprocessing numbers and literals carry their text in str
/// (size counts the NUL); the typed constants come with the literal conversion.
union SCcConstValue
{
  int64_t i;
  float f;
  double d;
  double ld; // long double constants are doubles in this compiler
  struct
  {
    int32_t size;
    const char* data;
  } str;
};

extern int32_t gCcToken;
extern SCcConstValue gCcTokenValue;
extern int32_t gCcParseFlags;

/// Creates the identifier table with the keyword codes; frees it again.
void CcLex_Init();
void CcLex_Free();
/// Pushes an in-memory input of length bytes (the caller fills buffer) and makes it current.
SCcInputFile* CcLex_OpenBuffer(const char* name, int32_t length);
/// Pushes an in-memory copy of text (a small convenience over CcLex_OpenBuffer).
SCcInputFile* CcLex_OpenText(const char* name, const char* text, size_t length);
/// Reads a regular file through the host and pushes it as the current input; 0, or -1 when the
/// file is not found (with -v listing "->" or "nf" and the path).
int32_t CcLex_OpenFile(const char* path);
/// Pops and frees the current input.
void CcLex_Close();
/// Scans one token into gCcToken (and gCcTokenValue) without macro expansion.
void CcLex_NextToken();
SCcIdent* CcLex_FindIdent(const char* text, int32_t length);
/// The identifier record of a code from 256 on, or null.
SCcIdent* CcLex_IdentOf(int32_t token);
/// The token's text for messages and preprocessed output; valid until the next call.
const char* CcLex_TokenText(int32_t token, const SCcConstValue* value);

/// The next source byte after line continuations (-1 at the end); taking it moves on. Directive
/// lines that are not tokens (header names, #error text, skipped branches) are read this way.
int CcLex_PeekByte();
int CcLex_TakeByte();

/// Fatal "'%c' expected (got "%s")" unless the current token is token; then the next token, with
/// literals converted.
void CcLex_Skip(int32_t token);
/// Fatal "%s expected".
[[noreturn]] void CcLex_Expect(const char* what);

/// Typed constants from a preprocessing number's text (NUL-terminated).
void CcLex_ConvertNumber(const char* text);
/// A char, wide char, string or wide string token from a quoted literal's text ('L' included).
void CcLex_ConvertString(const char* text, size_t length);
/// Reads a raw string's body after R" (or LR"), making a string or wide string token.
void CcLex_ParseRawString(bool wide);
