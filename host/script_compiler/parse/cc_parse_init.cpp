// Initializers: braces over arrays, structs and unions (with brace elision), strings into char
// arrays, and scalars. Static objects are built into a byte image with its relocations and
// placed once their size is known; frame objects are zero-filled with memset and stored to
// element by element.
#include <algorithm>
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
  // An elided level gave the list back at a designator after its comma: the enclosing braced
  // list goes on there without a comma of its own.
  bool commaTaken = false;
  // Frame objects: an element's value was parsed before its target was known (a struct member
  // list whose braces are elided); it waits on the value stack for the first scalar.
  bool valuePending = false;
  // Static objects: the struct whose flexible array member may be initialized (the object's
  // own type), and the end of the elements given to it.
  const SCcSym* flexibleOwner = nullptr;
  uint32_t flexibleEnd = 0;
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

// A place written again (a designator naming it twice, a union member over another) keeps no
// relocation of what it held.
void DropRelocs(SInit& in, uint32_t offset, uint32_t size)
{
  std::erase_if(in.relocs, [&](const SReloc& r) { return r.offset + 4 > offset && r.offset < offset + size; });
}

// A bit-field's value merged into the image at its bit position, the bits around it kept.
void StaticBitField(SInit& in, const SCcType& type, uint32_t offset)
{
  const SCcType declared = {type.word & ~(kCcTypeStructMask | kCcStorageMask), nullptr};
  CcOp_Cast(&declared);
  const SCcValue* v = gCcValueTop;
  if (!CcVal_IsPlainConstant(v))
  {
    if ((v->location & kCcLocSym) && v->sym)
      Cc_Error("initializer element is not computable at load time");
    Cc_Error("initializer element is not constant");
  }
  const uint64_t value = uint64_t(v->constant.i);
  const int32_t position = CcType_BitPos(type.word);
  const int32_t width = CcType_BitWidth(type.word);
  Reserve(in, uint64_t(offset) + uint32_t((position + width + 7) / 8));
  for (int32_t k = 0; k < width; ++k)
  {
    const int32_t bit = position + k;
    uint8_t& byte = in.bytes[offset + uint32_t(bit / 8)];
    const uint8_t mask = uint8_t(1u << (bit % 8));
    byte = uint8_t(((value >> k) & 1) ? (byte | mask) : (byte & ~mask));
  }
  CcVal_Pop();
}

void StaticScalar(SInit& in, const SCcType& type, uint32_t offset)
{
  if (type.word & kCcTypeBitfield)
  {
    StaticBitField(in, type, offset);
    return;
  }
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
  DropRelocs(in, offset, uint32_t(size));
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
  if (in.valuePending)
  {
    in.valuePending = false;
    CcVal_Swap(); // the target below the value
  }
  else
    CcParse_AssignExpr();
  CcOp_Store();
  CcVal_Pop();
}

int32_t Element(SInit& in, const SCcType& type, uint32_t offset);
SCcSym* PlaceFrameObject(SCcType* type, int32_t token, const std::string* bytes, int32_t minAlign);
int32_t Aggregate(SInit& in, const SCcType& type, uint32_t offset, bool braced, bool designated);

bool IsDesignatorStart()
{
  return gCcToken == '[' || gCcToken == '.';
}

// The old GNU form "member: value": a name followed by ":" (anything else is given back).
bool ColonDesignator()
{
  if (gCcToken < kCcFirstName)
    return false;
  const int32_t token = gCcToken;
  CcPp_NextConverted();
  if (gCcToken == ':')
  {
    CcPp_UngetToken(token); // the name is current again, the ":" next
    return true;
  }
  CcPp_UngetToken(token);
  return false;
}

const SCcSym* NamedMember(const SCcType& type, int32_t token, uint32_t* offset)
{
  int32_t extra = 0;
  const SCcSym* member = CcParse_FindMember(&type, token, &extra);
  if (!member)
    CcLex_Expect("field");
  *offset += uint32_t(extra + member->value);
  return member;
}

// Elements 1..count-1 of a range hold what its first was given: its bytes (and the
// relocations in them) copied, or in the frame memcpy from the elements already filled.
void CopyRange(SInit& in, uint32_t first, int32_t elementSize, int32_t count)
{
  if (count <= 1 || elementSize <= 0)
    return;
  if (in.isStatic)
  {
    Reserve(in, uint64_t(first) + uint64_t(elementSize) * uint32_t(count));
    std::vector<SReloc> inFirst;
    for (const SReloc& r : in.relocs)
      if (r.offset >= first && r.offset < first + uint32_t(elementSize))
        inFirst.push_back(r);
    for (int32_t k = 1; k < count; ++k)
    {
      const uint32_t to = first + uint32_t(elementSize) * uint32_t(k);
      std::memcpy(in.bytes.data() + to, in.bytes.data() + first, size_t(elementSize));
      DropRelocs(in, to, uint32_t(elementSize));
      for (const SReloc& r : inFirst)
        in.relocs.push_back({r.offset - first + to, r.sym});
    }
    return;
  }
  // The filled part doubles with each copy: a long range costs a few calls.
  for (int64_t done = 1; done < count;)
  {
    const int64_t n = done < count - done ? done : count - done;
    for (const int64_t at : {int64_t(first) + elementSize * done, int64_t(first)})
    {
      CcVal_Set(&kCcCharPointerType, kCcLocLocal, in.frameBase + int32_t(at));
      gCcValueTop->type = kCcCharPointerType;
    }
    CcVal_PushInt(int32_t(n * elementSize));
    CallRoutine("memcpy", 3);
    done += n;
  }
}

