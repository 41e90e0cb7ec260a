// Parsing one stage of a container into a shader's tables: on the carried basic pair and on the
// test containers (two buffers, a block named alike in both stages, a texture only at t2, a
// sampler named without the leading underscore).
#include "gl_on_d3d12/dx12gl_shader_data.h"
#include "gl_on_d3d12/shaders/dx12gl_parse_blob.h"
#include "gl_on_d3d12/tests/test_containers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The pixel container holds a texture and its sampler but no uniforms; the vertex container holds
// one buffer, one variable and three inputs. Between them they cover both the empty and the filled
// form of each table.
TEST(LayerParseTest, TheCarriedBasicPairGivesItsTables)
{
  SDx12GlShader ps, vs;
  ASSERT_TRUE(ParseStage0(&ps, CarriedContainer(3)));
  ASSERT_TRUE(ParseStage0(&vs, CarriedContainer(4)));
  EXPECT_EQ(ps.resources.size(), 2u);
  EXPECT_EQ(ps.variableCount, 0u);
  EXPECT_TRUE(ps.constantBuffers.empty());
  ASSERT_EQ(ps.textureSamplerPairs.size(), 1u);
  // A pair stores indexes into `resources`, not registers. `at` throws on a missing name, so a
  // lost entry fails here instead of being inserted as index 0.
  EXPECT_EQ(ps.textureSamplerPairs[0].texture, ps.resourceIndexByName.at("defaultTexture"));
  EXPECT_EQ(ps.textureSamplerPairs[0].sampler, ps.resourceIndexByName.at("_defaultTexture_sampler"));

  ASSERT_EQ(vs.constantBuffers.size(), 1u);
  EXPECT_EQ(vs.bufferIndexByName.at("PushVarsVS"), 0u);
  EXPECT_EQ(vs.variableIndexByName.at("pushvars_mvp"), 0u);
  // One 4 x 4 float matrix: 16 x 4 = 64 bytes. The shadow is rounded up to 256, the alignment
  // Direct3D 12 asks of constant buffer views, and is zeroed over its whole capacity.
  EXPECT_EQ(vs.variables[0].size, 64u);
  EXPECT_EQ(vs.constantBuffers[0]->size, 64u);
  EXPECT_EQ(vs.constantBuffers[0]->capacity, 256u);
  EXPECT_EQ(vs.constantBuffers[0]->data, std::vector<uint8_t>(256, 0));
  EXPECT_EQ(vs.resources.size(), 1u);
  const char* const inputs[] = {"attribPos", "attribUV", "attribColor"};
  for (uint32_t i = 0; i < 3; ++i)
  {
    EXPECT_EQ(vs.inputIndexByName.at(inputs[i]), i);
    EXPECT_STREQ(vs.inputSemantics[i], "TEXCOORD");
    EXPECT_EQ(vs.inputs[i].semanticIndex, i);
  }
  // One bit per component: 7 is three floats, 3 is two, 15 is four.
  EXPECT_EQ(vs.inputs[0].mask, 7u);
  EXPECT_EQ(vs.inputs[1].mask, 3u);
  EXPECT_EQ(vs.inputs[2].mask, 15u);
}

TEST(LayerParseTest, TwoBuffersTakeTheirRegistersAndOnlyTheUnderscoreRulePairs)
{
  SDx12GlShader ps;
  ASSERT_TRUE(ParseStage0(&ps, TestContainer("probe_ps.bin")));
  ASSERT_EQ(ps.constantBuffers.size(), 2u);
  EXPECT_EQ(ps.bufferIndexByName.at("PushVarsPS"), 0u);
  EXPECT_EQ(ps.bufferIndexByName.at("SharedBlock"), 1u);
  EXPECT_EQ(ps.constantBuffers[0]->shaderRegister, 0u);
  EXPECT_EQ(ps.constantBuffers[1]->shaderRegister, 1u);
  EXPECT_EQ(ps.variableIndexByName.at("shared_gain"), 1u);
  // Indexed by variable, giving its buffer: variable 0 lives in buffer 0, `shared_gain` (variable
  // 1) in buffer 1.
  EXPECT_EQ(ps.variableBuffer, (std::vector<uint32_t>{0, 1}));
  // secTexture pairs with _secTexture_sampler; plainTex's sampler lacks the underscore.
  ASSERT_EQ(ps.textureSamplerPairs.size(), 1u);
  const SDx12GlReflResource& texture = ps.resources[ps.textureSamplerPairs[0].texture];
  EXPECT_EQ(texture.bindPoint, 2u);
  EXPECT_EQ(texture.type, static_cast<uint32_t>(Dx12GlRefl_Texture));
  EXPECT_EQ(ps.resourceIndexByName.count("plainTex"), 1u);
}

