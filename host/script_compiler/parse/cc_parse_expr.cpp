// Expressions: recursive descent from the comma operator down to unary and postfix forms. Each
// routine leaves its value as the top entry of the value stack; operators go to the generator,
// which folds constants and emits code.
#include <cstring>
#include <string>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"
#include "host/script_compiler/output/cc_obj.h"
#include "host/script_compiler/parse/cc_parse.h"

namespace
{
bool s_sizeofOperand = false;

bool IsPlainConstant()
{
  return CcVal_IsPlainConstant(gCcValueTop);
}

} // namespace

bool CcParse_StartsTypeName(int32_t token)
{
  if (token >= kCcFirstName)
  {
    const SCcSym* sym = CcSym_Find(token);
    return sym && (sym->type.word & kCcStorageTypedef);
  }
  switch (token)
  {
  case kCcKwInt: case kCcKwVoid: case kCcKwChar: case kCcKwUnsigned: case kCcKwLong: case kCcKwFloat:
  case kCcKwDouble: case kCcKwBool: case kCcKwShort: case kCcKwSigned: case kCcKwSigned + 1:
  case kCcKwSigned + 2: case kCcKwConst: case kCcKwConst + 1: case kCcKwConst + 2: case kCcKwVolatile:
  case kCcKwVolatile + 1: case kCcKwVolatile + 2: case kCcKwStruct: case kCcKwUnion: case kCcKwEnum:
  case kCcKwTypeof: case kCcKwTypeof + 1: case kCcKwTypeof + 2: case kCcKwAlignas:
    return true;
  default:
    return false;
  }
}

