// Impulse-response sets: reading and checking a blob, registering it once (found again by its
// FNV-1a key), and deriving a copy for another sample rate.
#include "host/audio/spatial_private.h"

#include "host/audio/resampler.h"
#include "host/media/host_util.h"
#include "host/media/zlib_codec.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace
{
// Turns impulse-response blobs into registered tables that callers name by index.
// Audio_LoadHRIRSet takes the mix lock, chooses a blob and passes it to Register, which checks the
// header, looks for the same key, fills a new table if none matches, and lets ForRate return that
// set or a converted copy. Originals and copies share one list that only grows until
// Spatial_ReleaseSets empties it, so an index stays valid until then.
template<typename T> T ReadAt(const uint8_t* bytes, size_t offset)
{
  T v;
  std::memcpy(&v, bytes + offset, sizeof v);
  return v;
}

template<typename T> void WriteAt(uint8_t* bytes, size_t offset, T v)
{
  std::memcpy(bytes + offset, &v, sizeof v);
}

// Every stored header field with its offset, for reading and writing alike (reserved bytes stay 0).
template<typename TVisit> void WalkHeader(SAudioIRSetHeader& h, TVisit visit)
{
  visit(0, h.magic);
  visit(4, h.version);
  visit(8, h.length);
  visit(12, h.azimuthCount);
  visit(16, h.elevationCount);
  visit(20, h.sampleRate);
  visit(28, h.azimuthMin);
  visit(32, h.azimuthMax);
  visit(36, h.elevationMin);
  visit(40, h.elevationMax);
  visit(44, h.storedSize);
  visit(52, h.rawSize);
}

uint32_t FftSizeFor(uint32_t length)
{
  uint32_t n = 1;
  // Strictly above length: 200 gives 256, but 256 gives 512.
  while (n <= length)
    n <<= 1;
  return n;
}

bool RangeIsUsable(float lo, float hi)
{
  return std::isfinite(lo) && std::isfinite(hi) && hi > lo;
}

// L x A x E x 8 when it is at most kHrirMaxRawBytes, else 0 (no overflow on the way).
uint64_t ExpectedRawSize(const SAudioIRSetHeader& h)
{
  const uint64_t cells = uint64_t(h.azimuthCount) * h.elevationCount;
  // Dividing the limit first bounds cells before the product below; 8 is two ears of one 4-byte
  // float.
  if (cells == 0 || cells > kHrirMaxRawBytes / 8)
    return 0;
  const uint64_t raw = cells * h.length * 8;
  return raw <= kHrirMaxRawBytes ? raw : 0;
}

bool HeaderIsUsable(const SAudioIRSetHeader& h, uint64_t size)
{
  if (h.magic != kHrirMagic || h.version != kHrirVersion || h.length == 0 || h.length > kHrirMaxLength)
    return false;
  if (h.sampleRate == 0 || !RangeIsUsable(h.azimuthMin, h.azimuthMax) || !RangeIsUsable(h.elevationMin, h.elevationMax))
    return false;
  const uint64_t raw = ExpectedRawSize(h);
  // The subtraction relies on Hrir_ReadHeader having refused blobs shorter than the header. An
  // exact rawSize ties the table's length to the counts in the header.
  return raw != 0 && h.rawSize == raw && h.storedSize <= size - kHrirHeaderBytes;
}

// The table from the blob's data: copied when stored raw, else inflated to exactly its raw size.
bool FillTable(SAudioIRData& set, const uint8_t* data)
{
  const SAudioIRSetHeader& h = set.header;
  set.table.assign(h.rawSize / sizeof(float), 0.0f);
  if (h.storedSize == h.rawSize)
  {
    std::memcpy(set.table.data(), data, h.rawSize);
    return true;
  }
  size_t written = 0;
  const int status = Zlib_Inflate(set.table.data(), data, h.storedSize, h.rawSize, 15, written);
  // A short stream fails too, else the rest of the table would stay zero unnoticed.
  return status == 0 && written == h.rawSize;
}

int32_t Append(std::shared_ptr<SAudioIRData> set)
{
  std::vector<std::shared_ptr<SAudioIRData>>& sets = Spatial_State().sets;
  sets.push_back(std::move(set));
  return int32_t(sets.size() - 1);
}

// The set at `index` prepared for `rate`: itself, or a derived set made once per rate.
int32_t ForRate(int32_t index, uint32_t rate)
{
  // Append below may reallocate the list, but it holds shared pointers, so this reference stays
  // good.
  SAudioIRData& set = *Spatial_State().sets[index];
  if (rate == 0 || rate == set.header.sampleRate)
    return index;
  if (const auto it = set.rateMap.find(rate); it != set.rateMap.end())
    return it->second;
  // 256 samples from 48000 to 44100 give 235.2 + 0.5, cut to 235.
  const double length = double(rate) / double(set.header.sampleRate) * double(set.header.length) + 0.5;
  // The bounds are tested before the cast to uint32_t; a length that rounds to 0 or above
  // kHrirMaxLength gives -1 and is not remembered.
  if (!(length >= 1.0) || length >= double(kHrirMaxLength) + 1.0)
    return -1;
  auto derived = std::make_shared<SAudioIRData>();
  derived->header = set.header;
  derived->header.length = uint32_t(length);
  derived->header.sampleRate = rate;
  derived->header.rawSize = ExpectedRawSize(derived->header);
  derived->header.storedSize = derived->header.rawSize;
  const uint32_t from = set.header.length, to = derived->header.length;
  const size_t responses = size_t(set.header.azimuthCount) * set.header.elevationCount * 2;
  derived->table.assign(responses * to, 0.0f);
  // Each ear of each direction is converted by itself, so neighbouring responses do not run into
  // one another.
  for (size_t r = 0; r < responses; ++r)
    Audio_ResampleFloatLinear(derived->table.data() + r * to, int(to), set.table.data() + r * from, int(from));
  // Needs the new header length, from which the buffers are sized.
  Spatial_AllocateWork(*derived);
  const int32_t derivedIndex = Append(std::move(derived));
  set.rateMap[rate] = derivedIndex;
  return derivedIndex;
}

int32_t Register(const uint8_t* blob, uint32_t size, uint32_t rate)
{
  SAudioIRSetHeader header;
  if (!Hrir_ReadHeader(blob, size, &header) || !HeaderIsUsable(header, size))
    return -1;
  // Covers header and data, so the same blob asked for at another rate finds its original set.
  const uint64_t key = Host_HashFNV1a64(blob, size);
  const auto& sets = Spatial_State().sets;
  for (size_t i = 0; i < sets.size(); ++i)
    if (sets[i]->key == key)
      return ForRate(int32_t(i), rate);
  auto set = std::make_shared<SAudioIRData>();
  set->header = header;
  set->key = key;
  // Filled before Append, so a blob that fails to unpack leaves no entry.
  if (!FillTable(*set, blob + kHrirHeaderBytes))
    return -1;
  Spatial_AllocateWork(*set);
  // The set is listed at its own rate even when ForRate returns a converted copy, or -1.
  return ForRate(Append(std::move(set)), rate);
}
} // namespace

