// Relocatable objects of the compiler's own ELF variant (the magic "ZORE", both version fields
// 3), and archives of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/script_compiler/zorv_cc.h"

inline constexpr char kCcObjMagic[4] = {'Z', 'O', 'R', 'E'};
inline constexpr uint32_t kCcObjVersion = 3;
inline constexpr uint32_t kCcObjHeaderBytes = 52;
inline constexpr uint32_t kCcObjSectionHeaderBytes = 40;
inline constexpr uint32_t kCcObjTypeRelocatable = 1;
inline constexpr uint32_t kCcObjTypeShared = 3;
inline constexpr uint32_t kCcObjMachine386 = 3;

inline constexpr int32_t kCcFileOther = 0;
inline constexpr int32_t kCcFileObject = 1;
inline constexpr int32_t kCcFileLibraryObject = 2;
inline constexpr int32_t kCcFileArchive = 3;

/// Names every numbered section into nameTable (sets size and nameOffset); returns its size.
uint32_t CcObj_AllocSectionNames(SCcState* state, int32_t outputType, SCcSection* nameTable);
/// Assigns each numbered section's fileOffset; returns the end of the section data.
uint32_t CcObj_LayoutSections(SCcState* state);
/// The object's bytes after the two steps above (sorts the symbol table).
void CcObj_WriteFile(SCcState* state, std::string& out, uint32_t dataEnd);
/// The whole output in memory: an object, or with outputFormat 1 the raw allocated sections.
/// 0, or -1 after a fatal error (reported). The state is used up: write it once.
int32_t CcObj_BuildObject(SCcState* state, std::string& out);
/// Builds the output and replaces fileName with it; 0, or -1 with "could not write '%s'" (the
/// old file stays).
int32_t CcObj_Output(SCcState* state, const char* fileName);

/// Classifies a file by its first bytes: 1 object, 2 library object, 3 archive, 0 other.
int32_t CcObj_GetType(const uint8_t* bytes, size_t size);
/// Merges the object at fileOffset of the file's bytes into the current link; 0, or -1 after
/// its message. Sections merged before a failure stay merged.
int32_t CcObj_Load(SCcState* state, const uint8_t* bytes, size_t size, size_t fileOffset);
/// Reads an archive ("!<arch>\n" first): every object member, or with onlyNeeded the members
/// its symbol index names for undefined symbols, until a pass loads nothing. 0, or -1 ("invalid
/// archive" for a bad member header; a short symbol index fails without a message).
int32_t CcObj_LoadArchive(SCcState* state, const uint8_t* bytes, size_t size, bool onlyNeeded);