namespace
{
void PushTokenConstant()
{
  int32_t word;
  switch (gCcToken)
  {
  case kCcTokCInt: case kCcTokCChar: word = kCcTypeInt; break;
  case kCcTokCUInt: word = kCcTypeInt | kCcTypeUnsigned; break;
  case kCcTokCLong: word = kCcTypeInt | kCcTypeLong; break;
  case kCcTokCULong: word = kCcTypeInt | kCcTypeLong | kCcTypeUnsigned; break;
  case kCcTokCLLong: word = kCcTypeLLong; break;
  case kCcTokCULLong: word = kCcTypeLLong | kCcTypeUnsigned; break;
  case kCcTokLChar: word = kCcTypeShort | kCcTypeUnsigned; break;
  case kCcTokCFloat: word = kCcTypeFloat; break;
  default: word = kCcTypeDouble; break; // long double constants are doubles too
  }
  const SCcType type = {word, nullptr};
  CcVal_Push(&type, kCcLocConst, &gCcTokenValue);
  CcPp_NextConverted();
}

// A string literal and the ones after it, as an anonymous static char array in .data.
void PushString()
{
  const bool wide = gCcToken == kCcTokLStr;
  std::string bytes = CcParse_StringSequence(wide);
  bytes.append(wide ? 2 : 1, '\0');
  // Wide literals are arrays of UTF-16 units (unsigned short).
  SCcType element = {wide ? (kCcTypeShort | kCcTypeUnsigned)
                          : (kCcTypeByte | ((gCcState && gCcState->charIsUnsigned) ? kCcTypeUnsigned : 0)),
                     nullptr};
  SCcSym* holder = CcSym_Push(kCcSymFieldBit, &element, 0, int32_t(bytes.size() / (wide ? 2 : 1)));
  const SCcType array = {kCcTypePtr | kCcTypeArray, holder};
  const uint32_t offset = CcObj_SectionAdd(gCcDataSection, uint32_t(bytes.size()), 1);
  std::memcpy(gCcDataSection->data + offset, bytes.data(), bytes.size());
  CcVal_PushDataRef(&array, gCcDataSection, offset, uint32_t(bytes.size()));
}

void PushIdentifier()
{
  const int32_t token = gCcToken;
  CcPp_NextConverted();
  SCcSym* sym = CcSym_Find(token);
  if (!sym || sym->type.word == kCcTypeAsmSymbol)
  {
    if (gCcToken != '(')
      Cc_Error("'%s' undeclared", CcSym_Name(token));
    const char* name = CcSym_Name(token);
    // A capitalised name is almost always a misspelt or missing declaration, so it warns even
    // when implicit declarations are otherwise accepted quietly.
    if ((gCcState && gCcState->warnImplicitFunction) || (name[0] >= 'A' && name[0] <= 'Z'))
      Cc_Warning("implicit declaration of function '%s'", name);
    sym = CcSym_ExternalGlobal(token, &kCcOldFuncType);
  }
  if (sym->type.word & kCcStorageTypedef)
    CcLex_Expect("identifier");
  if (((sym->type.word >> kCcTypeKindShift) & 3) == (kCcTypeEnumValue >> kCcTypeKindShift))
  {
    const SCcType type = {sym->type.word & (kCcTypeBasicMask | kCcTypeUnsigned), nullptr};
    CcVal_Set(&type, kCcLocConst, sym->enumValue);
    return;
  }
  if (sym->location & kCcLocSym)
  {
    CcVal_Set(&sym->type, sym->location, 0);
    gCcValueTop->sym = sym;
  }
  else
    CcVal_Set(&sym->type, sym->location, sym->value);
}

// (type){ initializer }: an anonymous object, in the frame inside a function, else static.
void CompoundLiteral(SCcType* type)
{
  const int32_t token = gCcAnonCounter++;
  const bool isArray = (type->word & kCcTypeArray) != 0;
  if (!gCcCurTextSection)
  {
    SCcType staticType = *type;
    staticType.word |= kCcStorageStatic;
    SCcSym* sym = CcSym_Push(token, &staticType, uint16_t(kCcLocGlobal | (isArray ? 0 : CcParse_LvalueFlags(type->word))), 0);
    CcParse_StaticInitializer(&sym->type, gCcDataSection, sym);
    CcVal_Set(&sym->type, sym->location, 0);
    gCcValueTop->sym = sym;
    gCcValueTop->type.word &= ~kCcStorageMask;
    return;
  }
  SCcSym* sym = CcParse_FrameInitializer(type, token);
  CcVal_Set(&sym->type, sym->location, sym->value);
}

void ParenthesisOrCast()
{
  CcPp_NextConverted();
  if (CcParse_StartsTypeName(gCcToken))
  {
    SCcType type;
    CcParse_TypeName(&type);
    CcParse_Skip(')');
    if (gCcToken == '{')
    {
      CompoundLiteral(&type);
      return;
    }
    if (s_sizeofOperand)
    {
      s_sizeofOperand = false;
      CcVal_Set(&type, kCcLocConst, 0);
      return;
    }
    CcParse_Unary();
    CcOp_Cast(&type);
    return;
  }
  if (gCcToken == '{')
  {
    if (gCcConstWanted)
      Cc_Error("expected constant");
    CcVal_SaveRegs(0);
    const int32_t noCode = gCcNoCode;
    CcParse_StatementExpression();
    gCcNoCode = noCode;
    CcParse_Skip(')');
    return;
  }
  CcParse_Expr();
  CcParse_Skip(')');
}

void LogicalNot()
{
  if (IsPlainConstant())
  {
    CcOp_CastTo(kCcTypeBool);
    const int64_t truth = gCcValueTop->constant.i;
    CcVal_Pop();
    CcVal_PushInt(truth ? 0 : 1);
  }
  else if ((gCcValueTop->location & kCcLocMask) == kCcLocCmp)
    gCcValueTop->constant.i ^= 1; // the SETcc codes come in pairs: cc ^ 1 is the opposite test
  else
  {
    CcVal_SaveRegs(1);
    const int32_t chain = CcParse_TestJump(1, 0);
    CcVal_Set(&kCcIntType, kCcLocJmp, chain);
  }
}

void Negate()
{
  const int32_t word = gCcValueTop->type.word;
  const int32_t basic = CcType_Basic(word);
  if (basic == kCcTypePtr)
    Cc_Error("wrong type argument to unary minus");
  if (CcType_IsFloat(basic))
  {
    // -x is -0.0 - x, so that the sign of a zero flips as it does with FCHS.
    SCcConstValue zero = {};
    if (basic == kCcTypeFloat)
      zero.f = -0.0f;
    else
      zero.d = -0.0;
    const SCcType type = {basic, nullptr};
    CcVal_Push(&type, kCcLocConst, &zero);
  }
  else
    CcVal_PushInt(0);
  CcVal_Swap();
  CcOp_Binary('-');
}

SCcType OperandType();

void SizeofOperator()
{
  CcPp_NextConverted();
  const SCcType type = OperandType();
  if (type.word & kCcTypeVla)
  {
    // Read at run time from the array's size slot.
    CcVal_Set(&kCcSizeType, uint16_t(kCcLocLocal | kCcLocLvalue), type.ref->value);
    return;
  }
  int32_t align = 1;
  const int32_t size = CcType_Size(&type, &align);
  if (size < 0 || CcType_Basic(type.word) == kCcTypeFunc)
    Cc_Error("sizeof applied to an incomplete type");
  CcVal_PushSize(uint32_t(size));
}

// The type of a type name or of an expression (parsed without code), for sizeof and _Alignof.
SCcType OperandType()
{
  s_sizeofOperand = true;
  ++gCcNoCode;
  CcParse_Unary();
  --gCcNoCode;
  s_sizeofOperand = false;
  const SCcType type = gCcValueTop->type;
  CcVal_Pop();
  return type;
}

void AlignofOperator()
{
  CcPp_NextConverted();
  const SCcType type = OperandType();
  int32_t align = 1;
  if (CcType_Size(&type, &align) < 0 && !(type.word & kCcTypeArray))
    Cc_Error("sizeof applied to an incomplete type");
  CcVal_PushSize(uint32_t(align));
}

// __func__: the function's name as a char array placed at the end of .data.
void PushFunctionName()
{
  CcPp_NextConverted();
  const size_t length = std::strlen(gCcFuncName) + 1;
  SCcType element = {kCcTypeByte, nullptr};
  SCcSym* holder = CcSym_Push(kCcSymFieldBit, &element, 0, int32_t(length));
  const SCcType array = {kCcTypePtr | kCcTypeArray, holder};
  const uint32_t offset = CcObj_SectionAdd(gCcDataSection, uint32_t(length), 1);
  std::memcpy(gCcDataSection->data + offset, gCcFuncName, length);
  CcVal_PushDataRef(&array, gCcDataSection, offset, uint32_t(length));
}

// &&label: the label's address, a static void* symbol that the label defines at its place.
void LabelAddress()
{
  CcPp_NextConverted();
  if (gCcToken < kCcFirstName)
    CcLex_Expect("label identifier");
  SCcSym* label = CcSym_FindLabel(gCcToken);
  if (!label)
    label = CcSym_PushLabel(&gCcGlobalLabelStack, gCcToken, kCcLabelForward);
  else if (label->location == kCcLabelDeclared)
    label->location = kCcLabelForward;
  SCcType pointer = {kCcTypeVoid, nullptr};
  CcType_MakePointer(&pointer);
  if (CcType_Basic(label->type.word) != kCcTypePtr)
    label->type = {pointer.word | kCcStorageStatic, pointer.ref};
  CcPp_NextConverted();
  CcVal_PushSymbol(&pointer, label);
}

// __builtin_frame_address(n), __builtin_return_address(n): from this frame's EBP, n saved
// frame pointers up; the return address lies 4 bytes above the frame pointer.
void FrameOrReturnAddress(bool returnAddress)
{
  const char* name = returnAddress ? "__builtin_return_address" : "__builtin_frame_address";
  CcPp_NextConverted();
  CcParse_Skip('(');
  if (gCcToken != kCcTokCInt)
    Cc_Error("%s only takes positive integers", name);
  const int64_t levels = gCcTokenValue.i;
  CcPp_NextConverted();
  CcParse_Skip(')');
  SCcType pointer = {kCcTypeVoid, nullptr};
  CcType_MakePointer(&pointer);
  SCcType pointerToPointer = pointer;
  CcType_MakePointer(&pointerToPointer);
  CcVal_Set(&pointer, kCcLocLocal, 0); // EBP itself
  for (int64_t i = 0; i < levels; ++i)
  {
    gCcValueTop->type = pointerToPointer;
    CcParse_Dereference(); // the saved frame pointer one frame up
  }
  if (returnAddress)
  {
    gCcValueTop->type = kCcCharPointerType;
    CcVal_PushInt(4);
    CcOp_Binary('+');
    gCcValueTop->type = pointerToPointer;
    CcParse_Dereference();
  }
}

void TypeArgument(SCcType* type)
{
  CcParse_TypeName(type);
  type->word &= ~(kCcTypeConst | kCcTypeVolatile);
}

void Builtin(int32_t which)
{
  CcPp_NextConverted();
  CcParse_Skip('(');
  if (which == kCcWordTypesCompatible)
  {
    SCcType a;
    SCcType b;
    TypeArgument(&a);
    CcParse_Skip(',');
    TypeArgument(&b);
    CcParse_Skip(')');
    CcVal_PushInt(CcType_Compatible(&a, &b) ? 1 : 0);
    return;
  }
  if (which == kCcWordChooseExpr)
  {
    const bool first = CcParse_ConstExpr64() != 0;
    CcParse_Skip(',');
    if (!first)
    {
      ++gCcNoCode;
      ++gCcUnevaluated;
    }
    CcParse_AssignExpr();
    if (!first)
    {
      CcVal_Pop();
      --gCcUnevaluated;
      --gCcNoCode;
    }
    CcParse_Skip(',');
    if (first)
    {
      ++gCcNoCode;
      ++gCcUnevaluated;
    }
    CcParse_AssignExpr();
    if (first)
    {
      CcVal_Pop();
      --gCcUnevaluated;
      --gCcNoCode;
    }
    CcParse_Skip(')');
    return;
  }
  if (which == kCcWordConstantP)
  {
    ++gCcNoCode;
    CcParse_Expr();
    const bool constant = IsPlainConstant();
    CcVal_Pop();
    --gCcNoCode;
    CcParse_Skip(')');
    CcVal_PushInt(constant ? 1 : 0);
    return;
  }
  // __builtin_expect(value, expected): both are evaluated; the value is the first.
  CcParse_AssignExpr();
  CcParse_Skip(',');
  CcParse_AssignExpr();
  CcVal_Pop();
  CcParse_Skip(')');
}

void AddressOf()
{
  const int32_t basic = CcType_Basic(gCcValueTop->type.word);
  const bool designator = basic == kCcTypeFunc || (gCcValueTop->type.word & kCcTypeArray);
  if (!designator && !(gCcValueTop->location & kCcLocLvalue))
    CcLex_Expect("lvalue");
  if (gCcValueTop->type.word & kCcTypeBitfield)
    Cc_Error("cannot take the address of a bit-field");
  SCcType pointer = gCcValueTop->type;
  pointer.word &= ~kCcStorageMask;
  CcType_MakePointer(&pointer);
  if (!designator)
    CcVal_AddressOf();
  gCcValueTop->type = pointer;
}

void UnaryOperand()
{
  CcPp_NextConverted();
  CcParse_Unary();
}

void PrimaryOrPrefix()
{
  switch (gCcToken)
  {
  case kCcTokCInt: case kCcTokCUInt: case kCcTokCLong: case kCcTokCULong: case kCcTokCLLong:
  case kCcTokCULLong: case kCcTokCChar: case kCcTokLChar: case kCcTokCFloat: case kCcTokCDouble:
  case kCcTokCLDouble:
    PushTokenConstant();
    return;
  case kCcTokStr:
  case kCcTokLStr:
    PushString();
    return;
  case '(':
    ParenthesisOrCast();
    return;
  case '*':
    UnaryOperand();
    CcParse_Dereference();
    return;
  case '&':
    UnaryOperand();
    AddressOf();
    return;
  case '!':
    UnaryOperand();
    LogicalNot();
    return;
  case '~':
    UnaryOperand();
    CcVal_PushInt(-1);
    CcOp_Binary('^');
    return;
  case '+':
    UnaryOperand();
    if (CcType_Basic(gCcValueTop->type.word) == kCcTypePtr)
      Cc_Error("pointer not accepted for unary plus");
    if (!CcType_IsFloat(gCcValueTop->type.word))
    {
      CcVal_PushInt(0);
      CcOp_Binary('+');
    }
    return;
  case '-':
    UnaryOperand();
    Negate();
    return;
  case kCcTokInc:
  case kCcTokDec:
  {
    const int32_t token = gCcToken;
    UnaryOperand();
    CcOp_IncDec(false, token);
    return;
  }
  case kCcKwSizeof:
    SizeofOperator();
    return;
  case kCcKwGeneric:
    CcParse_Generic();
    return;
  case kCcKwExtension:
    UnaryOperand();
    return;
  case kCcKwAlignof:
  case kCcKwAlignof + 1:
  case kCcKwAlignof + 2:
    AlignofOperator();
    return;
  case kCcWordFunction:
  case kCcWordFunc:
    PushFunctionName();
    return;
  case kCcWordNan:
  case kCcWordNan + 1:
  case kCcWordNan + 2:
  {
    static const uint32_t kBits[] = {0x7FC00000u, 0x7F800001u, 0x7F800000u};
    SCcConstValue value = {};
    std::memcpy(&value.f, &kBits[gCcToken - kCcWordNan], 4);
    const SCcType type = {kCcTypeFloat, nullptr};
    CcVal_Push(&type, kCcLocConst, &value);
    CcPp_NextConverted();
    return;
  }
  case kCcTokLAnd:
    LabelAddress();
    return;
  case kCcWordFrameAddress:
  case kCcWordReturnAddress:
    FrameOrReturnAddress(gCcToken == kCcWordReturnAddress);
    return;
  case kCcWordTypesCompatible:
  case kCcWordChooseExpr:
  case kCcWordConstantP:
  case kCcWordExpect:
    Builtin(gCcToken);
    return;
  default:
    if (gCcToken >= kCcFirstName)
    {
      PushIdentifier();
      return;
    }
    // A #if line has no names left, so what its end cuts short is an operand.
    CcLex_Expect(gCcPpCondition ? "expression" : "identifier");
  }
}

void Call()
{
  SCcValue* callee = gCcValueTop;
  if (CcType_Basic(callee->type.word) == kCcTypePtr && !(callee->type.word & kCcTypeArray) &&
      CcType_Basic(CcType_Pointed(&callee->type)->word) == kCcTypeFunc)
    CcParse_Dereference();
  if (CcType_Basic(gCcValueTop->type.word) != kCcTypeFunc)
    CcLex_Expect("function pointer");
  gCcValueTop->location &= uint16_t(~kCcLocLvalue);
  const SCcSym* prototype = gCcValueTop->type.ref;
  const SCcType result = prototype->type;
  int32_t align = 1;
  const int32_t resultSize = CcType_Basic(result.word) == kCcTypeStruct ? CcType_Size(&result, &align) : 0;
  if (resultSize < 0)
    Cc_Error("return type is an incomplete type");
  const bool hiddenPointer = resultSize > 0 && !CcGen_StructInRegisters(resultSize);
  int32_t temporary = 0;
  int32_t count = 0;
  if (resultSize > 0)
  {
    // The result's place in the caller's frame: filled through the hidden pointer, or from the
    // registers after the call.
    const int32_t slotAlign = align < 4 ? 4 : align;
    gCcFrameOffset = (gCcFrameOffset - (resultSize < 4 ? 4 : resultSize)) & -slotAlign;
    temporary = gCcFrameOffset;
    if (hiddenPointer)
    {
      CcVal_Set(&kCcCharPointerType, kCcLocLocal, temporary);
      ++count;
    }
  }
  CcPp_NextConverted();
  const SCcSym* param = prototype->next;
  while (gCcToken != ')')
  {
    CcParse_AssignExpr();
    CcParse_ConvertArgument(prototype, param);
    if (param)
      param = param->next;
    ++count;
    if (gCcToken != ',')
      break;
    CcPp_NextConverted();
  }
  if (param && CcFunc_Type(prototype->funcAttr) != kCcFuncOld)
    Cc_Error("too few arguments to function");
  CcParse_Skip(')');
  CcGen_FuncCall(count);
  SCcType value = result;
  value.word &= ~kCcStorageMask;
  if (resultSize > 0)
  {
    if (!hiddenPointer)
    {
      // Small structs come back as an integer of their size.
      const SCcType word = {resultSize == 8 ? kCcTypeLLong : kCcTypeInt, nullptr};
      CcVal_Set(&word, kCcLocLocal | kCcLocLvalue, temporary);
      CcVal_Set(&word, kCcRegEax, 0);
      if (resultSize == 8)
        gCcValueTop->location2 = kCcRegEdx;
      CcOp_Store();
      CcVal_Pop();
    }
    CcVal_Set(&value, kCcLocLocal | kCcLocLvalue, temporary);
    return;
  }
  const int32_t basic = CcType_Basic(value.word);
  if (CcType_IsFloat(basic))
    CcVal_Set(&value, kCcRegSt0, 0);
  else
  {
    CcVal_Set(&value, kCcRegEax, 0);
    if (basic == kCcTypeLLong)
      gCcValueTop->location2 = kCcRegEdx;
  }
}

// s.m and p->m: the member's address from the struct's, as a char pointer plus the offset.
void Member()
{
  if (gCcToken == kCcTokArrow)
    CcParse_Dereference();
  CcPp_NextConverted();
  SCcValue* top = gCcValueTop;
  const int32_t qualifiers = top->type.word & (kCcTypeConst | kCcTypeVolatile);
  if (!(top->location & kCcLocLvalue))
    CcLex_Expect("lvalue");
  if (CcType_Basic(top->type.word) != kCcTypeStruct)
    CcLex_Expect("struct or union");
  if (gCcToken < kCcTokIdent)
    CcLex_Expect("field name");
  int32_t extra = 0;
  const SCcSym* member = CcParse_FindMember(&top->type, gCcToken, &extra);
  if (!member)
    Cc_Error("field not found: %s", CcSym_Name(gCcToken));
  CcPp_NextConverted();
  CcVal_AddressOf();
  gCcValueTop->type = kCcCharPointerType;
  CcVal_PushInt(member->value + extra);
  CcOp_Binary('+');
  gCcValueTop->type = member->type;
  gCcValueTop->type.word |= qualifiers;
  if (!(member->type.word & kCcTypeArray))
    gCcValueTop->location |= CcParse_LvalueFlags(member->type.word);
}

void Postfix()
{
  for (;;)
  {
    if (gCcToken == kCcTokInc || gCcToken == kCcTokDec)
    {
      CcOp_IncDec(true, gCcToken);
      CcPp_NextConverted();
    }
    else if (gCcToken == '[')
    {
      CcPp_NextConverted();
      CcParse_Expr();
      CcOp_Binary('+');
      CcParse_Dereference();
      CcParse_Skip(']');
    }
    else if (gCcToken == '(')
      Call();
    else if (gCcToken == '.' || gCcToken == kCcTokArrow)
      Member();
    else
      return;
  }
}

// One left-associative binary level: its operators and the level above it.
struct SLevel
{
  int32_t operators[5];
};
constexpr SLevel kLevels[] = {
    {{'|'}},
    {{'^'}},
    {{'&'}},
    {{kCcTokEq, kCcTokNe}},
    {{kCcTokLt, kCcTokGt, kCcTokLe, kCcTokGe}},
    {{kCcTokShl, kCcTokSar}},
    {{'+', '-'}},
    {{'*', '/', '%'}},
};
constexpr int32_t kLevelCount = int32_t(sizeof kLevels / sizeof kLevels[0]);

bool IsOperatorOf(const SLevel& level, int32_t token)
{
  for (int32_t op : level.operators)
  {
    if (op && op == token)
      return true;
  }
  return false;
}

void BinaryLevel(int32_t level)
{
  if (level == kLevelCount)
  {
    CcParse_Unary();
    return;
  }
  BinaryLevel(level + 1);
  while (IsOperatorOf(kLevels[level], gCcToken))
  {
    const int32_t op = gCcToken;
    CcPp_NextConverted();
    BinaryLevel(level + 1);
    CcOp_Binary(op);
  }
}

// && and ||: a constant operand decides at compile time; others jump out of the chain.
void Logical(bool isAnd)
{
  if (isAnd)
    BinaryLevel(0);
  else
    Logical(true);
  const int32_t op = isAnd ? kCcTokLAnd : kCcTokLOr;
  if (gCcToken != op)
    return;
  int32_t chain = 0;
  bool jumped = false;
  bool decided = false;
  while (gCcToken == op)
  {
    if (IsPlainConstant())
    {
      CcOp_CastTo(kCcTypeBool);
      const bool truth = gCcValueTop->constant.i != 0;
      CcVal_Pop();
      if (truth != isAnd)
      {
        // 0 && ... or 1 || ...: the rest is parsed for its syntax only.
        decided = true;
        ++gCcNoCode;
        ++gCcUnevaluated;
        while (gCcToken == op)
        {
          CcPp_NextConverted();
          isAnd ? BinaryLevel(0) : Logical(true);
          CcVal_Pop();
        }
        --gCcUnevaluated;
        --gCcNoCode;
        CcGen_PatchChainHere(chain);
        CcVal_PushInt(isAnd ? 0 : 1);
        return;
      }
    }
    else
    {
      if (!jumped)
        CcVal_SaveRegs(1);
      chain = CcParse_TestJump(isAnd ? 1 : 0, chain);
      jumped = true;
    }
    CcPp_NextConverted();
    isAnd ? BinaryLevel(0) : Logical(true);
  }
  (void)decided;
  // The last operand decides the value when every earlier one let it through.
  if (IsPlainConstant())
  {
    CcOp_CastTo(kCcTypeBool);
    const bool truth = gCcValueTop->constant.i != 0;
    CcVal_Pop();
    if (!jumped)
    {
      CcVal_PushInt(truth ? 1 : 0);
      return;
    }
    if (truth == isAnd)
    {
      // Reaching the end means the whole is true for &&, false for ||: that is the fall-through.
      CcVal_Set(&kCcIntType, isAnd ? kCcLocJmpInv : kCcLocJmp, chain);
      return;
    }
    CcGen_PatchChainHere(chain);
    CcVal_PushInt(isAnd ? 0 : 1);
    return;
  }
  chain = CcParse_TestJump(isAnd ? 1 : 0, chain);
  CcVal_Set(&kCcIntType, isAnd ? kCcLocJmpInv : kCcLocJmp, chain);
}

// Two pointers meet in ?:: a pointer to void wins, mismatched targets only warn, and the
// result points at a type with the qualifiers of both.
SCcType PointerConditionalType(const SCcType& a, const SCcType& b)
{
  const SCcType* pa = CcType_Pointed(&a);
  const SCcType* pb = CcType_Pointed(&b);
  const bool aVoid = CcType_Basic(pa->word) == kCcTypeVoid;
  const bool bVoid = CcType_Basic(pb->word) == kCcTypeVoid;
  if (!aVoid && !bVoid && !CcType_CompatibleUnqualified(pa, pb))
    Cc_Warning("pointer type mismatch in conditional expression\n");
  const SCcType& chosen = (!aVoid && bVoid) ? b : a;
  const int32_t qualifiers = (pa->word | pb->word) & (kCcTypeConst | kCcTypeVolatile);
  if ((CcType_Pointed(&chosen)->word & qualifiers) == qualifiers)
    return chosen;
  SCcType merged = *CcType_Pointed(&chosen);
  merged.word |= qualifiers;
  CcType_MakePointer(&merged);
  return merged;
}

// The integer result type of ?: for two arithmetic or pointer operands of the same kind.
SCcType ConditionalType(const SCcType& a, const SCcType& b, bool bNull, bool aNull)
{
  const int32_t ba = CcType_Basic(a.word);
  const int32_t bb = CcType_Basic(b.word);
  if (ba == kCcTypeVoid || bb == kCcTypeVoid)
    return {kCcTypeVoid, nullptr};
  if (CcType_IsFloat(ba) || CcType_IsFloat(bb))
  {
    if (ba == kCcTypeLDouble || bb == kCcTypeLDouble)
      return {kCcTypeLDouble, nullptr};
    if (ba == kCcTypeDouble || bb == kCcTypeDouble)
      return {kCcTypeDouble, nullptr};
    return {kCcTypeFloat, nullptr};
  }
  if (ba == kCcTypePtr || bb == kCcTypePtr)
  {
    if (bNull)
      return a;
    if (aNull)
      return b;
    if (ba != bb)
      Cc_Error("incompatible types in conditional expressions");
    return PointerConditionalType(a, b);
  }
  if (ba == kCcTypeStruct || bb == kCcTypeStruct)
  {
    // Both arms must be the same struct or union; the result is an object of that type.
    if (ba != bb || !CcType_CompatibleUnqualified(&a, &b))
      Cc_Error("incompatible types in conditional expressions");
    SCcType type = a;
    type.word &= ~kCcStorageMask;
    type.word |= b.word & (kCcTypeConst | kCcTypeVolatile);
    return type;
  }
  if (ba == kCcTypeLLong || bb == kCcTypeLLong)
  {
    const bool isUnsigned = (ba == kCcTypeLLong && (a.word & kCcTypeUnsigned)) ||
                            (bb == kCcTypeLLong && (b.word & kCcTypeUnsigned));
    return {kCcTypeLLong | (isUnsigned ? kCcTypeUnsigned : 0), nullptr};
  }
  int32_t word = kCcTypeInt | ((a.word | b.word) & kCcTypeLong);
  if ((ba == kCcTypeInt && (a.word & kCcTypeUnsigned)) || (bb == kCcTypeInt && (b.word & kCcTypeUnsigned)))
    word |= kCcTypeUnsigned;
  return {word, nullptr};
}

bool IsStruct(const SCcType& type)
{
  return CcType_Basic(type.word) == kCcTypeStruct;
}

int32_t ResultClass(const SCcType& type)
{
  if (CcType_IsFloat(type.word))
    return kCcRcFloat;
  return kCcRcEax;
}

// A function designator as an operand of ?: is its address.
void FunctionToPointer()
{
  if (CcType_Basic(gCcValueTop->type.word) == kCcTypeFunc)
    AddressOf();
}

// The operand ?: does not choose is parsed for its type only.
SCcType DiscardedOperand(bool middle)
{
  ++gCcNoCode;
  ++gCcUnevaluated;
  if (middle)
    CcParse_Expr();
  else
    CcParse_CondExpr();
  FunctionToPointer();
  const SCcType type = gCcValueTop->type;
  CcVal_Pop();
  --gCcUnevaluated;
  --gCcNoCode;
  return type;
}

void ConstantConditional(bool truth)
{
  CcVal_Pop();
  SCcType middleType = {};
  bool middleNull = false;
  if (truth)
  {
    CcParse_Expr();
    FunctionToPointer();
    middleType = gCcValueTop->type;
    middleNull = CcOp_IsNullPointer(gCcValueTop);
  }
  else
    middleType = DiscardedOperand(true);
  CcParse_Skip(':');
  SCcType thirdType;
  bool thirdNull = false;
  if (truth)
    thirdType = DiscardedOperand(false);
  else
  {
    CcParse_CondExpr();
    FunctionToPointer();
    thirdType = gCcValueTop->type;
    thirdNull = CcOp_IsNullPointer(gCcValueTop);
  }
  const SCcType type = ConditionalType(middleType, thirdType, thirdNull, middleNull);
  if (CcType_Basic(type.word) != kCcTypeVoid && CcType_Basic(type.word) != kCcTypePtr && !IsStruct(type))
    CcOp_Cast(&type);
}

// One arm of ?: converted and left in the result's register (EAX, EDX:EAX or ST0); the entry
// itself is dropped, as the other arm fills the same register.
void IntoResultRegister(const SCcType& type, bool isVoid)
{
  if (isVoid)
  {
    CcVal_Pop();
    return;
  }
  if (IsStruct(type))
  {
    // A struct arm is met by its address; the join reads the object through it.
    AddressOf();
    CcVal_ToReg(kCcRcEax);
    --gCcValueTop;
    return;
  }
  CcOp_Cast(&type);
  CcVal_ToReg(ResultClass(type));
  --gCcValueTop;
}

// The third operand of a run-time ?: and the join: the middle's conversion is emitted at the end
// of its jump over the third, so that both arms arrive in the same register.
void ThirdAndJoin(const SCcValue& middle, bool middleNull, int32_t falseChain, int32_t overThird)
{
  CcGen_PatchChainHere(falseChain);
  CcParse_CondExpr();
  FunctionToPointer();
  const SCcType type = ConditionalType(middle.type, gCcValueTop->type, CcOp_IsNullPointer(gCcValueTop), middleNull);
  const bool isVoid = CcType_Basic(type.word) == kCcTypeVoid;
  IntoResultRegister(type, isVoid);
  const int32_t end = CcGen_Jump(0);
  CcGen_PatchChainHere(overThird);
  CcVal_PushCopy(&middle);
  IntoResultRegister(type, isVoid);
  CcGen_PatchChainHere(end);
  if (isVoid)
    CcVal_Set(&type, kCcLocConst, 0);
  else if (IsStruct(type))
  {
    SCcType pointer = type;
    CcType_MakePointer(&pointer);
    CcVal_Set(&pointer, kCcRegEax, 0);
    CcParse_Dereference();
  }
  else
  {
    CcVal_Set(&type, ResultClass(type) == kCcRcFloat ? kCcRegSt0 : kCcRegEax, 0);
    if (CcType_Basic(type.word) == kCcTypeLLong)
      gCcValueTop->location2 = kCcRegEdx;
  }
}

// x ?: y, x evaluated once: its value is the middle operand.
void TwoOperandConditional(int32_t c)
{
  CcPp_NextConverted(); // the ":"
  FunctionToPointer();
  if (c >= 0)
  {
    if (c)
    {
      const SCcType middle = gCcValueTop->type;
      const SCcType third = DiscardedOperand(false);
      const SCcType type = ConditionalType(middle, third, false, false);
      if (CcType_Basic(type.word) != kCcTypeVoid && CcType_Basic(type.word) != kCcTypePtr)
        CcOp_Cast(&type);
      return;
    }
    CcVal_Pop();
    CcParse_CondExpr();
    return;
  }
  const int32_t basic = CcType_Basic(gCcValueTop->type.word);
  if (CcType_IsFloat(basic) || basic == kCcTypeLLong)
  {
    // A value wider than EAX waits in a frame temporary: tested there, and read again from it
    // as the first arm's result.
    CcParse_ToFrameTemporary();
    const SCcValue middle = *gCcValueTop;
    CcVal_SaveRegs(1);
    const int32_t falseChain = CcParse_TestJump(1, 0);
    const int32_t overThird = CcGen_Jump(0);
    ThirdAndJoin(middle, false, falseChain, overThird);
    return;
  }
  // The value is tested in its register and kept there as the result of the first arm.
  CcVal_ToReg(kCcRcEax);
  CcVal_SaveRegs(1);
  CcVal_Dup();
  const int32_t falseChain = CcParse_TestJump(1, 0);
  const SCcValue middle = *gCcValueTop;
  --gCcValueTop;
  const int32_t overThird = CcGen_Jump(0);
  ThirdAndJoin(middle, false, falseChain, overThird);
}

// c ? a : b with c known at run time: a's code runs first and jumps over b's.
void RunTimeConditional()
{
  CcVal_SaveRegs(1);
  const int32_t falseChain = CcParse_TestJump(1, 0);
  CcParse_Expr();
  FunctionToPointer();
  const SCcValue middle = *gCcValueTop;
  const bool middleNull = CcOp_IsNullPointer(gCcValueTop);
  --gCcValueTop; // set aside without flushing anything: the jump below keeps it as it is
  const int32_t overThird = CcGen_Jump(0);
  CcParse_Skip(':');
  ThirdAndJoin(middle, middleNull, falseChain, overThird);
}
} // namespace

