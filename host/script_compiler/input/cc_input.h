// The input-file record and the lexer's process-wide position values that diagnostics read.
#pragma once

#include <cstdint>

inline constexpr int32_t kCcFileNameBytes = 1024;

/// One open source file or in-memory text; a stack through prev.
struct SCcInputFile
{
  uint8_t* cur;
  uint8_t* end; ///< the byte at end is always '\\', the end marker
  int32_t fd;   ///< -1 for in-memory text, 0 for a file (read whole at open)
  SCcInputFile* prev;
  int32_t line; ///< from 1
  int32_t lineRef;
  int32_t guardMacro;
  int32_t guardMacroSaved;
  int32_t* ifStackAtOpen;
  int32_t includeNextIndex;
  char fileName[kCcFileNameBytes]; ///< as opened, replaced by #line
  char* trueFileName;              ///< as opened; points at fileName until #line renames
  uint8_t unget[4];
  uint8_t buffer[1];
};

inline constexpr int32_t kCcTokFlagBol = 0x01;
inline constexpr int32_t kCcTokFlagBof = 0x02;
inline constexpr int32_t kCcTokFlagEndif = 0x04;
inline constexpr int32_t kCcTokFlagEof = 0x08;

/// The current input, or null.
extern SCcInputFile* gCcInput;
extern int32_t gCcTokenFlags;
