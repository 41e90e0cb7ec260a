// Pieces of the screen-effect loader shared between its files.
#pragma once

#include "host/effects/screen_fx.h"

#include <rapidjson/document.h>

#include <string>
#include <vector>

/// One load in progress: the object, the context and the effect's folder and root.
struct SScreenFXLoad
{
  SScreenFXHost& fx;
  const SScreenFXContext& context;
  std::u16string root; ///< the effects folder every path must stay inside, with its '/'
};

/// The path of a name read from the file, relative to the effect's folder: '\' turned into '/',
/// "." and ".." folded. Empty when it leaves the effects root (after resolving links).
std::u16string ScreenFX_ResolvePath(const SScreenFXLoad& load, std::string_view relative);
/// When `key` is present (a string), sets out to its resolved path; otherwise leaves out alone.
void ScreenFX_ReadPathKey(std::u16string& out, const SScreenFXLoad& load, const rapidjson::Value& pass,
                          const char* key);

/// "UserOptions"; false (with the message logged) on an option without a known Type.
bool ScreenFX_ReadOptions(SScreenFXLoad& load, const rapidjson::Value& array);
/// "Textures": reads each entry and makes its image in the video plug-in when it can.
void ScreenFX_ReadTextures(SScreenFXLoad& load, const rapidjson::Value& array);
/// Appends the blocks of a "CommonDataBlocks" or "DataBlocks" array; false on a common block that
/// is not a ConstantBuffer.
bool ScreenFX_ReadDataBlocks(SScreenFXLoad& load, std::vector<SScreenFXDataBlock>& blocks,
                             const rapidjson::Value& array, bool common);
/// "Passes" with inheritance; false (message logged) on an unmatched "InheritPass".
bool ScreenFX_ReadPasses(SScreenFXLoad& load, const rapidjson::Value& array);

/// Layer targets of every pass that names one; false (message logged) when one is unmatched.
bool ScreenFX_ResolveLayerTargets(SScreenFXHost& fx);
/// Data providers of the blocks; false (message logged) on an unmatched pass or texture size.
bool ScreenFX_ResolveProviders(SScreenFXHost& fx, std::vector<SScreenFXDataBlock>& blocks);
/// Data and texture providers of every pass, in pass order; false (message logged) on an
/// unmatched reference.
bool ScreenFX_ResolvePassReferences(SScreenFXHost& fx);

// Typed reads of an object's member; each leaves its target alone when the key is missing or
// holds another JSON type.
const rapidjson::Value* ScreenFX_Member(const rapidjson::Value& object, const char* key);
void ScreenFX_ReadString(std::string& out, const rapidjson::Value& object, const char* key);
void ScreenFX_ReadInt(int32_t& out, const rapidjson::Value& object, const char* key);
void ScreenFX_ReadBool(bool& out, const rapidjson::Value& object, const char* key);
void ScreenFX_ReadFloat(float& out, const rapidjson::Value& object, const char* key);
/// A vocabulary word; an unknown word keeps the default.
template <typename T>
void ScreenFX_ReadWord(T& out, const rapidjson::Value& object, const char* key, const ScreenFXWordTable& table)
{
  const rapidjson::Value* v = ScreenFX_Member(object, key);
  uint32_t value = 0;
  if (v != nullptr && v->IsString() &&
      ScreenFX_LookupName(value, std::string_view(v->GetString(), v->GetStringLength()), table))
    out = static_cast<T>(value);
}
