// The assembler: instruction and declaration words as the token format lays them out, clear
// errors with line numbers for bad text, and the container and reflection records the layer
// reads. Whether vkd3d accepts the bytecode is the oracle test's job (dxbc_oracle.sh).
#include "base/dxbc_checksum.h"
#include "plugin_api/dx12_shader_blob.h"
#include "tools/zorv_dxasm/dxasm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{
// Assembles each line alone behind a "ps_5_0" stage line and compares the tokens after the two
// header words. Even compute declarations run under the pixel stage here, so these cases rely on
// the assembler accepting a declaration whatever the stage.
TEST(DxAsmTest, EncodesWordsAsTheTokenFormatLaysThemOut)
{
  struct Case
  {
    std::string_view line;
    std::vector<uint32_t> tokens;
  };
  // Reading the first case: 0x05000036 is length 5 and opcode 54. In 0x001000F2 the F is the xyzw
  // write mask and the 1 in bit 20 is the index count; the register number 0 follows as its own
  // token. The source 0x00101E46 carries register type 1 (input) in bits 12 and up, and the
  // swizzle E4, which is x, y, z, w as two bits each from the low end. In the add case ".zw"
  // widens to z, w, w, w, which packs to FE.
  const Case cases[] = {
      {"mov r0.xyzw, v1.xyzw", {0x05000036, 0x001000F2, 0, 0x00101E46, 1}},
      // saturate bit; a one-value immediate
      {"mov_sat o0.x, l(0.5)", {0x05002036, 0x00102012, 0, 0x00004001, 0x3F000000}},
      // a four-value immediate with an integer and a hexadecimal value
      {"mov r2.zw, l(1, -1, 0x10, 2.0)", {0x08000036, 0x001000C2, 2, 0x00004002, 1, 0xFFFFFFFF, 0x10, 0x40000000}},
      // the non-zero test bit; one named component selects instead of swizzling
      {"discard_nz r1.x", {0x0304000D, 0x0010000A, 1}},
      {"discard_z r1.y", {0x0300000D, 0x0010001A, 1}},
      // negation is an extended operand; a short swizzle repeats its last letter; two indices
      {"add r0.xy, -r1.zw, cb0[2].x", {0x09000000, 0x00100032, 0, 0x80100FE6, 0x41, 1, 0x0020800A, 0, 2}},
      {"mul r0.xyzw, |v2.wzyx|, r3", {0x08000038, 0x001000F2, 0, 0x801011B6, 0x81, 2, 0x00100E46, 3}},
      {"sample r0.xyzw, v1.xyxx, t0.xyzw, s0",
       {0x09000045, 0x001000F2, 0, 0x00101046, 1, 0x00107E46, 0, 0x00106000, 0}},
      {"ret", {0x0100003E}},
      // two destinations, one of them the null register (no components, no index)
      {"sincos r0.x, null, r1.y", {0x0600004D, 0x00100012, 0, 0x0000D000, 0x0010001A, 1}},
      {"resinfo r1.xy, l(0), t0.xyzw", {0x0700003D, 0x00100032, 1, 0x00004001, 0, 0x00107E46, 0}},
      {"dcl_temps 3", {0x02000068, 3}},
      {"dcl_globalFlags refactoringAllowed", {0x0100086A}},
      {"dcl_sampler s2, mode_default ; samp", {0x0300005A, 0x00106000, 2}},
      {"dcl_resource_texture2d (float,float,float,float) t1 ; tex", {0x04001858, 0x00107000, 1, 0x5555}},
      {"dcl_constantbuffer cb1[5], immediateIndexed ; B", {0x04000059, 0x00208E46, 1, 5}},
      {"dcl_input_ps linear v1.xy ; TEXCOORD1", {0x03001062, 0x00101032, 1}},
      {"dcl_output_siv o3.xyzw, position ; SV_Position", {0x04000067, 0x001020F2, 3, 1}},
      {"dcl_thread_group 8, 8, 1", {0x0400009B, 8, 8, 1}},
      // compute programs: a typed UAV, its load and store, the thread id as an input register
      {"dcl_uav_typed_texture2d (float,float,float,float) u1 ; img", {0x0400189C, 0x0011E000, 1, 0x5555}},
      {"ld_uav_typed r3.xyzw, r0.zyzz, u1.xyzw", {0x070000A3, 0x001000F2, 3, 0x00100A66, 0, 0x0011EE46, 1}},
      {"store_uav_typed u0.xyzw, vThreadID.xyyy, r7.xyzw",
       {0x060000A4, 0x0011E0F2, 0, 0x00020546, 0x00100E46, 7}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.line);
    SDxAsmProgram program;
    std::string error;
    ASSERT_TRUE(DxAsm_Assemble("ps_5_0\n" + std::string(c.line) + "\n", &program, &error)) << error;
    // Stops the test before the header reads and the begin() + 2 below could run past a short
    // token list.
    ASSERT_GE(program.tokens.size(), 2u);
    EXPECT_EQ(program.tokens[0], 0x00000050u); // pixel program, model 5.0
    // The stored length must equal the real token count, header included.
    EXPECT_EQ(program.tokens[1], program.tokens.size());
    const std::vector<uint32_t> body(program.tokens.begin() + 2, program.tokens.end());
    EXPECT_EQ(body, c.tokens);
  }
}

