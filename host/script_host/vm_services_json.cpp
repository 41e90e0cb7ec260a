// JSON services 286-312 and the data-resource release 178/289: scripts parse text into a document
// the host holds, walk it by value handles, read and set values, build members and arrays from a
// scratch value and write the document back as text. Every argument block, cell and buffer is
// checked against VM memory; an invalid, stale or null handle behaves as the null handle.
//
// Deliberate deviations:
// - Parsing is iterative and a document nested deeper than 256 arrays and objects is refused with
//   its own message; adds that would nest deeper are refused too.
// - A container for a base that names no loaded module is not made (result 0): nothing would ever
//   release it. At most 4,096 containers live at once.
// - 304 and 305 with a value that is not finite set the scratch to null: JSON has no such number
//   and the writer would stop there.
#include "host/script_host/vm_json.h"
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_services_util.h"
#include "host/script_host/vm_view.h"

#include "base/log.h"

#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <array>
#include <cmath>
#include <cstring>
#include <optional>

namespace
{

template<size_t N> std::optional<std::array<uint32_t, N>> Block(const SVMCpuState* s, const uint8_t* p)
{
  std::array<uint32_t, N> words;
  if (p == nullptr || !VMView_Read(s, VMView_AddressOf(s, p), words.data(), N * 4))
    return std::nullopt;
  return words;
}

uint64_t CellValue(const SVMCpuState* s, uint32_t cell)
{
  return VMView_GetU64(s, cell).value_or(0);
}

SVMJSONContainer* ContainerAt(SVMCpuState* s, uint32_t cell)
{
  return VMJson_Container(VMHost_Vm(s), CellValue(s, cell));
}

VMJsonValue* ValueAt(SVMCpuState* s, uint32_t cell, const SVMJsonValueRef** ref = nullptr)
{
  return VMJson_Value(VMHost_Vm(s), CellValue(s, cell), ref);
}

// Copies min(length, capacity - 1) bytes and a NUL; nothing for capacity 0 or a buffer outside memory.
void CopyText(SVMCpuState* s, uint32_t buffer, uint32_t capacity, const char* text, size_t length)
{
  if (capacity == 0 || VMView_Span(s, buffer, capacity) == nullptr)
    return;
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(length, capacity - 1));
  VMView_Write(s, buffer, text, n);
  VMView_Put<uint8_t>(s, buffer + n, 0);
}

int32_t Parse(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto b = Block<3>(s, p);
  if (!b || !VMView_PutU64(s, (*b)[0], 0))
    return 0;
  const auto text = VMHost_String(s, (*b)[2]);
  if (!text)
    return 0;
  CZorvaneVM* vm = VMHost_Vm(s);
  SVMJSONContainer* c = VMJson_Create(vm, (*b)[1]);
  if (c == nullptr)
    return 0;
  c->document.Parse<rapidjson::kParseIterativeFlag>(text->data(), text->size());
  if (c->document.HasParseError())
  {
    Log_Printf(1, "Error parsing JSON: Error %i at offset %i\n", int(c->document.GetParseError()),
               int(c->document.GetErrorOffset()));
    VMModule_RemoveData(vm, (*b)[1], c);
    return 0;
  }
  if (VMJson_Depth(c->document) > kVMJsonMaxDepth)
  {
    Log_Printf(1, "Error parsing JSON: nested deeper than %u arrays and objects\n", kVMJsonMaxDepth);
    VMModule_RemoveData(vm, (*b)[1], c);
    return 0;
  }
  VMView_PutU64(s, (*b)[0], c->handle);
  return 0;
}

int32_t Create(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto b = Block<2>(s, p);
  if (!b || !VMView_PutU64(s, (*b)[0], 0))
    return 0;
  if (SVMJSONContainer* c = VMJson_Create(VMHost_Vm(s), (*b)[1]))
  {
    c->document.SetObject();
    VMView_PutU64(s, (*b)[0], c->handle);
  }
  return 0;
}

