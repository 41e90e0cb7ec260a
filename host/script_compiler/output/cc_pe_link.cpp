// The module link: the run-time object and the entry symbol, undefined symbols resolved against
// imported libraries (jump stubs and import-address slots), then layout, relocation and the
// written image.
#include <cstring>
#include <string>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/output/cc_pe.h"

// CcPe_BuildImage copies this word and the 32-bit one below unchanged into the image header, at
// 0x28 and 0x30.
uint64_t gScriptHeaderWord64 = 0;
uint32_t gScriptHeaderWord32 = 0;

namespace
{
constexpr const char* kDefaultLibraries[] = {"zorvcrt.a"};
constexpr uint8_t kKindObject = 1;
constexpr uint8_t kKindFunction = 2;

// Also true for a symbol that is merely referenced; IsDefined is the stricter test.
bool HasSymbol(SCcState* state, const char* name)
{
  return CcObj_FindSymbol(state->symTabSection, name) > 0;
}

bool IsDefined(SCcState* state, const char* name)
{
  const int32_t index = CcObj_FindSymbol(state->symTabSection, name);
  return index > 0 && CcObj_Symbol(state->symTabSection, uint32_t(index))->st_shndx != kCcShnUndef;
}

// A symbol without a type is a function when code calls it (a PC-relative relocation in .text).
bool CalledFromText(uint32_t symbol)
{
  const SCcSection* rel = gCcTextSection->reloc;
  if (!rel)
    return false;
  for (uint32_t at = 0; at + sizeof(SCcReloc) <= rel->dataOffset; at += sizeof(SCcReloc))
  {
    SCcReloc reloc;
    std::memcpy(&reloc, rel->data + at, sizeof reloc);
    // Type 2 is the PC-relative relocation; the bits above the low eight hold the symbol's index.
    if ((reloc.r_info & 0xFF) == 2 && (reloc.r_info >> 8) == symbol)
      return true;
  }
  return false;
}

// Run before any stub is added. Each stub takes 8 bytes, so all of them stay aligned to 8.
void PadText()
{
  while (gCcTextSection->dataOffset % 8)
    *CcObj_SectionPtrAdd(gCcTextSection, 1) = 0;
}

// Sets defaults from the module type, then lets the user's options replace them. The subsystem has
// to be settled first because the alignments and the base depend on it, and the module type must
// already have been set by CcPe_AddRuntime.
void SetOptions(SCcState* state, SCcPeInfo* info)
{
  if (info->moduleType == kCcPeModuleLibrary)
  {
    info->imageBase = kCcPeLibraryBase;
    info->subsystem = 2;
  }
  else
  {
    info->imageBase = kCcPeProgramBase;
    info->subsystem = info->moduleType == kCcPeModuleWindowed ? 2 : 3;
  }
  if (state->peSubsystem)
    info->subsystem = state->peSubsystem;
  info->sectionAlign = info->subsystem == 1 ? 0x20 : 0x1000;
  info->fileAlign = info->subsystem == 1 ? 0x20 : 0x200;
  if (state->sectionAlign)
    info->sectionAlign = state->sectionAlign;
  if (state->peFileAlign)
    info->fileAlign = state->peFileAlign;
  if (info->subsystem >= 10 && info->subsystem <= 12)
    info->imageBase = 0;
  // Comes last, so an address given by the user also beats the base of 0 chosen for subsystems 10
  // to 12.
  if (state->hasTextAddress)
    info->imageBase = state->textAddress;
}
} // namespace

// Gives the name as other modules see it: with leading underscores on, "_foo" becomes "foo".
// Decorated names keep theirs.
std::string CcPe_ExportName(SCcState* state, const SCcSymEntry* entry)
{
  const char* name = CcObj_SymbolName(state->symTabSection, entry);
  if (state->leadingUnderscore && name[0] == '_' && !(entry->st_other & kCcOtherDecorated))
    return name + 1;
  return name;
}

