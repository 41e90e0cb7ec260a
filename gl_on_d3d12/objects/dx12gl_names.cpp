// Name allocation and deletion by kind.
#include "gl_on_d3d12/objects/dx12gl_names.h"

#include "gl_on_d3d12/objects/dx12gl_shader_records.h"

// The hint is the index of the lowest free slot, or the list's size when every slot is taken. With
// slots {A, null, C} and hint 1, the record goes into slot 1, the hint walks on to 3 and the name
// returned is 2.
uint32_t Dx12Gl_AllocateName(std::vector<SDx12GlRecordBase*>* list, uint32_t* hint, SDx12GlRecordBase* record)
{
  // A full list grows by one empty slot, so the store below has a slot to write.
  if (*hint >= list->size())
  {
    *hint = static_cast<uint32_t>(list->size());
    list->push_back(nullptr);
  }
  const uint32_t slot = *hint;
  (*list)[slot] = record;
  while (*hint < list->size() && (*list)[*hint])
    *hint += 1;
  return slot + 1;
}

SDx12GlRecordBase* Dx12Gl_FindObject(const std::vector<SDx12GlRecordBase*>& list, uint32_t name, uint32_t kind)
{
  // Zero must be turned away before the subtraction, which would wrap to the largest index.
  if (name == 0 || name > list.size())
    return nullptr;
  SDx12GlRecordBase* record = list[name - 1];
  // The kind test is what makes the cast in Dx12Gl_FindObjectOf valid.
  return record && record->kind == kind ? record : nullptr;
}

namespace
{
void Retire(CGlD3D12Context* ctx, SDx12GlRecordBase* record)
{
  Dx12Gl_EvictPipelineKeys(ctx, record, false);
  ctx->deferredReleases.push_back({record, ctx->frameCounter + kDx12GlReleaseDelay});
}
} // namespace

void Dx12Gl_DeleteObjects(CGlD3D12Context* ctx, int n, const uint32_t* names, uint32_t* hint,
                          std::vector<SDx12GlRecordBase*>* list)
{
  for (int k = 0; k < n; ++k)
  {
    const uint32_t name = names[k];
    // Tested afresh on each pass, so a name given twice finds its slot already empty the second
    // time.
    if (name == 0 || name > list->size() || !(*list)[name - 1])
      continue;
    SDx12GlRecordBase* record = (*list)[name - 1];
    if (record->kind == Dx12GlKind_Program)
    {
      auto* program = static_cast<SDx12GlProgram*>(record);
      // The variant program has no name or slot of its own; this pointer is the way to reach it.
      if (program->alphaTestProgram)
        Retire(ctx, program->alphaTestProgram);
      program->alphaTestProgram = nullptr;
    }
    else if (record->kind == Dx12GlKind_Shader)
    {
      auto* shader = static_cast<SDx12GlShader*>(record);
      const uint32_t variant = shader->alphaTestVariant;
      // Cleared before the nested call, because this record lives on until its deferred release.
      shader->alphaTestVariant = 0;
      if (variant != 0)
        Dx12Gl_DeleteObjects(ctx, 1, &variant, &ctx->freeNameHint, &ctx->objects);
    }
    // The next draw may fall back to the default program, the back buffer or white: what it
    // uses must be brought again.
    if (record->kind == Dx12GlKind_Program || record->kind == Dx12GlKind_Shader)
      ctx->dirty |= kDx12GlDirty_Program;
    else if (record->kind == Dx12GlKind_Framebuffer || record->kind == Dx12GlKind_Texture)
      ctx->dirty |= kDx12GlDirty_Framebuffer | kDx12GlDirty_Textures; // the back buffer, or white
    Retire(ctx, record);
    (*list)[name - 1] = nullptr;
    // The nested call may already have lowered the same hint. Deleting shader 5 with variant 3
    // leaves it at 2, and 4 does not raise it again.
    if (name - 1 < *hint)
      *hint = name - 1;
  }
}
