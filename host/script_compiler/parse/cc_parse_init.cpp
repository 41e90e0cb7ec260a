// Initializers: braces over arrays, structs and unions (with brace elision), strings into char
// arrays, and scalars. Static objects are built into a byte image with its relocations and
// placed once their size is known; frame objects are zero-filled with memset and stored to
// element by element.
#include <cstring>
#include <string>
#include <vector>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"
#include "host/script_compiler/output/cc_obj.h"
#include "host/script_compiler/parse/cc_parse.h"

namespace
{
constexpr int32_t kRelocAbsolute = 1;

struct SReloc
{
  uint32_t offset;
  SCcSym* sym;
};

struct SInit
{
  bool isStatic = false;
  std::vector<uint8_t> bytes; // static: the object's image
  std::vector<SReloc> relocs;
  int32_t frameBase = 0;      // frame: the object's offset
};

int32_t SizeOf(const SCcType& type)
{
  int32_t align = 1;
  return CcType_Size(&type, &align);
}

bool IsCharArray(const SCcType& type)
{
  return (type.word & kCcTypeArray) && CcType_Basic(type.ref->type.word) == kCcTypeByte;
}

bool IsWideArray(const SCcType& type)
{
  return (type.word & kCcTypeArray) && CcType_Basic(type.ref->type.word) == kCcTypeShort;
}

// A literal that can fill this array: narrow for char arrays, wide for short ones.
bool StringFits(const SCcType& type)
{
  return (IsCharArray(type) && gCcToken == kCcTokStr) || (IsWideArray(type) && gCcToken == kCcTokLStr);
}

void Reserve(SInit& in, uint64_t end)
{
  if (!in.isStatic)
    return;
  if (end > 0x10000000u)
    Cc_Error("initializer too large");
  if (in.bytes.size() < end)
    in.bytes.resize(size_t(end), 0);
}

// The element as a store target: initializing a const object is no assignment to it.
void PushFrameLvalue(const SInit& in, const SCcType& type, uint32_t offset)
{
  SCcType target = type;
  target.word &= ~kCcTypeConst;
  CcVal_Set(&target, uint16_t(kCcLocLocal | CcParse_LvalueFlags(type.word)), in.frameBase + int32_t(offset));
}

void CallRoutine(const char* name, int32_t argCount)
{
  CcVal_PushGlobalSym(&kCcOldFuncType, CcLex_FindIdent(name, int32_t(std::strlen(name)))->token);
  CcVal_RotateUp(argCount + 1); // the routine below its arguments
  CcGen_FuncCall(argCount);
}

// The string literal tokens at the current position, joined, with their NUL.
std::string StringBytes(bool wide)
{
  std::string bytes = CcParse_StringSequence(wide);
  bytes.append(wide ? 2 : 1, '\0');
  return bytes;
}

// A char array from a string: as many bytes as fit; the NUL is dropped when the array is
// exactly one byte too short for it. Returns the element count used.
int32_t StringInto(SInit& in, const SCcType& type, uint32_t offset, const std::string& bytes)
{
  const bool wide = IsWideArray(type);
  const size_t unit = wide ? 2 : 1;
  const size_t units = bytes.size() / unit;
  int32_t count = type.ref->value;
  if (count < 0)
    count = int32_t(units);
  if (size_t(count) + 1 < units)
    Cc_Warning("initializer-string for array is too long");
  const size_t used = (units < size_t(count) ? units : size_t(count)) * unit;
  if (in.isStatic)
  {
    Reserve(in, uint64_t(offset) + used);
    std::memcpy(in.bytes.data() + offset, bytes.data(), used);
    return count;
  }
  SCcType byte = {kCcTypeByte, nullptr};
  for (size_t i = 0; i < used; ++i)
  {
    if (!bytes[i])
      continue; // already zero
    PushFrameLvalue(in, byte, offset + uint32_t(i));
    CcVal_PushInt(uint8_t(bytes[i]));
    CcOp_Store();
    CcVal_Pop();
  }
  return count;
}

void StaticScalar(SInit& in, const SCcType& type, uint32_t offset)
{
  CcOp_Cast(&type);
  const SCcValue* v = gCcValueTop;
  const bool plain = CcVal_IsPlainConstant(v);
  const bool address = (v->location & (kCcLocMask | kCcLocLvalue)) == kCcLocConst && (v->location & kCcLocSym) &&
                       v->sym && SizeOf(type) == 4;
  if (!plain && !address)
    Cc_Error("initializer element is not constant");
  const int32_t size = SizeOf(type);
  Reserve(in, uint64_t(offset) + uint32_t(size));
  uint8_t bytes[8] = {};
  const int32_t basic = CcType_Basic(type.word);
  if (basic == kCcTypeFloat)
    std::memcpy(bytes, &v->constant.f, 4);
  else if (basic == kCcTypeDouble || basic == kCcTypeLDouble)
    std::memcpy(bytes, &v->constant.d, 8);
  else
  {
    const uint64_t value = uint64_t(v->constant.i);
    for (int32_t i = 0; i < 8; ++i)
      bytes[i] = uint8_t(value >> (8 * i));
  }
  std::memcpy(in.bytes.data() + offset, bytes, size_t(size > 8 ? 8 : size));
  if (address)
    in.relocs.push_back({offset, v->sym});
  CcVal_Pop();
}

void Scalar(SInit& in, const SCcType& type, uint32_t offset)
{
  if (gCcToken == '{')
  {
    // int x = { 3 };
    CcPp_NextConverted();
    Scalar(in, type, offset);
    if (gCcToken == ',')
      CcPp_NextConverted();
    CcParse_Skip('}');
    return;
  }
  if (in.isStatic)
  {
    ++gCcConstWanted;
    CcParse_AssignExpr();
    --gCcConstWanted;
    StaticScalar(in, type, offset);
    return;
  }
  PushFrameLvalue(in, type, offset);
  CcParse_AssignExpr();
  CcOp_Store();
  CcVal_Pop();
}

int32_t Element(SInit& in, const SCcType& type, uint32_t offset);
SCcSym* PlaceFrameObject(SCcType* type, int32_t token, const std::string* bytes, int32_t minAlign);

// The elements of an array, struct or union, inside braces or (brace elision) straight from
// the enclosing list. Returns the array's element count used.
int32_t Aggregate(SInit& in, const SCcType& type, uint32_t offset, bool braced)
{
  const bool isArray = (type.word & kCcTypeArray) != 0;
  const bool isUnion = !isArray && (type.word & kCcTypeUnion) == kCcTypeUnion;
  const SCcSym* member = isArray ? nullptr : type.ref->next;
  const SCcType element = isArray ? type.ref->type : SCcType{};
  const int32_t elementSize = isArray ? SizeOf(element) : 0;
  const int32_t limit = isArray ? type.ref->value : -1;
  int32_t i = 0;
  int32_t highest = 0; // the element count reached, for an array of unknown size
  for (;;)
  {
    if (braced && gCcToken == '}')
      break;
    // An elided level ends when it is full, before the comma that separates the enclosing
    // list's next element.
    const bool full = isArray ? (limit >= 0 && i >= limit) : (!member || (isUnion && i > 0));
    if (full && !braced)
      break;
    if (i > 0)
    {
      if (gCcToken != ',')
        break;
      CcPp_NextConverted();
      if (gCcToken == '}')
        break;
    }
    if (braced && (gCcToken == '[' || gCcToken == '.'))
    {
      // A designator moves the current element; the list goes on from the one after it.
      if (gCcToken == '[')
      {
        if (!isArray)
          Cc_Error("array index in non-array initializer");
        CcPp_NextConverted();
        const int32_t index = CcParse_ConstExpr32();
        if (gCcToken == kCcTokDots)
          Cc_Error("designator ranges are not supported yet");
        CcParse_Skip(']');
        if (index < 0 || (limit >= 0 && index >= limit))
          Cc_Error("array index in initializer exceeds array bounds");
        i = index;
      }
      else
      {
        if (isArray)
          Cc_Error("field name not in record or union initializer");
        CcPp_NextConverted();
        const SCcSym* named = type.ref->next;
        while (named && (named->token & ~kCcSymFieldBit) != gCcToken)
          named = named->next;
        if (!named)
          Cc_Error("field not found: %s", CcSym_Name(gCcToken));
        member = named;
        CcPp_NextConverted();
      }
      if (gCcToken == '[' || gCcToken == '.')
        Cc_Error("nested designators are not supported yet");
      CcParse_Skip('=');
    }
    else if (full)
      Cc_Error("excess elements in initializer");
    if (isArray)
      Element(in, element, offset + uint32_t(int64_t(elementSize) * i));
    else
    {
      Element(in, member->type, offset + uint32_t(member->value));
      member = member->next;
    }
    ++i;
    highest = i > highest ? i : highest;
  }
  return highest;
}

int32_t Element(SInit& in, const SCcType& type, uint32_t offset)
{
  CcParse_Enter();
  int32_t count = 0;
  const bool aggregate = (type.word & kCcTypeArray) || CcType_Basic(type.word) == kCcTypeStruct;
  if (StringFits(type))
    count = StringInto(in, type, offset, StringBytes(IsWideArray(type)));
  else if (aggregate && gCcToken == '{')
  {
    CcPp_NextConverted();
    if (StringFits(type))
    {
      count = StringInto(in, type, offset, StringBytes(IsWideArray(type)));
      if (gCcToken == ',')
        CcPp_NextConverted();
    }
    else
      count = Aggregate(in, type, offset, true);
    CcParse_Skip('}');
  }
  else if (aggregate && CcType_Basic(type.word) == kCcTypeStruct && !(type.word & kCcTypeArray) && !in.isStatic)
  {
    // A struct from an expression of its type.
    PushFrameLvalue(in, type, offset);
    CcParse_AssignExpr();
    CcOp_Store();
    CcVal_Pop();
  }
  else if (aggregate)
    count = Aggregate(in, type, offset, false);
  else
    Scalar(in, type, offset);
  CcParse_Leave();
  return count;
}

// An array of unknown size gets its count from the initializer, in a holder of its own.
void CompleteArray(SCcType* type, int32_t count)
{
  if (!(type->word & kCcTypeArray) || type->ref->value >= 0)
    return;
  SCcType element = type->ref->type;
  type->ref = CcSym_Push(kCcSymFieldBit, &element, 0, count);
}
} // namespace