// Returns the index in the import table, 0 when nothing matches, or -1 when a match exists but the
// symbol is data not declared as imported. It tries the plain name first, then one other spelling.
int32_t CcPe_FindImport(SCcState* state, const SCcSymEntry* entry)
{
  SCcSection* imports = state->dynSymTabSection;
  const std::string exported = CcPe_ExportName(state, entry);
  // Ordinary code reads such a variable directly, but an import only provides a slot holding its
  // address, so the match has to be refused.
  const bool dataWithoutImport = CcSym_Kind(entry->st_info) == kKindObject && !(entry->st_other & kCcOtherImported);
  bool refused = false;
  std::string name = exported;
  bool explicitImport = false;
  for (int32_t attempt = 0; attempt < 2; ++attempt)
  {
    if (attempt == 1)
    {
      if (entry->st_other & kCcOtherDecorated)
      {
        const size_t at = exported.rfind('@');
        if (exported[0] != '_' || at == std::string::npos)
          return 0;
        // Cuts the underscore and the suffix: in "_Foo@8" the '@' is at 4, so three characters
        // from position 1 give "Foo".
        name = exported.substr(1, at - 1);
      }
      else if (exported[0] != '_')
        name = "_" + exported;
      else if (exported.compare(0, 6, "__imp_") == 0 || exported.compare(0, 6, "_imp__") == 0)
      {
        // Both prefixes are six characters long. The reference names the import slot itself, so it
        // is accepted for data too.
        name = exported.substr(6);
        explicitImport = true;
      }
      else
        break;
    }
    const int32_t found = CcObj_FindSymbol(imports, name.c_str());
    if (found > 0)
    {
      if (!dataWithoutImport || explicitImport)
        return found;
      refused = true;
    }
  }
  return refused ? -1 : 0;
}

// Finds or creates the record for an import, grouped by the library number that EnterImport stored
// in the symbol's size. The pointer leads into a growing list, so use it before the next call.
SCcPeImportSym* CcPe_AddImport(SCcPeInfo* info, int32_t importedIndex)
{
  const int32_t dll = int32_t(CcObj_Symbol(info->state->dynSymTabSection, uint32_t(importedIndex))->st_size);
  SCcPeImportDll* library = nullptr;
  for (SCcPeImportDll& candidate : info->importDlls)
    if (candidate.dllIndex == dll)
      library = &candidate;
  if (!library)
  {
    info->importDlls.push_back({dll, {}});
    library = &info->importDlls.back();
  }
  for (SCcPeImportSym& symbol : library->symbols)
    if (symbol.importedIndex == importedIndex)
      return &symbol;
  // The zeros mean that no stub and no slot symbol exist yet; CcPe_CheckSymbols tests for them.
  library->symbols.push_back({importedIndex, 0, 0});
  return &library->symbols.back();
}

// Picks the module type from the entry functions the program mentions, with the windowed ones
// tested before the library setting. It then enters the matching start symbol and adds the default
// libraries.
void CcPe_AddRuntime(SCcState* state, SCcPeInfo* info)
{
  bool wide = false;
  if (HasSymbol(state, "_WinMain@16"))
    info->moduleType = kCcPeModuleWindowed;
  else if (HasSymbol(state, "_wWinMain@16"))
  {
    info->moduleType = kCcPeModuleWindowed;
    wide = true;
  }
  else if (state->outputType == kCcOutputShared)
  {
    info->moduleType = kCcPeModuleLibrary;
    // From here on only info->moduleType says that this is a library.
    state->outputType = kCcOutputProgram;
  }
  else
  {
    info->moduleType = kCcPeModuleConsole;
    wide = IsDefined(state, "wmain");
  }
  const char* entry = info->moduleType == kCcPeModuleLibrary    ? "__dllstart"
                      : info->moduleType == kCcPeModuleWindowed ? (wide ? "__wwinstart" : "__winstart")
                                                                : (wide ? "__wstart" : "__start");
  if (!state->leadingUnderscore || std::strchr(entry, '@'))
    ++entry;
  info->entrySymbol = entry;
  // Entered as undefined before the libraries are added, so that one of them can supply it.
  // CcPe_OutputModule stops the link if none did.
  CcObj_SetSymbol(state->symTabSection, 0, 0, CcSym_Info(kCcBindGlobal, 0), 0, kCcShnUndef, entry);
  if (state->noStdLib)
    return;
  for (const char* library : kDefaultLibraries)
  {
    bool added = false;
    for (int32_t i = 0; i < state->libraryPathCount && !added; ++i)
    {
      const std::string path = std::string(state->libraryPaths[i]) + "/" + library;
      const int32_t result = Cc_AddFileIfPresent(state, path.c_str());
      // Result 1 moves on to the next directory; any other result ends the search.
      if (result == 1)
        continue;
      added = true;
    }
    if (!added)
      Cc_AddLibrary(state, library);
  }
}