void CcParse_ResetExpressions()
{
  s_sizeofOperand = false;
}

uint16_t CcParse_LvalueFlags(int32_t typeWord)
{
  return CcVal_LvalueBits(typeWord);
}

void CcParse_ToFrameTemporary()
{
  SCcType type = gCcValueTop->type;
  type.word &= ~(kCcTypeConst | kCcTypeVolatile | kCcStorageMask);
  int32_t align = 1;
  const int32_t size = CcType_Size(&type, &align);
  gCcFrameOffset = (gCcFrameOffset - size) & -(align < 4 ? 4 : align);
  const uint16_t slot = uint16_t(kCcLocLocal | CcParse_LvalueFlags(type.word));
  CcVal_Set(&type, slot, gCcFrameOffset);
  CcVal_Swap();
  CcOp_Store();
  CcVal_Pop();
  CcVal_Set(&type, slot, gCcFrameOffset);
}

int32_t CcParse_TestJump(int32_t invert, int32_t chain)
{
  const uint16_t kind = gCcValueTop->location & kCcLocMask;
  if (kind != kCcLocCmp && kind != kCcLocJmp && kind != kCcLocJmpInv)
  {
    // A plain value is compared with zero of its own kind.
    const int32_t basic = CcType_Basic(gCcValueTop->type.word);
    if (basic == kCcTypeStruct)
      CcLex_Expect("scalar");
    if (CcType_IsFloat(basic))
    {
      const SCcConstValue zero = {};
      const SCcType type = {basic, nullptr};
      CcVal_Push(&type, kCcLocConst, &zero);
    }
    else
      CcVal_PushInt(0);
    CcOp_Binary(kCcTokNe);
    if (IsPlainConstant())
    {
      // Folded: an always or never taken jump.
      const bool truth = gCcValueTop->constant.i != 0;
      CcVal_Pop();
      return truth != (invert != 0) ? CcGen_Jump(chain) : chain;
    }
  }
  return CcGen_TestJump(invert, chain);
}

