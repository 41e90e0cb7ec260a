// Binding records and touch elements scripts define (167, 170, 246, 247), the input plug-in's
// configuration hook (235), and the VM-wide named integers (263, 264).
//
// The touch elements belong to the VM generation that made them: a reset of the scripts starts
// again with none. The configuration hook would hand the processor state to the input plug-in;
// ours leaves that slot empty, so the service answers 0 and calls nothing.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_services_util.h"
#include "host/script_host/vm_view.h"

#include "base/lock_rank.h"
#include "base/utf.h"
#include "plugin_api/records.h"

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr size_t kTouchElementsMax = 4;
constexpr size_t kLabelUnitsMax = 4095;
constexpr size_t kNamedValuesMax = 4096;
constexpr size_t kValueNameMax = 255;

struct STouchElement
{
  std::u16string label;
  std::vector<SInputBinding> bindings;
};

// Touched only by services, which run under the VM's run lock.
struct STouchElements
{
  const CZorvaneVM* vm = nullptr;
  uint64_t generation = 0;
  std::vector<STouchElement> elements;
};
STouchElements s_touch;

// The number of elements with the generation they belong to (count in the low bits), for readers
// that hold no VM lock: the overlay draws and hit-tests from it every frame.
constexpr uint64_t kAddedCountBits = 3;
std::atomic<uint64_t> s_touchAdded{0};

uint64_t PackAdded(uint64_t generation, size_t count)
{
  return (generation << kAddedCountBits) | uint64_t(count);
}

// A copy of each element's label under its own small lock, for the overlay's labels: the overlay
// draws without the VM's run lock, so it cannot read s_touch.
struct STouchNames
{
  const CZorvaneVM* vm = nullptr;
  uint64_t generation = 0;
  std::array<std::u16string, kTouchElementsMax> labels;
  size_t count = 0;
};
CRankedMutex s_touchNamesLock{ELockRank::ScriptTouchNames};
STouchNames s_touchNames;

// Copies s_touch's labels to the overlay's copy; called after every change to the list.
void PublishTouchNames()
{
  std::lock_guard lock(s_touchNamesLock);
  s_touchNames.vm = s_touch.vm;
  s_touchNames.generation = s_touch.generation;
  s_touchNames.count = s_touch.elements.size();
  for (size_t i = 0; i < kTouchElementsMax; ++i)
    s_touchNames.labels[i] = i < s_touch.elements.size() ? s_touch.elements[i].label : std::u16string();
}

std::vector<STouchElement>& TouchElements(const CZorvaneVM* vm)
{
  const uint64_t generation = vm->generation.load();
  if (s_touch.vm != vm || s_touch.generation != generation)
  {
    s_touch = {vm, generation, {}};
    s_touchAdded.store(PackAdded(generation, 0));
    PublishTouchNames();
  }
  return s_touch.elements;
}

int32_t BindingSize(SVMCpuState*, uint8_t*, int32_t, int32_t)
{
  return int32_t(sizeof(SInputBinding));
}

bool SameBinding(const SInputBinding& x, const SInputBinding& y)
{
  return x.isKey == y.isKey && x.isPointer == y.isPointer &&
         std::memcmp(&x.instance, &y.instance, sizeof(x.instance)) == 0 && x.code == y.code && x.value == y.value;
}

int32_t FindBinding(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  SInputBinding wanted;
  if (p == nullptr || a <= 0 || b == 0 || !VMView_Read(s, uint32_t(b), &wanted, sizeof(wanted)))
    return 0;
  const uint8_t* records = VMView_ArraySpan(s, VMView_AddressOf(s, p), uint64_t(a) * sizeof(SInputBinding));
  if (records == nullptr)
    return 0;
  for (int32_t i = 0; i < a; ++i)
    if (SameBinding(VMView_Element<SInputBinding>(records, size_t(i)), wanted))
      return 1;
  return 0;
}

int32_t ConfigHookRefused(SVMCpuState*, uint8_t*, int32_t, int32_t)
{
  return 0;
}

