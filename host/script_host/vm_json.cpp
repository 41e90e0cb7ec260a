// Script JSON containers and value handles (see vm_json.h for the handle rule).
#include "host/script_host/vm_json.h"

#include "base/log.h"

#include <utility>

namespace
{

// Creates JSON containers for script modules and turns handles into document values. Handles are
// issued for an index path, remembered per container, and resolved by walking the document again
// on each use. The per-holder add counts tie both sides together: they are recorded at issue,
// bumped by VMJson_NoteAdd and compared in VMJson_Value. A container lives until its module's data
// resource is released.
constexpr size_t kPoolChunk = 64 * 1024;
constexpr size_t kParseStack = 1024;

// The release callback that VMJson_Create registers. The value handles go first because the
// registry holds raw pointers to refs that die with the container.
void ReleaseContainer(void* object)
{
  auto* c = static_cast<SVMJSONContainer*>(object);
  CZorvaneVM* vm = c->vm;
  for (const auto& [key, handle] : c->issued)
    vm->dataHandles.Release(handle, kVMDataHandle_JsonValue);
  vm->dataHandles.Release(c->handle, kVMDataHandle_JsonContainer);
  --vm->jsonContainerCount;
  delete c;
}

uint64_t IssueRef(SVMJSONContainer* c, std::vector<uint32_t> path, uint32_t holderAdds)
{
  // The key copies the path, since the path itself is moved into the ref below.
  auto key = std::make_pair(path, holderAdds);
  if (auto it = c->issued.find(key); it != c->issued.end())
    return it->second;
  if (c->refs.size() >= kVMJsonMaxValueHandles)
    return 0;
  // Each ref is a separate allocation, so the address given to the registry stays put when refs
  // grows. Refs are not dropped one by one, so stale ones still count toward the limit.
  c->refs.push_back(std::make_unique<SVMJsonValueRef>(SVMJsonValueRef{c, std::move(path), holderAdds}));
  const uint64_t handle = c->vm->dataHandles.Issue(kVMDataHandle_JsonValue, c->refs.back().get());
  c->issued.emplace(std::move(key), handle);
  return handle;
}

uint32_t AddsOf(const SVMJSONContainer* c, const std::vector<uint32_t>& path)
{
  const auto it = c->adds.find(path);
  return it != c->adds.end() ? it->second : 0;
}

// Child index i of an object (its i-th member's value) or an array; null past the end.
VMJsonValue* Child(VMJsonValue* v, uint32_t i)
{
  if (v->IsObject() && i < v->MemberCount())
    return &(v->MemberBegin() + i)->value;
  if (v->IsArray() && i < v->Size())
    return &(*v)[i];
  return nullptr;
}

} // namespace

// The document allocates from the member allocator, which must stay declared before it so that it
// is built first and destroyed last.
SVMJSONContainer::SVMJSONContainer() : allocator(kPoolChunk), document(&allocator, kParseStack) {}

SVMJSONContainer* VMJson_Create(CZorvaneVM* vm, uint32_t moduleBase)
{
  // Checked before anything is allocated: VMModule_AddData ignores an unknown base, which would
  // leave the container without an owner.
  if (VM_FindModule(vm, moduleBase) == nullptr)
    return nullptr;
  if (vm->jsonContainerCount >= kVMJsonMaxContainers)
  {
    if (!std::exchange(vm->jsonLimitLogged, true))
      Log_Printf(1, "Scripts hold %u JSON documents: no more are made until some are released.\n",
                 kVMJsonMaxContainers);
    return nullptr;
  }
  auto* c = new SVMJSONContainer;
  c->vm = vm;
  c->handle = vm->dataHandles.Issue(kVMDataHandle_JsonContainer, c);
  ++vm->jsonContainerCount;
  VMModule_AddData(vm, moduleBase, SVMDataResource{c, ReleaseContainer});
  return c;
}

SVMJSONContainer* VMJson_Container(CZorvaneVM* vm, uint64_t handle)
{
  return handle != 0 ? static_cast<SVMJSONContainer*>(vm->dataHandles.Find(handle, kVMDataHandle_JsonContainer))
                     : nullptr;
}

VMJsonValue* VMJson_Value(CZorvaneVM* vm, uint64_t handle, const SVMJsonValueRef** out)
{
  const auto* ref = handle != 0
                        ? static_cast<const SVMJsonValueRef*>(vm->dataHandles.Find(handle, kVMDataHandle_JsonValue))
                        : nullptr;
  if (ref == nullptr)
    return nullptr;
  VMJsonValue* v = &ref->container->document;
  std::vector<uint32_t> at;
  for (uint32_t i : ref->path)
  {
    // Only the direct holder's count is compared, at the last step. For path {2, 0} that is the
    // count of {2}; an add to the root makes {2} stale but not {2, 0}. The root's empty path skips
    // the loop.
    if (at.size() + 1 == ref->path.size() && AddsOf(ref->container, at) != ref->holderAdds)
      return nullptr;
    v = Child(v, i);
    if (v == nullptr)
      return nullptr;
    at.push_back(i);
  }
  if (out != nullptr)
    *out = ref;
  return v;
}

uint64_t VMJson_ChildHandle(SVMJSONContainer* c, const std::vector<uint32_t>& holderPath, uint32_t index)
{
  std::vector<uint32_t> path = holderPath;
  path.push_back(index);
  return IssueRef(c, std::move(path), AddsOf(c, holderPath));
}

uint64_t VMJson_RootHandle(SVMJSONContainer* c)
{
  return IssueRef(c, {}, 0);
}

void VMJson_NoteAdd(SVMJSONContainer* c, const std::vector<uint32_t>& path)
{
  ++c->adds[path];
}

uint32_t VMJson_Depth(const VMJsonValue& root)
{
  // An explicit stack of values with their depths. Scalars add no level, so a lone number gives 0
  // and [[1], 2] gives 2.
  std::vector<std::pair<const VMJsonValue*, uint32_t>> todo{{&root, 1}};
  uint32_t deepest = 0;
  while (!todo.empty())
  {
    const auto [v, depth] = todo.back();
    todo.pop_back();
    if (v->IsObject())
    {
      deepest = std::max(deepest, depth);
      for (auto m = v->MemberBegin(); m != v->MemberEnd(); ++m)
        todo.emplace_back(&m->value, depth + 1);
    }
    else if (v->IsArray())
    {
      deepest = std::max(deepest, depth);
      for (auto e = v->Begin(); e != v->End(); ++e)
        todo.emplace_back(e, depth + 1);
    }
  }
  return deepest;
}