// The elements of an array, struct or union, inside braces or (brace elision) straight from
// the enclosing list. designated: the enclosing list named an element of this one and the rest
// of its designators follow. Returns the array's element count used.
int32_t Aggregate(SInit& in, const SCcType& type, uint32_t offset, bool braced, bool designated)
{
  const bool isArray = (type.word & kCcTypeArray) != 0;
  const bool isUnion = !isArray && (type.word & kCcTypeUnion) == kCcTypeUnion;
  const SCcSym* member = isArray ? nullptr : type.ref->next;
  const SCcType element = isArray ? type.ref->type : SCcType{};
  const int32_t elementSize = isArray ? SizeOf(element) : 0;
  const int32_t limit = isArray ? type.ref->value : -1;
  int32_t i = 0;
  int32_t highest = 0; // the element count reached, for an array of unknown size
  for (bool first = true;; first = false)
  {
    if (braced && gCcToken == '}')
      break;
    // An elided level ends when it is full, before the comma that separates the enclosing
    // list's next element.
    const bool full = isArray ? (limit >= 0 && i >= limit) : (!member || (isUnion && !first));
    if (full && !braced && !(first && designated))
      break;
    if (!first)
    {
      if (in.commaTaken)
        in.commaTaken = false;
      else
      {
        if (gCcToken != ',')
          break;
        CcPp_NextConverted();
      }
      if (gCcToken == '}')
        break;
    }
    // Designators belong to the nearest list with braces; an elided one gives them back.
    const bool mine = braced || (first && designated);
    if (!mine && IsDesignatorStart())
    {
      in.commaTaken = true;
      break;
    }
    uint32_t at = offset;
    int32_t rangeCount = 1;
    bool named = false;
    if (mine && !isArray && braced && ColonDesignator())
    {
      member = NamedMember(type, gCcToken, &at);
      CcPp_NextConverted(); // the ":"
      CcPp_NextConverted();
      named = true;
    }
    else if (mine && IsDesignatorStart())
    {
      if (gCcToken == '[')
      {
        if (!isArray)
          CcLex_Expect("array type");
        CcPp_NextConverted();
        const int32_t low = CcParse_ConstExpr32();
        int32_t high = low;
        if (gCcToken == kCcTokDots)
        {
          CcPp_NextConverted();
          high = CcParse_ConstExpr32();
        }
        CcParse_Skip(']');
        if (low < 0 || high < low || (limit >= 0 && high >= limit))
          Cc_Error("invalid index");
        i = low;
        rangeCount = high - low + 1;
      }
      else
      {
        if (isArray)
          CcLex_Expect("struct/union type");
        CcPp_NextConverted();
        if (gCcToken < kCcTokIdent)
          CcLex_Expect("field");
        member = NamedMember(type, gCcToken, &at);
        CcPp_NextConverted();
      }
      named = true;
    }
    else if (full)
      Cc_Error(isArray ? "index too large" : "too many field init");
    if (isArray)
      at = offset + uint32_t(int64_t(elementSize) * i);
    else if (!named)
      at = offset + uint32_t(member->value);
    const SCcType& target = isArray ? element : member->type;
    const bool flexible = !isArray && (target.word & kCcTypeArray) && target.ref->value < 0;
    if (flexible && !in.isStatic)
      Cc_Error("non-static initialization of a flexible array member");
    if (flexible && type.ref != in.flexibleOwner)
      Cc_Error("initialization of flexible array member in a nested context");
    if (named && IsDesignatorStart())
    {
      // .a.b = x, [1].c = x: the element named is entered as a list without braces of its
      // own, which goes on with the elements after the one designated.
      const bool aggregate = (target.word & kCcTypeArray) || CcType_Basic(target.word) == kCcTypeStruct;
      if (!aggregate)
        CcLex_Expect(gCcToken == '[' ? "array type" : "struct/union type");
      CcParse_Enter();
      Aggregate(in, target, at, false, true);
      CcParse_Leave();
    }
    else
    {
      if (named && gCcToken == '=')
        CcPp_NextConverted();
      const int32_t count = Element(in, target, at);
      if (flexible)
      {
        // The elements lie past the struct's own size; the object grows to hold them.
        const uint64_t end = uint64_t(at) + uint64_t(SizeOf(target.ref->type)) * uint32_t(count);
        Reserve(in, end);
        in.flexibleEnd = uint32_t(end) > in.flexibleEnd ? uint32_t(end) : in.flexibleEnd;
      }
    }
    if (isArray)
    {
      CopyRange(in, at, elementSize, rangeCount);
      i += rangeCount;
    }
    else
    {
      member = member->next;
      ++i;
    }
    highest = i > highest ? i : highest;
  }
  return highest;
}

