// Reading the effect object of a ".dstack" file into the stack records: options, textures, data
// blocks and passes. Keys of another JSON type than the format gives are ignored, so the field
// keeps its default.
#include "host/effects/screen_fx_private.h"

#include "base/log.h"
#include "host/plugins/effect_values.h"

#include <algorithm>
#include <cstring>

using rapidjson::Value;

// Copies the JSON of an effect into the stack's records, field by field. The small typed readers
// all go through ScreenFX_Member, which gives null for a missing key and for a value that is not
// an object, so malformed entries fall through to defaults. On top of them, the array readers
// append one record per entry to the stack held by the load. Options come first and passes last,
// and a pass may start as a copy of an earlier one. A false result means the load must stop, with
// the records added so far still in the stack.
const Value* ScreenFX_Member(const Value& object, const char* key)
{
  if (!object.IsObject())
    return nullptr;
  const auto it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// The length is passed along, so a string with an embedded null character is kept whole.
void ScreenFX_ReadString(std::string& out, const Value& object, const char* key)
{
  const Value* v = ScreenFX_Member(object, key);
  if (v != nullptr && v->IsString())
    out.assign(v->GetString(), v->GetStringLength());
}

// Only a whole number within the int32_t range counts: 2.0, 1.5 and 3000000000 all leave out as it
// was.
void ScreenFX_ReadInt(int32_t& out, const Value& object, const char* key)
{
  const Value* v = ScreenFX_Member(object, key);
  if (v != nullptr && v->IsInt())
    out = v->GetInt();
}

void ScreenFX_ReadBool(bool& out, const Value& object, const char* key)
{
  // Only the literal true counts; 1 and "true" are false.
  const Value* v = ScreenFX_Member(object, key);
  // Unlike the other typed reads, a present key of any JSON type writes a value, so false or null
  // also switches off a true copied from an inherited pass.
  if (v != nullptr)
    out = v->IsTrue();
}

// Integers are accepted too: 2 and 2.0 give the same float.
void ScreenFX_ReadFloat(float& out, const Value& object, const char* key)
{
  const Value* v = ScreenFX_Member(object, key);
  if (v != nullptr && v->IsNumber())
    out = static_cast<float>(v->GetDouble());
}

namespace
{
const Value* ArrayMember(const Value& object, const char* key)
{
  const Value* v = ScreenFX_Member(object, key);
  return v != nullptr && v->IsArray() ? v : nullptr;
}

// An x/y pair: one value for both axes, or an array of x then y (one element gives both alike;
// elements past the second are ignored, an empty array changes nothing).
template <typename T, typename ReadOne>
void ReadPair(T& x, T& y, const Value& object, const char* key, ReadOne readOne)
{
  const Value* v = ScreenFX_Member(object, key);
  if (v == nullptr)
    return;
  if (!v->IsArray())
  {
    readOne(x, *v);
    readOne(y, *v);
    return;
  }
  // Indexing an empty array is not allowed in RapidJSON, so this test must precede the reads
  // below.
  if (v->Empty())
    return;
  readOne(x, (*v)[0]);
  // Each element is judged by readOne alone: for a scale, ["a", 0.5] leaves x as it was and sets y
  // to 0.5.
  readOne(y, (*v)[v->Size() > 1 ? 1 : 0]);
}

// One value of an option's type into its slot (left zero when the JSON kind does not fit).
void ReadOptionValue(uint8_t* slot, int32_t type, const Value& object, const char* key)
{
  const Value* v = ScreenFX_Member(object, key);
  if (v == nullptr)
    return;
  switch (type)
  {
  case 0:
  case 1:
    // Both tests together admit the signed and the unsigned 32-bit range for either type. The bits
    // are stored as they are, so -1 and 4294967295 fill the slot alike.
    if (v->IsInt() || v->IsUint())
    {
      const uint32_t bits = v->IsUint() ? v->GetUint() : static_cast<uint32_t>(v->GetInt());
      // Copied as bytes because the slot points into a byte buffer and not at a typed object.
      std::memcpy(slot, &bits, 4);
    }
    return;
  case 2:
    // Only the first byte is written; the rest of the slot keeps the zeros it was allocated with.
    slot[0] = v->IsTrue() ? 1 : 0;
    return;
  case 3:
    if (v->IsNumber())
    {
      const float f = static_cast<float>(v->GetDouble());
      std::memcpy(slot, &f, 4);
    }
    return;
  default:
    if (!v->IsArray())
      return;
    // The count is capped by the floats that fit the type, so a long array cannot run into the
    // next slot. With an 8-byte type, [1, 2, 3] stores 1 and 2, and [1] leaves the second float
    // zero. An element that is not a number is skipped but keeps its position.
    const uint32_t count = std::min<uint32_t>(v->Size(), Host_EffectDataTypeSize(type) / 4);
    for (uint32_t i = 0; i < count; ++i)
      if ((*v)[i].IsNumber())
      {
        const float f = static_cast<float>((*v)[i].GetDouble());
        std::memcpy(slot + 4 * i, &f, 4);
      }
    return;
  }
}

// Entries are appended, so a pass that inherits keeps the copied providers first and its own
// follow them.
void ReadTextureProviders(SScreenFXLoad& load, SScreenFXPass& pass, const Value& array)
{
  const SScreenFXVocabulary& words = load.fx.vocabulary;
  for (const Value& entry : array.GetArray())
  {
    SScreenFXTextureProvider& p = pass.textureProviders.emplace_back();
    ScreenFX_ReadString(p.name, entry, "Name");
    ScreenFX_ReadInt(p.resourceSlot, entry, "ResourceSlot");
    ScreenFX_ReadWord(p.type, entry, "Type", words.textureTypes);
    ScreenFX_ReadWord(p.source, entry, "SourceType", words.textureSources);
    ScreenFX_ReadBool(p.altBuffer, entry, "SourceAltBuffer");
    ScreenFX_ReadString(p.refName, entry, "RefName");
    ScreenFX_ReadInt(p.refIndex, entry, "RefIndex");
  }
}

void ReadProvider(SScreenFXLoad& load, SScreenFXDataProvider& p, const Value& entry)
{
  const SScreenFXVocabulary& words = load.fx.vocabulary;
  ScreenFX_ReadString(p.name, entry, "Name");
  ScreenFX_ReadWord(p.type, entry, "Type", words.dataTypes);
  ScreenFX_ReadInt(p.offset, entry, "Offset");
  ScreenFX_ReadWord(p.source, entry, "SourceType", words.dataSources);
  ScreenFX_ReadString(p.refName, entry, "RefName");
  ScreenFX_ReadInt(p.refIndex, entry, "RefIndex");
  const Value* inlineData = ScreenFX_Member(entry, "InlineData");
  if (inlineData == nullptr)
    return;
  if (inlineData->IsArray())
  {
    if (inlineData->Empty())
      return;
    // At most four numbers are taken; missing or non-numeric ones leave their component alone.
    const uint32_t count = std::min<uint32_t>(inlineData->Size(), 4);
    for (uint32_t i = 0; i < count; ++i)
      if ((*inlineData)[i].IsNumber())
        p.inlineData[i] = static_cast<float>((*inlineData)[i].GetDouble());
  }
  else if (inlineData->IsNumber())
    p.inlineData[0] = static_cast<float>(inlineData->GetDouble());
  else
    return;
  // Inline data implies its own source only when the key is absent. {"InlineData": [1, 2]} fills
  // the first two components and sets source 17, whereas a present "SourceType", even with an
  // unknown word, leaves the source as read above.
  if (ScreenFX_Member(entry, "SourceType") == nullptr)
    p.source = 17; // InlineData
}

// A ConstantBuffer provider must fit inside its block, or a renderer would write past it.
void CheckProviderFits(const SScreenFXDataBlock& block, SScreenFXDataProvider& p)
{
  // Other block types have no bounds test here, and a negative source already marks a provider as
  // ignored.
  if (block.type != 0 || p.source < 0)
    return;
  // A size of 0 is measured as 2048 bytes.
  const int64_t blockSize = block.size == 0 ? 2048 : block.size;
  // Summed in 64 bits so that an offset near the int32_t limit cannot wrap round to a small end.
  // In a 64-byte block, a 16-byte value at offset 48 ends at 64 and fits; at offset 56 it ends at
  // 72 and is dropped.
  const int64_t end = int64_t(p.offset) + Host_EffectDataTypeSize(p.type);
  if (p.offset >= 0 && end <= blockSize)
    return;
  Log_Printf(1, "Data provider '%s' lies outside its block '%s' and is ignored.\n", p.name.c_str(),
             block.name.c_str());
  // The provider stays in the list, so the others keep their index; only its source is turned off.
  p.source = -1;
}
} // namespace

// Each option owns one buffer of five equal slots: current, default, minimum, maximum and step.
// For a 12-byte type the offsets are 0, 12, 24, 36 and 48 in a buffer of 60 bytes. The type must
// be known before anything is allocated, since the slot size comes from it, and an option without
// a known type fails the whole list.
bool ScreenFX_ReadOptions(SScreenFXLoad& load, const Value& array)
{
  for (const Value& entry : array.GetArray())
  {
    SScreenFXUserOption& option = load.fx.stack.options.emplace_back();
    ScreenFX_ReadString(option.constant, entry, "Constant");
    const Value* type = ScreenFX_Member(entry, "Type");
    if (type == nullptr)
    {
      Log_Printf(2, "UserOption associated with constant '%s' has no type specified.\n", option.constant.c_str());
      return false;
    }
    uint32_t typeIndex = 0;
    const std::string word = type->IsString() ? std::string(type->GetString(), type->GetStringLength()) : "";
    if (!ScreenFX_LookupName(typeIndex, word, load.fx.vocabulary.dataTypes))
    {
      Log_Printf(2, "Invalid data type: %s\n", word.c_str());
      return false;
    }
    option.type = int32_t(typeIndex);
    ScreenFX_ReadString(option.description, entry, "Description");
    const uint32_t size = Host_EffectDataTypeSize(option.type);
    // Filled with zeros, so a value that is missing or of the wrong JSON kind reads as zero.
    // Copies of the option share this buffer through the pointer.
    option.values = std::make_shared<std::vector<uint8_t>>(5 * size, 0);
    option.currentOffset = 0;
    option.defaultOffset = size;
    option.minOffset = 2 * size;
    option.maxOffset = 3 * size;
    option.stepOffset = 4 * size;
    uint8_t* values = option.values->data();
    ReadOptionValue(values + option.defaultOffset, option.type, entry, "DefaultVal");
    ReadOptionValue(values + option.minOffset, option.type, entry, "MinVal");
    ReadOptionValue(values + option.maxOffset, option.type, entry, "MaxVal");
    ReadOptionValue(values + option.stepOffset, option.type, entry, "StepVal");
    // Has to follow the reading of "DefaultVal", because the current value starts as a copy of the
    // default slot.
    std::memcpy(values, values + option.defaultOffset, size);
  }
  return true;
}

// New blocks go after those already in the vector, which for an inheriting pass are the copied
// ones. A common block of the wrong type has already been appended when this returns false, so the
// caller must discard the stack.
bool ScreenFX_ReadDataBlocks(SScreenFXLoad& load, std::vector<SScreenFXDataBlock>& blocks, const Value& array,
                             bool common)
{
  for (const Value& entry : array.GetArray())
  {
    SScreenFXDataBlock& block = blocks.emplace_back();
    ScreenFX_ReadString(block.name, entry, "Name");
    ScreenFX_ReadWord(block.type, entry, "Type", load.fx.vocabulary.blockTypes);
    if (common && block.type != 0)
    {
      Log_Printf(2, "Bad block type. Common blocks must be ConstantBuffer.\n");
      return false;
    }
    ScreenFX_ReadInt(block.location, entry, "Location");
    // Type and size must be read before the providers, since CheckProviderFits measures each
    // provider against them.
    ScreenFX_ReadInt(block.size, entry, "Size");
    if (const Value* providers = ArrayMember(entry, "DataProviders"))
      for (const Value& p : providers->GetArray())
      {
        ReadProvider(load, block.providers.emplace_back(), p);
        CheckProviderFits(block, block.providers.back());
      }
  }
  return true;
}

// A pass is built in a local record: first the inherited copy if there is one, then the entry's
// own keys over it. Only then does it join the stack, where its blocks and shader paths are added.
bool ScreenFX_ReadPasses(SScreenFXLoad& load, const Value& array)
{
  std::vector<SScreenFXPass>& passes = load.fx.stack.passes;
  const SScreenFXVocabulary& words = load.fx.vocabulary;
  for (const Value& entry : array.GetArray())
  {
    SScreenFXPass pass;
    std::string inherit;
    ScreenFX_ReadString(inherit, entry, "InheritPass");
    if (!inherit.empty())
    {
      // Searches from the back, so the latest of several passes with one name wins: after A, B, A,
      // inheriting "A" copies the third. The current entry is not in the list yet and cannot match
      // itself.
      const auto match = std::find_if(passes.rbegin(), passes.rend(),
                                      [&](const SScreenFXPass& p) { return p.name == inherit; });
      if (match == passes.rend())
      {
        Log_Printf(2,
                   "Can't resolve inheritance target: %s\nPasses must only inherit from passes which have "
                   "preceded them.",
                   inherit.c_str());
        return false;
      }
      // Copies everything, including name, providers, blocks and shader paths. Without a "Name"
      // key the new pass therefore carries the same name as its source.
      pass = *match;
    }
    ScreenFX_ReadString(pass.name, entry, "Name");
    ScreenFX_ReadWord(pass.format, entry, "RTFormat", words.formats);
    ScreenFX_ReadWord(pass.wrapMode, entry, "RTexWrapMode", words.wrapModes);
    ScreenFX_ReadWord(pass.filter, entry, "RTTexFilter", words.filters);
    ScreenFX_ReadBool(pass.genMips, entry, "RTGenMips");
    ScreenFX_ReadInt(pass.frameCountMod, entry, "RAFrameCountMod");
    ScreenFX_ReadString(pass.layerTarget, entry, "RTLayerTarget");
    ScreenFX_ReadWord(pass.blendMode, entry, "BlendMode", words.blendModes);
    ScreenFX_ReadBool(pass.forceViewportSize, entry, "ForceViewportSize");
    // An unknown word or a value that is not a string leaves that axis with its inherited or
    // default size type.
    ReadPair(pass.sizeTypeX, pass.sizeTypeY, entry, "RTSizeType", [&](uint32_t& out, const Value& v) {
      if (v.IsString())
        ScreenFX_LookupName(out, std::string_view(v.GetString(), v.GetStringLength()), words.sizeTypes);
    });
    ReadPair(pass.scaleX, pass.scaleY, entry, "RTScale", [](float& out, const Value& v) {
      if (v.IsNumber())
        out = static_cast<float>(v.GetDouble());
    });
    if (const Value* providers = ArrayMember(entry, "TextureProviders"))
      ReadTextureProviders(load, pass, *providers);
    // pass is moved from here and must not be read again this round; the code below works on the
    // stored record.
    passes.push_back(std::move(pass));
    // The pass is in the stack from here on, so a failure below unloads it with the rest.
    SScreenFXPass& added = passes.back();
    // Passing false for common allows any block type in a pass.
    if (const Value* blocks = ArrayMember(entry, "DataBlocks"))
      if (!ScreenFX_ReadDataBlocks(load, added.dataBlocks, *blocks, false))
        return false;
    // A key that is absent keeps the inherited path, so a derived pass can replace a single shader
    // and share the others.
    ScreenFX_ReadPathKey(added.pixelGLSL, load, entry, "PixelGLSL");
    ScreenFX_ReadPathKey(added.vertexGLSL, load, entry, "VertexGLSL");
    ScreenFX_ReadPathKey(added.pixelESSL, load, entry, "PixelESSL");
    ScreenFX_ReadPathKey(added.vertexESSL, load, entry, "VertexESSL");
    ScreenFX_ReadPathKey(added.pixelHLSL, load, entry, "PixelHLSL");
    ScreenFX_ReadPathKey(added.vertexHLSL, load, entry, "VertexHLSL");
    ScreenFX_ReadPathKey(added.pixelDXBC, load, entry, "PixelDXBC");
    ScreenFX_ReadPathKey(added.vertexDXBC, load, entry, "VertexDXBC");
  }
  return true;
}

