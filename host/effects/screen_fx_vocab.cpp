// The word tables of the ".dstack" format; each word stands for its place in its list.
#include "host/effects/screen_fx.h"

#include <initializer_list>

namespace
{
// Clearing first makes a second build give the same numbers. The counter advances for each word,
// so a repeated word would keep its first number and still use up one.
void Fill(ScreenFXWordTable& table, std::initializer_list<const char*> words)
{
  table.clear();
  uint32_t index = 0;
  for (const char* word : words)
    table.emplace(word, index++);
}
} // namespace

// A miss leaves out untouched, so a value the caller put there beforehand stays.
bool ScreenFX_LookupName(uint32_t& out, std::string_view word, const ScreenFXWordTable& table)
{
  const auto it = table.find(word);
  if (it == table.end())
    return false;
  out = it->second;
  return true;
}

// Word order is part of the contract, since other code compares these numbers directly. A word
// inserted in the middle shifts those after it; one added at the end leaves them alone.
void ScreenFX_BuildVocabulary(SScreenFXVocabulary& v)
{
  Fill(v.dataTypes, {"uint32", "int32", "bool", "float", "float2", "float3", "float4", "float4x3", "float4x4"});
  // Counting from 0, NamedPassSize is 6, NamedTexSize 7, UserOption 14 and ScriptOption 19, the
  // values the provider resolver switches on.
  Fill(v.dataSources, {"ModelView", "Projection", "MVP", "UnfilteredScreenSize", "PreviousPassSize", "RTSize",
                       "NamedPassSize", "NamedTexSize", "BackbufferSize", "TargetAreaSize", "TargetAreaOffsets",
                       "SizeFractions", "RatiosAndScales", "Time", "UserOption", "Constant0", "Constant1",
                       "InlineData", "FrameCount", "ScriptOption"});
  Fill(v.textureTypes, {"2D"});
  // The resolver tests for 2 (NamedPass) and 3 (NamedTex).
  Fill(v.textureSources, {"UnfilteredScreenTex", "PreviousPass", "NamedPass", "NamedTex"});
  Fill(v.blockTypes, {"ConstantBuffer", "Loose"});
  Fill(v.sizeTypes, {"UnfilteredScreen", "PreviousPass", "TargetArea", "Backbuffer", "Explicit"});
  Fill(v.wrapModes, {"Repeat", "Clamp", "ClampToEdge", "ClampToBorder"});
  Fill(v.filters, {"Point", "Linear"});
  // The first entry takes up 0, so R8_UNORM is 1, R16_FLOAT 15 and R32_FLOAT 25.
  Fill(v.formats, {"<null>", "R8_UNORM", "R8_UINT", "R8_SINT", "R8G8_UNORM", "R8G8_UINT", "R8G8_SINT",
                   "R8G8B8A8_UNORM", "R8G8B8A8_UINT", "R8G8B8A8_SINT", "R8G8B8A8_SRGB", "R10G10B10A2_UNORM",
                   "R10G10B10A2_UINT", "R16_UINT", "R16_SINT", "R16_FLOAT", "R16G16_UINT", "R16G16_SINT",
                   "R16G16_FLOAT", "R16G16B16A16_UINT", "R16G16B16A16_SINT", "R16G16B16A16_FLOAT", "D24S8_UINT",
                   "R32_UINT", "R32_SINT", "R32_FLOAT", "R32G32_UINT", "R32G32_SINT", "R32G32_FLOAT",
                   "R32G32B32A32_UINT", "R32G32B32A32_SINT", "R32G32B32A32_FLOAT"});
  Fill(v.blendModes, {"None", "Alpha", "Additive"});
}
