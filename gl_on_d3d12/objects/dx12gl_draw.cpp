// glDrawElements and the program step.
//
// Deliberate changes from the layer's first design, each a fault it had:
// - A draw is dropped (logged once per frame) when the GPU would read outside a resource: an
//   unreadable vertex stream, an index range past the element buffer's end, a bound buffer with no
//   storage, or no usable pipeline. A count of 0 or less draws nothing.
// - The pipeline key names the program actually drawn (0 for the default program), so a pipeline
//   built with the default program for a deleted name is never found by a later program that
//   takes the name.
#include "gl_on_d3d12/objects/dx12gl_draw.h"

#include "gl_on_d3d12/objects/dx12gl_buffer_entries.h"
#include "gl_on_d3d12/objects/dx12gl_framebuffer_entries.h"
#include "gl_on_d3d12/objects/dx12gl_names.h"
#include "gl_on_d3d12/objects/dx12gl_program_entries.h"

namespace
{
SDx12GlShader* FindShader(CGlD3D12Context* ctx, uint32_t name)
{
  return Dx12Gl_FindObjectOf<SDx12GlShader>(ctx->objects, name, Dx12GlKind_Shader);
}

void DropDraw(CGlD3D12Context* ctx, const char* why)
{
  if (ctx->droppedDrawLogged)
    return;
  ctx->droppedDrawLogged = true;
  Dx12Gl_LogError("glDrawElements: draw dropped (%s).\n", why);
}
} // namespace

void Dx12Gl_ApplyProgramPipeline(CGlD3D12Context* ctx)
{
  SDx12GlDrawProgram use = Dx12Gl_ProgramInUse(ctx);
  auto* const fallback = static_cast<SDx12GlProgram*>(ctx->defaultProgram);
  if (!use.shaders || !FindShader(ctx, use.shaders->vertexShader) || !FindShader(ctx, use.shaders->pixelShader))
    use = {fallback, fallback};
  ctx->pipelineUnusable = true;
  if (!use.shaders || !ctx->commandListOpen)
    return;
  const SDx12GlShader* const vs = FindShader(ctx, use.shaders->vertexShader);
  const SDx12GlShader* const ps = FindShader(ctx, use.shaders->pixelShader);
  if (!vs || !ps)
    return;
  SDx12GlPipelineShaders shaders;
  shaders.vs = {vs->bytecode.data(), vs->bytecode.size()};
  shaders.ps = {ps->bytecode.data(), ps->bytecode.size()};
  shaders.layout = {use.shaders->inputLayout.data(), static_cast<UINT>(use.shaders->inputLayout.size())};
  SDx12GlRecordBase* const owners[] = {use.uniforms,
                                       Dx12Gl_FindBuffer(ctx, ctx->pipelineKey.boundArrayBuffer),
                                       Dx12Gl_FindBuffer(ctx, ctx->pipelineKey.boundElementBuffer),
                                       Dx12Gl_FindFramebuffer(ctx, ctx->pipelineKey.framebuffer)};
  const uint32_t bound = ctx->pipelineKey.program;
  ctx->pipelineKey.program = use.uniforms == fallback ? 0 : bound;
  ctx->pipelineUnusable = !Dx12Gl_ApplyPipeline(ctx, shaders, owners, std::size(owners));
  ctx->pipelineKey.program = bound;
}

void Dx12Gl_glDrawElements(uint32_t, int count, uint32_t, const void* indices)
{
  if (!Dx12Gl_BeginFrame())
    return;
  CGlD3D12Context* const ctx = gDx12GlCurrent;
  if (ctx->dirty != 0 && ctx->defaultProgram)
    Dx12Gl_FlushState(ctx);
  const uint32_t arrayName = ctx->pipelineKey.boundArrayBuffer;
  const uint32_t elementName = ctx->pipelineKey.boundElementBuffer;
  if (arrayName == 0 || elementName == 0 || count <= 0 || !ctx->commandListOpen)
    return;
  SDx12GlBuffer* const elements = Dx12Gl_FindBuffer(ctx, elementName);
  const uint64_t offset = reinterpret_cast<uintptr_t>(indices);
  const uint64_t bytes = 2 * static_cast<uint64_t>(count);
  if (ctx->vertexStreamUnreadable || !Dx12Gl_FindBuffer(ctx, arrayName))
    return DropDraw(ctx, "the vertex stream lies outside its buffer");
  if (!elements || !elements->resource || offset > elements->capacity || bytes > elements->capacity - offset)
    return DropDraw(ctx, "the indices lie outside their buffer");
  if (ctx->pipelineUnusable)
    return DropDraw(ctx, "no pipeline state");
  const D3D12_INDEX_BUFFER_VIEW view = {elements->gpuAddress + offset, static_cast<UINT>(bytes), DXGI_FORMAT_R16_UINT};
  ctx->commandList->IASetIndexBuffer(&view);
  ctx->commandList->DrawIndexedInstanced(static_cast<UINT>(count), 1, 0, 0, 0);
}

bool Dx12Gl_GetProgramAttribComponents(uint32_t* components, uint32_t elementIndex)
{
  if (!gDx12GlCurrent || !components)
    return false;
  const SDx12GlProgram* const program = Dx12Gl_ProgramInUse(gDx12GlCurrent).shaders;
  if (!program || elementIndex >= program->inputLayout.size())
    return false;
  switch (program->inputLayout[elementIndex].Format)
  {
  case DXGI_FORMAT_R32_FLOAT:
    return *components = 1, true;
  case DXGI_FORMAT_R32G32_FLOAT:
    return *components = 2, true;
  case DXGI_FORMAT_R32G32B32_FLOAT:
    return *components = 3, true;
  case DXGI_FORMAT_R32G32B32A32_FLOAT:
    return *components = 4, true;
  default:
    return false;
  }
}
