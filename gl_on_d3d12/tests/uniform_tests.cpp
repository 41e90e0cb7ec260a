// Uniform locations, setters, blocks and the flush's constant step, on a real context: values
// are read back from the shadows and from the frame's constant ring.
#include "gl_on_d3d12/objects/dx12gl_buffer_records.h"
#include "gl_on_d3d12/objects/dx12gl_names.h"
#include "gl_on_d3d12/objects/dx12gl_program_entries.h"
#include "gl_on_d3d12/objects/dx12gl_uniform_entries.h"
#include "gl_on_d3d12/tests/layer_fixture.h"
#include "gl_on_d3d12/tests/test_containers.h"

#include <cstring>

namespace
{
class LayerUniformTest : public LayerTest
{
protected:
  uint32_t Use(const std::vector<uint8_t>& psBlob, const std::vector<uint8_t>& vsBlob)
  {
    m_ps = Dx12Gl_glCreateShaderObjectARB(kGlFragmentShader);
    SourceContainer(m_ps, psBlob);
    m_vs = Dx12Gl_glCreateShaderObjectARB(kGlVertexShader);
    SourceContainer(m_vs, vsBlob);
    const uint32_t program = Dx12Gl_glCreateProgramObjectARB();
    Dx12Gl_glAttachObjectARB(program, m_ps);
    Dx12Gl_glAttachObjectARB(program, m_vs);
    Dx12Gl_glLinkProgramARB(program);
    Dx12Gl_glUseProgramObjectARB(program);
    m_program = Dx12Gl_FindObjectOf<SDx12GlProgram>(m_ctx->objects, program, Dx12GlKind_Program);
    return program;
  }

  SDx12GlShader* Shader(uint32_t name)
  {
    return Dx12Gl_FindObjectOf<SDx12GlShader>(m_ctx->objects, name, Dx12GlKind_Shader);
  }

  static std::vector<float> Floats(const SDx12GlShadowRef& shadow, size_t at, size_t n)
  {
    std::vector<float> out(n);
    std::memcpy(out.data(), shadow->data.data() + at, 4 * n);
    return out;
  }

