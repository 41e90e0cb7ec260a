// Module images: the linker that lays the compiled sections out as a PE32-shaped image with the
// system's own magics, the image writer, and the link inputs that say what a module imports
// (definition files, DLL export tables) or carries (resource objects).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/script_compiler/output/cc_obj.h"

/// One library named by a definition file or a DLL; allocated with its name inline.
struct SCcDll
{
  char name[1];
};

inline constexpr uint16_t kCcPeDosMagic = 0x8193;
inline constexpr uint32_t kCcPeSignature = 0x81990053u;
inline constexpr uint16_t kCcPeMachine = 0x6666;
inline constexpr uint16_t kCcPeOptionalMagic = 0x0666;
inline constexpr uint32_t kCcPeHeaderBytes = 376;
inline constexpr uint32_t kCcPeSectionHeaderBytes = 40;
inline constexpr uint32_t kCcPeLibraryBase = 0x10000000u;
inline constexpr uint32_t kCcPeProgramBase = 0x400000u;

inline constexpr int32_t kCcPeModuleLibrary = 1;
inline constexpr int32_t kCcPeModuleWindowed = 2;
inline constexpr int32_t kCcPeModuleConsole = 3;

inline constexpr int32_t kCcPeClassCode = 0;
inline constexpr int32_t kCcPeClassData = 1;
inline constexpr int32_t kCcPeClassBss = 2;
inline constexpr int32_t kCcPeClassImportData = 3;
inline constexpr int32_t kCcPeClassException = 4;
inline constexpr int32_t kCcPeClassOther = 5;
inline constexpr int32_t kCcPeClassResource = 6;
inline constexpr int32_t kCcPeClassDebug = 7;
inline constexpr int32_t kCcPeClassReloc = 8;

/// One section of the image, in output order.
struct SCcPeSection
{
  int32_t peClass;
  int32_t number;
  char name[32];
  uint32_t address;
  uint32_t size;
  int32_t flags;
  uint32_t dataSize; ///< bytes in the file, 0 for sections without file data
};

struct SCcPeImportSym
{
  int32_t importedIndex; ///< in ".dynsymtab"
  int32_t slotSymbol;    ///< in ".symtab": its value becomes the import-address slot
  uint32_t stubOffset;   ///< of the jump stub in ".text", 0 = none yet
};

struct SCcPeImportDll
{
  int32_t dllIndex; ///< 1-based into loadedDlls, 0 = none
  std::vector<SCcPeImportSym> symbols;
};

/// The link record: one per link.
struct SCcPeInfo
{
  SCcState* state = nullptr;
  SCcSection* relocSection = nullptr;
  SCcSection* thunkSection = nullptr;
  const char* fileName = nullptr;
  int32_t moduleType = 0;
  uint32_t headerSize = 0;
  uint32_t imageBase = 0;
  const char* entrySymbol = nullptr;
  uint32_t entryAddress = 0;
  uint32_t importOffset = 0;
  uint32_t importSize = 0;
  uint32_t iatOffset = 0;
  uint32_t iatSize = 0;
  uint32_t exportOffset = 0;
  uint32_t exportSize = 0;
  int32_t subsystem = 0;
  uint32_t sectionAlign = 0;
  uint32_t fileAlign = 0;
  std::vector<SCcPeSection> sections;
  std::vector<SCcPeImportDll> importDlls;
};

/// Links the state's sections into an image at fileName (every output type but object); 0, or -1
/// after its messages. The state is used up.
int32_t CcPe_OutputModule(SCcState* state, const char* fileName);
void CcPe_AddRuntime(SCcState* state, SCcPeInfo* info);
int32_t CcPe_CheckSymbols(SCcPeInfo* info);
int32_t CcPe_FindImport(SCcState* state, const SCcSymEntry* entry);
SCcPeImportSym* CcPe_AddImport(SCcPeInfo* info, int32_t importedIndex);
/// The name as exported and imported: without its leading '_' under leadingUnderscore (unless
/// stdcall-decorated).
std::string CcPe_ExportName(SCcState* state, const SCcSymEntry* entry);
/// Class 0-8, or -1 for a section that is not written.
int32_t CcPe_SectionClass(const SCcSection* section);
void CcPe_AssignAddresses(SCcPeInfo* info);
void CcPe_BuildImports(SCcPeInfo* info);
void CcPe_WriteDefFile(SCcPeInfo* info);
void CcPe_BuildReloc(SCcPeInfo* info);
/// The whole image in memory (header, section table, padded section data, checksum).
void CcPe_BuildImage(SCcPeInfo* info, std::string& image);
int32_t CcPe_WriteModule(SCcPeInfo* info);

/// A binary input that is neither object nor archive: a definition file (".def"), a resource
/// object or a DLL. 0 when taken, -1 otherwise.
int32_t CcPe_LoadDefFile(SCcState* state, const char* fileName, const uint8_t* bytes, size_t size);
int32_t CcPe_ReadDefFile(SCcState* state, const uint8_t* bytes, size_t size);
/// 0 with names (possibly none), 1 when the bytes are not a readable DLL of a supported machine.
int32_t CcPe_ReadDllExports(const uint8_t* bytes, size_t size, std::vector<std::string>& names);
int32_t CcPe_LoadResource(SCcState* state, const uint8_t* bytes, size_t size);
int32_t CcPe_AddDll(SCcState* state, const char* name);
/// The last component of a path ('/' or '\\' separated).
const char* CcPe_BaseName(const char* path);