// Each source must fail with a message that begins with the given text. The cases cover the stage
// line, instruction operands and declarations, so rewording a message in the assembler means
// updating its row here.
TEST(DxAsmTest, BadTextIsRefusedWithItsLine)
{
  struct Case
  {
    std::string_view source;
    std::string_view error;
  };
  static constexpr Case kCases[] = {
      {"", "no program"},
      {"// only a comment\n", "no program"},
      {"xs_5_0\n", "line 1: the program starts with"},
      {"vs_5_0\n\nfoo r0, r1\n", "line 3: unknown instruction 'foo'"},
      {"ps_5_0\nmov r0\n", "line 2: mov takes 2 operands"},
      {"ps_5_0\nmov r0.xq, r1\n", "line 2: bad components 'xq'"},
      {"ps_5_0\nmov r0.xyzwx, r1\n", "line 2: bad components"},
      {"ps_5_0\nmov r0, q1\n", "line 2: unknown register 'q1'"},
      {"ps_5_0\nmov r0, rx\n", "line 2: bad register number"},
      {"ps_5_0\nmov r0, cb0\n", "line 2: a constant buffer needs cbN[index]"},
      {"ps_5_0\nmov r0, l(1, 2)\n", "line 2: an immediate has 1 or 4 values"},
      {"ps_5_0\nmov r0, l(1.0\n", "line 2: immediate without its closing ')'"},
      {"ps_5_0\nmov r0, l(1.0z)\n", "line 2: bad immediate value"},
      {"ps_5_0\nmov l(1.0), r0\n", "line 2: an immediate cannot be written"},
      {"ps_5_0\ndcl_input v0.xy\n", "line 2: an input or output needs"},
      {"ps_5_0\ndcl_input_ps smooth v0.xy ; TEXCOORD0\n", "line 2: unknown interpolation 'smooth'"},
      {"ps_5_0\ndcl_output_siv o0.xyzw ; SV_Position\n", "line 2: expected 'register, position'"},
      {"ps_5_0\ndcl_constantbuffer cb0[1], immediateIndexed ; B v:8:16\n", "line 2: bad variable 'v:8:16'"},
      {"ps_5_0\ndcl_constantbuffer cb0[1], immediateIndexed\n", "line 2: a constant buffer needs '; Name"},
      {"ps_5_0\ndcl_sampler t0, mode_default ; s\n", "line 2: wrong register kind"},
      {"ps_5_0\ndcl_resource_texture2d (uint,uint,uint,uint) t0 ; t\n", "line 2: only (float,float,float,float)"},
      {"ps_5_0\ndcl_temps\n", "line 2: unknown declaration or wrong count"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.source);
    SDxAsmProgram program;
    std::string error;
    EXPECT_FALSE(DxAsm_Assemble(c.source, &program, &error));
    // rfind with position 0 can match at the very start alone, so this is a starts-with test; the
    // whole message is printed when it fails.
    EXPECT_EQ(error.rfind(std::string(c.error), 0), 0u) << error;
  }
}

