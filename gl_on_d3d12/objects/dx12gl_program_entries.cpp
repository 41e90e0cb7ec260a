// Shader and program objects.
//
// Deliberate changes from the layer's first design:
// - Sourcing a shader again deletes its earlier variant shader, and linking a program again
//   retires its earlier variant program, instead of leaving them for ever.
// - A variant program shares its main program's pixel and vertex shadows, so a draw under the
//   alpha test reads the uniforms the program was given (the main program's unit overrides are
//   used at draw time too).
// - glGetInfoLogARB with no room (maxLength <= 0) writes nothing.
#include "gl_on_d3d12/objects/dx12gl_program_entries.h"

#include "gl_on_d3d12/dx12gl_shader_data.h"
#include "gl_on_d3d12/objects/dx12gl_names.h"
#include "gl_on_d3d12/shaders/dx12gl_parse_blob.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace
{
constexpr uint32_t kGlInvalidOperation = 0x0502;
// The one parameter that can report success; it is answered from the context's error state, not
// from the object.
constexpr uint32_t kGlObjectCompileStatus = 0x8B81;
constexpr char kInvalidShaderData[] = "Invalid shader data.";

SDx12GlShader* FindShader(CGlD3D12Context* ctx, uint32_t name)
{
  return Dx12Gl_FindObjectOf<SDx12GlShader>(ctx->objects, name, Dx12GlKind_Shader);
}

SDx12GlProgram* FindProgram(CGlD3D12Context* ctx, uint32_t name)
{
  return Dx12Gl_FindObjectOf<SDx12GlProgram>(ctx->objects, name, Dx12GlKind_Program);
}

// Takes the address of the owner's pointer so it can be cleared in the same step. A null pointer,
// as on a first link, is accepted.
void RetireProgram(CGlD3D12Context* ctx, SDx12GlProgram** program)
{
  if (!*program)
    return;
  Dx12Gl_EvictPipelineKeys(ctx, *program, false);
  ctx->deferredReleases.push_back({*program, ctx->frameCounter + kDx12GlReleaseDelay});
  *program = nullptr;
}

// The count is the number of bits set in an input's mask; a count outside 1 to 4 gives UNKNOWN.
DXGI_FORMAT FloatFormatOf(int components)
{
  switch (components)
  {
  case 1:
    return DXGI_FORMAT_R32_FLOAT;
  case 2:
    return DXGI_FORMAT_R32G32_FLOAT;
  case 3:
    return DXGI_FORMAT_R32G32B32_FLOAT;
  case 4:
    return DXGI_FORMAT_R32G32B32A32_FLOAT;
  default:
    return DXGI_FORMAT_UNKNOWN;
  }
}
} // namespace

// Shaders and programs take names from the same list, so one number can't stand for both at once.
// An unsupported type returns 0, which is no object's name.
uint32_t Dx12Gl_glCreateShaderObjectARB(uint32_t type)
{
  if (!Dx12Gl_BeginFrame())
    return 0;
  if (type != kGlFragmentShader && type != kGlVertexShader)
    return 0;
  auto* shader = new SDx12GlShader;
  shader->glType = type;
  return Dx12Gl_AllocateName(&gDx12GlCurrent->objects, &gDx12GlCurrent->freeNameHint, shader);
}

