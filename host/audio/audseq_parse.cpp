// The "AudSeq" sequence description: JSON text to the SAudioSequence record.
//
// Example: {"ZorvAudioSequence": {"Sequences": [
//   {"Name": "intro", "StartTimeMSec": 0, "DurationSec": 2},
//   {"Name": "loop", "StartTimeSec": 2, "DurationMSec": 1500, "Next": "loop"}]}}
#include "host/audio/audio_sources.h"

#include "base/log.h"

#include <rapidjson/document.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace
{
// Parsing goes from the outside in: the text becomes a rapidjson document, FindSequences checks
// its outer shape, AudSeq_Parse allocates one zeroed block for header and items, and ReadItem
// fills the items in array order. Names are mapped to indices before any item is read, so a Next
// may refer forwards, backwards or to its own item. Until the block is allocated a failure leaves
// the caller's record untouched; after that the caller holds the new, perhaps incomplete one.
struct STimeKey
{
  const char* name;
  double toMicroseconds;
};
// Table order is precedence: an item with both StartTimeUSec and StartTimeSec uses the first. A
// StartTimeSec of 2 becomes 2 * 1000000 = 2000000 microseconds.
constexpr STimeKey kStartKeys[] = {{"StartTimeUSec", 1.0}, {"StartTimeMSec", 1000.0}, {"StartTimeSec", 1000000.0}};
constexpr STimeKey kDurationKeys[] = {{"DurationUSec", 1.0}, {"DurationMSec", 1000.0}, {"DurationSec", 1000000.0}};

// The first of the keys present as a number, in microseconds; false when none is.
template<size_t N> bool ReadTime(const rapidjson::Value& item, const STimeKey (&keys)[N], double* out)
{
  for (const STimeKey& key : keys)
  {
    const auto it = item.FindMember(key.name);
    // A key holding something other than a number is passed over, and the next unit is still
    // tried.
    if (it != item.MemberEnd() && it->value.IsNumber())
    {
      *out = it->value.GetDouble() * key.toMicroseconds;
      return true;
    }
  }
  return false;
}

const rapidjson::Value* FindArray(const rapidjson::Value& object, const char* name)
{
  const auto it = object.FindMember(name);
  return it != object.MemberEnd() && it->value.IsArray() ? &it->value : nullptr;
}

const char* FindString(const rapidjson::Value& object, const char* name)
{
  const auto it = object.FindMember(name);
  return it != object.MemberEnd() && it->value.IsString() ? it->value.GetString() : nullptr;
}

// A later item with the same name replaces the earlier one.
std::unordered_map<std::string, int32_t> MapNames(const rapidjson::Value& sequences)
{
  std::unordered_map<std::string, int32_t> names;
  for (rapidjson::SizeType i = 0; i < sequences.Size(); ++i)
    if (const char* name = FindString(sequences[i], "Name"))
      names[name] = int32_t(i);
  return names;
}

bool ReadItem(const rapidjson::Value& item, int32_t i, int32_t count,
              const std::unordered_map<std::string, int32_t>& names, SAudioSequenceItem& out)
{
  // Without a Next the chain runs in array order: of two items, item 0 gets 1 and item 1 gets -1,
  // the end of the chain.
  out.next = i + 1 < count ? i + 1 : -1;
  const auto next = item.FindMember("Next");
  if (next != item.MemberEnd())
  {
    const char* name = next->value.IsString() ? next->value.GetString() : "(not a string)";
    const auto found = names.find(name);
    // The kind is tested again here because an item could really be named like the placeholder
    // text, and the lookup would then succeed.
    if (!next->value.IsString() || found == names.end())
    {
      Log_Printf(1, "Bad Next sequence reference in sequence %i: %s\n", i, name);
      return false;
    }
    out.next = found->second;
  }
  if (!ReadTime(item, kStartKeys, &out.start))
  {
    Log_Printf(1, "Start time not specified in sequence %i\n", i);
    return false;
  }
  // The duration is optional: when no key matches, the field keeps the 0 it got from calloc.
  ReadTime(item, kDurationKeys, &out.duration);
  return true;
}

// The "Sequences" array of the document, or null with the message logged.
const rapidjson::Value* FindSequences(const rapidjson::Document& doc)
{
  const rapidjson::Value* marker = nullptr;
  if (doc.IsObject())
  {
    const auto it = doc.FindMember("ZorvAudioSequence");
    if (it != doc.MemberEnd() && it->value.IsObject())
      marker = &it->value;
  }
  if (!marker)
  {
    Log_Printf(1, "Invalid AudSeq.\n");
    return nullptr;
  }
  const rapidjson::Value* sequences = FindArray(*marker, "Sequences");
  if (!sequences || sequences->Empty())
  {
    Log_Printf(1, "Empty AudSeq.\n");
    return nullptr;
  }
  // MapNames and ReadItem call FindMember on each element, which rapidjson allows only on objects,
  // so every element is checked before either runs.
  for (rapidjson::SizeType i = 0; i < sequences->Size(); ++i)
    if (!(*sequences)[i].IsObject())
    {
      Log_Printf(1, "Sequence %i of AudSeq is not an object.\n", int32_t(i));
      return nullptr;
    }
  return sequences;
}
} // namespace

void AudSeq_Free(SAudioSequence* record)
{
  std::free(record);
}

std::shared_ptr<SAudioSequence> AudSeq_Share(SAudioSequence* record)
{
  return std::shared_ptr<SAudioSequence>(record, AudSeq_Free);
}

bool AudSeq_Parse(SAudioSequence** record, uint32_t* recordSize, const char* json, uint32_t length)
{
  if (!record || !recordSize || !json || length == 0)
    return false;
  // The copy adds the terminating null that Parse relies on, so the caller's buffer needs none.
  const std::string text(json, length);
  rapidjson::Document doc;
  doc.Parse(text.c_str());
  if (doc.HasParseError())
  {
    Log_Printf(1, "Error parsing AudSeq: Error %i at offset %i\n", int32_t(doc.GetParseError()),
               int32_t(doc.GetErrorOffset()));
    return false;
  }
  const rapidjson::Value* sequences = FindSequences(doc);
  if (!sequences)
    return false;
  const uint32_t count = sequences->Size();
  const uint64_t size = AudSeq_RecordSize(count);
  // The size is computed in 64 bits, so it cannot wrap before this test; it must fit the 32-bit
  // *recordSize, and item indices are int32_t.
  if (size > UINT32_MAX || count > uint32_t(INT32_MAX))
  {
    Log_Printf(1, "Invalid AudSeq.\n");
    return false;
  }
  // *record must be null or a block from an earlier parse, since it goes straight to free.
  AudSeq_Free(*record);
  *record = static_cast<SAudioSequence*>(std::calloc(1, size));
  if (!*record)
    return false;
  *recordSize = uint32_t(size);
  (*record)->magic = kAudSeqMagic;
  (*record)->version = kAudSeqVersion;
  (*record)->itemCount = count;
  const auto names = MapNames(*sequences);
  for (uint32_t i = 0; i < count; ++i)
    if (!ReadItem((*sequences)[i], int32_t(i), int32_t(count), names, (*record)->Items()[i]))
      return false;
  return true;
}