  uint32_t m_ps = 0, m_vs = 0;
  SDx12GlProgram* m_program = nullptr;
};

TEST_F(LayerUniformTest, LocationsOfTheBasicProgram)
{
  CreateContext();
  const uint32_t program = Use(CarriedContainer(3), CarriedContainer(4));
  EXPECT_EQ(Dx12Gl_glGetUniformLocationARB(program, "mvp"), 3);
  EXPECT_EQ(Dx12Gl_glGetUniformLocationARB(program, "defaultTexture"), 1); // after its sampler
  EXPECT_EQ(Dx12Gl_glGetUniformLocationARB(program, "secTexture"), -1);
  EXPECT_EQ(Dx12Gl_glGetUniformLocationARB(program, "pushvars_mvp"), 3); // the variable's own name
  EXPECT_EQ(Dx12Gl_glGetUniformLocationARB(0, "mvp"), -1);
  EXPECT_EQ(Dx12Gl_glGetUniformLocationARB(m_ps, "mvp"), -1);
}

TEST_F(LayerUniformTest, SettersWriteTheirBytesNoFurtherThanTheShadow)
{
  CreateContext();
  const uint32_t program = Use(TestContainer("probe_ps.bin"), TestContainer("probe_vs.bin"));
  const int mvp = Dx12Gl_glGetUniformLocationARB(program, "mvp");
  const int tint = Dx12Gl_glGetUniformLocationARB(program, "tint");
  ASSERT_GE(mvp, 0);
  ASSERT_GE(tint, 0);
  float m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = static_cast<float>(i + 1);
  Dx12Gl_glUniformMatrix4fvARB(mvp, 1, 1, m); // transpose ignored: stored as given
  EXPECT_EQ(Floats(m_program->vertexBuffers[0], 0, 16), std::vector<float>(m, m + 16));
  Dx12Gl_glUniformMatrix4fvARB(mvp, 1, 0, m);
  EXPECT_EQ(Floats(m_program->vertexBuffers[0], 0, 16), std::vector<float>(m, m + 16));

  const SDx12GlShadowRef& pixel = m_program->pixelBuffers[0];
  Dx12Gl_glUniform4fvARB(tint, 2, m); // count 2 runs on past the 16-byte variable
  EXPECT_EQ(Floats(pixel, 0, 8), std::vector<float>(m, m + 8));
  Dx12Gl_glUniform1iARB(tint, 0x7F); // exactly 4 bytes
  uint32_t word;
  std::memcpy(&word, pixel->data.data(), 4);
  EXPECT_EQ(word, 0x7Fu);
  EXPECT_EQ(Floats(pixel, 4, 3), std::vector<float>(m + 1, m + 4));
  // A count far past the shadow writes up to its capacity and no further.
  std::vector<float> many(4 * 1000, 2.0f);
  Dx12Gl_glUniform4fvARB(tint, 1000, many.data());
  EXPECT_EQ(Floats(pixel, pixel->capacity - 4, 1)[0], 2.0f);
  // No program, or a location outside the ranges: nothing, not even a dirty bit.
  m_ctx->dirty = 0;
  Dx12Gl_glUniform1iARB(-1, 5);
  Dx12Gl_glUniform1iARB(1000, 5);
  EXPECT_EQ(m_ctx->dirty, 0u);
  Dx12Gl_glUseProgramObjectARB(0);
  m_ctx->dirty = 0;
  Dx12Gl_glUniform1iARB(tint, 5);
  EXPECT_EQ(m_ctx->dirty, 0u);
}

TEST_F(LayerUniformTest, ATextureLocationChoosesItsUnitWithinTheSixteen)
{
  CreateContext();
  const uint32_t program = Use(CarriedContainer(3), CarriedContainer(4));
  const int location = Dx12Gl_glGetUniformLocationARB(program, "defaultTexture");
  const uint32_t r = Shader(m_ps)->resourceIndexByName.at("defaultTexture");
  struct Case
  {
    bool asFloat;
    float value;
    uint32_t unit;
  };
  const Case cases[] = {{false, 1, 1}, {true, 1.7f, 1}, {false, 15, 15}, {false, 16, 15}, {false, -1, 15}, {true, 3.2f, 3}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.value);
    if (c.asFloat)
      Dx12Gl_glUniform1fvARB(location, 1, &c.value);
    else
      Dx12Gl_glUniform1iARB(location, static_cast<int>(c.value));
    EXPECT_EQ(m_program->resourceUnit[r], c.unit);
    EXPECT_TRUE(m_program->unitOverrideMask & (1u << r));
  }
  // The vertex buffer's resource location is ignored.
  m_ctx->dirty = 0;
  Dx12Gl_glUniform1iARB(static_cast<int>(m_program->vertexResourceBase), 1);
  EXPECT_EQ(m_ctx->dirty, 0u);
}

