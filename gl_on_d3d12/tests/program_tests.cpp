// Shader and program objects through their entry points on a real context: sourcing and its
// refusals, the hidden variant shader and program, link and the location layout, the error word,
// and which program a draw uses.
#include "gl_on_d3d12/objects/dx12gl_names.h"
#include "gl_on_d3d12/objects/dx12gl_program_entries.h"
#include "gl_on_d3d12/tests/layer_fixture.h"
#include "gl_on_d3d12/tests/test_containers.h"

#include <cstring>
#include <string_view>

namespace
{
constexpr uint32_t kInvalidOperation = 0x0502;
constexpr uint32_t kCompileStatus = 0x8B81;
constexpr uint32_t kLinkStatus = 0x8B82;

// The helpers look names up by kind in the context's object list, so the tests can also reach the
// hidden variants. A freed name, or one of another kind, gives null.
class LayerProgramTest : public LayerTest
{
protected:
  // A linked program of `ps` and `vs` containers; its name.
  static uint32_t MakeProgram(const std::vector<uint8_t>& ps, const std::vector<uint8_t>& vs)
  {
    const uint32_t p = Dx12Gl_glCreateShaderObjectARB(kGlFragmentShader);
    SourceContainer(p, ps);
    const uint32_t v = Dx12Gl_glCreateShaderObjectARB(kGlVertexShader);
    SourceContainer(v, vs);
    // Vertex before pixel here, while other tests attach the other way round: each shader goes to
    // the slot of its own type, so the order does not matter.
    const uint32_t program = Dx12Gl_glCreateProgramObjectARB();
    Dx12Gl_glAttachObjectARB(program, v);
    Dx12Gl_glAttachObjectARB(program, p);
    Dx12Gl_glLinkProgramARB(program);
    return program;
  }

  SDx12GlProgram* Program(uint32_t name)
  {
    return Dx12Gl_FindObjectOf<SDx12GlProgram>(m_ctx->objects, name, Dx12GlKind_Program);
  }
  SDx12GlShader* Shader(uint32_t name)
  {
    return Dx12Gl_FindObjectOf<SDx12GlShader>(m_ctx->objects, name, Dx12GlKind_Shader);
  }
  static int CompileStatus()
  {
    // The status comes from the error word, not from the shader asked about, so shader 1 serves
    // for each query. The -1 would show a call that wrote nothing.
    int status = -1;
    Dx12Gl_glGetObjectParameterivARB(1, kCompileStatus, &status);
    return status;
  }
};

TEST_F(LayerProgramTest, ACreatedContextHasTheLinkedDefaultProgram)
{
  CreateContext();
  auto* program = static_cast<SDx12GlProgram*>(m_ctx->defaultProgram);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program, Program(4)); // pixel shader 1, its variant 2, vertex shader 3, program 4
  EXPECT_EQ(Shader(1)->alphaTestVariant, 2u);
  ASSERT_NE(program->alphaTestProgram, nullptr);
  // PR = 2, VR = 1, PV = 0: the vertex buffer's resource is location 2 and mvp location 3.
  EXPECT_EQ(program->vertexResourceBase, 2u);
  EXPECT_EQ(program->pixelVariableBase, 3u);
  EXPECT_EQ(program->vertexVariableBase, 3u);
  // Attributes are numbered after the pixel stage's inputs, so input 0 is at 3 and input 1 at 4.
  EXPECT_EQ(Dx12Gl_glGetAttribLocationARB(4, "attribPos"), 3);
  EXPECT_EQ(Dx12Gl_glGetAttribLocationARB(4, "attribUV"), 4);
  EXPECT_EQ(Dx12Gl_glGetAttribLocationARB(4, "attribColor"), 5);
  EXPECT_EQ(Dx12Gl_glGetAttribLocationARB(4, "attribNormal"), -1);
  EXPECT_EQ(Dx12Gl_glGetAttribLocationARB(1, "attribPos"), -1); // a shader, not a program
  // Masks 7, 3 and 15: tightly packed floats at 0, 12 and 20.
  ASSERT_EQ(program->inputLayout.size(), 3u);
  const uint32_t offsets[] = {0, 12, 20};
  const DXGI_FORMAT formats[] = {DXGI_FORMAT_R32G32B32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT};
  for (uint32_t i = 0; i < 3; ++i)
  {
    EXPECT_EQ(program->inputLayout[i].AlignedByteOffset, offsets[i]);
    EXPECT_EQ(program->inputLayout[i].Format, formats[i]);
    EXPECT_EQ(program->inputLayout[i].SemanticIndex, i);
    EXPECT_STREQ(program->inputLayout[i].SemanticName, "TEXCOORD");
  }
  EXPECT_EQ(Dx12Gl_ProgramInUse(m_ctx).shaders, program);
}