void Dx12Gl_glShaderSourceARB(uint32_t shaderName, int count, const char* const* strings, const int* lengths)
{
  if (!Dx12Gl_BeginFrame())
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  SDx12GlShader* const shader = FindShader(ctx, shaderName);
  const auto* blob = strings ? reinterpret_cast<const uint8_t*>(strings[0]) : nullptr;
  // The order matters: the length is compared as a signed int first, so a negative or too short
  // one fails before the cast to size_t and before the header is read.
  if (!blob || count != 1 || !lengths || lengths[0] < static_cast<int>(sizeof(SDx12ShaderBlob)) || !shader ||
      !Dx12Gl_AcceptShaderBlob(blob, static_cast<size_t>(lengths[0])))
  {
    gDx12GlError = kGlInvalidOperation;
    return;
  }
  // The compile status that follows is this shader's: an earlier failure, which no caller can
  // clear (there is no glGetError here), would otherwise fail every later shader of the context.
  gDx12GlError = 0;
  // Copied out because a char pointer promises no alignment for the header struct.
  SDx12ShaderBlob h;
  std::memcpy(&h, blob, sizeof(h));
  // The main stage's code directly follows the header and its reflection follows the code: with
  // size0 = 100, the reflection starts 100 bytes past the header's end. The variant's parts are
  // found through explicit offsets from the blob's start instead.
  Dx12Gl_ParseShaderBlob(shader, blob + sizeof(h), blob + sizeof(h) + h.size0, h.size0, h.reflSize0);
  if (shader->alphaTestVariant != 0)
  {
    const uint32_t old = shader->alphaTestVariant;
    shader->alphaTestVariant = 0;
    Dx12Gl_DeleteObjects(ctx, 1, &old, &ctx->freeNameHint, &ctx->objects);
  }
  // Without a variant in the container the field stays 0, and linking then builds no variant
  // program.
  if (h.size1 == 0 || h.reflSize1 == 0)
    return;
  // The variant takes a name in the same list. That may grow the list, but `shader` stays valid
  // because the list holds pointers to separately allocated records.
  const uint32_t variantName = Dx12Gl_glCreateShaderObjectARB(kGlFragmentShader);
  shader->alphaTestVariant = variantName;
  Dx12Gl_ParseShaderBlob(FindShader(ctx, variantName), blob + h.offset1, blob + h.reflOffset1, h.size1, h.reflSize1);
}

uint32_t Dx12Gl_glCreateProgramObjectARB()
{
  if (!Dx12Gl_BeginFrame())
    return 0;
  return Dx12Gl_AllocateName(&gDx12GlCurrent->objects, &gDx12GlCurrent->freeNameHint, new SDx12GlProgram);
}

void Dx12Gl_glAttachObjectARB(uint32_t programName, uint32_t shaderName)
{
  if (!Dx12Gl_BeginFrame() || programName == 0 || shaderName == 0)
    return;
  SDx12GlProgram* const program = FindProgram(gDx12GlCurrent, programName);
  SDx12GlShader* const shader = FindShader(gDx12GlCurrent, shaderName);
  if (!program || !shader)
  {
    gDx12GlError = kGlInvalidOperation;
    return;
  }
  // Only the name is kept, replacing the stage's earlier one. Linking looks it up again, so a
  // shader deleted in between counts as missing, and a linked program keeps its old layout until
  // it is linked again.
  if (shader->glType == kGlFragmentShader)
    program->pixelShader = shaderName;
  else if (shader->glType == kGlVertexShader)
    program->vertexShader = shaderName;
}