int32_t Write(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto b = Block<3>(s, p);
  SVMJSONContainer* c = b ? ContainerAt(s, (*b)[0]) : nullptr;
  if (c == nullptr)
    return 0;
  rapidjson::StringBuffer text(nullptr, 256);
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(text);
  writer.SetIndent(' ', 4);
  c->document.Accept(writer);
  CopyText(s, (*b)[1], (*b)[2], text.GetString(), text.GetSize());
  return static_cast<int32_t>(text.GetSize());
}

// 178 and 289: P is the cell, a the module base. Only data resources; a texture, file or value
// handle is another kind and names nothing here.
int32_t ReleaseResource(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  if (p == nullptr)
    return 0;
  const uint64_t handle = CellValue(s, VMView_AddressOf(s, p));
  const uint8_t kind = static_cast<uint8_t>(handle >> 56);
  if (kind == 0 || kind > kVMDataHandle_JsonContainer)
    return 0;
  CZorvaneVM* vm = VMHost_Vm(s);
  if (void* object = vm->dataHandles.Find(handle, kind))
    VMModule_RemoveData(vm, static_cast<uint32_t>(a), object);
  return 0;
}

int32_t GetRoot(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto b = Block<2>(s, p);
  if (!b || !VMView_PutU64(s, (*b)[1], 0))
    return 0;
  if (SVMJSONContainer* c = ContainerAt(s, (*b)[0]))
    VMView_PutU64(s, (*b)[1], VMJson_RootHandle(c));
  return 0;
}

int32_t HasMember(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto b = Block<2>(s, p);
  const VMJsonValue* v = b ? ValueAt(s, (*b)[0]) : nullptr;
  const auto name = b ? VMHost_String(s, (*b)[1]) : std::nullopt;
  if (v == nullptr || !name || !v->IsObject())
    return 0;
  return v->FindMember(rapidjson::StringRef(name->data(), name->size())) != v->MemberEnd() ? 1 : 0;
}

// The handle of the first member named `name` of the object at ref's path, or 0.
uint64_t FirstMemberHandle(const SVMJsonValueRef* ref, VMJsonValue* object, std::string_view name)
{
  const auto it = object->FindMember(rapidjson::StringRef(name.data(), name.size()));
  if (it == object->MemberEnd())
    return 0;
  return VMJson_ChildHandle(ref->container, ref->path, static_cast<uint32_t>(it - object->MemberBegin()));
}

int32_t GetMember(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto b = Block<3>(s, p);
  if (!b || !VMView_PutU64(s, (*b)[2], 0))
    return 0;
  const SVMJsonValueRef* ref = nullptr;
  VMJsonValue* v = ValueAt(s, (*b)[0], &ref);
  const auto name = VMHost_String(s, (*b)[1]);
  if (v != nullptr && name && v->IsObject())
    VMView_PutU64(s, (*b)[2], FirstMemberHandle(ref, v, *name));
  return 0;
}

int32_t GetString(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto b = Block<3>(s, p);
  const VMJsonValue* v = b ? ValueAt(s, (*b)[0]) : nullptr;
  if (v == nullptr || !v->IsString() || (*b)[2] == 0)
    return 0;
  CopyText(s, (*b)[1], (*b)[2], v->GetString(), v->GetStringLength());
  return static_cast<int32_t>(v->GetStringLength());
}

// The number reads test the representation first: RapidJSON asserts when asked for one a number
// does not have.
template<typename T> T ReadNumber(const VMJsonValue* v)
{
  if (v == nullptr)
    return T(0);
  if (v->IsTrue())
    return T(1);
  if constexpr (std::is_same_v<T, int32_t>)
    return v->IsInt() ? v->GetInt() : 0;
  else if constexpr (std::is_same_v<T, int64_t>)
    return v->IsInt64() ? v->GetInt64() : 0;
  else
    return v->IsNumber() ? static_cast<T>(v->GetDouble()) : T(0);
}