int32_t AddTouchElement(SVMCpuState* s, uint8_t*, int32_t, int32_t)
{
  std::vector<STouchElement>& elements = TouchElements(VMHost_Vm(s));
  if (elements.size() >= kTouchElementsMax)
    return -1;
  elements.push_back({u"U", {}});
  PublishTouchNames();
  s_touchAdded.store(PackAdded(s_touch.generation, elements.size()));
  return int32_t(elements.size() - 1);
}

int32_t SetTouchElement(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  std::vector<STouchElement>& elements = TouchElements(VMHost_Vm(s));
  std::array<uint32_t, 2> words;
  if (p == nullptr || b < 0 || size_t(b) >= elements.size() || a < 0 ||
      !VMView_Read(s, VMView_AddressOf(s, p), words.data(), sizeof(words)))
    return 0;
  const auto label = VMHost_String(s, words[0]);
  const uint8_t* records = VMView_ArraySpan(s, words[1], uint64_t(a) * sizeof(SInputBinding));
  if (!label || (a != 0 && records == nullptr))
    return 0;
  STouchElement element{Utf_ToUtf16(*label), std::vector<SInputBinding>(size_t(a))};
  if (element.label.size() > kLabelUnitsMax)
    element.label.resize(kLabelUnitsMax);
  if (a != 0)
    std::memcpy(element.bindings.data(), records, size_t(a) * sizeof(SInputBinding));
  elements[size_t(b)] = std::move(element);
  PublishTouchNames();
  return 0;
}

int32_t SetSharedValue(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const auto name = VMHost_PString(s, p);
  CZorvaneVM* vm = VMHost_Vm(s);
  if (!name || name->size() > kValueNameMax)
    return 0;
  const auto it = vm->namedValues.find(std::string(*name));
  if (it != vm->namedValues.end())
    it->second = a;
  else if (vm->namedValues.size() < kNamedValuesMax)
    vm->namedValues.emplace(std::string(*name), a);
  return 0;
}

int32_t GetSharedValue(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const auto name = VMHost_PString(s, p);
  if (!name)
    return 0;
  const CZorvaneVM* vm = VMHost_Vm(s);
  const auto it = vm->namedValues.find(std::string(*name));
  VMView_Put<int32_t>(s, uint32_t(a), it != vm->namedValues.end() ? it->second : 0);
  return 0;
}

} // namespace

size_t VMHost_TouchElementCount(const CZorvaneVM* vm)
{
  return TouchElements(vm).size();
}

size_t VMHost_TouchElementsAdded(const CZorvaneVM* vm)
{
  const uint64_t added = s_touchAdded.load();
  // A reset advances the generation before any service runs again: the old count is stale then.
  if (vm == nullptr || (added >> kAddedCountBits) != (vm->generation.load() & (~0ull >> kAddedCountBits)))
    return 0;
  return size_t(added & ((1u << kAddedCountBits) - 1));
}

bool VMHost_TouchElementLabelShown(const CZorvaneVM* vm, size_t index, std::u16string& label)
{
  if (vm == nullptr)
    return false;
  // The generation is read before the lock: a reset that lands after it only makes this copy the
  // last frame's, and the next frame sees the new generation.
  const uint64_t generation = vm->generation.load();
  std::lock_guard lock(s_touchNamesLock);
  if (s_touchNames.vm != vm || s_touchNames.generation != generation || index >= s_touchNames.count)
    return false;
  label = s_touchNames.labels[index];
  return true;
}

bool VMHost_GetTouchElement(const CZorvaneVM* vm, size_t index, std::u16string& label,
                            std::vector<SInputBinding>& bindings)
{
  const std::vector<STouchElement>& elements = TouchElements(vm);
  if (index >= elements.size())
    return false;
  label = elements[index].label;
  bindings = elements[index].bindings;
  return true;
}

void VMHost_FillSharedServices(VMHostServiceFn* table)
{
  table[167] = BindingSize;
  table[170] = FindBinding;
  table[235] = ConfigHookRefused;
  table[246] = AddTouchElement;
  table[247] = SetTouchElement;
  table[263] = SetSharedValue;
  table[264] = GetSharedValue;
}