bool Dx12Gl_LinkProgramStages(CGlD3D12Context* ctx, SDx12GlProgram* program)
{
  SDx12GlShader* const ps = FindShader(ctx, program->pixelShader);
  SDx12GlShader* const vs = FindShader(ctx, program->vertexShader);
  // Tested before the first write, so a failed relink leaves the earlier layout and `linked` as
  // they were.
  if (!ps || !vs || !ps->sourced || !vs->sourced)
  {
    gDx12GlError = kGlInvalidOperation;
    return false;
  }
  // Locations run in four blocks: pixel resources, vertex resources, pixel variables, vertex
  // variables. With 2 and 1 resources and 5 pixel variables, the bases are 0, 2, 3 and 8.
  const auto pr = static_cast<uint32_t>(ps->resources.size());
  const auto vr = static_cast<uint32_t>(vs->resources.size());
  program->pixelInputCount = static_cast<uint32_t>(ps->inputs.size());
  program->pixelResourceBase = 0;
  program->vertexResourceBase = pr;
  program->pixelVariableBase = pr + vr;
  program->vertexVariableBase = pr + vr + ps->variableCount;
  program->inputLayout.clear();
  uint32_t offset = 0;
  for (size_t i = 0; i < vs->inputs.size(); ++i)
  {
    // Each mask bit is one 32-bit float and elements are packed without gaps: inputs of 3, 2 and 4
    // components start at bytes 0, 12 and 20. Vertex data must be laid out in the shader's input
    // order.
    const int components = std::popcount(vs->inputs[i].mask);
    D3D12_INPUT_ELEMENT_DESC element = {};
    // The element holds a bare pointer, so the semantic's text has to outlive the input layout.
    element.SemanticName = vs->inputSemantics[i];
    element.SemanticIndex = vs->inputs[i].semanticIndex;
    element.Format = FloatFormatOf(components);
    element.InputSlot = 0;
    element.AlignedByteOffset = offset;
    element.InputSlotClass = D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA;
    program->inputLayout.push_back(element);
    offset += 4 * static_cast<uint32_t>(components);
  }
  program->layoutNames = vs->reflection;
  program->pixelBuffers = ps->constantBuffers;
  program->vertexBuffers.clear();
  for (size_t b = 0; b < vs->constantBuffers.size(); ++b)
  {
    // A buffer named alike in both stages is one shadow, written once, uploaded for both.
    const auto same = ps->bufferIndexByName.find(vs->bufferNames[b]);
    // The vertex stage's own buffer is used only when the pixel stage has none of that name.
    program->vertexBuffers.push_back(same != ps->bufferIndexByName.end() ? ps->constantBuffers[same->second]
                                                                          : vs->constantBuffers[b]);
  }
  program->linked = true;
  return true;
}

void Dx12Gl_glLinkProgramARB(uint32_t programName)
{
  if (!Dx12Gl_BeginFrame())
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  SDx12GlProgram* const program = FindProgram(ctx, programName);
  // The main program links first; if that fails, the earlier variant program is kept along with
  // the earlier layout.
  if (!program || !Dx12Gl_LinkProgramStages(ctx, program))
    return;
  RetireProgram(ctx, &program->alphaTestProgram);
  // Not null here: the link above has just found this shader.
  const SDx12GlShader* const ps = FindShader(ctx, program->pixelShader);
  if (ps->alphaTestVariant == 0)
    return;
  auto* variant = new SDx12GlProgram;
  variant->pixelShader = ps->alphaTestVariant;
  variant->vertexShader = program->vertexShader;
  if (!Dx12Gl_LinkProgramStages(ctx, variant))
  {
    // Deleted at once, without the deferred list, because no draw could have reached it yet.
    delete variant;
    return;
  }
  // The variant's pixel stage has the same interface: it reads the program's own shadows.
  variant->pixelBuffers = program->pixelBuffers;
  // Needed as well: linking matched the vertex buffers against the variant's pixel stage, so
  // buffers named alike would otherwise be the variant's own.
  variant->vertexBuffers = program->vertexBuffers;
  program->alphaTestProgram = variant;
}

void Dx12Gl_glUseProgramObjectARB(uint32_t program)
{
  if (!Dx12Gl_BeginFrame())
    return;
  // The name is stored unchecked. Dx12Gl_ProgramInUse resolves it, so 0, a deleted name or an
  // unlinked program leads to the default program.
  gDx12GlCurrent->pipelineKey.program = program;
  gDx12GlCurrent->dirty |= kDx12GlDirty_Program;
}

void Dx12Gl_glDeleteObjectARB(uint32_t object)
{
  if (!Dx12Gl_BeginFrame())
    return;
  Dx12Gl_DeleteObjects(gDx12GlCurrent, 1, &object, &gDx12GlCurrent->freeNameHint, &gDx12GlCurrent->objects);
}

void Dx12Gl_glGetObjectParameterivARB(uint32_t, uint32_t pname, int* params)
{
  if (!Dx12Gl_BeginFrame() || !params)
    return;
  // The object name is ignored: the answer reflects the last error recorded, which sourcing a
  // valid shader clears. Any other pname writes 0.
  params[0] = pname == kGlObjectCompileStatus && gDx12GlError != kGlInvalidOperation ? 1 : 0;
}

