// The harness's two runners and its script helpers.
#include "gl_on_d3d12/tests/cross_harness.h"

#include "gl_on_d3d12/dx12gl_context.h"
#include "gl_on_d3d12/objects/dx12gl_buffer_entries.h"
#include "gl_on_d3d12/objects/dx12gl_multisample.h"
#include "platform/gl.h"
#include "platform/test_support.h"
#include "platform/window.h"
#include "video_gl/gl_backend_glsl.h"

#include <cstdlib>
#include <cstring>

namespace
{
// The GLSL twin of the carried basic textured pair (the OpenGL renderer's default program).
constexpr char kTwinVertex[] = ZORV_GLSL_DEFAULT_VERTEX_SOURCE;
constexpr char kTwinPixel[] = ZORV_GLSL_DEFAULT_PIXEL_SOURCE;

// Both runners draw into a window of the same 64 x 64 size, which lets the two pictures be
// compared byte by byte. Only the flags differ: PlatWindow_OpenGL for Mesa, 0 for the layer.
SPlatWindow* MakeWindow(uint32_t flags, std::string* error)
{
  SPlatWindowDesc desc;
  desc.utf8Title = "cross-implementation";
  desc.width = kCrossWidth;
  desc.height = kCrossHeight;
  desc.flags = flags;
  return Plat_CreateWindow(desc, error);
}

// Compile status is not queried: a stage that fails to compile makes the link fail, and the link
// log is what reaches `error`. Returns 0 then, which Cross_RunOnMesa takes as failure.
uint32_t CompileTwin(const SGlApi& gl, std::string* error)
{
  const char* sources[2] = {kTwinVertex, kTwinPixel};
  const GLenum types[2] = {GL_VERTEX_SHADER_ARB, GL_FRAGMENT_SHADER_ARB};
  const GLhandleARB program = gl.glCreateProgramObjectARB();
  for (int s = 0; s < 2; ++s)
  {
    const GLhandleARB shader = gl.glCreateShaderObjectARB(types[s]);
    gl.glShaderSourceARB(shader, 1, &sources[s], nullptr);
    gl.glCompileShaderARB(shader);
    gl.glAttachObjectARB(program, shader);
  }
  gl.glLinkProgramARB(program);
  GLint linked = 0;
  gl.glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
  if (!linked)
  {
    char log[512] = {};
    gl.glGetInfoLogARB(program, sizeof(log), nullptr, log);
    *error = std::string("GLSL twin does not link: ") + log;
    return 0;
  }
  return program;
}

// Equal rectangles with GL_NEAREST, since a multisampled blit may not scale. Framebuffer 0 is
// bound again at the end because scripts go on to draw into the window without binding it
// themselves.
void BlitResolve(const SCrossTarget& t, uint32_t destination, uint32_t source, int w, int h)
{
  t.gl->glBindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, source);
  t.gl->glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, destination);
  t.gl->glBlitFramebufferEXT(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  t.gl->glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

// The size goes unused, as the layer's call takes only the two framebuffer names. Binding
// framebuffer 0 leaves the same state as BlitResolve, so a script continues alike on both sides.
void LayerResolve(const SCrossTarget& t, uint32_t destination, uint32_t source, int, int)
{
  Dx12Gl_ResolveFramebuffer(destination, source);
  t.gl->glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

// Two lookups behind the single loader signature GlApi_Load takes: the core table is asked only
// for names the first lookup does not know.
void* LayerProc(const char* name)
{
  void* f = Dx12Gl_GetProcAddress(name);
  return f ? f : Dx12Gl_GetCoreProcAddress(name);
}
} // namespace

bool Cross_RunOnMesa(CrossScript script, SCrossImage* out, std::string* error)
{
  SPlatWindow* window = MakeWindow(PlatWindow_OpenGL, error);
  SPlatGLContext* context = window ? Plat_CreateGLContext(window, error) : nullptr;
  // Loading entry points and compiling both need a current context, so nothing below runs unless
  // this succeeds.
  bool ok = context && Plat_MakeGLCurrent(window, context);
  SGlApi gl;
  if (ok)
  {
    GlApi_Load(gl, Plat_GetGLProcAddress);
    // The two null members tell scripts that Mesa needs neither a vertex count nor a sample count
    // set by hand.
    SCrossTarget target{&gl, CompileTwin(gl, error), nullptr, nullptr, BlitResolve};
    ok = target.program != 0;
    if (ok)
    {
      gl.glViewport(0, 0, kCrossWidth, kCrossHeight);
      script(target);
      gl.glFinish();
      std::vector<uint8_t> bottomUp(kCrossWidth * kCrossHeight * 4);
      gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
      // Reads whatever framebuffer is bound, so a script must end with framebuffer 0 bound or its
      // own target is read instead of the window.
      gl.glReadPixels(0, 0, kCrossWidth, kCrossHeight, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
      out->width = kCrossWidth;
      out->height = kCrossHeight;
      out->rgba.resize(bottomUp.size());
      const size_t row = kCrossWidth * 4;
      // Row 0 of the output comes from row 63 of the read-back and row 63 from row 0, giving the
      // top-first order SCrossImage promises.
      for (int y = 0; y < kCrossHeight; ++y) // GL's rows run from the bottom
        std::memcpy(out->rgba.data() + y * row, bottomUp.data() + (kCrossHeight - 1 - y) * row, row);
    }
  }
  if (context)
  {
    // The context is made not current before it is deleted, and deleted before its window.
    Plat_MakeGLCurrent(window, nullptr);
    Plat_DeleteGLContext(context);
  }
  Plat_DestroyWindow(window);
  return ok;
}

bool Cross_RunOnLayer(CrossScript script, SCrossImage* out, std::string* error)
{
  SPlatWindow* window = MakeWindow(0, error);
  CGlD3D12Context* ctx = window ? Dx12Gl_CreateContext(window) : nullptr;
  bool ok = ctx != nullptr;
  // Keeps the message MakeWindow may have written and fills in a general one only when there is
  // none.
  if (!ok && error->empty())
    *error = "no layer context";
  if (ok)
  {
    // Creation leaves an already current context in place, so it is set here; otherwise the
    // script's calls could go to another context.
    gDx12GlCurrent = ctx;
    SGlApi gl;
    GlApi_Load(gl, LayerProc);
    constexpr uint32_t kDefaultProgram = 4; // the names creation gives it
    SCrossTarget target{&gl, kDefaultProgram, &Dx12Gl_SetVertexAttribCount, &Dx12Gl_SetFramebufferSamples,
                        LayerResolve};
    script(target);
    // The picture is taken from the presented frame, so the present has to come first. It is
    // stored without a flip, unlike Mesa's rows.
    ok = Dx12Gl_Present(ctx) == S_OK && Plat_GetLastPresentedFrame(window, &out->rgba, &out->width, &out->height);
    if (!ok)
      *error = "no presented frame";
  }
  Dx12Gl_ReleaseContext(ctx);
  Plat_DestroyWindow(window);
  return ok;
}

std::string Cross_Compare(const SCrossImage& mesa, const SCrossImage& layer, int tolerance)
{
  // Also guards the loop below, which indexes both pictures by the size of Mesa's.
  if (mesa.width != layer.width || mesa.height != layer.height || mesa.rgba.size() != layer.rgba.size())
    return "sizes differ";
  for (size_t i = 0; i < mesa.rgba.size(); ++i)
    if (std::abs(int(mesa.rgba[i]) - int(layer.rgba[i])) > tolerance)
    {
      // From byte index to place: i = 1030 gives p = 257, so pixel (1, 4) at width 64, and channel
      // 1030 % 4 = 2, blue.
      const size_t p = i / 4;
      return "pixel (" + std::to_string(p % mesa.width) + ", " + std::to_string(p / mesa.width) + ") channel " +
             std::to_string(i % 4) + ": Mesa " + std::to_string(mesa.rgba[i]) + ", layer " +
             std::to_string(layer.rgba[i]);
    }
  return {};
}

void Cross_QuadVertices(float x0, float y0, float x1, float y1, float z, const float rgba[4], float uvMax,
                        float out[4][9])
{
  // Counter-clockwise from the bottom left as long as x0 < x1 and y0 < y1. The index list 0, 1, 2,
  // 0, 2, 3 and the culling scene depend on this order.
  const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  const float uv[4][2] = {{0, 0}, {uvMax, 0}, {uvMax, uvMax}, {0, uvMax}};
  for (int v = 0; v < 4; ++v)
  {
    const float row[9] = {corners[v][0], corners[v][1], z, uv[v][0], uv[v][1], rgba[0], rgba[1], rgba[2], rgba[3]};
    std::memcpy(out[v], row, sizeof(row));
  }
}

void Cross_Attributes(const SCrossTarget& t, size_t offset)
{
  const SGlApi& gl = *t.gl;
  const char* names[3] = {"attribPos", "attribUV", "attribColor"};
  const int sizes[3] = {3, 2, 4};
  // Byte offsets within a vertex: 3 position floats end at 12, 2 coordinates at 20, and 4 colour
  // floats at 36, the stride. Must agree with the row built in Cross_QuadVertices.
  const size_t offsets[3] = {0, 12, 20};
  for (int a = 0; a < 3; ++a)
  {
    const GLint location = gl.glGetAttribLocationARB(t.program, names[a]);
    // A name the linked program does not use has location -1 and is skipped.
    if (location < 0)
      continue;
    gl.glEnableVertexAttribArrayARB(static_cast<GLuint>(location));
    if (t.setVertexCount)
      t.setVertexCount(static_cast<uint32_t>(location), 4);
    // The pointer call records the array buffer bound at this moment, so the caller binds it
    // first. `offset` selects one quad among several in the same buffer.
    gl.glVertexAttribPointerARB(static_cast<GLuint>(location), sizes[a], GL_FLOAT, GL_FALSE, 36,
                                reinterpret_cast<const void*>(offset + offsets[a]));
  }
}

void Cross_Quad(const SCrossTarget& t, float x0, float y0, float x1, float y1, float z, const float rgba[4],
                float uvMax)
{
  float vertices[4][9];
  Cross_QuadVertices(x0, y0, x1, y1, z, rgba, uvMax, vertices);
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  const SGlApi& gl = *t.gl;
  GLuint buffers[2];
  // New buffers for each quad, so data used by an earlier draw is never overwritten. Both stay
  // bound: Cross_Draw reads its indices from the element buffer.
  gl.glGenBuffersARB(2, buffers);
  gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffers[0]);
  gl.glBufferDataARB(GL_ARRAY_BUFFER_ARB, sizeof(vertices), vertices, GL_STATIC_DRAW_ARB);
  gl.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, buffers[1]);
  gl.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, sizeof(indices), indices, GL_STATIC_DRAW_ARB);
  Cross_Attributes(t, 0);
}