TEST_F(LayerProgramTest, BadSourceCallsAreRefusedAndChangeNothing)
{
  CreateContext();
  const std::vector<uint8_t> blob = CarriedContainer(4);
  const char* text = reinterpret_cast<const char*>(blob.data());
  const int length = static_cast<int>(blob.size());
  // One byte short of the 48 that come before a container's first bytecode.
  const int short47 = 47;
  const int negative = -1;
  const uint32_t shader = Dx12Gl_glCreateShaderObjectARB(kGlVertexShader);
  const uint32_t program = Dx12Gl_glCreateProgramObjectARB();
  std::vector<uint8_t> damaged = blob;
  // One flipped bit with the length unchanged, so only a look at the content can refuse it.
  damaged[0] ^= 1;
  const char* damagedText = reinterpret_cast<const char*>(damaged.data());
  struct Case
  {
    std::string_view name;
    uint32_t shader;
    int count;
    const char* const* strings;
    const int* lengths;
  };
  // `text` and `length` are single objects, not arrays, so the "count 2" case relies on the count
  // being refused before a second element is read.
  const Case cases[] = {
      {"count 2", shader, 2, &text, &length},          {"47 bytes", shader, 1, &text, &short47},
      {"negative length", shader, 1, &text, &negative}, {"no strings", shader, 1, nullptr, &length},
      {"no lengths", shader, 1, &text, nullptr},        {"shader 0", 0, 1, &text, &length},
      {"a name beyond", 999, 1, &text, &length},        {"a program's name", program, 1, &text, &length},
      {"a damaged container", shader, 1, &damagedText, &length},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The error word keeps its value between calls; without this reset a case that was wrongly
    // accepted would still show the previous case's error.
    gDx12GlError = 0;
    Dx12Gl_glShaderSourceARB(c.shader, c.count, c.strings, c.lengths);
    EXPECT_EQ(gDx12GlError, kInvalidOperation);
    // Checks the real shader, not `c.shader`: for 0, 999 and the program's name the lookup gives
    // null and could not be dereferenced.
    EXPECT_FALSE(Shader(shader)->sourced);
  }
  EXPECT_EQ(Dx12Gl_glCreateShaderObjectARB(0x8DD9), 0u); // a geometry shader: no object, no error
}

TEST_F(LayerProgramTest, TheErrorWordDrivesCompileStatusAndInfoLogUntilANewContext)
{
  CreateContext();
  int status = -1;
  Dx12Gl_glGetObjectParameterivARB(1, kLinkStatus, &status);
  EXPECT_EQ(status, 0); // never stored
  EXPECT_EQ(CompileStatus(), 1);
  char log[32];
  int length = -1;
  Dx12Gl_glGetInfoLogARB(1, sizeof(log), &length, log);
  EXPECT_EQ(length, 0);
  EXPECT_STREQ(log, "");
  Dx12Gl_glAttachObjectARB(4, 999); // a bad attach
  EXPECT_EQ(CompileStatus(), 0);
  // Room for 8 holds seven characters and the terminator; the reported length leaves the
  // terminator out.
  Dx12Gl_glGetInfoLogARB(1, 8, &length, log);
  EXPECT_STREQ(log, "Invalid");
  EXPECT_EQ(length, 7);
  std::memset(log, 'x', sizeof(log));
  Dx12Gl_glGetInfoLogARB(1, 0, &length, log);
  EXPECT_EQ(log[0], 'x'); // no room: nothing written
  EXPECT_EQ(length, 0);
  // A null length pointer is allowed. The full message is 20 characters, so it fits the 32 with
  // its terminator.
  Dx12Gl_glGetInfoLogARB(1, sizeof(log), nullptr, log);
  EXPECT_STREQ(log, "Invalid shader data.");
  // Within the context the error stays; a new context starts clean.
  EXPECT_EQ(CompileStatus(), 0);
  Dx12Gl_ReleaseContext(m_ctx);
  // Cleared so that nothing uses the released context before `CreateContext` sets a new one.
  m_ctx = nullptr;
  EXPECT_EQ(Dx12Gl_glCreateProgramObjectARB(), 0u); // no context
  CreateContext();
  EXPECT_EQ(CompileStatus(), 1);
}

