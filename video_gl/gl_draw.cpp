// Matrices, the stream-buffer ring and the one indexed draw every triangle goes through.
#include "video_gl/gl_renderer.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint32_t kRingEntries = 8;
constexpr uint32_t kStreamBufferSize = 0x100000;
constexpr uint32_t kVertexStride = 36; // 12 position + 8 uv + 16 colour bytes
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Clip space to the texture coordinates of the same pixel in a render target: scale x, y, offset
// x, y. A target that stores its top row first has clip y = +1 at v = 0.
constexpr float kClipToUv[4] = {0.5f, 0.5f, 0.5f, 0.5f};
constexpr float kClipToUvTopRowFirst[4] = {0.5f, -0.5f, 0.5f, 0.5f};

// Column-major product a x b.
void Multiply(float* out, const float* a, const float* b)
{
  for (int col = 0; col < 4; ++col)
  {
    for (int row = 0; row < 4; ++row)
    {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k)
        sum += a[k * 4 + row] * b[col * 4 + k];
      out[col * 4 + row] = sum;
    }
  }
}

void MakeBuffer(GLenum target, uint32_t* name, uint32_t size)
{
  if (*name == 0)
    g_gl.glGenBuffersARB(1, name);
  g_gl.glBindBufferARB(target, *name);
  g_gl.glBufferDataARB(target, size, nullptr, GL_DYNAMIC_DRAW_ARB);
}

void CreateRing()
{
  g_gfx.ring.assign(kRingEntries, SGfxStreamEntry{});
  for (SGfxStreamEntry& entry : g_gfx.ring)
  {
    MakeBuffer(GL_ARRAY_BUFFER_ARB, &entry.vertexBuffer, kStreamBufferSize);
    MakeBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, &entry.indexBuffer, kStreamBufferSize);
    entry.vertexSize = entry.indexSize = kStreamBufferSize;
  }
  g_gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  g_gl.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  g_gfx.boundVertexBuffer = 0;
  g_gfx.boundIndexBuffer = 0;
  g_gfx.ringIndex = 0;
}

// Returns the ring entry that has room for vertexBytes and indexBytes.
SGfxStreamEntry& AcquireStream(uint32_t vertexBytes, uint32_t indexBytes)
{
  if (g_gfx.ring.empty())
    CreateRing();
  SGfxStreamEntry* entry = &g_gfx.ring[g_gfx.ringIndex];
  if (entry->vertexSize - entry->vertexOffset >= vertexBytes && entry->indexSize - entry->indexOffset >= indexBytes)
    return *entry;
  g_gfx.ringIndex = (g_gfx.ringIndex + 1) % g_gfx.ring.size();
  entry = &g_gfx.ring[g_gfx.ringIndex];
  entry->vertexOffset = entry->indexOffset = 0;
  if (entry->vertexSize < vertexBytes)
  {
    MakeBuffer(GL_ARRAY_BUFFER_ARB, &entry->vertexBuffer, vertexBytes);
    entry->vertexSize = vertexBytes;
    g_gfx.boundVertexBuffer = entry->vertexBuffer;
  }
  if (entry->indexSize < indexBytes)
  {
    MakeBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, &entry->indexBuffer, indexBytes);
    entry->indexSize = indexBytes;
    g_gfx.boundIndexBuffer = entry->indexBuffer;
  }
  return *entry;
}

void BindStream(const SGfxStreamEntry& entry)
{
  if (g_gfx.boundVertexBuffer != entry.vertexBuffer)
  {
    g_gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, entry.vertexBuffer);
    g_gfx.boundVertexBuffer = entry.vertexBuffer;
  }
  if (g_gfx.boundIndexBuffer != entry.indexBuffer)
  {
    g_gl.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, entry.indexBuffer);
    g_gfx.boundIndexBuffer = entry.indexBuffer;
  }
}

bool ValidAttrib(int32_t location)
{
  return location >= 0 && location < static_cast<int32_t>(g_gfx.attribEnabled.size());
}

void EnableAttrib(int32_t location)
{
  if (!g_gfx.attribEnabled[location])
  {
    g_gl.glEnableVertexAttribArrayARB(static_cast<GLuint>(location));
    g_gfx.attribEnabled[location] = 1;
  }
}