// After the semicolon a constant buffer gives its name and then variables as name:offset:size.
// Here pushvars_mvp covers bytes 0 to 63, which is all of the four 16-byte registers of cb0[4].
// Inputs give a semantic with its index and then the attribute name that reflection must report.
constexpr std::string_view kVertex = R"(vs_5_0
dcl_constantbuffer cb0[4], immediateIndexed ; PushVarsVS pushvars_mvp:0:64
dcl_input v0.xyz ; TEXCOORD0 attribPos
dcl_input v1.xy ; TEXCOORD1 attribUV
dcl_output_siv o0.xyzw, position ; SV_Position
mov o0.xyzw, v0.xyzx
ret
)";

// The output line names a semantic but no variable, which is the case where reflection falls back
// to "<unknown>".
constexpr std::string_view kPixel = R"(ps_5_0
dcl_sampler s0, mode_default ; _defaultTexture_sampler
dcl_resource_texture2d (float,float,float,float) t0 ; defaultTexture
dcl_input_ps linear v1.xy ; TEXCOORD1
dcl_output o0.xyzw ; SV_Target0
sample o0.xyzw, v1.xyxx, t0.xyzw, s0
ret
)";

// Same bindings and signature as kPixel but different code: it drops pixels whose sampled alpha is
// below 0.5 and writes white for the rest. It serves as the second program in the container test.
constexpr std::string_view kPixelVariant = R"(ps_5_0
dcl_sampler s0, mode_default ; _defaultTexture_sampler
dcl_resource_texture2d (float,float,float,float) t0 ; defaultTexture
dcl_input_ps linear v1.xy ; TEXCOORD1
dcl_output o0.xyzw ; SV_Target0
dcl_temps 1
sample r0.xyzw, v1.xyxx, t0.xyzw, s0
lt r0.x, r0.w, l(0.5)
discard_nz r0.x
mov o0.xyzw, l(1.0, 1.0, 1.0, 1.0)
ret
)";

// Uses EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value. If
// the text fails to assemble, the test is marked failed and goes on with the partial program.
SDxAsmProgram Assemble(std::string_view source)
{
  SDxAsmProgram program;
  std::string error;
  EXPECT_TRUE(DxAsm_Assemble(source, &program, &error)) << error;
  return program;
}