TEST_F(LayerProgramTest, AShaderGivenValidDataAfterAFailureCompiles)
{
  CreateContext();
  const uint32_t bad = Dx12Gl_glCreateShaderObjectARB(kGlFragmentShader);
  const char text[] = "#version 140\nnot a container";
  const char* strings = text;
  // `sizeof` counts the terminator too: 29 bytes, less than the 48 that come before any bytecode.
  const int length = static_cast<int>(sizeof(text));
  Dx12Gl_glShaderSourceARB(bad, 1, &strings, &length);
  EXPECT_EQ(CompileStatus(), 0);
  const uint32_t good = Dx12Gl_glCreateShaderObjectARB(kGlFragmentShader);
  SourceContainer(good, TestContainer("probe_ps.bin"));
  // Sourcing valid data clears the error word that the failed call left; otherwise one bad shader
  // would make each later one look uncompiled.
  EXPECT_EQ(CompileStatus(), 1);
  EXPECT_TRUE(Shader(good)->sourced);
}

TEST_F(LayerProgramTest, AttachAndLinkFollowTheShadersTypes)
{
  CreateContext();
  const uint32_t ps = Dx12Gl_glCreateShaderObjectARB(kGlFragmentShader);
  SourceContainer(ps, TestContainer("probe_ps.bin"));
  const uint32_t vs = Dx12Gl_glCreateShaderObjectARB(kGlVertexShader);
  SourceContainer(vs, TestContainer("probe_vs.bin"));
  const uint32_t other = Dx12Gl_glCreateShaderObjectARB(kGlVertexShader);
  SourceContainer(other, CarriedContainer(4));
  ASSERT_EQ(gDx12GlError, 0u);
  const uint32_t program = Dx12Gl_glCreateProgramObjectARB();
  // Shader name 0 is ignored without an error, unlike an unknown name such as 999, which is
  // refused below.
  Dx12Gl_glAttachObjectARB(program, 0); // nothing
  EXPECT_EQ(gDx12GlError, 0u);
  Dx12Gl_glLinkProgramARB(program); // no shaders: refused, unchanged
  EXPECT_EQ(gDx12GlError, kInvalidOperation);
  EXPECT_FALSE(Program(program)->linked);
  gDx12GlError = 0;
  Dx12Gl_glAttachObjectARB(program, other);
  Dx12Gl_glAttachObjectARB(program, ps);
  Dx12Gl_glAttachObjectARB(program, vs); // the second vertex shader replaces the first
  Dx12Gl_glLinkProgramARB(program);
  ASSERT_EQ(gDx12GlError, 0u);
  const SDx12GlProgram* p = Program(program);
  EXPECT_EQ(p->vertexShader, vs);
  EXPECT_EQ(p->alphaTestProgram, nullptr); // a one-stage pixel container has no variant
  // The block named alike in both stages is one shadow; each stage's loose uniforms are its own.
  ASSERT_EQ(p->pixelBuffers.size(), 2u);
  ASSERT_EQ(p->vertexBuffers.size(), 2u);
  // Index 1 is the shared block in both stages, so a uniform set once reaches both. Index 0 holds
  // each stage's loose uniforms and must stay separate.
  EXPECT_EQ(p->vertexBuffers[1], p->pixelBuffers[1]);
  EXPECT_EQ(p->vertexBuffers[0], Shader(vs)->constantBuffers[0]);
  EXPECT_NE(p->vertexBuffers[0], p->pixelBuffers[0]);
  EXPECT_EQ(Dx12Gl_glGetAttribLocationARB(program, "attribUV"), 1 + 2); // after the two pixel inputs
  // In turn: an unknown program, an unknown shader, a shader given as the program, and a program
  // given as the shader.
  for (const auto& [programName, shaderName] : {std::pair{999u, ps}, {program, 999u}, {ps, vs}, {program, program}})
  {
    gDx12GlError = 0;
    Dx12Gl_glAttachObjectARB(programName, shaderName);
    EXPECT_EQ(gDx12GlError, kInvalidOperation);
  }
}

