// Bit-fields, postfix operators on wide and floating values, struct arguments and the register
// parameter rules, each built through the generator's interface and run under qemu-i386 against
// the same operation compiled by gcc -m32.
#include <functional>
#include <string>
#include <vector>

#include "host/script_compiler/tests/cc_abi_test_util.h"

namespace
{
// The driver's byte helpers: compare two buffers, and memmove for struct copies.
const char kByteHelpers[] = R"(
static int same(const unsigned char* a, const unsigned char* b, int n) { for (int k = 0; k < n; ++k) if (a[k] != b[k]) return 0; return 1; }
void* memmove(void* d, const void* s, u32 n) { char* o = d; const char* i = s; if (o < i) for (u32 k = 0; k < n; ++k) o[k] = i[k]; else while (n--) o[n] = i[n]; return d; }
)";

std::string Hex(uint64_t v)
{
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

// One bit-field as the struct layout leaves it: declared type, unit offset, bit position and
// width in the unit, and how the unit is accessed (-1 declared type, a narrower or wider basic
// type, or byte by byte).
struct SField
{
  const char* name;
  int32_t word;
  int32_t offset;
  int32_t pos;
  int32_t width;
  int32_t access;
};

// The declaration is what gcc compiles and the field list is the same layout written out by hand
// for the generator, so the two must be changed together. The size sets both the struct type given
// to the generator and the number of bytes compared after each operation.
struct SLayout
{
  const char* tag;
  const char* declaration;
  int32_t size;
  std::vector<SField> fields;
};

const int32_t kUInt = kCcTypeInt | kCcTypeUnsigned;

// Positions follow from the widths. In "shorts", 9 + 9 bits don't fit in 16, so each field starts
// a new short at 0, 2 and 4. In "wide", 40 bits end 8 bits into the second word, so s is at offset
// 4, bit 8, and t at 8 + 20 = 28. In "packed", y covers bits 12 to 35 counted from byte 1, more
// than one 32-bit unit holds, so it is accessed byte by byte; in "packed64" an eight-byte access
// at offset 1 would run past the 7 bytes of the struct.
const SLayout kLayouts[] = {
    {"plain", "struct plain { unsigned a:3; int b:5; unsigned c:20; int d:4; };", 4,
     {{"a", kUInt, 0, 0, 3, -1}, {"b", kCcTypeInt, 0, 3, 5, -1}, {"c", kUInt, 0, 8, 20, -1}, {"d", kCcTypeInt, 0, 28, 4, -1}}},
    {"bytes", "struct bytes { signed char x:3; signed char y:4; unsigned char z:7; _Bool f:1; };", 2,
     {{"x", kCcTypeByte, 0, 0, 3, -1},
      {"y", kCcTypeByte, 0, 3, 4, -1},
      {"z", kCcTypeByte | kCcTypeUnsigned, 1, 0, 7, -1},
      {"f", kCcTypeBool, 1, 7, 1, -1}}},
    {"shorts", "struct shorts { short p:9; unsigned short q:9; short r:14; };", 6,
     {{"p", kCcTypeShort, 0, 0, 9, -1}, {"q", kCcTypeShort | kCcTypeUnsigned, 2, 0, 9, -1}, {"r", kCcTypeShort, 4, 0, 14, -1}}},
    // A long long field of at most 32 bits is laid out as an int.
    {"wide", "struct wide { unsigned long long big:40; long long s:20; int t:4; };", 8,
     {{"big", kCcTypeLLong | kCcTypeUnsigned, 0, 0, 40, -1}, {"s", kCcTypeInt, 4, 8, 20, -1}, {"t", kCcTypeInt, 4, 28, 4, -1}}},
    {"wide2", "struct wide2 { int lo:20; long long mid:36; };", 8,
     {{"lo", kCcTypeInt, 0, 0, 20, -1}, {"mid", kCcTypeLLong, 0, 20, 36, -1}}},
    // The int unit would pass the struct's end: the field is reached as a short.
    {"mixed", "struct mixed { char c; char d; int x:12; };", 4, {{"x", kCcTypeInt, 2, 0, 12, kCcTypeShort}}},
    {"packed", "struct __attribute__((packed)) packed { char c; int x:12; int y:24; };", 6,
     {{"x", kCcTypeInt, 1, 0, 12, -1}, {"y", kCcTypeInt, 1, 12, 24, kCcTypeStruct}}},
    {"packed64", "struct __attribute__((packed)) packed64 { char c; long long z:40; unsigned char e; };", 7,
     {{"z", kCcTypeLLong, 1, 0, 40, kCcTypeStruct}}},
};

class ScriptCcAbiBits : public ScriptCcAbi
{
protected:
  /// Pushes the field of the struct that parameter a points at, as a bit-field lvalue.
  static void PushField(const SField& f, SCcSym* holder)
  {
    // The pointer is retyped as a char pointer before the addition, so that f.offset counts bytes
    // and isn't scaled by the size of the struct.
    Param("a");
    CcVal_ToReg(kCcRcInt);
    gCcValueTop->type = kCcCharPointerType;
    CcVal_PushInt(f.offset);
    CcOp_Binary('+');
    CcVal_ToReg(kCcRcInt);
    // The position goes in from bit 20 and the width from bit 26, which leaves six bits for each.
    // Field b of "plain" (position 3, width 5) gives 0x00300000 | 0x14000000 = 0x14300000. A width
    // of 32 or more, such as the 40 of "big", reaches bit 31, so the sum is done unsigned and
    // converted to int32_t only at the end.
    const uint32_t bits = uint32_t(f.pos) << 20 | uint32_t(f.width) << 26;
    gCcValueTop->type = {int32_t(uint32_t(f.word | kCcTypeBitfield) | bits), holder};
    // No code is emitted here: the register that holds the address is only marked as an lvalue.
    // The old width bits must be cleared first, or those of the char pointer would mix with those
    // of the declared type.
    gCcValueTop->location = uint16_t((gCcValueTop->location & ~kCcLocLvalWidthMask) | CcVal_LvalueBits(f.word));
  }
};

// Every read, store, postfix increment and prefix decrement of each field: the expression's value
// and every byte of the struct afterwards (neighbours untouched) equal gcc's.
TEST_F(ScriptCcAbiBits, BitFieldsReadAndStoreLikeGcc)
{
  const SCcType ll = CcTest_Basic(kCcTypeLLong);
  // Two texts grow in step with the Build calls: the prototypes and gcc reference functions, and
  // the body of run() that compares them. Both are joined into one driver after the last field.
  std::string declarations = kByteHelpers;
  std::string checks = "static void run(void)\n{\n";
  for (const SLayout& layout : kLayouts)
  {
    declarations += std::string(layout.declaration) + "\n";
    const SCcType pointer = CcTest_Pointer(CcTest_Struct(layout.tag, layout.size, 1));
    for (const SField& f : layout.fields)
    {
      const SCcType declared = {f.word, nullptr};
      // One holder serves all the functions of this field. The type word has room only for
      // position and width, so the access form travels in this symbol, which PushField puts in the
      // type's second member.
      SCcSym* holder = CcSym_Push(kCcSymFieldBit, &declared, 0, f.offset);
      holder->bitfieldAccess = f.access;
      const std::string id = std::string(layout.tag) + "_" + f.name;
      // Each function here returns long long, so signed fields, unsigned fields and the 40-bit one
      // can all be compared and reported in one format.
      Build(("zc_get_" + id).c_str(), CcTest_Function(ll, kCcCallCdecl, kCcFuncNew, {pointer}), [&] {
        PushField(f, holder);
        CcOp_CastTo(kCcTypeLLong);
      });
      // The result is the field's value after the store, not b itself. Storing 20 in the signed
      // 5-bit field b of "plain" leaves the bits 10100, so both sides must return -12.
      Build(("zc_set_" + id).c_str(), CcTest_Function(ll, kCcCallCdecl, kCcFuncNew, {pointer, ll}), [&] {
        PushField(f, holder);
        Param("b");
        CcOp_Store();
        CcOp_CastTo(kCcTypeLLong);
      });
      // The old value is returned while the new one is stored, so the field's first reading has to
      // survive the merge into its unit.
      Build(("zc_postinc_" + id).c_str(), CcTest_Function(ll, kCcCallCdecl, kCcFuncNew, {pointer}), [&] {
        PushField(f, holder);
        CcOp_IncDec(true, kCcTokInc);
        CcOp_CastTo(kCcTypeLLong);
      });
      // Arithmetic and comparisons on the field: an unsigned field narrower than int promotes to int.
      Build(("zc_mix_" + id).c_str(), CcTest_Function(ll, kCcCallCdecl, kCcFuncNew, {pointer}), [&] {
        // Computes ((field - 5) < -1) + 2 * ((field >> 1) > -3). With the unsigned 20-bit field c
        // at 0, promotion to int gives -5 < -1 and 0 > -3, so the result is 3. If the field stayed
        // unsigned, -3 would become 4294967293, the second test would fail and the result would be
        // 1.
        PushField(f, holder);
        CcVal_PushInt(5);
        CcOp_Binary('-');
        CcVal_PushInt(-1);
        CcOp_Binary(kCcTokLt);
        PushField(f, holder);
        CcVal_PushInt(1);
        CcOp_Binary(kCcTokSar);
        CcVal_PushInt(-3);
        CcOp_Binary(kCcTokGt);
        CcVal_PushInt(2);
        CcOp_Binary('*');
        CcOp_Binary('+');
        CcOp_CastTo(kCcTypeLLong);
      });
      // Here the new value is returned, after it has been cut to the field's width: decrementing a
      // 3-bit unsigned field that holds 0 stores and returns 7.
      Build(("zc_predec_" + id).c_str(), CcTest_Function(ll, kCcCallCdecl, kCcFuncNew, {pointer}), [&] {
        PushField(f, holder);
        CcOp_IncDec(false, kCcTokDec);
        CcOp_CastTo(kCcTypeLLong);
      });
      const std::string s = std::string("struct ") + layout.tag;
      // These are prototypes only; the bodies are the ones made by the Build calls above, so each
      // name must match its Build name exactly.
      declarations += "long long zc_get_" + id + "(" + s + "*);\nlong long zc_set_" + id + "(" + s +
                      "*, long long);\nlong long zc_postinc_" + id + "(" + s + "*);\nlong long zc_mix_" + id + "(" + s + "*);\nlong long zc_predec_" + id + "(" + s +
                      "*);\n";
      declarations += "static long long ref_get_" + id + "(" + s + "* p) { return p->" + f.name + "; }\n";
      declarations += "static long long ref_set_" + id + "(" + s + "* p, long long v) { return p->" + f.name + " = v; }\n";
      declarations += "static long long ref_postinc_" + id + "(" + s + "* p) { return p->" + f.name + "++; }\n";
      declarations += "static long long ref_mix_" + id + "(" + s + "* p) { return ((p->" + f.name + " - 5) < -1) + 2 * ((p->" +
                      f.name + " >> 1) > -3); }\n";
      declarations += "static long long ref_predec_" + id + "(" + s + "* p) { return --p->" + f.name + "; }\n";
      const std::string size = std::to_string(layout.size);
      // Both unions get the same bytes from next() before each operation, so neighbouring fields
      // and padding start out equal and a stray write to either shows up in the byte comparison.
      // Each check declares its own pair, so no operation sees what an earlier one left behind.
      const std::string prepare = "union { " + s + " s; unsigned char b[" + size + "]; } u1, u2; for (int k = 0; k < " +
                                  size + "; ++k) u1.b[k] = u2.b[k] = (unsigned char)next();";
      const std::string compare = " if (got != want || !same(u1.b, u2.b, " + size + ")) fail(\"";
      // The shift by i & 31 varies the size of the stored value: i = 0 keeps all 64 bits, while i
      // = 31 leaves 33 significant bits. Most values are therefore wider than the field and test
      // that the excess bits are dropped.
      checks += "  for (int i = 0; i < 40; ++i) { long long v = (long long)((u64)(u32)operand(i) << 32 | (u32)operand(199 - i)) >> (i & 31);\n";
      // These four take only the struct pointer, so they share one text; set also needs v and is
      // added on its own below. A failure reports the first two bytes of each struct, so a layout
      // must be at least 2 bytes long.
      for (const char* op : {"get", "postinc", "predec", "mix"})
        checks += "    { " + prepare + " long long got = zc_" + op + "_" + id + "(&u1.s), want = ref_" + op + "_" + id +
                  "(&u2.s);" + compare + op + " " + id + "\", u1.b[0] | (u64)u1.b[1] << 8, u2.b[0] | (u64)u2.b[1] << 8, got, want); }\n";
      checks += "    { " + prepare + " long long got = zc_set_" + id + "(&u1.s, v), want = ref_set_" + id + "(&u2.s, v);" +
                compare + "set " + id + "\", v, u1.b[0] ^ u2.b[0], got, want); }\n  }\n";
    }
  }
  checks += "}\n";
  // The driver head must come first, since the byte helpers already use its u32, and the
  // declarations must precede run(), which calls them.
  LinkAndRun(kDriverHead + declarations + checks + kDriverTail);
}

// Prefix and postfix ++ and -- on long long, float and double variables: the expression's value
// and the variable afterwards (written through the second parameter), against gcc.
TEST_F(ScriptCcAbi, WideAndFloatingIncrementMatchGcc)
{
  struct SKind
  {
    const char* tag;
    int32_t word;
    const char* c;
    // Put in front of a parenthesised value to turn it into a number for comparing and reporting:
    // a cast for the integer kinds, a helper call for the floating ones.
    const char* bitsOf;
  };
  const SKind kKinds[] = {{"ll", kCcTypeLLong, "long long", "(u64)"},
                          {"ull", kCcTypeLLong | kCcTypeUnsigned, "unsigned long long", "(u64)"},
                          {"f", kCcTypeFloat, "float", "fbits"},
                          {"d", kCcTypeDouble, "double", "bits"}};
  std::string declarations;
  std::string checks = "static void run(void)\n{\n";
  for (const SKind& k : kKinds)
  {
    const SCcType type = CcTest_Basic(k.word);
    // Four kinds, two operators and two positions make 16 functions, with names such as
    // zc_ll_inc_post.
    for (int32_t token : {kCcTokInc, kCcTokDec})
    {
      for (bool post : {false, true})
      {
        const std::string op = token == kCcTokInc ? "++" : "--";
        const std::string name =
            std::string("zc_") + k.tag + (token == kCcTokInc ? "_inc" : "_dec") + (post ? "_post" : "_pre");
        Build(name.c_str(), CcTest_Function(type, kCcCallCdecl, kCcFuncNew, {type, CcTest_Pointer(type)}), [&] {
          // The variable v lives at -16 from the frame base, and the widest kind here takes 8
          // bytes, -16 to -9. The frame offset is set to match the slot that the body addresses
          // directly.
          gCcFrameOffset = -16;
          const uint16_t slot = uint16_t(kCcLocLocal | CcVal_LvalueBits(k.word));
          // This is v = a: the destination is pushed first, then the value. The store leaves its
          // result on the value stack, and the pop drops it because only the slot matters here.
          CcVal_Set(&type, slot, -16);
          Param("a");
          CcOp_Store();
          CcVal_Pop();
          // The result of the increment stays at the bottom of the value stack until the function
          // ends and becomes its return value. In the postfix form it is the old value, so it must
          // survive the load of b and the store that follow.
          CcVal_Set(&type, slot, -16);
          CcOp_IncDec(post, token); // r
          Param("b");
          CcVal_ToReg(kCcRcInt);
          // Replacing the pointer type by the pointed-to type and adding the lvalue bits
          // dereferences b without emitting code: the register is now read as an address.
          gCcValueTop->type = type;
          gCcValueTop->location |= CcVal_LvalueBits(k.word);
          CcVal_Set(&type, slot, -16);
          CcOp_Store(); // *b = v
          CcVal_Pop();
        });
        // The C twin does the same steps. For "d", -- and postfix the middle one reads "double r =
        // v--;", and both r and the final v are handed back.
        declarations += std::string(k.c) + " " + name + "(" + k.c + ", " + k.c + "*);\nstatic " + k.c + " ref_" + name +
                        "(" + k.c + " a, " + k.c + "* out) { " + k.c + " v = a; " + k.c + " r = " +
                        (post ? "v" + op : op + "v") + "; *out = v; return r; }\n";
        // Floating operands are multiples of 0.375, so they have fractions. The integer ones are
        // made of two 32-bit halves. The fixed values at i = 3 and 4 are the edges: -1 + 1 carries
        // out of the low word into the high word, and 0 - 1 borrows from it.
        const std::string make = std::string(k.c) + " x = " +
                                 (CcType_IsFloat(k.word) ? "(" + std::string(k.c) + ")((operand(i) >> (i & 7)) * 0.375)" :
                                                           "(" + std::string(k.c) + ")((u64)(u32)operand(i) << 32 | (u32)operand(i + 3))") +
                                 "; if (i == 3) x = (" + k.c + ")-1; if (i == 4) x = 0; " + k.c + " o1, o2;";
        checks += "  for (int i = 0; i < 60; ++i) { " + make + " " + k.c + " got = " + name + "(x, &o1), want = ref_" + name +
                  "(x, &o2); if (" + k.bitsOf + "(got) != " + k.bitsOf + "(want) || " + k.bitsOf + "(o1) != " + k.bitsOf +
                  "(o2)) fail(\"" + name + "\", " + k.bitsOf + "(x), " + k.bitsOf + "(o1), " + k.bitsOf + "(got), " +
                  k.bitsOf + "(want)); }\n";
      }
    }
  }
  checks += "}\n";
  LinkAndRun(kDriverHead + declarations + checks + kDriverTail);
}
} // namespace

