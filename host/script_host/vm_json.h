// Script JSON documents: the container a module owns (a data resource) and the value handles that
// name values inside it. A value handle names {container, index path from the root, the holder's
// add count when it was issued}; every use walks the path again, so no handle ever points into
// the document's memory. An add to an object or array bumps that holder's count, which makes the
// handles of its older children stale; the root and every other value keep theirs.
#pragma once

#include "host/script_host/vm_object.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

/// Handle kinds in the VM's data-resource registry: sound resources 1-4 (their resource kinds
/// 0-3 plus one), JSON containers 5 and JSON values 6.
inline constexpr uint8_t kVMDataHandle_JsonContainer = 5;
inline constexpr uint8_t kVMDataHandle_JsonValue = 6;
/// Deepest nesting of arrays and objects a script document may have, at parse time and on adds.
inline constexpr uint32_t kVMJsonMaxDepth = 256;
/// Live containers per VM, and value handles one container hands out.
inline constexpr uint32_t kVMJsonMaxContainers = 4096;
inline constexpr uint32_t kVMJsonMaxValueHandles = 1u << 18;

using VMJsonAllocator = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;
using VMJsonDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, VMJsonAllocator, rapidjson::CrtAllocator>;
using VMJsonValue = VMJsonDocument::ValueType;

struct SVMJSONContainer;

/// What a value handle names.
struct SVMJsonValueRef
{
  SVMJSONContainer* container;
  std::vector<uint32_t> path;
  uint32_t holderAdds;
};

struct SVMJSONContainer
{
  SVMJSONContainer();
  CZorvaneVM* vm = nullptr;
  uint64_t handle = 0;
  VMJsonAllocator allocator;
  VMJsonDocument document;
  VMJsonValue scratch;
  /// Adds made to each object or array, by its path.
  std::map<std::vector<uint32_t>, uint32_t> adds;
  /// Value handles issued, each once per (path, holder count).
  std::map<std::pair<std::vector<uint32_t>, uint32_t>, uint64_t> issued;
  std::vector<std::unique_ptr<SVMJsonValueRef>> refs;
};

/// A new container registered to the module at moduleBase (the registry and the module's list);
/// null when no module has that base or the VM holds its limit. Caller holds the run lock.
SVMJSONContainer* VMJson_Create(CZorvaneVM* vm, uint32_t moduleBase);
/// The live container named by a handle, or null.
SVMJSONContainer* VMJson_Container(CZorvaneVM* vm, uint64_t handle);
/// The value a value handle names and its path, or null when the handle is not live or stale.
VMJsonValue* VMJson_Value(CZorvaneVM* vm, uint64_t handle, const SVMJsonValueRef** ref = nullptr);
/// The handle of the child at index of the holder at holderPath (0 when the container has handed
/// out its limit).
uint64_t VMJson_ChildHandle(SVMJSONContainer* c, const std::vector<uint32_t>& holderPath, uint32_t index);
/// The root's handle.
uint64_t VMJson_RootHandle(SVMJSONContainer* c);
/// Marks an add to the holder at path: its older children's handles go stale.
void VMJson_NoteAdd(SVMJSONContainer* c, const std::vector<uint32_t>& path);
/// Deepest nesting of arrays and objects under v (v itself counts), without recursion.
uint32_t VMJson_Depth(const VMJsonValue& v);
