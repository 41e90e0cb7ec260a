// The parsed screen effect that the host owns and the video plug-in reads in place.
//
// Unlike every other record at the plug-in boundary these hold standard-library strings, arrays
// and a shared buffer: the host parses a ".dstack" file into them, hands the stack to video slot
// 30, and the video plug-in reads it every frame (current option values, pass settings) and writes
// back the shader locations, sampler units and buffer indices it finds. Host and video plug-ins are
// built with one compiler and one standard library, so both sides share this one definition.
//
// Indices into the arrays are 32-bit signed; -1 means none.
#pragma once

#include "plugin_api/handles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// The five value slots of a user option (current, default, minimum, maximum, step), each the
/// size of the option's data type. Shared so that a copied option keeps reading the live values.
using ScreenFXValueBuffer = std::shared_ptr<std::vector<uint8_t>>;

/// One entry of "UserOptions".
struct SScreenFXUserOption
{
  std::string constant;        ///< "Constant".
  int32_t type = -1;           ///< Data type 0..8; -1 until read.
  std::string description;     ///< "Description".
  ScreenFXValueBuffer values;  ///< Null until the type is known.
  uint32_t currentOffset = 0;  ///< 0
  uint32_t defaultOffset = 0;  ///< 1 x type size
  uint32_t minOffset = 0;      ///< 2 x type size
  uint32_t maxOffset = 0;      ///< 3 x type size
  uint32_t stepOffset = 0;     ///< 4 x type size
};

/// One entry of "Textures".
struct SScreenFXTexture
{
  std::string name;                      ///< "Name".
  std::u16string path;                   ///< Resolved "Path"; empty when the key is missing.
  uint32_t wrapMode = 2;                 ///< "WrapMode"; 2 is ClampToEdge.
  uint32_t filter = 0;                   ///< "TexFilter"; 0 is Point.
  bool wantMips = false;                 ///< "WantMips".
  SGfxTextureHandle* handle = nullptr;   ///< Made by video slot 38, destroyed by slot 41; null without an image.
  uint32_t width = 0;                    ///< Size of the decoded PNG.
  uint32_t height = 0;
};

/// One entry of a block's "DataProviders".
struct SScreenFXDataProvider
{
  std::string name;              ///< "Name".
  int32_t offset = 0;            ///< "Offset".
  int32_t type = -1;             ///< "Type" (data type).
  int32_t source = -1;           ///< "SourceType" (data source 0..19); 17 when only "InlineData" is given.
  int32_t refIndex = -1;         ///< "RefIndex"; set by resolution.
  std::string refName;           ///< "RefName"; for a script option filled with name when empty.
  int32_t location = -1;         ///< Written by the video plug-in: the uniform location of a Loose provider.
  float inlineData[4] = {};      ///< "InlineData".
};

/// One entry of "CommonDataBlocks" or a pass's "DataBlocks".
struct SScreenFXDataBlock
{
  std::string name;                               ///< "Name".
  uint32_t type = 0;                              ///< "Type": 0 ConstantBuffer, 1 Loose.
  int32_t location = -1;                          ///< "Location".
  int32_t size = 0;                               ///< "Size".
  int32_t rendererIndex = -1;                     ///< Written by the video plug-in: the buffer it made.
  std::vector<SScreenFXDataProvider> providers;   ///< "DataProviders" in file order.
};

/// One entry of a pass's "TextureProviders".
struct SScreenFXTextureProvider
{
  std::string name;             ///< "Name".
  int32_t resourceSlot = -1;    ///< "ResourceSlot"; the video plug-in replaces a negative value with its unit.
  int32_t type = 0;             ///< "Type"; 0 is 2D.
  int32_t source = -1;          ///< "SourceType" (texture source 0..3).
  int32_t refIndex = -1;        ///< "RefIndex"; set by resolution.
  std::string refName;          ///< "RefName".
  int32_t location = -1;        ///< Written by the video plug-in: the sampler's uniform location.
  bool altBuffer = false;       ///< "SourceAltBuffer".
};

/// One entry of "Passes"; a new pass starts with these defaults.
struct SScreenFXPass
{
  std::string name;                                        ///< "Name".
  uint32_t format = 7;                                     ///< "RTFormat"; 7 is R8G8B8A8_UNORM.
  uint32_t wrapMode = 2;                                   ///< "RTexWrapMode"; 2 is ClampToEdge.
  uint32_t filter = 0;                                     ///< "RTTexFilter"; 0 is Point.
  bool genMips = false;                                    ///< "RTGenMips".
  uint32_t sizeTypeX = 1;                                  ///< "RTSizeType"; 1 is PreviousPass.
  uint32_t sizeTypeY = 1;
  float scaleX = 1.0f;                                     ///< "RTScale".
  float scaleY = 1.0f;
  int32_t frameCountMod = 0;                               ///< "RAFrameCountMod".
  uint32_t blendMode = 0;                                  ///< "BlendMode"; 0 is None.
  bool forceViewportSize = false;                          ///< "ForceViewportSize".
  bool needsAltBuffer = false;                             ///< Set when a later pass samples this one's alternate buffer.
  std::vector<SScreenFXTextureProvider> textureProviders;  ///< "TextureProviders" in file order.
  std::vector<SScreenFXDataBlock> dataBlocks;              ///< "DataBlocks" in file order.
  std::string layerTarget;                                 ///< "RTLayerTarget".
  int32_t layerIndex = -1;                                 ///< The pass layerTarget names; set by resolution.
  std::u16string pixelGLSL;                                ///< Resolved shader paths; empty when not given.
  std::u16string vertexGLSL;
  std::u16string pixelESSL;
  std::u16string vertexESSL;
  std::u16string pixelHLSL;
  std::u16string vertexHLSL;
  std::u16string pixelDXBC;
  std::u16string vertexDXBC;
};

/// The whole parsed effect. An empty passes array means no effect is loaded.
struct SScreenFXStack
{
  std::u16string folder;                          ///< The effect's folder, ending in its separator.
  std::vector<SScreenFXUserOption> options;       ///< "UserOptions" in file order.
  std::vector<SScreenFXTexture> textures;         ///< "Textures" in file order.
  std::vector<SScreenFXDataBlock> commonBlocks;   ///< "CommonDataBlocks" in file order.
  std::vector<SScreenFXPass> passes;              ///< "Passes" in file order.
  bool flipY = false;                             ///< "FlipY".
};