// Uploads one attribute array at *offset and points the attribute there; the offset moves on.
void StreamAttribute(int32_t location, const float* data, int32_t vertexCount, int32_t components, uint32_t* offset)
{
  if (!ValidAttrib(location) || !data)
    return;
  const uint32_t bytes = static_cast<uint32_t>(vertexCount) * static_cast<uint32_t>(components) * 4u;
  g_gl.glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, *offset, bytes, data);
  EnableAttrib(location);
  g_gl.glVertexAttribPointerARB(static_cast<GLuint>(location), components, GL_FLOAT, GL_FALSE, components * 4,
                                reinterpret_cast<const void*>(static_cast<uintptr_t>(*offset)));
  *offset += bytes;
}

// The interleaved layout of the program in use: floats per vertex of position, texture
// coordinate and colour, as its input elements read them (the usual 3, 2, 4 when it does not say).
struct SInterleavedLayout
{
  uint32_t components[3] = {3, 2, 4};
  uint32_t stride = 36;
};

SInterleavedLayout InterleavedLayout()
{
  SInterleavedLayout layout;
  layout.stride = 0;
  for (uint32_t element = 0; element < 3; ++element)
  {
    uint32_t n = 0;
    if (GfxBackend_GetAttribComponents(element, &n) && n >= 1 && n <= 4)
      layout.components[element] = n;
    layout.stride += layout.components[element] * 4u;
  }
  return layout;
}

// Writes one vertex stream in the layout: each attribute's first components (a fourth position
// component is w = 1, missing colour components 1, other missing ones 0).
void Interleave(std::vector<float>& out, const SInterleavedLayout& layout, int32_t vertexCount,
                const float* const sources[3])
{
  static constexpr uint32_t kSourceComponents[3] = {3, 2, 4};
  out.clear();
  out.reserve(static_cast<size_t>(vertexCount) * layout.stride / 4u);
  for (int32_t v = 0; v < vertexCount; ++v)
  {
    for (uint32_t a = 0; a < 3; ++a)
    {
      for (uint32_t c = 0; c < layout.components[a]; ++c)
      {
        const bool present = sources[a] && c < kSourceComponents[a];
        const float fill = (a == 0 && c == 3) || a == 2 ? 1.0f : 0.0f;
        out.push_back(present ? sources[a][static_cast<size_t>(v) * kSourceComponents[a] + c] : fill);
      }
    }
  }
}

// The interleaved build's upload: one stream, every attribute pointing into it at its element's
// offset, each told how many vertices the stream holds.
uint32_t StreamInterleaved(const CGfxShaderPair& program, int32_t vertexCount, const float* positions,
                           const float* uvs, const float* colours, uint32_t offset)
{
  const SInterleavedLayout layout = InterleavedLayout();
  const float* const sources[3] = {positions, uvs, colours};
  Interleave(g_gfx.interleaved, layout, vertexCount, sources);
  const uint32_t bytes = static_cast<uint32_t>(g_gfx.interleaved.size() * sizeof(float));
  g_gl.glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, offset, bytes, g_gfx.interleaved.data());
  const int32_t locations[3] = {program.m_attribPos, program.m_attribUV, program.m_attribColor};
  // Arrays another program left enabled go off first: one merged stream starts at the smallest
  // enabled offset, so a stale array would make this draw read another draw's vertices.
  for (size_t i = 0; i < g_gfx.attribEnabled.size(); ++i)
  {
    const auto location = static_cast<int32_t>(i);
    if (g_gfx.attribEnabled[i] && location != locations[0] && location != locations[1] && location != locations[2])
    {
      g_gl.glDisableVertexAttribArrayARB(static_cast<GLuint>(i));
      g_gfx.attribEnabled[i] = 0;
    }
  }
  uint32_t elementOffset = 0;
  for (uint32_t a = 0; a < 3; ++a)
  {
    if (ValidAttrib(locations[a]) && sources[a])
    {
      EnableAttrib(locations[a]);
      g_gl.glVertexAttribPointerARB(static_cast<GLuint>(locations[a]), static_cast<GLint>(layout.components[a]),
                                    GL_FLOAT, GL_FALSE, static_cast<GLsizei>(layout.stride),
                                    reinterpret_cast<const void*>(static_cast<uintptr_t>(offset + elementOffset)));
      GfxBackend_SetVertexCount(static_cast<uint32_t>(locations[a]), static_cast<uint32_t>(vertexCount));
    }
    elementOffset += layout.components[a] * 4u;
  }
  return bytes;
}

// Makes sure texturing is on for unit and something is bound there; then points sampler at it.
void PrepareSampler(uint32_t unit, int32_t location)
{
  if (location < 0)
    return;
  if (!g_gfx.units[unit].enabled && (unit == 0 || g_gfx.imageUnitCount > unit))
  {
    GfxVideo_EnableTexturing(unit);
    GfxVideo_BindTexture(unit, g_gfx.whiteTexture);
  }
  g_gl.glUniform1iARB(location, static_cast<GLint>(unit));
}