void CcParse_StaticInitializer(SCcType* type, SCcSection* section, SCcSym* sym, int32_t minAlign)
{
  SInit in;
  in.isStatic = true;
  const int32_t size = SizeOf(*type);
  if (size > 0)
    Reserve(in, uint32_t(size));
  const int32_t count = Element(in, *type, 0);
  CompleteArray(type, count);
  sym->type.ref = type->ref;
  int32_t align = 1;
  const int32_t finalSize = CcType_Size(type, &align);
  if (finalSize < 0)
    Cc_Error("storage size of '%s' is unknown", CcSym_Name(sym->token));
  Reserve(in, uint32_t(finalSize));
  align = align > minAlign ? align : minAlign;
  const uint32_t offset = CcObj_SectionAdd(section, uint32_t(finalSize), uint32_t(align < 1 ? 1 : align));
  if (finalSize > 0)
    std::memcpy(section->data + offset, in.bytes.data(), size_t(finalSize));
  CcSym_EmitObjectSymbol(sym, section->number, offset, uint32_t(finalSize), true);
  for (const SReloc& r : in.relocs)
    CcSym_AddReloc(section, r.sym, offset + r.offset, kRelocAbsolute);
}

SCcSym* CcParse_FrameInitializer(SCcType* type, int32_t token, int32_t minAlign)
{
  // Only a string can give a frame array its size, as the frame slot is placed first.
  if ((type->word & kCcTypeArray) && type->ref->value < 0)
  {
    if (!StringFits(*type))
      Cc_Error("local arrays of unknown size are not supported yet");
    // The whole literal is read first: its length is the array's.
    const std::string bytes = StringBytes(IsWideArray(*type));
    CompleteArray(type, int32_t(bytes.size() / (IsWideArray(*type) ? 2 : 1)));
    return PlaceFrameObject(type, token, &bytes, minAlign);
  }
  return PlaceFrameObject(type, token, nullptr, minAlign);
}

