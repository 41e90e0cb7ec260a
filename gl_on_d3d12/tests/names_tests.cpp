// Object names and deletion: lowest free name first, two independent lists, deletion that frees
// the name at once while the record (and what hangs off it) lives until the fourth submission.
#include "gl_on_d3d12/objects/dx12gl_names.h"
#include "gl_on_d3d12/objects/dx12gl_shader_records.h"
#include "gl_on_d3d12/tests/layer_fixture.h"

namespace
{
using LayerNamesTest = LayerTest;

// A buffer-kind record that reports its destruction.
struct SWatched : SDx12GlRecordBase
{
  explicit SWatched(bool* gone) : SDx12GlRecordBase(Dx12GlKind_Buffer), m_gone(gone) {}
  ~SWatched() override { *m_gone = true; }
  bool* m_gone;
};

uint32_t NewObject(CGlD3D12Context* ctx, SDx12GlRecordBase* record)
{
  return Dx12Gl_AllocateName(&ctx->objects, &ctx->freeNameHint, record);
}

void Delete(CGlD3D12Context* ctx, std::initializer_list<uint32_t> names)
{
  Dx12Gl_DeleteObjects(ctx, static_cast<int>(names.size()), names.begin(), &ctx->freeNameHint, &ctx->objects);
}

// The context's default program holds names 1-4 (pixel shader, its variant, vertex shader,
// program); the tests' names follow.
constexpr uint32_t kFirst = 5;

TEST_F(LayerNamesTest, FreedNamesAreHandedOutAgainLowestFirst)
{
  CreateContext();
  ASSERT_EQ(m_ctx->objects.size(), kFirst - 1);
  EXPECT_EQ(NewObject(m_ctx, new SDx12GlShader), kFirst);
  EXPECT_EQ(NewObject(m_ctx, new SDx12GlShader), kFirst + 1);
  EXPECT_EQ(NewObject(m_ctx, new SDx12GlShader), kFirst + 2);
  Delete(m_ctx, {kFirst + 1});
  EXPECT_EQ(Dx12Gl_FindObject(m_ctx->objects, kFirst + 1, Dx12GlKind_Shader), nullptr);
  EXPECT_EQ(NewObject(m_ctx, new SDx12GlProgram), kFirst + 1);
  EXPECT_NE(Dx12Gl_FindObject(m_ctx->objects, kFirst + 1, Dx12GlKind_Program), nullptr);
  EXPECT_EQ(Dx12Gl_FindObject(m_ctx->objects, kFirst + 1, Dx12GlKind_Shader), nullptr); // another kind
  EXPECT_EQ(NewObject(m_ctx, new SDx12GlShader), kFirst + 3);
  // Textures count apart: their first name is 1 as well.
  EXPECT_EQ(Dx12Gl_AllocateName(&m_ctx->textures, &m_ctx->textureNameHint, new SDx12GlShader), 1u);
}

TEST_F(LayerNamesTest, ZeroUnknownAndRepeatedNamesAreSkipped)
{
  CreateContext();
  while (m_ctx->objects.size() < 6)
    NewObject(m_ctx, new SDx12GlProgram);
  ASSERT_EQ(NewObject(m_ctx, new SDx12GlProgram), 7u);
  const size_t before = m_ctx->deferredReleases.size();
  Delete(m_ctx, {0, 7, 7, 99});
  EXPECT_EQ(m_ctx->deferredReleases.size(), before + 1);
  EXPECT_EQ(m_ctx->objects[6], nullptr);
  EXPECT_EQ(m_ctx->freeNameHint, 6u);
}

TEST_F(LayerNamesTest, ADeletedRecordLivesUntilTheFourthSubmission)
{
  CreateContext();
  bool gone = false;
  const uint32_t name = NewObject(m_ctx, new SWatched(&gone));
  Delete(m_ctx, {name});
  const float black[4] = {0, 0, 0, 1};
  for (int frame = 1; frame <= 4; ++frame)
  {
    EXPECT_FALSE(gone) << "before submission " << frame;
    ClearAndPresent(black);
  }
  EXPECT_TRUE(gone);
}

TEST_F(LayerNamesTest, AShaderTakesItsVariantAndAProgramItsVariantProgram)
{
  CreateContext();
  auto* shader = new SDx12GlShader;
  const uint32_t name = NewObject(m_ctx, shader);
  shader->alphaTestVariant = NewObject(m_ctx, new SDx12GlShader);
  auto* program = new SDx12GlProgram;
  program->alphaTestProgram = new SDx12GlProgram;
  const uint32_t programName = NewObject(m_ctx, program);
  ASSERT_EQ(programName, kFirst + 2);
  const size_t before = m_ctx->deferredReleases.size();
  Delete(m_ctx, {name, programName});
  EXPECT_EQ(m_ctx->deferredReleases.size(), before + 4); // shader, variant, variant program, program
  EXPECT_EQ(m_ctx->objects[kFirst - 1], nullptr);
  EXPECT_EQ(m_ctx->objects[kFirst], nullptr);
  EXPECT_EQ(NewObject(m_ctx, new SDx12GlShader), kFirst);
  EXPECT_EQ(NewObject(m_ctx, new SDx12GlShader), kFirst + 1);
}

TEST_F(LayerNamesTest, DeletionEvictsThePipelinesBuiltWhileTheRecordWasBound)
{
  CreateContext();
  auto* program = new SDx12GlProgram;
  const uint32_t name = NewObject(m_ctx, program);
  SDx12GlPipelineKey key;
  key.program = name;
  program->pipelineKeys.push_back(key);
  ID3D12PipelineState* pipeline = m_ctx->defaultPipeline;
  pipeline->AddRef(); // stands in for the pipeline built for the key
  m_ctx->pipelineCache.emplace(key, pipeline);
  Delete(m_ctx, {name});
  EXPECT_EQ(m_ctx->pipelineCache.count(key), 0u);
  EXPECT_TRUE(program->pipelineKeys.empty());
}
} // namespace