void Dx12Gl_glGetInfoLogARB(uint32_t, int maxLength, int* length, char* infoLog)
{
  if (!Dx12Gl_BeginFrame())
    return;
  int written = 0;
  if (infoLog && maxLength > 0)
  {
    if (gDx12GlError == kGlInvalidOperation)
    {
      // One place is held back for the terminator. With maxLength 8, seven characters are copied
      // and the reported length is 7; with 1, only the terminator is written.
      written = std::min(maxLength - 1, static_cast<int>(sizeof(kInvalidShaderData) - 1));
      std::memcpy(infoLog, kInvalidShaderData, static_cast<size_t>(written));
    }
    infoLog[written] = 0;
  }
  if (length)
    *length = written;
}

int Dx12Gl_glGetAttribLocationARB(uint32_t programName, const char* name)
{
  if (!Dx12Gl_BeginFrame() || !name)
    return -1;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  const SDx12GlProgram* const program = FindProgram(ctx, programName);
  if (!program)
    return -1;
  // Pixel inputs are numbered first and win when both stages have the name. Vertex inputs follow:
  // with 3 pixel inputs, vertex input 1 is location 4.
  if (const SDx12GlShader* ps = FindShader(ctx, program->pixelShader))
    if (const auto found = ps->inputIndexByName.find(name); found != ps->inputIndexByName.end())
      return static_cast<int>(found->second);
  if (const SDx12GlShader* vs = FindShader(ctx, program->vertexShader))
    if (const auto found = vs->inputIndexByName.find(name); found != vs->inputIndexByName.end())
      return static_cast<int>(found->second + program->pixelInputCount);
  return -1;
}

SDx12GlDrawProgram Dx12Gl_ProgramInUse(CGlD3D12Context* ctx)
{
  SDx12GlProgram* program = FindProgram(ctx, ctx->pipelineKey.program);
  if (!program || !program->linked)
    program = static_cast<SDx12GlProgram*>(ctx->defaultProgram);
  SDx12GlDrawProgram use{program, program};
  // Without a variant program, the alpha test draws with the ordinary shaders. The null test
  // covers a context whose default program is not yet set.
  if (program && (ctx->pipelineKey.renderFlags & kDx12GlRender_AlphaTest) && program->alphaTestProgram)
    use.shaders = program->alphaTestProgram;
  return use;
}

bool Dx12Gl_BuildDefaultProgram(CGlD3D12Context* ctx)
{
  // The entry points work on the current context, so `ctx` stands in for it and the previous one
  // is put back before either return.
  CGlD3D12Context* const previous = gDx12GlCurrent;
  gDx12GlCurrent = ctx;
  uint32_t sizes[2] = {};
  // Same order as `types`, pixel then vertex, since one index walks both arrays.
  const uint8_t* containers[2] = {Dx12Gl_EmbeddedContainer(3, &sizes[0]), Dx12Gl_EmbeddedContainer(4, &sizes[1])};
  const uint32_t types[2] = {kGlFragmentShader, kGlVertexShader};
  uint32_t shaders[2] = {};
  for (int stage = 0; stage < 2; ++stage)
  {
    shaders[stage] = Dx12Gl_glCreateShaderObjectARB(types[stage]);
    const char* source = reinterpret_cast<const char*>(containers[stage]);
    const int length = static_cast<int>(sizes[stage]);
    Dx12Gl_glShaderSourceARB(shaders[stage], 1, &source, &length);
  }
  const uint32_t program = Dx12Gl_glCreateProgramObjectARB();
  Dx12Gl_glAttachObjectARB(program, shaders[0]);
  Dx12Gl_glAttachObjectARB(program, shaders[1]);
  Dx12Gl_glLinkProgramARB(program);
  // One check covers every step: a failed creation gives name 0, attaching ignores 0, and linking
  // without two sourced shaders leaves `linked` unset.
  SDx12GlProgram* const made = FindProgram(ctx, program);
  gDx12GlCurrent = previous;
  if (!made || !made->linked)
  {
    Dx12Gl_LogError("The default program could not be built.\n");
    return false;
  }
  ctx->defaultProgram = made;
  return true;
}