template<typename T> int32_t GetNumber(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  if (const auto b = Block<2>(s, p))
    VMView_Put<T>(s, (*b)[1], ReadNumber<T>(ValueAt(s, (*b)[0])));
  return 0;
}

int32_t GetBool(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  if (const auto b = Block<2>(s, p))
  {
    const VMJsonValue* v = ValueAt(s, (*b)[0]);
    VMView_Put<int32_t>(s, (*b)[1], v != nullptr && v->IsTrue() ? 1 : 0);
  }
  return 0;
}

int32_t GetArraySize(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto b = Block<2>(s, p);
  if (!b || !VMView_Put<uint32_t>(s, (*b)[1], 0))
    return 0;
  if (const VMJsonValue* v = ValueAt(s, (*b)[0]); v != nullptr && v->IsArray())
    VMView_Put<uint32_t>(s, (*b)[1], v->Size());
  return 0;
}

int32_t GetElement(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto b = Block<3>(s, p);
  if (!b || !VMView_PutU64(s, (*b)[2], 0))
    return 0;
  const SVMJsonValueRef* ref = nullptr;
  const VMJsonValue* v = ValueAt(s, (*b)[0], &ref);
  if (v != nullptr && v->IsArray() && (*b)[1] < v->Size())
    VMView_PutU64(s, (*b)[2], VMJson_ChildHandle(ref->container, ref->path, (*b)[1]));
  return 0;
}

int32_t SetString(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto b = Block<2>(s, p);
  SVMJSONContainer* c = b ? ContainerAt(s, (*b)[0]) : nullptr;
  const auto text = b ? VMHost_String(s, (*b)[1]) : std::nullopt;
  if (c != nullptr && text)
    c->scratch.SetString(text->data(), static_cast<rapidjson::SizeType>(text->size()), c->allocator);
  return 0;
}

template<typename T> int32_t SetNumber(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto b = Block<2>(s, p);
  SVMJSONContainer* c = b ? ContainerAt(s, (*b)[0]) : nullptr;
  const auto value = b ? VMView_Get<T>(s, (*b)[1]) : std::nullopt;
  if (c == nullptr || !value)
    return 0;
  if constexpr (std::is_same_v<T, int32_t>)
    c->scratch.SetInt(*value);
  else if constexpr (std::is_same_v<T, int64_t>)
    c->scratch.SetInt64(*value);
  else if (std::isfinite(*value))
    c->scratch.SetDouble(static_cast<double>(*value));
  else
    c->scratch.SetNull();
  return 0;
}

int32_t SetBool(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto b = Block<2>(s, p);
  SVMJSONContainer* c = b ? ContainerAt(s, (*b)[0]) : nullptr;
  const auto value = b ? VMView_Get<int32_t>(s, (*b)[1]) : std::nullopt;
  if (c != nullptr && value)
    c->scratch.SetBool(*value != 0);
  return 0;
}

// The target value of an add: it must belong to the container given with it.
VMJsonValue* TargetOf(SVMCpuState* s, SVMJSONContainer* c, uint32_t cell, const SVMJsonValueRef** ref)
{
  VMJsonValue* v = c != nullptr ? ValueAt(s, cell, ref) : nullptr;
  return v != nullptr && (*ref)->container == c ? v : nullptr;
}

int32_t PushScratch(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto b = Block<2>(s, p);
  SVMJSONContainer* c = b ? ContainerAt(s, (*b)[0]) : nullptr;
  const SVMJsonValueRef* ref = nullptr;
  VMJsonValue* array = c != nullptr ? TargetOf(s, c, (*b)[1], &ref) : nullptr;
  if (array == nullptr || !array->IsArray())
    return 0;
  array->PushBack(c->scratch, c->allocator); // moves the scratch out: it becomes null
  VMJson_NoteAdd(c, ref->path);
  return 0;
}