// A value already parsed meets an aggregate: a struct of its type takes it whole, anything
// else passes it on to its first element.
int32_t PendingInto(SInit& in, const SCcType& type, uint32_t offset)
{
  SCcType value = gCcValueTop->type;
  if (!(type.word & kCcTypeArray) && CcType_CompatibleUnqualified(&value, &type))
  {
    in.valuePending = false;
    PushFrameLvalue(in, type, offset);
    CcVal_Swap();
    CcOp_Store();
    CcVal_Pop();
    return 0;
  }
  return Aggregate(in, type, offset, false, false);
}

int32_t Element(SInit& in, const SCcType& type, uint32_t offset)
{
  CcParse_Enter();
  int32_t count = 0;
  const bool aggregate = (type.word & kCcTypeArray) || CcType_Basic(type.word) == kCcTypeStruct;
  if (in.valuePending && !aggregate)
    Scalar(in, type, offset);
  else if (in.valuePending)
    count = PendingInto(in, type, offset);
  else if (StringFits(type))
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
      count = Aggregate(in, type, offset, true, false);
    CcParse_Skip('}');
  }
  else if (aggregate && CcType_Basic(type.word) == kCcTypeStruct && !(type.word & kCcTypeArray) && !in.isStatic)
  {
    // A struct from an expression of its type, or the first of its members' values.
    CcParse_AssignExpr();
    in.valuePending = true;
    count = PendingInto(in, type, offset);
  }
  else if (aggregate)
    count = Aggregate(in, type, offset, false, false);
  else
    Scalar(in, type, offset);
  CcParse_Leave();
  return count;
}

// An array is initialized from braces or a string literal, never from one expression.
void CheckArrayInitializer(const SCcType& type)
{
  if ((type.word & kCcTypeArray) && gCcToken != '{' && gCcToken != kCcTokStr && gCcToken != kCcTokLStr)
    Cc_Error("character array initializer must be a literal, optionally enclosed in braces");
}

// The element count a braced initializer gives a frame array of unknown size: its tokens are
// kept and read once without code, then read again by the real pass.
int32_t CountFrameElements(const SCcType& type)
{
  std::vector<SCcPpToken> tokens;
  CcParse_SkipOrSaveBlock(&tokens, false);
  const SCcPpToken after = CcPp_CurrentToken();
  SCcPpToken end;
  end.code = kCcTokEof;
  tokens.push_back(end);
  const size_t mark = CcPp_BeginReplay(tokens);
  CcPp_NextConverted();
  SCcValue* const depth = gCcValueTop;
  ++gCcNoCode;
  SInit scratch;
  const int32_t count = Element(scratch, type, 0);
  --gCcNoCode;
  while (gCcValueTop > depth)
    CcVal_Pop();
  if (gCcToken != kCcTokEof)
    CcLex_Expect("','");
  CcPp_EndReplay(mark);
  tokens.back() = after;
  CcPp_BeginReplay(std::move(tokens));
  CcPp_NextConverted();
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
  if (CcType_Basic(type->word) == kCcTypeStruct && !(type->word & kCcTypeArray))
    in.flexibleOwner = type->ref;
  const int32_t size = SizeOf(*type);
  if (size > 0)
    Reserve(in, uint32_t(size));
  CheckArrayInitializer(*type);
  const int32_t count = Element(in, *type, 0);
  CompleteArray(type, count);
  sym->type.ref = type->ref;
  int32_t align = 1;
  int32_t finalSize = CcType_Size(type, &align);
  if (finalSize < 0)
    Cc_Error("storage size of '%s' is unknown", CcSym_Name(sym->token));
  if (in.flexibleEnd > uint32_t(finalSize))
    finalSize = int32_t(in.flexibleEnd);
  Reserve(in, uint32_t(finalSize));
  align = align > minAlign ? align : minAlign;
  const uint32_t offset = CcObj_SectionAdd(section, uint32_t(finalSize), uint32_t(align < 1 ? 1 : align));
  if (finalSize > 0)
    std::memcpy(section->data + offset, in.bytes.data(), size_t(finalSize));
  CcSym_EmitObjectSymbol(sym, section->number, offset, uint32_t(finalSize), true);
  // In the order of the places they patch, as the object's relocation table lists them.
  std::stable_sort(in.relocs.begin(), in.relocs.end(),
                   [](const SReloc& a, const SReloc& b) { return a.offset < b.offset; });
  for (const SReloc& r : in.relocs)
    CcSym_AddReloc(section, r.sym, offset + r.offset, kRelocAbsolute);
}

SCcSym* CcParse_FrameInitializer(SCcType* type, int32_t token, int32_t minAlign)
{
  CheckArrayInitializer(*type);
  // The frame slot is placed before the elements are stored, so an array of unknown size needs
  // its count first.
  if ((type->word & kCcTypeArray) && type->ref->value < 0)
  {
    if (!StringFits(*type))
    {
      CompleteArray(type, CountFrameElements(*type));
      return PlaceFrameObject(type, token, nullptr, minAlign);
    }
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