namespace
{
// PushField is public because the cases call it through a ScriptCcCodegenBits pointer. The test
// body is a member of a derived class, and C++ doesn't let it reach a protected base member
// through a pointer to the base.
class ScriptCcCodegenBits : public CcCodegenTest
{
protected:
  // The local symbol stack is dropped before the base class runs CcVal_Reset and CcSym_EndUnit, so
  // neither of them meets it.
  void TearDown() override
  {
    gCcLocalStack = nullptr;
    CcCodegenTest::TearDown();
  }

public:
  /// A bit-field of the int unit in the frame slot at -4 (or a packed one at -8).
  void PushField(int32_t word, int32_t pos, int32_t width, int32_t access, int32_t slot = -4)
  {
    const SCcType declared = {word, nullptr};
    SCcSym* holder = CcSym_Push(kCcSymFieldBit, &declared, 0, 0);
    holder->bitfieldAccess = access;
    // This is the same encoding as in the run-time tests: position 5 and width 3 add 0x00500000 |
    // 0x0C000000. The field sits in a frame slot rather than behind a pointer, so the expected
    // bytes start with the access itself and no address code comes before it.
    const SCcType type = {int32_t(uint32_t(word | kCcTypeBitfield) | uint32_t(pos) << 20 | uint32_t(width) << 26), holder};
    CcVal_Set(&type, uint16_t(kCcLocLocal | CcVal_LvalueBits(word)), slot);
  }
};

struct SBitCase
{
  const char* what;
  std::function<void(ScriptCcCodegenBits*)> build;
  // Must be spelled as CcTest_Hex prints it, in upper-case pairs with one space between them,
  // because the comparison is on text.
  const char* bytes;
};

// The shift pairs of a read, the mask and merge of a store, and the byte-wise forms of a packed
// field that straddles two bytes.
TEST_F(ScriptCcCodegenBits, FieldAccessForms)
{
  // A read of width w at bit p shifts left by 32 - p - w and right by 32 - w: for p = 5, w = 3
  // that is 24 (0x18) and 29 (0x1D). The packed read takes the high four bits of the byte at -8
  // and the low four of the byte at -7, then joins them with a shift by 4. The packed store of
  // 0xA5 splits the same way: 5 goes in as 0x50 beside the kept 0x0F, and A as 0x0A beside the
  // kept 0xF0.
  const SBitCase kCases[] = {
      {"signed 3 bits at bit 5: SHL 24, SAR 29",
       [](ScriptCcCodegenBits* t) { t->PushField(kCcTypeInt, 5, 3, -1); CcVal_ToReg(kCcRcInt); }, "8B 45 FC C1 E0 18 C1 F8 1D"},
      {"unsigned: the right shift is logical",
       [](ScriptCcCodegenBits* t) { t->PushField(kUInt, 5, 3, -1); CcVal_ToReg(kCcRcInt); }, "8B 45 FC C1 E0 18 C1 E8 1D"},
      {"a field reaching bit 31 needs no left shift",
       [](ScriptCcCodegenBits* t) { t->PushField(kCcTypeInt, 24, 8, -1); CcVal_ToReg(kCcRcInt); }, "8B 45 FC C1 F8 18"},
      {"unsigned char unit read as a byte",
       [](ScriptCcCodegenBits* t) { t->PushField(kCcTypeInt, 2, 4, kCcTypeByte); CcVal_ToReg(kCcRcInt); },
       "0F BE 45 FC C1 E0 1A C1 F8 1C"},
      {"s.bits = 5, 3 bits at bit 4: AND ~0x70, OR 0x50",
       [](ScriptCcCodegenBits* t) { t->PushField(kCcTypeInt, 4, 3, -1); CcVal_PushInt(5); CcOp_Store(); CcVal_Pop(); },
       "8B 45 FC 83 E0 8F 83 C8 50 89 45 FC"},
      {"packed read across two bytes",
       [](ScriptCcCodegenBits* t) { t->PushField(kUInt, 4, 8, kCcTypeStruct, -8); CcVal_ToReg(kCcRcInt); },
       "0F B6 45 F8 C1 F8 04 83 E0 0F 0F B6 4D F9 83 E1 0F C1 E1 04 09 C1"},
      {"packed store across two bytes",
       [](ScriptCcCodegenBits* t) { t->PushField(kUInt, 4, 8, kCcTypeStruct, -8); CcVal_PushInt(0xA5); CcOp_Store(); CcVal_Pop(); },
       "0F B6 45 F8 83 E0 0F 83 C8 50 88 45 F8 0F B6 45 F9 83 E0 F0 83 C8 0A 88 45 F9"},
  };
  for (const SBitCase& c : kCases)
  {
    // Each case starts from the same state. The frame covers both slots in use, -4 and -8, and the
    // reset after the build drops the register a read leaves on the value stack; otherwise the
    // next case might not get EAX, which its bytes expect.
    gCcFrameOffset = -8;
    c.build(this);
    CcVal_Reset();
    ExpectCode(c.bytes, c.what);
  }
}
} // namespace