void CcParse_Dereference()
{
  SCcValue* top = gCcValueTop;
  const int32_t basic = CcType_Basic(top->type.word);
  if (basic == kCcTypeFunc)
    return;
  if (basic != kCcTypePtr)
    CcLex_Expect("pointer");
  if (top->location & kCcLocLvalue)
    CcVal_ToReg(kCcRcInt);
  top = gCcValueTop;
  top->type = *CcType_Pointed(&top->type);
  top->type.word &= ~kCcStorageMask;
  const int32_t word = top->type.word;
  if (!(word & (kCcTypeArray | kCcTypeVla)) && CcType_Basic(word) != kCcTypeFunc)
    top->location |= CcParse_LvalueFlags(word);
}

void CcParse_ConvertArgument(const SCcSym* prototype, const SCcSym* param)
{
  const int32_t kind = CcFunc_Type(prototype->funcAttr);
  if (kind == kCcFuncOld || (kind == kCcFuncEllipsis && !param))
  {
    if (CcType_Basic(gCcValueTop->type.word) == kCcTypeFloat)
      CcOp_CastTo(kCcTypeDouble);
    return;
  }
  if (!param)
    Cc_Error("too many arguments to function");
  SCcType type = param->type;
  type.word &= ~kCcTypeConst;
  CcOp_AssignCast(&type);
}