void SetProviders(const CGfxShaderPair& program)
{
  float value[16];
  for (const SGfxUniformProvider& provider : program.GetProviders())
  {
    if (provider.location < 0 || !provider.value)
      continue;
    if (!provider.value(value, provider.name, provider.type, provider.user))
      continue;
    if (provider.type == 0)
      g_gl.glUniform4fvARB(provider.location, 1, value);
    else if (provider.type == 1)
      g_gl.glUniformMatrix4fvARB(provider.location, 1, GL_FALSE, value);
  }
}

void DrawWithProgram(const CGfxShaderPair& program, int32_t indexCount, const uint16_t* indices, int32_t vertexCount,
                     const float* positions, const float* uvs, const float* colours)
{
  // Room for the widest vertex either layout writes (a four-component position and uv).
  const uint32_t stride = kGfxBackend.interleavedVertices ? kVertexStride + 8u : kVertexStride;
  const uint32_t vertexBytes = static_cast<uint32_t>(vertexCount) * stride;
  const uint32_t indexBytes = static_cast<uint32_t>(indexCount) * 2u;
  SGfxStreamEntry& entry = AcquireStream(vertexBytes, indexBytes);
  BindStream(entry);
  g_gl.glBufferSubDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, entry.indexOffset, indexBytes, indices);
  uint32_t offset = entry.vertexOffset;
  if (kGfxBackend.interleavedVertices)
  {
    StreamInterleaved(program, vertexCount, positions, uvs, colours, offset);
  }
  else
  {
    StreamAttribute(program.m_attribPos, positions, vertexCount, 3, &offset);
    StreamAttribute(program.m_attribUV, uvs, vertexCount, 2, &offset);
    StreamAttribute(program.m_attribColor, colours, vertexCount, 4, &offset);
  }
  if (program.m_mvp >= 0)
    g_gl.glUniformMatrix4fvARB(program.m_mvp, 1, GL_FALSE, GfxVideo_GetMVP());
  if (program.m_clipSpaceToUvSpace >= 0)
    g_gl.glUniform4fvARB(program.m_clipSpaceToUvSpace, 1,
                         kGfxBackend.renderTargetsTopRowFirst ? kClipToUvTopRowFirst : kClipToUv);
  PrepareSampler(0, program.m_defaultTexture);
  PrepareSampler(1, program.m_secTexture);
  SetProviders(program);
  g_gl.glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT,
                      reinterpret_cast<const void*>(static_cast<uintptr_t>(entry.indexOffset)));
  // Every vertex takes a full stride whatever the program reads, so offsets stay predictable.
  entry.indexOffset += indexBytes;
  entry.vertexOffset += vertexBytes;
}

void DetachStreams()
{
  for (size_t i = 0; i < g_gfx.attribEnabled.size(); ++i)
  {
    if (g_gfx.attribEnabled[i])
    {
      g_gl.glDisableVertexAttribArrayARB(static_cast<GLuint>(i));
      g_gfx.attribEnabled[i] = 0;
    }
  }
  g_gl.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  g_gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  g_gfx.boundVertexBuffer = 0;
  g_gfx.boundIndexBuffer = 0;
}

void DrawClientArrays(int32_t indexCount, const uint16_t* indices, const float* positions, const float* uvs,
                      const float* colours)
{
  g_gl.glEnableClientState(GL_VERTEX_ARRAY);
  g_gl.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  g_gl.glEnableClientState(GL_COLOR_ARRAY);
  g_gl.glVertexPointer(3, GL_FLOAT, 12, positions);
  g_gl.glTexCoordPointer(2, GL_FLOAT, 8, uvs);
  g_gl.glColorPointer(4, GL_FLOAT, 16, colours);
  g_gl.glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, indices);
  g_gl.glDisableClientState(GL_VERTEX_ARRAY);
  g_gl.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  g_gl.glDisableClientState(GL_COLOR_ARRAY);
}
} // namespace

void GfxVideo_SetOrthoProjection()
{
  float* p = g_gfx.projection;
  std::fill(p, p + 16, 0.0f);
  p[0] = 2.0f / static_cast<float>(g_gfx.width);
  p[5] = -2.0f / static_cast<float>(g_gfx.height);
  p[10] = -1.0f;
  p[12] = -1.0f;
  p[13] = 1.0f;
  p[15] = 1.0f;
  g_gl.glMatrixMode(GL_PROJECTION);
  g_gl.glLoadMatrixf(p);
  std::memcpy(g_gfx.modelView, kIdentity, sizeof(kIdentity));
  g_gl.glMatrixMode(GL_MODELVIEW);
  g_gl.glLoadMatrixf(g_gfx.modelView);
  g_gfx.scaledProjDirty = true;
  g_gfx.mvpDirty = true;
}