void Cross_UseProgram(const SCrossTarget& t, float scaleX, float scaleY)
{
  const SGlApi& gl = *t.gl;
  // Uniform calls act on the program in use, so this has to precede the matrix. The matrix is
  // diagonal, so row or column order makes no difference.
  gl.glUseProgramObjectARB(t.program);
  const float m[16] = {scaleX, 0, 0, 0, 0, scaleY, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  gl.glUniformMatrix4fvARB(gl.glGetUniformLocationARB(t.program, "mvp"), 1, GL_FALSE, m);
}

void Cross_Clear(const SCrossTarget& t)
{
  t.gl->glClearColor(0, 0, 0, 1);
  t.gl->glClearDepth(1.0);
  // glClear leaves depth alone while depth writes are masked off.
  t.gl->glDepthMask(GL_TRUE);
  t.gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Cross_Draw(const SCrossTarget& t)
{
  t.gl->glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
}

uint32_t Cross_Texture(const SCrossTarget& t, uint32_t internalformat, int w, int h, uint32_t format, uint32_t type,
                       const void* data, uint32_t filter)
{
  const SGlApi& gl = *t.gl;
  GLuint name = 0;
  gl.glGenTextures(1, &name);
  gl.glBindTexture(GL_TEXTURE_2D, name);
  // Both filters are set because GL's default minifying filter expects mip levels, and a texture
  // with level 0 alone would be incomplete. The wrap mode is set too, as GL's default is repeat.
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Format 0 marks block-compressed data; `type` then carries the size of `data` in bytes.
  if (format == 0)
    gl.glCompressedTexImage2DARB(GL_TEXTURE_2D, 0, internalformat, w, h, 0, static_cast<GLsizei>(type), data);
  else
    gl.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalformat), w, h, 0, format, type, data);
  return name;
}
