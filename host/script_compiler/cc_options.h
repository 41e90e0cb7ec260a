// Option words and option text into the fields of the compiler state.
#pragma once

#include <cstdint>

#include "host/script_compiler/zorv_cc.h"

inline constexpr int32_t kCcArgsNormal = 0;
inline constexpr int32_t kCcArgsHelp = 1;
inline constexpr int32_t kCcArgsLongHelp = 2;
inline constexpr int32_t kCcArgsVersion = 3;
inline constexpr int32_t kCcArgsPrintSearchDirs = 4;
inline constexpr int32_t kCcArgsArchiveTool = 5;
inline constexpr int32_t kCcArgsImportDefTool = 6;
inline constexpr int32_t kCcArgsM64 = 64;

/// Parses argv[first..argc-1]. @file words are expanded in place (the expanded vector is owned by
/// the state as argVector). After a tool option, argc/argv are narrowed to the words after it.
/// Raises the compiler's fatal error on a bad option.
int32_t Cc_ParseArgs(SCcState* state, int32_t& argc, char**& argv, int32_t first);
/// As Cc_ParseArgs for callers outside the compiler: a fatal error (already reported) is -1.
int32_t Cc_ParseArgsChecked(SCcState* state, int32_t& argc, char**& argv, int32_t first);
/// Splits option text and parses every word (first index 0).
void Cc_SetOptions(SCcState* state, const char* text);
/// 1 when the text was used up, 0 when its last option waits for a value in the next -Wl, word.
int32_t Cc_SetLinkerOptions(SCcState* state, const char* text);
void Cc_RecordInputFile(SCcState* state, const char* name, int32_t type);
/// Word count; *words receives copies (free each, then the vector, with Cc_Free).
int32_t Cc_SplitOptionText(const char* text, char*** words);
/// Replaces argv[index] (an @file word) by the file's words.
void Cc_ExpandListFile(SCcState* state, const char* name, int32_t index, int32_t& argc, char**& argv);