namespace
{
// A parameter kind of the interop table: its type on our side, its C spelling, the expression
// that makes an operand from i, and its share of the checksum in C.
struct SParamKind
{
  // Also used as a switch: a tag that starts with a capital S is treated as a struct, both in the
  // C checksum and in the generated one. Tags are joined into the function names as well.
  const char* tag;
  const char* c;
  // The letter K is replaced by a number for each parameter, so it can't appear in an expression
  // for anything else.
  const char* make;
  int32_t size;
};

// The parameter lists refer to these rows by index, so a new row belongs at the end, and its tag
// needs a branch in typeOf. The shifts keep floating operands small: a 32-bit operand shifted by
// 12 leaves 20 bits, which a float holds exactly.
const SParamKind kParamKinds[] = {
    {"i", "int", "operand(i + K)", 4},
    {"ll", "long long", "(long long)((u64)(u32)operand(i + K) << 32 | (u32)operand(i + K + 5))", 8},
    {"d", "double", "(double)(operand(i + K) >> 8) * 0.25", 8},
    {"f", "float", "(float)(operand(i + K) >> 12) * 0.5f", 4},
    {"c", "signed char", "(signed char)operand(i + K)", 1},
    {"s", "short", "(short)operand(i + K)", 2},
    {"S1", "struct S1", "mk_S1(operand(i + K))", 4},
    {"S3", "struct S3", "mk_S3(operand(i + K))", 3},
    {"S8", "struct S8", "mk_S8(operand(i + K))", 8},
    {"S12", "struct S12", "mk_S12(operand(i + K))", 12},
};

// Each byte of a struct is set from x and its own index, so the words of one struct differ: byte 4
// reuses the bits of byte 0 but is XORed with 4 * 37 = 148. A struct's share is its first byte
// plus 256 times its last, so a wrong start or a wrong size changes the checksum.
const char kStructKinds[] = R"(
struct S1 { int a; }; struct S3 { char a, b, c; }; struct S8 { int a, b; }; struct S12 { int a, b, c; };
#define MAKER(T) static struct T mk_##T(int x) { struct T s; unsigned char* b = (unsigned char*)&s; \
  for (u32 q = 0; q < sizeof s; ++q) b[q] = (unsigned char)((x >> (q % 4 * 8)) ^ (q * 37)); return s; }
