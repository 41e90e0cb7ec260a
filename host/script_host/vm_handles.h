// Handles that cross into VM memory for host objects (native libraries, files, textures, sounds).
// A handle is {kind, slot, generation} packed into 64 bits, never a host address: a script can
// forge any value, and every use checks the kind, that the slot is live and that its generation
// matches, so forged, stale and wrong-kind handles name nothing. Value 0 is never issued.
#pragma once

#include <cstdint>
#include <vector>

class CVMHandleRegistry
{
public:
  /// A new handle for object (not null) of kind (1-255).
  uint64_t Issue(uint8_t kind, void* object);
  /// The object, or null when the handle is not a live one of that kind.
  void* Find(uint64_t handle, uint8_t kind) const;
  /// Retires the handle and returns its object (null when it was not live of that kind).
  void* Release(uint64_t handle, uint8_t kind);
  /// Retires every handle; older values stay stale even when their slots are reused.
  void Reset();
  /// Live objects of a kind, for releasing them at reset.
  std::vector<void*> Objects(uint8_t kind) const;

private:
  struct SSlot
  {
    void* object;
    uint32_t generation; ///< 24 bits used; bumped each time the slot is retired
    uint8_t kind;        ///< 0 while free
  };
  const SSlot* Live(uint64_t handle, uint8_t kind) const;

  std::vector<SSlot> m_slots;
  std::vector<uint32_t> m_free;
};
