// Handle layout: bits 56-63 kind, 32-55 generation (never 0), 0-31 slot index.
#include "host/script_host/vm_handles.h"

namespace
{
// Keeps host objects in a slot table and hands out packed 64-bit values that stand for them. Issue
// takes a retired slot if there is one, else appends one; Find and Release both pass a value
// through Live first. Release and Reset empty a slot and queue it for reuse under its next
// generation. The objects are never destroyed here.
constexpr uint32_t kGenerationMask = 0xFFFFFF;

uint64_t Pack(uint8_t kind, uint32_t generation, uint32_t slot)
{
  return (uint64_t(kind) << 56) | (uint64_t(generation & kGenerationMask) << 32) | slot;
}

uint32_t NextGeneration(uint32_t g)
{
  g = (g + 1) & kGenerationMask;
  // After 0xFFFFFF the count goes to 1, which keeps 0 out of issued handles.
  return g == 0 ? 1 : g;
}
} // namespace

uint64_t CVMHandleRegistry::Issue(uint8_t kind, void* object)
{
  if (kind == 0 || object == nullptr)
    return 0;
  uint32_t slot;
  if (!m_free.empty())
  {
    slot = m_free.back();
    m_free.pop_back();
  }
  else
  {
    slot = static_cast<uint32_t>(m_slots.size());
    m_slots.push_back(SSlot{nullptr, 1, 0});
  }
  SSlot& s = m_slots[slot];
  s.object = object;
  s.kind = kind;
  return Pack(kind, s.generation, slot);
}

// The result points into m_slots, so it must not be kept across an Issue, which may grow the
// vector.
const CVMHandleRegistry::SSlot* CVMHandleRegistry::Live(uint64_t handle, uint8_t kind) const
{
  const uint32_t slot = static_cast<uint32_t>(handle);
  if (kind == 0 || (handle >> 56) != kind || slot >= m_slots.size())
    return nullptr;
  const SSlot& s = m_slots[slot];
  if (s.kind != kind || ((handle >> 32) & kGenerationMask) != s.generation)
    return nullptr;
  return &s;
}

void* CVMHandleRegistry::Find(uint64_t handle, uint8_t kind) const
{
  const SSlot* s = Live(handle, kind);
  return s != nullptr ? s->object : nullptr;
}

void* CVMHandleRegistry::Release(uint64_t handle, uint8_t kind)
{
  if (Live(handle, kind) == nullptr)
    return nullptr;
  const uint32_t slot = static_cast<uint32_t>(handle);
  SSlot& s = m_slots[slot];
  void* object = s.object;
  s = SSlot{nullptr, NextGeneration(s.generation), 0};
  m_free.push_back(slot);
  return object;
}

void CVMHandleRegistry::Reset()
{
  for (uint32_t i = 0; i < m_slots.size(); ++i)
  {
    SSlot& s = m_slots[i];
    // A free slot is already in m_free; queuing it twice would let two objects share one slot.
    if (s.kind == 0)
      continue;
    s = SSlot{nullptr, NextGeneration(s.generation), 0};
    m_free.push_back(i);
  }
}

std::vector<void*> CVMHandleRegistry::Objects(uint8_t kind) const
{
  std::vector<void*> out;
  for (const SSlot& s : m_slots)
    if (s.kind == kind)
      out.push_back(s.object);
  return out;
}
