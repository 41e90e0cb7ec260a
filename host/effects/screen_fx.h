// The host's screen-effect object: the parsed ".dstack" effect that the video plug-in reads in
// place, the word tables of the file's vocabularies, and the loader that fills the one from a file.
#pragma once

#include "plugin_api/screen_fx.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct SZorvanePluginRecord;

/// One vocabulary: a word of the file and the number the stack records hold for it.
using ScreenFXWordTable = std::map<std::string, uint32_t, std::less<>>;

/// The ten vocabularies of the file format, each word mapped to its place in its list.
struct SScreenFXVocabulary
{
  ScreenFXWordTable dataTypes, dataSources, textureTypes, textureSources, blockTypes, sizeTypes, wrapModes, filters,
      formats, blendModes;
};

/// One per process. The video plug-in is handed &stack and reads only that.
struct SScreenFXHost
{
  SScreenFXStack stack;
  SScreenFXVocabulary vocabulary;
};

/// What a load needs from the rest of the host; ScreenFX_Load fills it from the plug-in set, the
/// program folder, the open video device and the settings.
struct SScreenFXContext
{
  const SZorvanePluginRecord* video = nullptr; ///< null: no video plug-in
  std::u16string programDir;                   ///< with its trailing '/'
  bool videoOpen = false;                      ///< textures are made only on an open device
  bool forceHdr = false;                       ///< "ScreenEffectForceHDR" is 1
};

/// Exact, case-sensitive lookup; out is left alone when the word is not in the table.
bool ScreenFX_LookupName(uint32_t& out, std::string_view word, const ScreenFXWordTable& table);
/// Fills the ten tables.
void ScreenFX_BuildVocabulary(SScreenFXVocabulary& vocabulary);

/// Makes the process's object (destroying a previous one first) and returns it.
SScreenFXHost* ScreenFX_CreateStack();
/// Frees the object without calling the video plug-in (its effect must be unloaded already).
void ScreenFX_DestroyStack();
/// The process's object, or null.
SScreenFXHost* ScreenFX_GetHost();

/// Loads the named effect (relative to "Data/ScreenEffects/"), or unloads with a null or empty
/// name. True when the video plug-in took the effect or the unload was done.
bool ScreenFX_Load(SScreenFXHost& fx, const char16_t* name);
/// The same with an explicit context.
bool ScreenFX_LoadWith(SScreenFXHost& fx, const char16_t* name, const SScreenFXContext& context);
/// Frees the effect and its textures in the video plug-in (video may be null) and empties the stack.
void ScreenFX_Unload(SScreenFXHost& fx, const SZorvanePluginRecord* video);
/// A load picked by the user; a failure is logged (without a UI to tell).
bool ScreenFX_LoadSelected(const char16_t* name);