bool Hrir_ReadHeader(const void* blob, uint64_t size, SAudioIRSetHeader* header)
{
  if (!blob || size < kHrirHeaderBytes || !header)
    return false;
  const auto* b = static_cast<const uint8_t*>(blob);
  WalkHeader(*header,
             [b](size_t offset, auto& field) { field = ReadAt<std::remove_reference_t<decltype(field)>>(b, offset); });
  return true;
}

void Hrir_WriteHeader(const SAudioIRSetHeader& h, uint8_t* out)
{
  std::memset(out, 0, kHrirHeaderBytes);
  SAudioIRSetHeader copy = h;
  WalkHeader(copy, [out](size_t offset, auto& field) { WriteAt(out, offset, field); });
}

void Spatial_AllocateWork(SAudioIRData& set)
{
  const uint32_t n = FftSizeFor(set.header.length);
  set.fftSize = n;
  set.x.assign(n, 0.0f);
  set.yl.assign(n, 0.0f);
  set.yr.assign(n, 0.0f);
  set.irBlock.assign(n, 0.0f);
  set.pair.assign(size_t(set.header.length) * 2, 0.0f);
  set.left.assign(n, {});
  set.right.assign(n, {});
  set.work.assign(n, {});
  set.work2.assign(n, {});
}

int32_t Audio_LoadHRIRSet(const void* blob, uint32_t size, uint32_t rate)
{
  SAudioMixState& mix = AudioMixer_Mix();
  std::lock_guard lock(mix.lock);
  Audio_RefreshSpatialSwitch();
  if (blob)
    return Register(static_cast<const uint8_t*>(blob), size, rate);
  // Without a blob the first registered set serves, whichever blob it came from.
  if (!Spatial_State().sets.empty())
    return ForRate(0, rate);
  const void* data = nullptr;
  uint32_t dataSize = 0;
  const SAudioMixerHooks& hooks = AudioMixer_Hooks();
  // The hook goes first; the built-in set stands in when it is missing, fails or gives no data.
  if (!hooks.defaultHRIR || !hooks.defaultHRIR(&data, &dataSize) || !data)
    Spatial_BuiltInSet(&data, &dataSize);
  return data ? Register(static_cast<const uint8_t*>(data), dataSize, rate) : -1;
}

// The list keeps ownership of the returned set; an index out of range gives null.
SAudioIRData* Spatial_Set(int32_t index)
{
  const auto& sets = Spatial_State().sets;
  return index >= 0 && size_t(index) < sets.size() ? sets[size_t(index)].get() : nullptr;
}

bool Spatial_GetSetInfo(int32_t index, SAudioIRInfo* info)
{
  std::lock_guard lock(AudioMixer_Mix().lock);
  const SAudioIRData* set = Spatial_Set(index);
  if (!set || !info)
    return false;
  *info = {set->header.length, set->fftSize, set->header.sampleRate, set->key};
  return true;
}

uint32_t Spatial_GetSetCount()
{
  std::lock_guard lock(AudioMixer_Mix().lock);
  return uint32_t(Spatial_State().sets.size());
}

void Spatial_ReleaseSets()
{
  // Derived sets go too, since they sit in the same list; indexes given out earlier no longer name
  // a set.
  Spatial_State().sets.clear();
}