enum class EMemberValue
{
  Scratch,
  Object,
  Array
};

template<EMemberValue kValue> int32_t AddMember(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto b = Block<4>(s, p);
  if (!b || !VMView_PutU64(s, (*b)[3], 0))
    return 0;
  SVMJSONContainer* c = ContainerAt(s, (*b)[0]);
  const SVMJsonValueRef* ref = nullptr;
  VMJsonValue* object = c != nullptr ? TargetOf(s, c, (*b)[1], &ref) : nullptr;
  const auto name = VMHost_String(s, (*b)[2]);
  if (object == nullptr || !object->IsObject() || !name)
    return 0;
  // The new value sits one level below the object, at depth path + 2 when it is a container.
  if (kValue != EMemberValue::Scratch && ref->path.size() + 2 > kVMJsonMaxDepth)
    return 0;
  VMJsonValue key(name->data(), static_cast<rapidjson::SizeType>(name->size()), c->allocator);
  if constexpr (kValue == EMemberValue::Scratch)
    object->AddMember(key, c->scratch, c->allocator);
  else
  {
    VMJsonValue value(kValue == EMemberValue::Object ? rapidjson::kObjectType : rapidjson::kArrayType);
    object->AddMember(key, value, c->allocator);
  }
  VMJson_NoteAdd(c, ref->path);
  VMView_PutU64(s, (*b)[3], FirstMemberHandle(ref, object, *name));
  return 0;
}

int32_t GetCount(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const VMJsonValue* v = p != nullptr ? ValueAt(s, VMView_AddressOf(s, p)) : nullptr;
  if (v == nullptr)
    return 0;
  if (v->IsObject())
    return static_cast<int32_t>(v->MemberCount());
  return v->IsArray() ? static_cast<int32_t>(v->Size()) : 0;
}

int32_t GetMemberAt(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  const auto b = Block<5>(s, p);
  if (!b || !VMView_PutU64(s, (*b)[2], 0))
    return 0;
  const uint32_t buffer = (*b)[3], capacity = (*b)[4];
  if (buffer != 0)
    VMView_Put<uint8_t>(s, buffer, 0);
  const SVMJsonValueRef* ref = nullptr;
  VMJsonValue* v = ValueAt(s, (*b)[0], &ref);
  const int32_t index = static_cast<int32_t>((*b)[1]);
  if (v == nullptr || !v->IsObject() || index < 0 || uint32_t(index) >= v->MemberCount())
    return 0;
  const auto& member = *(v->MemberBegin() + index);
  if (buffer != 0)
    CopyText(s, buffer, capacity, member.name.GetString(), member.name.GetStringLength());
  VMView_PutU64(s, (*b)[2], VMJson_ChildHandle(ref->container, ref->path, uint32_t(index)));
  return 0;
}

} // namespace

void VMHost_FillJsonServices(VMHostServiceFn* table)
{
  table[178] = ReleaseResource;
  table[286] = Parse;
  table[287] = Create;
  table[288] = Write;
  table[289] = ReleaseResource;
  table[290] = GetRoot;
  table[291] = HasMember;
  table[292] = GetMember;
  table[293] = GetString;
  table[294] = GetNumber<int32_t>;
  table[295] = GetNumber<int64_t>;
  table[296] = GetNumber<float>;
  table[297] = GetNumber<double>;
  table[298] = GetBool;
  table[299] = GetArraySize;
  table[300] = GetElement;
  table[301] = SetString;
  table[302] = SetNumber<int32_t>;
  table[303] = SetNumber<int64_t>;
  table[304] = SetNumber<float>;
  table[305] = SetNumber<double>;
  table[306] = SetBool;
  table[307] = PushScratch;
  table[308] = AddMember<EMemberValue::Scratch>;
  table[309] = AddMember<EMemberValue::Object>;
  table[310] = AddMember<EMemberValue::Array>;
  table[311] = GetCount;
  table[312] = GetMemberAt;
}
