// The extension set and the capability flags the renderer derives from it.
#pragma once

#include "video_gl/gl_api.h"

#include <string_view>

/// Capabilities of the current device, fixed from one device creation to the next.
struct SGfxCaps
{
  bool npot = false;
  bool lodBias = false;
  bool s3tc = false;
  bool vertexBuffers = false;
  bool shaders = false;
  bool floatTextures = false;
  bool uniformBuffers = false;
  bool renderTargets = false;
  bool multisample = false;
  bool rgb10a2 = false;
  bool hdr = false;
};

/// What the capability tests read besides the extension set.
struct SGfxCapsQuery
{
  GfxProcLoader loader = nullptr;
  bool forceCompat = false;
  int32_t maxImageUnits = 0;    ///< GL_MAX_TEXTURE_IMAGE_UNITS_ARB
  int32_t maxTexCoords = 0;     ///< GL_MAX_TEXTURE_COORDS_ARB
  int32_t maxVertexAttribs = 0; ///< GL_MAX_VERTEX_ATTRIBS_ARB
};

/// Returns true for an extension name (lower case) that is to be treated as absent. Tests use it
/// to take the fallback paths on a driver that has everything.
using GfxExtensionFilter = bool (*)(std::string_view lowerName);

/// Installs the filter (null: none). Takes effect at the next device creation.
void GfxVideo_SetExtensionFilter(GfxExtensionFilter filter);

/// Fills the process-wide extension set from a space-separated list, once per process: later
/// calls keep the first set. text null: logs nothing here, returns false and leaves the set unread.
bool GfxVideo_ReadExtensionList(const char* text);

/// True once the extension set has been read.
bool GfxVideo_ExtensionsRead();

/// Forgets the extension set so that the next read fills it again (tests only).
void GfxVideo_ForgetExtensionList();

/// True when name, compared without regard to case, is in the extension set and not filtered out.
bool GfxVideo_HasExtension(const char* name);

/// Capabilities that need no GL object: npot, lodBias, s3tc, vertexBuffers, the shader
/// prerequisites (reported as shaders; the default program must still build), floatTextures and
/// uniformBuffers. imageUnits receives the image unit count the shader path uses.
SGfxCaps GfxCaps_DeriveBase(const SGfxCapsQuery& query, uint32_t* imageUnits);

/// Completes caps once the default program was built (shadersValid): shaders, renderTargets,
/// multisample, rgb10a2, and the hdr prerequisite (renderTargets and a float window).
void GfxCaps_DeriveTargets(SGfxCaps& caps, bool shadersValid, bool floatWindow, GfxProcLoader loader);
