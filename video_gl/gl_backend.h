// What differs between the renderer built over the system OpenGL and the renderer built over
// another GL implementation (the Direct3D 12 layer). Every difference the renderer knows of is
// reached from here, so a second build supplies another gl_backend_*.cpp and nothing else.
#pragma once

#include "video_gl/gl_api.h"

#include <cstdint>

/// Constant facts of one build.
struct SGfxBackend
{
  int32_t rendererKind;       ///< slot 34: 1 OpenGL, 2 Direct3D 12
  const char* description;    ///< slot 2
  const char* deviceFailText; ///< logged when slot 4 cannot make a context
  bool scissorFromBottom;     ///< window y grows upwards, so slot 35 flips the rectangle
  bool frontBufferForGpuSync; ///< gpuSync draws into the front buffer and presents with glFinish
  /// Vertices go up interleaved, laid out as the program's inputs are (GfxBackend_GetAttribComponents),
  /// rather than as one array per attribute.
  bool interleavedVertices;
  /// The implementation reports a program's link status (otherwise it is not read).
  bool linkStatusReported;
  /// Texture uploads read tightly packed rows (GL_UNPACK_ROW_LENGTH is not honoured).
  bool packedTextureRows;
  /// A render target stores its top row first (row 0 is the top of the viewport), so a texture
  /// rendered into reads the other way up from one rendered by OpenGL.
  bool renderTargetsTopRowFirst;
  /// The y given to glViewport is the viewport's top edge measured from the output's top (GL's is
  /// its bottom edge measured from the bottom).
  bool viewportFromTop;
  /// Clip-space depth runs from 0 to w (GL's from -w to w), so the renderer's matrices are turned
  /// to give every vertex the window depth OpenGL gives it; GL's range would clip away all z > 0.
  bool clipDepthFromZero;
  /// The implementation draws from client-side arrays without programs, which the forced
  /// compatibility device (forceCompat) is made of. Where it cannot, the option is ignored.
  bool clientArrays;
};

extern const SGfxBackend kGfxBackend;

/// The renderer's built-in programs: GLSL text in the OpenGL build, shader blobs elsewhere.
enum class EGfxBuiltinShader
{
  DefaultVertex,
  DefaultPixel,
  HdrVertex,
  HdrPixel,
  // The UI programs; font and circle use the default vertex stage.
  FontPixel,
  LineVertex,
  LinePixel,
  MirrorVertex,
  MirrorPixel,
  RadialVertex,
  RadialPixel,
  EffectVertex,
  EffectPixel,
  CirclePixel,
  // The CRY programs; lookup uses the default vertex stage.
  CryVertex,
  CryLookupPixel,
  CryWrapAddPixel,
  CrySaturateAddPixel,
};

struct SGfxShaderSource
{
  const char* data;
  int32_t length;
};

/// The source of a built-in shader of this build.
SGfxShaderSource GfxBackend_GetBuiltinShader(EGfxBuiltinShader which);
/// The UI programs' and the CRY programs' sources of this build (each in its own file); {null, 0} for other values.
SGfxShaderSource GfxBackend_GetUIShader(EGfxBuiltinShader which);
SGfxShaderSource GfxBackend_GetCryShader(EGfxBuiltinShader which);

/// Interleaved builds: how many floats the program in use reads at input element `element`
/// (0 position, 1 texture coordinate, 2 colour); false when it does not say.
bool GfxBackend_GetAttribComponents(uint32_t element, uint32_t* components);
/// Interleaved builds: how many vertices the attribute's stream holds for the next draw.
void GfxBackend_SetVertexCount(uint32_t attrib, uint32_t count);

/// Resolves the multisampled framebuffer `source` into `destination` through the implementation's
/// own entry; false where there is none and the renderer blits.
bool GfxBackend_ResolveFramebuffer(uint32_t destination, uint32_t source);
/// Called once a multisampled framebuffer is complete: where the sample count belongs to the
/// framebuffer rather than its storage, sets it. Nothing elsewhere.
void GfxBackend_SetFramebufferSamples(uint32_t framebuffer, uint32_t samples);

/// The context operations of one build. The renderer calls them only on the main thread.
struct SGfxContextOps
{
  /// Creates a context on window (double-buffered or not) and makes it current; null on failure.
  /// floatWindow: whether the window presents 16-bit float colour, the condition of the HDR output.
  void* (*createContext)(void* window, bool doubleBuffered, bool hdrOutput, bool* floatWindow);
  /// Makes context current on window.
  bool (*makeCurrent)(void* window, void* context);
  /// Releases the current context and deletes context.
  void (*deleteContext)(void* window, void* context);
  /// Entry points by name; null when missing.
  GfxProcLoader getProcAddress;
  /// Shows the back buffer.
  void (*swapBuffers)(void* window, void* context);
  /// Sets the swap interval; null when the implementation cannot.
  bool (*setSwapInterval)(void* window, int32_t interval);
  /// Client size of the window in pixels.
  void (*getClientSize)(void* window, int32_t* width, int32_t* height);
  /// Tells the implementation the output size, which its back buffers take at the next frame;
  /// null where the window's own size is used.
  void (*setOutputSize)(void* context, int32_t width, int32_t height);
};

/// The operations in use: the build's own, unless a test replaced them.
const SGfxContextOps& GfxBackend_GetContextOps();

/// Replaces the operations (null: back to the build's own). Tests wrap them to count calls.
void GfxBackend_SetContextOps(const SGfxContextOps* ops);

/// The build's own operations.
const SGfxContextOps& GfxBackend_GetDefaultContextOps();
