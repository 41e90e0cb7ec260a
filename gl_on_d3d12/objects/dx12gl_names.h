// Object names. A context keeps two lists (objects; textures and renderbuffers); a name is its
// slot + 1 and freed names are handed out again lowest first. Deleting frees the name at once
// and hands the record to the deferred-release list, so nothing the GPU may still read goes early.
#pragma once

#include "gl_on_d3d12/dx12gl_context.h"

#include <vector>

/// Places `record` in the lowest free slot at or above the hint and returns its name.
uint32_t Dx12Gl_AllocateName(std::vector<SDx12GlRecordBase*>* list, uint32_t* hint, SDx12GlRecordBase* record);

/// The live record of `name` when it is of `kind`; null for 0, a name beyond the list, an empty
/// slot or another kind.
SDx12GlRecordBase* Dx12Gl_FindObject(const std::vector<SDx12GlRecordBase*>& list, uint32_t name, uint32_t kind);

template <typename T>
T* Dx12Gl_FindObjectOf(const std::vector<SDx12GlRecordBase*>& list, uint32_t name, uint32_t kind)
{
  return static_cast<T*>(Dx12Gl_FindObject(list, name, kind));
}

/// Deletes each of the n names of `list` (0, unknown and already deleted names are skipped): its
/// pipelines are evicted, a shader's hidden variant shader goes with it, a program's variant
/// program is retired, and the record is destroyed four submissions later.
void Dx12Gl_DeleteObjects(CGlD3D12Context* ctx, int n, const uint32_t* names, uint32_t* hint,
                          std::vector<SDx12GlRecordBase*>* list);