const float* GfxVideo_GetMVP()
{
  if (!g_gfx.mvpDirty)
    return g_gfx.mvp;
  if (g_gfx.scalingOn && g_gfx.scaledProjDirty)
  {
    std::memcpy(g_gfx.scaledProjection, g_gfx.projection, sizeof(g_gfx.projection));
    g_gfx.scaledProjection[0] *= g_gfx.projScaleX;
    g_gfx.scaledProjection[5] *= g_gfx.projScaleY;
    g_gfx.scaledProjDirty = false;
  }
  Multiply(g_gfx.mvp, g_gfx.scalingOn ? g_gfx.scaledProjection : g_gfx.projection, g_gfx.modelView);
  if (kGfxBackend.clipDepthFromZero)
  {
    // z' = (z + w) / 2: the depth GL's window transform would give, in a 0..w clip range.
    for (int col = 0; col < 4; ++col)
      g_gfx.mvp[col * 4 + 2] = 0.5f * (g_gfx.mvp[col * 4 + 2] + g_gfx.mvp[col * 4 + 3]);
  }
  g_gfx.mvpDirty = false;
  return g_gfx.mvp;
}

void GfxVideo_SelectProgram(const std::shared_ptr<CGfxShaderPair>& program)
{
  const std::shared_ptr<CGfxShaderPair>& wanted = program ? program : g_gfx.defaultProgram;
  if (wanted != g_gfx.currentProgram)
    g_gfx.programDirty = true;
  g_gfx.currentProgram = wanted;
}

void GfxVideo_DrawIndexed(int32_t indexCount, const uint16_t* indices, int32_t vertexCount, const float* positions,
                          const float* uvs, const float* colours)
{
  if (indexCount < 1 || vertexCount < 1 || !indices)
    return;
  if (g_gfx.caps.shaders)
  {
    if (g_gfx.programDirty)
    {
      g_gl.glUseProgramObjectARB(g_gfx.currentProgram ? g_gfx.currentProgram->GetProgram() : 0);
      g_gfx.programDirty = false;
    }
    if (g_gfx.currentProgram)
    {
      DrawWithProgram(*g_gfx.currentProgram, indexCount, indices, vertexCount, positions, uvs, colours);
      return;
    }
    DetachStreams();
  }
  DrawClientArrays(indexCount, indices, positions, uvs, colours);
}

void GfxVideo_DrawFullscreenTexture(uint32_t texture, bool flipY)
{
  GfxVideo_SetOrthoProjection();
  const float w = static_cast<float>(g_gfx.width);
  const float h = static_cast<float>(g_gfx.height);
  const float positions[12] = {0, 0, 0, w, 0, 0, w, h, 0, 0, h, 0};
  const float uvsUpright[8] = {0, 1, 1, 1, 1, 0, 0, 0};
  const float uvsFlipped[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  float colours[16];
  std::fill(colours, colours + 16, 1.0f);
  static constexpr uint16_t kIndices[6] = {0, 1, 3, 3, 1, 2};
  GfxVideo_EnableTexturing(0);
  GfxVideo_BindTexture(0, texture);
  // Every caller passes a render target's colour texture. Where targets store their top row
  // first, the flipped coordinates are a plain row-for-row copy, which is what every copy wants
  // there: the window and the targets hold the picture alike, and the effect's source target
  // (flipY, upside down for OpenGL) wants its top row first anyway.
  const bool flipped = flipY || kGfxBackend.renderTargetsTopRowFirst;
  GfxVideo_DrawIndexed(6, kIndices, 4, positions, flipped ? uvsFlipped : uvsUpright, colours);
}

void GfxVideo_ReleaseStreamBuffers()
{
  if (g_gl.glDeleteBuffersARB)
  {
    for (SGfxStreamEntry& entry : g_gfx.ring)
    {
      g_gl.glDeleteBuffersARB(1, &entry.vertexBuffer);
      g_gl.glDeleteBuffersARB(1, &entry.indexBuffer);
    }
  }
  g_gfx.ring.clear();
  g_gfx.ringIndex = 0;
  g_gfx.boundVertexBuffer = 0;
  g_gfx.boundIndexBuffer = 0;
}