TEST_F(LayerProgramTest, SourcingAndLinkingAgainReplaceTheHiddenVariants)
{
  CreateContext();
  const uint32_t ps = Dx12Gl_glCreateShaderObjectARB(kGlFragmentShader);
  SourceContainer(ps, CarriedContainer(3));
  const uint32_t variant = Shader(ps)->alphaTestVariant;
  // The default program holds names 1 to 4, so the shader gets 5 and its variant 6.
  EXPECT_EQ(variant, ps + 1); // the next free name, never seen by the caller
  SourceContainer(ps, CarriedContainer(3));
  EXPECT_EQ(Shader(ps)->alphaTestVariant, variant); // the old one deleted, its name reused
  // Names start at 1, so a list as long as the variant's name has not grown: sourcing again took
  // no further slot.
  EXPECT_EQ(m_ctx->objects.size(), variant);
  const uint32_t vs = Dx12Gl_glCreateShaderObjectARB(kGlVertexShader);
  SourceContainer(vs, CarriedContainer(4));
  const uint32_t program = Dx12Gl_glCreateProgramObjectARB();
  Dx12Gl_glAttachObjectARB(program, ps);
  Dx12Gl_glAttachObjectARB(program, vs);
  Dx12Gl_glLinkProgramARB(program);
  SDx12GlProgram* const first = Program(program)->alphaTestProgram;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->pixelShader, variant);
  EXPECT_EQ(first->pixelBuffers, Program(program)->pixelBuffers); // the variant reads the program's uniforms
  const size_t before = m_ctx->deferredReleases.size();
  // Linking again builds a new variant program even though nothing changed. The old one goes to
  // the deferred releases, as submitted frames may still use it.
  Dx12Gl_glLinkProgramARB(program);
  EXPECT_NE(Program(program)->alphaTestProgram, nullptr);
  EXPECT_EQ(m_ctx->deferredReleases.size(), before + 1); // the earlier variant program retired
  // Deleting the pixel shader frees its variant's name too.
  Dx12Gl_glDeleteObjectARB(ps);
  EXPECT_EQ(Shader(ps), nullptr);
  EXPECT_EQ(Shader(variant), nullptr);
}

TEST_F(LayerProgramTest, DrawsUseTheDefaultProgramForAMissingOneAndTheVariantUnderAlphaTest)
{
  CreateContext();
  // The carried pixel container brings an alpha-test variant, which the probe container lacks;
  // without one there would be no variant program to switch to.
  const uint32_t program = MakeProgram(CarriedContainer(3), CarriedContainer(4));
  Dx12Gl_glUseProgramObjectARB(program);
  EXPECT_TRUE(m_ctx->dirty & kDx12GlDirty_Program);
  EXPECT_EQ(Dx12Gl_ProgramInUse(m_ctx).shaders, Program(program));
  Dx12Gl_glEnable(0x0BC0); // alpha test
  const SDx12GlDrawProgram use = Dx12Gl_ProgramInUse(m_ctx);
  // Uniforms still come from the program the caller bound, as the variant is hidden and shares its
  // buffers; only the shaders are swapped.
  EXPECT_EQ(use.uniforms, Program(program));
  EXPECT_EQ(use.shaders, Program(program)->alphaTestProgram);
  Dx12Gl_glDisable(0x0BC0);
  Dx12Gl_glDeleteObjectARB(program);
  // The key keeps the deleted name, so each lookup finds nothing and falls back to the default
  // program, just as binding 0 does.
  EXPECT_EQ(m_ctx->pipelineKey.program, program); // the binding stays
  EXPECT_EQ(Dx12Gl_ProgramInUse(m_ctx).shaders, m_ctx->defaultProgram);
  Dx12Gl_glUseProgramObjectARB(0);
  EXPECT_EQ(Dx12Gl_ProgramInUse(m_ctx).shaders, m_ctx->defaultProgram);
}
} // namespace
