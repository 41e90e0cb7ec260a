// The effect-value store. Only copies leave the lock: a reader never sees a buffer that a writer
// is replacing.
#include "host/plugins/effect_values.h"

#include "base/lock_rank.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace
{
struct SEffectValueStore
{
  // Guards the map and the bytes in it, so readers and writers copy while holding it.
  CRankedMutex lock{ELockRank::EffectValues};
  // The transparent comparator lets a string_view be looked up without building a string first.
  std::map<std::string, std::vector<uint8_t>, std::less<>> values;
};

SEffectValueStore& Store()
{
  static SEffectValueStore s_store;
  return s_store;
}

constexpr uint32_t kZeroBlockBytes = 64;
} // namespace

// Creates the entry on first use, then overwrites its bytes in place under the lock.
void Host_SetEffectValue(std::string_view name, const void* data, uint32_t size)
{
  SEffectValueStore& store = Store();
  std::lock_guard<CRankedMutex> guard(store.lock);
  auto it = store.values.find(name);
  if (it == store.values.end())
    it = store.values.emplace(std::string(name), std::vector<uint8_t>()).first;
  std::vector<uint8_t>& bytes = it->second;
  // A write of the same size keeps the buffer; a new size swaps in one of exactly that many bytes,
  // so no old tail survives.
  if (bytes.size() != size)
    bytes = std::vector<uint8_t>(size);
  if (data != nullptr && size != 0)
    std::memcpy(bytes.data(), data, size);
  else
    std::fill(bytes.begin(), bytes.end(), uint8_t(0));
}

void Host_GetEffectValue(void* out, std::string_view name, uint32_t size)
{
  if (out == nullptr)
    return;
  SEffectValueStore& store = Store();
  std::lock_guard<CRankedMutex> guard(store.lock);
  const auto it = store.values.find(name);
  // A longer value serves a shorter read: of 16 stored bytes, a read of 12 gets the first 12. A
  // read of 64 gets no partial copy, only 64 zeros.
  if (it != store.values.end() && it->second.size() >= size)
    std::memcpy(out, it->second.data(), size);
  else
    std::memset(out, 0, std::min(size, kZeroBlockBytes));
}

uint32_t Host_EffectDataTypeSize(int32_t dataType)
{
  // Indexed by data type, so type 5 gives 12 bytes and type 8 gives 64.
  static constexpr uint32_t kSizes[] = {4, 4, 1, 4, 8, 12, 16, 48, 64};
  return dataType >= 0 && dataType < 9 ? kSizes[dataType] : 0;
}

void HostApi_GetEffectValue(void* out, std::string_view name, uint32_t dataType)
{
  // A type outside the table is outside the interface: nothing is written.
  if (dataType < 9)
    Host_GetEffectValue(out, name, Host_EffectDataTypeSize(int32_t(dataType)));
}

// Later reads give zeros until a name is set again.
void Host_ClearEffectValues()
{
  SEffectValueStore& store = Store();
  std::lock_guard<CRankedMutex> guard(store.lock);
  store.values.clear();
}