namespace
{
// Places, declares and fills a frame object; a string already read comes in bytes.
SCcSym* PlaceFrameObject(SCcType* type, int32_t token, const std::string* bytes, int32_t minAlign)
{
  int32_t align = 1;
  const int32_t size = CcType_Size(type, &align);
  if (size < 0)
    Cc_Error("storage size of '%s' is unknown", CcSym_Name(token));
  align = align > minAlign ? align : minAlign;
  gCcFrameOffset = (gCcFrameOffset - size) & -(align < 1 ? 1 : align);
  const uint16_t lvalue = (type->word & kCcTypeArray) ? 0 : CcParse_LvalueFlags(type->word);
  SCcSym* sym = CcSym_Push(token, type, uint16_t(kCcLocLocal | lvalue), gCcFrameOffset);
  SInit in;
  in.frameBase = gCcFrameOffset;
  const bool aggregate = (type->word & kCcTypeArray) || CcType_Basic(type->word) == kCcTypeStruct;
  if (aggregate && (bytes || gCcToken == '{' || gCcToken == kCcTokStr || gCcToken == kCcTokLStr))
  {
    // Everything not named by the initializer is zero: memset(&object, 0, size) first.
    CcVal_Set(type, kCcLocLocal, gCcFrameOffset);
    SCcType pointer = kCcCharPointerType;
    gCcValueTop->type = pointer;
    CcVal_PushInt(0);
    CcVal_PushInt(size);
    CallRoutine("memset", 3);
  }
  if (bytes)
    StringInto(in, *type, 0, *bytes);
  else
    Element(in, *type, 0);
  return sym;
}
} // namespace