TEST_F(LayerUniformTest, BlockIndicesBindingsAndBindingPoints)
{
  CreateContext();
  const uint32_t program = Use(TestContainer("probe_ps.bin"), TestContainer("probe_vs.bin"));
  EXPECT_EQ(Dx12Gl_glGetUniformBlockIndex(program, "SharedBlock"), 0x100000u | 1u | 0x200000u | 1u << 8);
  EXPECT_EQ(Dx12Gl_glGetUniformBlockIndex(program, "PushVarsVS"), 0x200000u);
  EXPECT_EQ(Dx12Gl_glGetUniformBlockIndex(program, "PushVarsPS"), 0x100000u);
  EXPECT_EQ(Dx12Gl_glGetUniformBlockIndex(program, "Nothing"), 0u);
  EXPECT_EQ(Dx12Gl_glGetUniformBlockIndex(program, ""), 0u);
  Dx12Gl_glUniformBlockBinding(program, 0x200000u | 1u << 8, 2); // the vertex shader only
  EXPECT_EQ(Shader(m_vs)->blockBindingMask, 2u);
  EXPECT_EQ(Shader(m_vs)->blockBinding[1], 2u);
  EXPECT_EQ(Shader(m_ps)->blockBindingMask, 0u);
  Dx12Gl_glUniformBlockBinding(program, 0x100000u | 5u, 1); // buffer index above 1: ignored
  Dx12Gl_glUniformBlockBinding(program, 0x100000u | 1u, 3); // binding point above 2: ignored
  Dx12Gl_glUniformBlockBinding(program, 1u, 1);             // no stage bits: nothing
  EXPECT_EQ(Shader(m_ps)->blockBindingMask, 0u);
  Dx12Gl_glBindBufferBase(0x8A11, 1, 9);
  EXPECT_EQ(m_ctx->uniformBufferBindings[1], 9u);
  EXPECT_EQ(m_ctx->uniformBufferBindingMask, 2u);
  Dx12Gl_glBindBufferBase(0x8A11, 3, 9); // beyond the three points: ignored
  Dx12Gl_glBindBufferBase(0x8A11, 1, 0);
  EXPECT_EQ(m_ctx->uniformBufferBindingMask, 0u);
}

TEST_F(LayerUniformTest, TheConstantStepUploadsBothStagesAndASharedBlockOnce)
{
  CreateContext();
  const uint32_t program = Use(TestContainer("probe_ps.bin"), TestContainer("probe_vs.bin"));
  const float gain[4] = {0.5f, 0.25f, 2.0f, 1.0f};
  Dx12Gl_glUniform4fvARB(Dx12Gl_glGetUniformLocationARB(program, "shared_gain"), 1, gain);
  const float tint[4] = {1, 2, 3, 4};
  Dx12Gl_glUniform4fvARB(Dx12Gl_glGetUniformLocationARB(program, "tint"), 1, tint);
  // A uniform buffer of 8 bytes feeds the vertex stage's block through point 0; the rest is zero.
  auto* buffer = new SDx12GlBuffer;
  buffer->hasCpuData = true;
  const float eight[2] = {9, 10};
  buffer->cpuData.assign(reinterpret_cast<const uint8_t*>(eight), reinterpret_cast<const uint8_t*>(eight) + 8);
  const uint32_t bufferName = Dx12Gl_AllocateName(&m_ctx->objects, &m_ctx->freeNameHint, buffer);
  Dx12Gl_glUniformBlockBinding(program, 0x200000u | 1u << 8, 0);
  Dx12Gl_glBindBufferBase(0x8A11, 0, bufferName);

  const uint32_t start = m_ctx->constantOffset;
  Dx12Gl_ApplyConstants(m_ctx);
  EXPECT_EQ(m_ctx->constantOffset, start + 4 * 256); // vertex b0, b1, then pixel b0, b1
  const uint8_t* ring = m_ctx->constantBufferData[m_ctx->frameIndex] + start;
  auto at = [ring](size_t offset, size_t n) {
    std::vector<float> v(n);
    std::memcpy(v.data(), ring + offset, 4 * n);
    return v;
  };
  EXPECT_EQ(at(256, 4), (std::vector<float>{9, 10, 0, 0}));           // the vertex block from the buffer
  EXPECT_EQ(at(512, 4), std::vector<float>(tint, tint + 4));          // pixel loose uniforms
  EXPECT_EQ(at(768, 4), std::vector<float>(gain, gain + 4));          // the pixel block's shadow

  // A ring with room for one slice: the vertex stage's first buffer only, the pixel stage none.
  m_ctx->constantOffset = kDx12GlConstantRingBytes - 256;
  Dx12Gl_ApplyConstants(m_ctx);
  EXPECT_EQ(m_ctx->constantOffset, kDx12GlConstantRingBytes);
  Dx12Gl_ApplyConstants(m_ctx);
  EXPECT_EQ(m_ctx->constantOffset, kDx12GlConstantRingBytes);
  m_ctx->constantOffset = 0; // the frame still draws (nothing was drawn with the full ring)
}
} // namespace