MAKER(S1) MAKER(S3) MAKER(S8) MAKER(S12)
#define SHARE_STRUCT(p) ((long long)(((unsigned char*)&(p))[0] + 256 * ((unsigned char*)&(p))[sizeof(p) - 1]))
)";

// Every parameter list here against every convention, in both directions: gcc calls a function
// of ours that folds its parameters into a checksum, and a function of ours passes its parameters
// on to gcc's function of that convention (every second one through a pointer in a register).
// 64-bit, floating and struct parameters decide where the register words go and when they end.
TEST_F(ScriptCcAbi, RegisterParametersAndStructArgumentsMatchGcc)
{
  // The numbers are rows of kParamKinds: {0, 7, 0} is int, struct S3, int. These 16 lists meet six
  // conventions, and each pair builds one function called by gcc and one that calls gcc.
  const std::vector<std::vector<int>> kLists = {
      {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}, {0, 2, 0}, {3, 0},   {1, 1},  {6, 0},
      {8, 0},    {0, 7, 0}, {9, 0},    {4, 5, 0}, {0, 8, 0}, {0, 6, 0}, {7, 7}, {0, 0, 0, 9, 0},
  };
  struct SConvention
  {
    const char* name;
    int32_t convention;
    const char* attribute;
  };
  const SConvention kConventions[] = {
      {"cdecl", kCcCallCdecl, ""},
      {"stdcall", kCcCallStdcall, "__attribute__((stdcall))"},
      {"fastcall", kCcCallFastcall, "__attribute__((fastcall))"},
      {"regparm1", kCcCallRegparm1, "__attribute__((regparm(1)))"},
      {"regparm2", kCcCallRegparm2, "__attribute__((regparm(2)))"},
      {"regparm3", kCcCallRegparm3, "__attribute__((regparm(3)))"},
  };
  const SCcType ll = CcTest_Basic(kCcTypeLLong);
  const SCcType structs[] = {CcTest_Struct("S1", 4, 4), CcTest_Struct("S3", 3, 1), CcTest_Struct("S8", 8, 4),
                             CcTest_Struct("S12", 12, 4)};
  // The struct types are made once above and shared by every use. The last line has no test of its
  // own, so a tag not listed here would be taken for S12.
  auto typeOf = [&](const SParamKind& k) -> SCcType {
    const std::string tag = k.tag;
    if (tag == "i")
      return CcTest_Basic(kCcTypeInt);
    if (tag == "ll")
      return CcTest_Basic(kCcTypeLLong);
    if (tag == "d")
      return CcTest_Basic(kCcTypeDouble);
    if (tag == "f")
      return CcTest_Basic(kCcTypeFloat);
    if (tag == "c")
      return CcTest_Basic(kCcTypeByte);
    if (tag == "s")
      return CcTest_Basic(kCcTypeShort);
    return tag == "S1" ? structs[0] : tag == "S3" ? structs[1] : tag == "S8" ? structs[2] : structs[3];
  };
  std::string declarations = kByteHelpers;
  declarations += kStructKinds;
  std::string checks = "static void run(void)\n{\n";
  int32_t serial = 0;
  for (const std::vector<int>& list : kLists)
  {
    std::string sig;
    std::string params;
    std::string named;
    // Grows into a nested expression, "((0) * 31 + (long long)p0) * 31 + (long long)p1" for two
    // scalars. The factor makes the order count: 1 and 2 give 33, while 2 and 1 give 63, so
    // swapped arguments are noticed.
    std::string reference = "0";
    std::string args;
    std::string makes;
    int32_t bytes = 0;
    std::vector<SCcType> types;
    for (size_t n = 0; n < list.size(); ++n)
    {
      const SParamKind& k = kParamKinds[list[n]];
      sig += std::string("_") + k.tag;
      const std::string p = "p" + std::to_string(n);
      params += std::string(n ? ", " : "") + k.c;
      named += std::string(n ? ", " : "") + k.c + " " + p;
      reference = "(" + reference + ") * 31 + " + (k.tag[0] == 'S' ? "SHARE_STRUCT(" + p + ")" : "(long long)" + p);
      std::string make = k.make;
      // Parameter n gets n * 3, so the third one calls operand(i + 6) and the parameters draw on
      // different operands. The loop ends because digits never bring in a new K.
      for (size_t at = make.find('K'); at != std::string::npos; at = make.find('K'))
        make.replace(at, 1, std::to_string(n * 3));
      makes += std::string(k.c) + " " + p + " = " + make + "; ";
      args += std::string(n ? ", " : "") + p;
      // Each argument takes whole 4-byte words on the stack: a signed char and the 3-byte S3 count
      // 4 each. The total becomes the number after @ in the stdcall name.
      bytes += (k.size + 3) & ~3;
      types.push_back(typeOf(k));
    }
    declarations += "static long long ref" + sig + "(" + named + ") { return " + reference + "; }\n";
    for (const SConvention& c : kConventions)
    {
      SCcType function = CcTest_Function(ll, c.convention, kCcFuncNew, {});
      {
        // The link always points at the place where the next entry belongs, so the parameters are
        // chained behind the function symbol in declaration order.
        SCcSym** link = &function.ref->next;
        int32_t words = 0;
        for (const SCcType& t : types)
        {
          SCcSym* entry = CcSym_Push(kCcSymFieldBit, &t, 0, 0);
          *link = entry;
          link = &entry->next;
          int32_t align = 0;
          words += (CcType_Size(&t, &align) + 3) / 4;
        }
        // The attribute is rebuilt after the loop because the number of argument words is known
        // only then: int, S3 and long long make 1 + 1 + 2 = 4.
        function.ref->funcAttr = CcFunc_Attr(c.convention, kCcFuncNew, words);
      }
      const std::string ours = "zc_rp_" + std::string(c.name) + sig;
      const std::string theirs = "gcc_rp_" + std::string(c.name) + sig;
      const std::string caller = "zc_pass_" + std::string(c.name) + sig;
      const std::string decorate = c.convention == kCcCallStdcall ? "@" + std::to_string(bytes) : "";
      // Ties the C name to the assembler name used for the generated code. For stdcall, int, S3,
      // int gives "_zc_rp_stdcall_i_S3_i@12"; the other conventions keep the plain name. The label
      // carries its own quotes inside the string because the name may contain @.
      auto label = [&](const std::string& name) {
        return " __asm__(\"\\\"" + (decorate.empty() ? name : "_" + name + decorate) + "\\\"\")";
      };
      // Ours, called by gcc: the checksum of the parameters.
      Build(ours.c_str(), function, [&] {
        // The checksum starts as a 64-bit 0, and each round multiplies it by 31 and adds one
        // parameter, in step with the reference expression. kParamNames must have a name for each
        // place in the longest list, which has five.
        CcVal_PushConst64(kCcTypeLLong, 0);
        for (size_t n = 0; n < list.size(); ++n)
        {
          CcVal_PushConst64(kCcTypeLLong, 31);
          CcOp_Binary('*');
          Param(kParamNames[n]);
          if (kParamKinds[list[n]].tag[0] == 'S')
          {
            const int32_t size = kParamKinds[list[n]].size;
            for (int32_t at : {0, size - 1})
            {
              // Each pass copies the struct entry, turns the copy into the byte at that offset and
              // rotates the struct back to the top for the next pass. The stack goes from S to
              // first S to first last S, and the pop after the loop removes S. For S3 the offsets
              // are 0 and 2.
              CcVal_Dup();
              CcVal_AddressOf();
              gCcValueTop->type = kCcCharPointerType;
              CcVal_PushInt(at);
              CcOp_Binary('+');
              CcVal_ToReg(kCcRcInt);
              gCcValueTop->type = {kCcTypeByte | kCcTypeUnsigned, nullptr};
              gCcValueTop->location |= kCcLocLvalue | kCcLocLvalByte | kCcLocLvalUnsigned;
              CcOp_CastTo(kCcTypeInt);
              CcVal_RotateUp(2);
            }
            CcVal_Pop(); // first last

            CcVal_PushInt(256);
            CcOp_Binary('*');
            CcOp_Binary('+');
          }
          CcOp_CastTo(kCcTypeLLong);
          CcOp_Binary('+');
        }
      });
      declarations += "long long " + std::string(c.attribute) + " " + ours + "(" + params + ")" + label(ours) + ";\n";
      // Theirs, called by ours.
      SCcSym* callee = CcSym_Push(CcTest_Token(theirs.c_str()), &function, kCcLocGlobal, 0);
      // The counter runs on across the lists. With six conventions for each list its parity
      // repeats: cdecl, fastcall and regparm2 call by symbol, while stdcall, regparm1 and regparm3
      // call through the pointer. Adding or moving a convention changes that split.
      const bool throughPointer = (serial++ & 1) != 0;
      // The caller itself is always cdecl, so the convention under test applies only to the call
      // it makes.
      SCcType callerType = CcTest_Function(ll, kCcCallCdecl, kCcFuncNew, {});
      {
        SCcSym** link = &callerType.ref->next;
        for (const SCcType& t : types)
        {
          SCcSym* entry = CcSym_Push(kCcSymFieldBit, &t, 0, 0);
          *link = entry;
          link = &entry->next;
        }
      }
      Build(caller.c_str(), callerType, [&] {
        // The function goes on the value stack first and the arguments follow from left to right,
        // which is the order CcGen_FuncCall is given them in.
        CcVal_PushSymbol(&function, callee);
        if (throughPointer)
        {
          // The pointer starts out in a register that the arguments may need: regparm(3) can fill
          // EAX, EDX and ECX, so the call target must end up somewhere else.
          gCcValueTop->type = CcTest_Pointer(function);
          CcVal_ToReg(kCcRcInt);
        }
        for (size_t n = 0; n < list.size(); ++n)
        {
          Param(kParamNames[n]);
        }
        CcGen_FuncCall(int32_t(list.size()));
        // The result is pushed by hand: a long long comes back with its low word in EAX and its
        // high word in EDX.
        CcVal_Set(&ll, kCcRegEax, 0);
        gCcValueTop->location2 = kCcRegEdx;
      });
      // gcc's function returns the same reference checksum, so one expected value serves both
      // directions. It is declared first and defined afterwards because GNU C doesn't accept an
      // asm label on a definition.
      declarations += "long long " + std::string(c.attribute) + " " + theirs + "(" + params + ")" + label(theirs) +
                      ";\nlong long " + std::string(c.attribute) + " " + theirs + "(" + named + ") { return ref" + sig + "(" +
                      args + "); }\nlong long " + caller + "(" + params + ");\n";
      checks += "  for (int i = 0; i < 20; ++i) { " + makes + "long long want = ref" + sig + "(" + args +
                "); long long got = " + ours + "(" + args + "); if (got != want) fail(\"" + ours +
                "\", i, 0, got, want); got = " + caller + "(" + args + "); if (got != want) fail(\"" + caller +
                "\", i, 0, got, want); }\n";
    }
  }
  checks += "}\n";
  LinkAndRun(kDriverHead + declarations + checks + kDriverTail);
}
} // namespace