TEST(LayerParseTest, TheNthConstantBufferResourceGivesItsRegisterToTheNthBuffer)
{
  std::vector<uint8_t> blob = TestContainer("probe_ps.bin");
  ASSERT_FALSE(blob.empty());
  // Swap the registers of the two constant-buffer resources: the buffers follow, names aside.
  SDx12ShaderBlob h;
  std::memcpy(&h, blob.data(), sizeof(h));
  // The reflection header follows the stage's bytecode, which starts at byte 48: a `size0` of 1000
  // puts it at 1048.
  const size_t refl = 48 + h.size0;
  SDx12GlReflHeader rh;
  std::memcpy(&rh, blob.data() + refl, sizeof(rh));
  size_t p = refl + sizeof(rh);
  for (uint32_t b = 0; b < rh.bufferCount; ++b)
  {
    // Buffer records vary in length and start with their own size, counted from the record's
    // start, so the resource table is only reached by stepping over each one.
    uint32_t recordSize;
    std::memcpy(&recordSize, blob.data() + p, 4);
    p += recordSize;
  }
  // Handed out downwards: the first constant-buffer resource gets register 1, the second 0. Other
  // resource types are passed over and keep theirs.
  uint32_t next = 1;
  for (uint32_t r = 0; r < rh.resourceCount; ++r)
  {
    SDx12GlReflResource res;
    std::memcpy(&res, blob.data() + p + 48 * r, sizeof(res));
    if (res.type == Dx12GlRefl_ConstantBuffer)
      std::memcpy(blob.data() + p + 48 * r + 8, &next, 4), next -= 1;
  }
  SDx12GlShader ps;
  ASSERT_TRUE(ParseStage0(&ps, blob));
  EXPECT_EQ(ps.constantBuffers[0]->shaderRegister, 1u);
  EXPECT_EQ(ps.constantBuffers[1]->shaderRegister, 0u);
}

TEST(LayerParseTest, ParsingAgainReplacesEveryTableWhileOldShadowsStayWithTheirHolders)
{
  SDx12GlShader shader;
  ASSERT_TRUE(ParseStage0(&shader, TestContainer("probe_ps.bin")));
  // A second reference to the shadow, which must outlive the shader's own when the tables are
  // replaced below.
  const SDx12GlShadowRef held = shader.constantBuffers[0];
  held->data[0] = 7;
  ASSERT_TRUE(ParseStage0(&shader, CarriedContainer(4)));
  EXPECT_EQ(shader.bufferIndexByName.count("PushVarsPS"), 0u);
  EXPECT_EQ(shader.variableCount, 1u);
  EXPECT_EQ(shader.constantBuffers.size(), 1u);
  EXPECT_EQ(shader.textureSamplerPairs.size(), 0u);
  EXPECT_EQ(shader.resources.size(), 1u);
  EXPECT_EQ(held->data[0], 7); // a program linked before still reads its shadow
  // The same bytecode parsed twice gives independent shadows.
  SDx12GlShader other;
  ASSERT_TRUE(ParseStage0(&other, CarriedContainer(4)));
  // Compares the references, not the bytes: both shadows hold the same zeros, so only identity can
  // tell them apart.
  EXPECT_NE(other.constantBuffers[0], shader.constantBuffers[0]);
}
} // namespace