// Resolves each undefined symbol through an imported library. It carries on after a failure, so
// one run reports all missing symbols, and then returns -1.
int32_t CcPe_CheckSymbols(SCcPeInfo* info)
{
  SCcState* state = info->state;
  SCcSection* table = state->symTabSection;
  PadText();
  int32_t result = 0;
  // The count is taken before the loop because the loop adds "IAT." symbols. Those stay undefined
  // until CcPe_BuildImports places them and must not be checked here.
  const uint32_t count = CcObj_SymbolCount(table);
  for (uint32_t i = 1; i < count; ++i)
  {
    SCcSymEntry* entry = CcObj_Symbol(table, i);
    if (entry->st_shndx != kCcShnUndef)
    {
      if (CcSym_Bind(entry->st_info) != kCcBindLocal && state->exportAllSymbols)
        entry->st_other |= kCcOtherExported;
      continue;
    }
    const int32_t imported = CcPe_FindImport(state, entry);
    bool resolved = false;
    if (imported > 0)
    {
      uint8_t kind = CcSym_Kind(entry->st_info);
      if (kind == 0)
        kind = CalledFromText(i) ? kKindFunction : kKindObject;
      SCcPeImportSym* record = CcPe_AddImport(info, imported);
      if (kind == kKindFunction)
      {
        if (record->stubOffset == 0)
        {
          const std::string slot = "IAT." + std::string(CcObj_SymbolName(table, entry));
          const uint32_t stub = gCcTextSection->dataOffset;
          uint8_t* bytes = CcObj_SectionPtrAdd(gCcTextSection, 8);
          // An indirect jump through a 32-bit address, with two bytes of padding. The address
          // field at +2 is filled by the relocation to the slot symbol, so calls to the function
          // reach whatever the loader puts in the slot.
          const uint8_t jump[8] = {0xFF, 0x25, 0, 0, 0, 0, 0, 0};
          std::memcpy(bytes, jump, sizeof jump);
          const int32_t slotSymbol = CcObj_SetSymbol(table, 0, 4, CcSym_Info(kCcBindGlobal, kKindObject), 0,
                                                     kCcShnUndef, slot.c_str());
          CcObj_PutReloc(table, gCcTextSection, stub + 2, 1, slotSymbol);
          record->stubOffset = stub;
          record->slotSymbol = slotSymbol;
        }
        // Adding the slot symbol may have moved the symbol table, so the entry is looked up again
        // before it is written.
        entry = CcObj_Symbol(table, i);
        entry->st_shndx = uint16_t(gCcTextSection->number);
        entry->st_value = record->stubOffset;
        // The symbol now counts as defined in the code section; with the flag left on,
        // CcPe_WriteDefFile would export the stub.
        entry->st_other &= uint8_t(~kCcOtherExported);
        resolved = true;
      }
      else if (kind == kKindObject && record->slotSymbol == 0)
      {
        // Data needs no stub: the symbol itself becomes the slot, and CcPe_BuildImports gives it
        // the slot's position.
        record->slotSymbol = int32_t(i);
        resolved = true;
      }
    }
    if (resolved)
      continue;
    entry = CcObj_Symbol(table, i);
    // A weak symbol may stay undefined without failing the link.
    if (CcSym_Bind(entry->st_info) == kCcBindWeak)
      continue;
    Cc_ReportError("undefined symbol '%s'%s", CcObj_SymbolName(table, entry),
                   imported < 0 ? ", missing __declspec(dllimport)?" : "");
    result = -1;
  }
  return result;
}

// Runs the link in a fixed order: libraries and start code, options, symbol check, layout,
// relocation, writing. Each step uses what the one before it left in info or state. A fatal error
// thrown on the way becomes -1.
int32_t CcPe_OutputModule(SCcState* state, const char* fileName)
{
  SCcPeInfo info;
  info.state = state;
  info.fileName = fileName;
  try
  {
    state->fileType = 0;
    for (int32_t i = 0; i < state->pragmaLibCount; ++i)
      Cc_AddLibrary(state, state->pragmaLibs[i]);
    CcPe_AddRuntime(state, &info);
    CcObj_AddLinkerSymbols(state);
    SetOptions(state, &info);
    if (CcPe_CheckSymbols(&info) != 0)
      return -1;
    CcPe_AssignAddresses(&info);
    // Needs the final section addresses, and must itself come before the sections are relocated,
    // since those use the symbols' values.
    CcObj_RelocateSymbols(state, state->symTabSection);
    state->peImageBase = info.imageBase;
    for (int32_t i = 1; i < state->sectionCount; ++i)
      if (state->sections[i]->reloc)
        CcObj_RelocateSection(state, state->sections[i]);
    const int32_t entry = CcObj_FindSymbol(state->symTabSection, info.entrySymbol);
    if (entry <= 0 || CcObj_Symbol(state->symTabSection, uint32_t(entry))->st_shndx == kCcShnUndef)
      Cc_Error("%s not defined", info.entrySymbol);
    // The symbol's value is an absolute address by now, while the header wants it relative to the
    // image base.
    info.entryAddress = CcObj_Symbol(state->symTabSection, uint32_t(entry))->st_value - info.imageBase;
    // Some errors are only counted, not thrown; this keeps a module from being written after one
    // of them.
    if (state->errorCount != 0)
      return -1;
    return CcPe_WriteModule(&info);
  }
  catch (const SCcFatal&)
  {
    return -1;
  }
}