void CcParse_Unary()
{
  CcParse_Enter();
  const bool sizeofOperand = s_sizeofOperand;
  s_sizeofOperand = false;
  if (sizeofOperand && gCcToken == '(')
    s_sizeofOperand = true; // only "sizeof (type)" reads a bare type name
  PrimaryOrPrefix();
  s_sizeofOperand = false;
  Postfix();
  CcParse_Leave();
}

void CcParse_CondExpr()
{
  CcParse_Enter();
  Logical(false);
  if (gCcToken == '?')
  {
    CcPp_NextConverted();
    const int32_t c = CcParse_ConstCondition();
    if (gCcToken == ':')
      TwoOperandConditional(c);
    else if (c < 0)
      RunTimeConditional();
    else
      ConstantConditional(c != 0);
  }
  CcParse_Leave();
}

void CcParse_AssignExpr()
{
  CcParse_Enter();
  CcParse_CondExpr();
  const int32_t t = gCcToken;
  const bool compound = t == kCcTokAMod || t == kCcTokAAnd || t == kCcTokAMul || t == kCcTokAAdd ||
                        t == kCcTokASub || t == kCcTokADiv || t == kCcTokAXor || t == kCcTokAOr ||
                        t == kCcTokAShl || t == kCcTokASar;
  if (t == '=' || compound)
  {
    if (!(gCcValueTop->location & kCcLocLvalue))
      CcLex_Expect("lvalue");
    CcPp_NextConverted();
    if (compound)
    {
      CcVal_Dup();
      CcParse_AssignExpr();
      CcOp_Binary(t & ~0x80);
    }
    else
      CcParse_AssignExpr();
    CcOp_Store();
  }
  CcParse_Leave();
}

void CcParse_Expr()
{
  CcParse_AssignExpr();
  while (gCcToken == ',')
  {
    CcVal_Pop();
    CcPp_NextConverted();
    CcParse_AssignExpr();
  }
}

int64_t CcParse_ConstExpr64()
{
  ++gCcConstWanted;
  ++gCcNoCode;
  CcParse_CondExpr();
  --gCcNoCode;
  --gCcConstWanted;
  if (!IsPlainConstant() || CcType_IsFloat(gCcValueTop->type.word))
    CcLex_Expect("constant expression");
  const int64_t value = gCcValueTop->constant.i;
  CcVal_Pop();
  return value;
}

int32_t CcParse_ConstExpr32()
{
  const int64_t value = CcParse_ConstExpr64();
  if (value != int64_t(int32_t(value)) && value != int64_t(uint32_t(value)))
    Cc_Error("constant exceeds 32 bit");
  return int32_t(value);
}

int32_t CcParse_ConstCondition()
{
  if (!IsPlainConstant())
    return -1;
  CcVal_Dup();
  CcOp_CastTo(kCcTypeBool);
  const int32_t truth = gCcValueTop->constant.i != 0;
  CcVal_Pop();
  return truth;
}