// Copies a value out of the bytes with memcpy, as records may sit at offsets that do not suit the
// alignment of T. A read past the end marks the test failed and returns a zeroed value instead of
// touching memory outside the vector.
template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset)
{
  T value{};
  EXPECT_LE(offset + sizeof(T), bytes.size());
  if (offset + sizeof(T) <= bytes.size())
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Name offsets in the records count from the start of the string table, not of the block, so both
// are added. The string ends at its zero byte; a start beyond the block gives "<outside>", which
// then fails the comparison with a readable text.
std::string StringAt(const std::vector<uint8_t>& block, uint32_t tableOffset, uint32_t nameOffset)
{
  const size_t at = tableOffset + nameOffset;
  return at < block.size() ? std::string(reinterpret_cast<const char*>(block.data() + at)) : "<outside>";
}

// Walks the container by raw offsets: the magic at 0, the checksum at 4 to 19, the total size at
// 24, the chunk count at 28 and one chunk offset per four bytes from 32 on.
TEST(DxAsmTest, DxbcHasSignaturesShaderCodeAndTheChecksumOfItsBytes)
{
  const std::vector<uint8_t> dxbc = DxAsm_WriteDxbc(Assemble(kVertex));
  // The fixed header must be there before its fields are read.
  ASSERT_GT(dxbc.size(), 32u);
  EXPECT_EQ(std::memcmp(dxbc.data(), "DXBC", 4), 0);
  EXPECT_EQ(At<uint32_t>(dxbc, 24), dxbc.size());
  ASSERT_EQ(At<uint32_t>(dxbc, 28), 3u);
  static constexpr const char* kCodes[] = {"ISGN", "OSGN", "SHEX"};
  for (uint32_t i = 0; i < 3; ++i)
  {
    // Chunk offsets count from the start of the container and point at the four-letter code; the
    // chunk's data starts 8 bytes later, after code and size.
    const uint32_t offset = At<uint32_t>(dxbc, 32 + 4 * i);
    EXPECT_EQ(std::memcmp(dxbc.data() + offset, kCodes[i], 4), 0) << kCodes[i];
  }
  // Input signature: two elements, the second TEXCOORD1 in register 1 reading xy.
  const uint32_t isgn = At<uint32_t>(dxbc, 32) + 8;
  // The chunk data opens with 8 bytes, the element count first, followed by 24-byte elements. The
  // second element therefore starts at isgn + 8 + 24 = isgn + 32.
  EXPECT_EQ(At<uint32_t>(dxbc, isgn), 2u);
  EXPECT_EQ(At<uint32_t>(dxbc, isgn + 8 + 24 + 4), 1u);      // semantic index
  EXPECT_EQ(At<uint32_t>(dxbc, isgn + 8 + 24 + 16), 1u);     // register
  EXPECT_EQ(At<uint8_t>(dxbc, isgn + 8 + 24 + 20), 0x3u);    // mask
  // An element's name offset is relative to the chunk data, so isgn is added back to reach the
  // string.
  const uint32_t name = At<uint32_t>(dxbc, isgn + 8 + 24);
  EXPECT_STREQ(reinterpret_cast<const char*>(dxbc.data() + isgn + name), "TEXCOORD");
  // Output signature: SV_Position carries its system value.
  const uint32_t osgn = At<uint32_t>(dxbc, 36) + 8;
  // First output element, field at byte 8: the system value, 1 for the position.
  EXPECT_EQ(At<uint32_t>(dxbc, osgn + 8 + 8), 1u);
  // The stored checksum is the checksum of the rest; any later byte changes it.
  uint32_t sum[4];
  // The complete container goes in, with the stored sum still in place at bytes 4 to 19.
  Dxbc_Checksum(dxbc.data(), dxbc.size(), sum);
  EXPECT_EQ(std::memcmp(sum, dxbc.data() + 4, 16), 0);
  std::vector<uint8_t> changed = dxbc;
  // Flipping one bit of the last byte shows that the sum reaches the end of the data.
  changed.back() ^= 1;
  Dxbc_Checksum(changed.data(), changed.size(), sum);
  EXPECT_NE(std::memcmp(sum, dxbc.data() + 4, 16), 0);
}

// Checks the order header, first code, first reflection, second code, second reflection, and then
// reads the pixel reflection record by record. The record sizes in the offsets (52 for header and
// signature, 48 for a resource) are written out by hand, so a layout change must be followed here.
TEST(DxAsmTest, ContainerPacksBothStagesAndReflectsTheDeclarations)
{
  const SDxAsmProgram pixel = Assemble(kPixel);
  const SDxAsmProgram variant = Assemble(kPixelVariant);
  const std::vector<uint8_t> blob = DxAsm_WriteContainer(pixel, &variant);
  const SDx12ShaderBlob header = At<SDx12ShaderBlob>(blob, 0);
  EXPECT_EQ(header.magic, kDx12GlBlobMagic);
  EXPECT_EQ(header.version, 1u);
  // The parts are written again on their own and compared with the blob, which requires the
  // writers to give the same bytes for the same program.
  const std::vector<uint8_t> code0 = DxAsm_WriteDxbc(pixel), code1 = DxAsm_WriteDxbc(variant);
  const std::vector<uint8_t> refl0 = DxAsm_WriteReflection(pixel);
  EXPECT_EQ(header.size0, code0.size());
  EXPECT_EQ(header.reflSize0, refl0.size());
  // The second program starts right after the 48-byte header and the first program's code and
  // reflection.
  EXPECT_EQ(header.offset1, 48 + code0.size() + refl0.size());
  EXPECT_EQ(header.size1, code1.size());
  EXPECT_EQ(header.reflOffset1, header.offset1 + header.size1);
  // The last part must end exactly where the blob ends, with no trailing bytes.
  EXPECT_EQ(header.reflOffset1 + header.reflSize1, blob.size());
  EXPECT_EQ(std::memcmp(blob.data() + 48, code0.data(), code0.size()), 0);
  EXPECT_EQ(std::memcmp(blob.data() + header.offset1, code1.data(), code1.size()), 0);
  // Unsigned remainders cannot cancel out, so a zero sum means that all four sizes are multiples
  // of 4.
  EXPECT_EQ(header.size0 % 4 + header.reflSize0 % 4 + header.size1 % 4 + header.reflSize1 % 4, 0u);

  // Pixel reflection: no buffers; the sampler, then the texture; one input, one target output.
  const SDx12GlReflHeader refl = At<SDx12GlReflHeader>(refl0, 0);
  EXPECT_EQ(refl.headerSize, 52u);
  EXPECT_EQ(refl.bufferCount, 0u);
  ASSERT_EQ(refl.resourceCount, 2u);
  // With no buffers the resources follow the 52-byte header directly: the sampler at 52, the
  // texture at 100.
  const SDx12GlReflResource sampler = At<SDx12GlReflResource>(refl0, 52);
  const SDx12GlReflResource texture = At<SDx12GlReflResource>(refl0, 52 + 48);
  EXPECT_EQ(StringAt(refl0, refl.stringTableOffset, sampler.nameOffset), "_defaultTexture_sampler");
  EXPECT_EQ(sampler.type, 3u);
  EXPECT_EQ(StringAt(refl0, refl.stringTableOffset, texture.nameOffset), "defaultTexture");
  EXPECT_EQ(texture.type, 2u);
  EXPECT_EQ(texture.flags, 13u);
  EXPECT_EQ(texture.dimension, 4u);
  // Skips the header, two resources and the one input signature: 52 + 96 + 52 = 200.
  const SDx12GlReflSignature output = At<SDx12GlReflSignature>(refl0, 52 + 2 * 48 + 52);
  // The declared "SV_Target0" is stored without its trailing index digit.
  EXPECT_EQ(StringAt(refl0, refl.stringTableOffset, output.semanticOffset), "SV_Target");
  EXPECT_EQ(output.systemValue, 64u);
  EXPECT_EQ(StringAt(refl0, refl.stringTableOffset, output.nameOffset), "<unknown>");
  EXPECT_EQ(refl0.size() % 4, 0u);
}

// The vertex program adds what the pixel one lacks: a constant buffer with a variable, and named
// attributes. Offsets build on one another in the order buffers, resources, inputs.
TEST(DxAsmTest, VertexReflectionNamesBufferVariableAndAttributes)
{
  const std::vector<uint8_t> block = DxAsm_WriteReflection(Assemble(kVertex));
  const SDx12GlReflHeader refl = At<SDx12GlReflHeader>(block, 0);
  ASSERT_EQ(refl.bufferCount, 1u);
  const SDx12GlReflConstantBuffer buffer = At<SDx12GlReflConstantBuffer>(block, 52);
  EXPECT_EQ(StringAt(block, refl.stringTableOffset, buffer.nameOffset), "PushVarsVS");
  EXPECT_EQ(buffer.size, 64u);
  // A buffer record contains its variables, 32 bytes of its own plus 48 for the single variable,
  // so the next record is found by adding recordSize.
  EXPECT_EQ(buffer.recordSize, 32u + 48u);
  const SDx12GlReflVariable mvp = At<SDx12GlReflVariable>(block, 52 + 32);
  EXPECT_EQ(StringAt(block, refl.stringTableOffset, mvp.nameOffset), "pushvars_mvp");
  EXPECT_EQ(mvp.startOffset, 0u);
  EXPECT_EQ(mvp.size, 64u);
  EXPECT_EQ(mvp.flags, 2u);
  // The buffer is also a bound resource at b0.
  ASSERT_EQ(refl.resourceCount, 1u);
  // 52 + 80 = 132, just past the buffer and its variable.
  const SDx12GlReflResource cb = At<SDx12GlReflResource>(block, 52 + buffer.recordSize);
  EXPECT_EQ(cb.type, 0u);
  EXPECT_EQ(cb.bindPoint, 0u);
  ASSERT_EQ(refl.inputCount, 2u);
  // 132 + 48 = 180 for the first input; the second lies 52 bytes further, at 232.
  const size_t inputs = 52 + buffer.recordSize + 48;
  const SDx12GlReflSignature pos = At<SDx12GlReflSignature>(block, inputs);
  const SDx12GlReflSignature uv = At<SDx12GlReflSignature>(block, inputs + 52);
  EXPECT_EQ(StringAt(block, refl.stringTableOffset, pos.nameOffset), "attribPos");
  EXPECT_EQ(StringAt(block, refl.stringTableOffset, uv.nameOffset), "attribUV");
  EXPECT_EQ(uv.semanticIndex, 1u);
  EXPECT_EQ(uv.registerIndex, 1u);
  EXPECT_EQ(uv.mask, 0x3u);
  EXPECT_EQ(pos.semanticOffset, uv.semanticOffset); // "TEXCOORD" is stored once
}
} // namespace
