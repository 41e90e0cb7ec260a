// Functions built through the generator's interface, linked with a gcc -m32 driver and run under
// qemu-i386: each operator, width and conversion against the same operation compiled by gcc,
// and calls in both directions under every calling convention.
#include <iterator>
#include <string>
#include <vector>

#include "host/script_compiler/tests/cc_abi_test_util.h"

namespace
{
// One row drives every function built for an operator. op goes to CcGen_IntOp, while expression is
// pasted unchanged into the body of a C function where a and b are int variables, so any unsigned
// or width behaviour has to be spelled out as a cast inside the text.
struct SIntOp
{
  const char* name;
  int32_t op;
  const char* expression; // in a and b, as gcc computes it
  // Set for the four division and remainder rows. The generated loops then skip a zero divisor and
  // 0x80000000 with -1, two cases that are undefined in C and make the x86 divide instruction
  // trap.
  bool divides;
};

// The product is formed in u32 because signed overflow is undefined in C. Shift counts are masked
// with 31 because the x86 shift instructions do the same to a 32-bit operand's count: a count of
// 33 shifts by 1 on both sides of the comparison.
const SIntOp kIntOps[] = {
    {"add", '+', "a + b", false},
    {"sub", '-', "a - b", false},
    {"mul", '*', "(int)((u32)a * (u32)b)", false},
    {"div", '/', "a / b", true},
    {"mod", '%', "a % b", true},
    {"udiv", kCcOpUDiv, "(int)((u32)a / (u32)b)", true},
    {"umod", kCcOpUMod, "(int)((u32)a % (u32)b)", true},
    {"and", '&', "a & b", false},
    {"or", '|', "a | b", false},
    {"xor", '^', "a ^ b", false},
    {"shl", kCcTokShl, "(int)((u32)a << (b & 31))", false},
    {"sar", kCcTokSar, "a >> (b & 31)", false},
    {"shr", kCcOpShr, "(int)((u32)a >> (b & 31))", false},
    {"lt", kCcTokLt, "a < b", false},
    {"le", kCcTokLe, "a <= b", false},
    {"gt", kCcTokGt, "a > b", false},
    {"ge", kCcTokGe, "a >= b", false},
    {"eq", kCcTokEq, "a == b", false},
    {"ne", kCcTokNe, "a != b", false},
    {"ult", kCcOpULt, "(u32)a < (u32)b", false},
    {"ule", kCcOpULe, "(u32)a <= (u32)b", false},
    {"ugt", kCcOpUGt, "(u32)a > (u32)b", false},
    {"uge", kCcOpUGe, "(u32)a >= (u32)b", false},
};

// cType is the spelling used in the driver and typeWord is the generator's type for the same
// width. The two must agree, since gcc passes the arguments according to one and the built
// function loads them according to the other.
struct SWidth
{
  const char* cType;
  int32_t typeWord;
};

// A row's index becomes the suffix of the function name, so "zc_add_2" is the unsigned char
// version of add. Reordering the rows renames the functions that a failure message reports.
const SWidth kWidths[] = {
    {"int", kCcTypeInt},
    {"signed char", kCcTypeByte | kCcTypeDefSign},
    {"unsigned char", kCcTypeByte | kCcTypeUnsigned},
    {"short", kCcTypeShort},
    {"unsigned short", kCcTypeShort | kCcTypeUnsigned},
};

// The values sit on both sides of the signed 8-bit immediate range of x86 instructions: 127 and
// -128 fit in one byte, while 128, -129 and 200 need the long form. The index of a value goes into
// the function name as "_k0", "_k1" and so on.
const int32_t kConstants[] = {1, -1, 3, 127, 128, -128, -129, 200, 0x12345678};

TEST_F(ScriptCcAbi, IntegerOperatorsMatchGcc)
{
  const SCcType i = CcTest_Basic(kCcTypeInt);
  // declarations and checks grow together: each built function adds its prototype and a
  // gcc-compiled reference to the first and a comparison loop to the second. A name must be
  // identical in the Build call and in both strings or the driver does not link.
  std::string declarations;
  std::string checks = "static void run(void)\n{\n";
  for (const SIntOp& op : kIntOps)
  {
    for (const SWidth& width : kWidths)
    {
      // Both operands parameters of the width: memory operands, loaded by width.
      const std::string name = std::string("zc_") + op.name + "_" + std::to_string(&width - kWidths);
      const SCcType w = CcTest_Basic(width.typeWord);
      // The result is int for every operand width, as C promotes narrow operands before an
      // operator. The body pushes a, then b, and the operator takes the top two entries of the
      // value stack, so the push order decides which is the left operand.
      Build(name.c_str(), CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {w, w}), [&] {
        Param("a");
        Param("b");
        CcGen_IntOp(op.op);
      });
      declarations += "int " + name + "(" + width.cType + ", " + width.cType + ");\n";
      // The parameters are called a_ and b_ so that a and b can be int copies of them. The
      // expression then sees promoted values: 200 passed as a signed char arrives as -56, and
      // (u32)a turns that into 0xFFFFFFC8 rather than 200.
      declarations += "static int ref_" + name + "(" + width.cType + " a_, " + width.cType + " b_) { int a = a_, b = b_; return " +
                      op.expression + "; }\n";
      // x walks the operand sequence forwards and y backwards. As 299 is odd, i never equals 299 -
      // i, so the two never come from the same index. The cast to the tested width discards the
      // high bits of wider operands.
      checks += "  for (int i = 0; i < 300; ++i) { " + std::string(width.cType) + " x = (" + width.cType +
                ")operand(i), y = (" + width.cType + ")operand(299 - i);";
      if (op.divides)
        checks += " if (y == 0 || (x == (int)0x80000000u && y == -1)) continue;";
      checks += " int got = " + name + "(x, y), want = ref_" + name + "(x, y); if (got != want) fail(\"" + name +
                "\", x, y, got, want); }\n";
    }
    // A constant on the right (the immediate forms) and on the left (a register form).
    for (size_t k = 0; k < std::size(kConstants); ++k)
    {
      const int32_t c = kConstants[k];
      if (op.divides && c == 0)
        continue;
      // The parentheses keep a negative constant a single operand when the text is pasted into a
      // larger C expression, as in "(-129)".
      const std::string cText = "(" + std::to_string(c) + ")";
      const std::string right = std::string("zc_") + op.name + "_k" + std::to_string(k);
      Build(right.c_str(), CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {i}), [&] {
        Param("a");
        CcVal_PushInt(c);
        CcGen_IntOp(op.op);
      });
      const std::string left = right + "_left";
      // The constant is pushed before the parameter, which makes it the left operand. For sub with
      // the constant 3 and an argument of 10 this function returns -7, where the one above returns
      // 7.
      Build(left.c_str(), CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {i}), [&] {
        CcVal_PushInt(c);
        Param("a");
        CcGen_IntOp(op.op);
      });
      declarations += "int " + right + "(int);\nint " + left + "(int);\n";
      declarations += "static int ref_" + right + "(int a) { int b = " + cText + "; return " + op.expression + "; }\n";
      // Here the parameter is named b and the constant a, the reverse of the function before it,
      // so that the same expression text describes the constant on the left.
      declarations += "static int ref_" + left + "(int b) { int a = " + cText + "; return " + op.expression + "; }\n";
      checks += "  for (int i = 0; i < 100; ++i) { int x = operand(i);";
      // The right-hand constant is the divisor here and none in the table is zero, so just the
      // 0x80000000 with -1 pair has to be held back. It is an if around this one check and not a
      // continue, because the check of the left-hand form follows in the same loop pass.
      if (op.divides)
        checks += " if (!(x == (int)0x80000000u && " + cText + " == -1))";
      checks += " if (ref_" + right + "(x) != " + right + "(x)) fail(\"" + right + "\", x, 0, " + right + "(x), ref_" +
                right + "(x));";
      // With the constant on the left, x is the divisor and can be zero, so that value is skipped
      // too. A continue is fine at this point because nothing but the left-hand check remains in
      // the loop pass.
      if (op.divides)
        checks += " if (x == 0 || (x == -1 && " + cText + " == (int)0x80000000u)) continue;";
      checks += " if (ref_" + left + "(x) != " + left + "(x)) fail(\"" + left + "\", x, 0, " + left + "(x), ref_" + left +
                "(x)); }\n";
    }
  }
  checks += "}\n";
  // The declarations have to come before run(), which calls them. All functions of the test share
  // one driver, so the program is linked and started once per test and not once per operator.
  LinkAndRun(kDriverHead + declarations + checks + kDriverTail);
}

TEST_F(ScriptCcAbi, FloatingOperatorsAndConversionsMatchGcc)
{
  const SCcType i = CcTest_Basic(kCcTypeInt);
  const SCcType d = CcTest_Basic(kCcTypeDouble);
  const SCcType f = CcTest_Basic(kCcTypeFloat);
  const SCcType ll = CcTest_Basic(kCcTypeLLong);
  const SCcType ull = CcTest_Basic(kCcTypeLLong | kCcTypeUnsigned);
  std::string declarations;
  std::string checks = "static void run(void)\n{\n";
  // symbol serves as the C operator for both float and double. comparison switches the result type
  // of the built function, its prototype and its reference to int.
  struct SFloatOp
  {
    const char* name;
    int32_t op;
    const char* symbol;
    bool comparison;
  };
  const SFloatOp kOps[] = {
      {"add", '+', "+", false}, {"sub", '-', "-", false}, {"mul", '*', "*", false},  {"div", '/', "/", false},
      {"lt", kCcTokLt, "<", true}, {"le", kCcTokLe, "<=", true}, {"gt", kCcTokGt, ">", true},
      {"ge", kCcTokGe, ">=", true}, {"eq", kCcTokEq, "==", true}, {"ne", kCcTokNe, "!=", true},
  };
  for (const SFloatOp& op : kOps)
  {
    for (const bool isFloat : {false, true})
    {
      const SCcType t = isFloat ? f : d;
      const char* cType = isFloat ? "float" : "double";
      const SCcType result = op.comparison ? i : t;
      const char* resultType = op.comparison ? "int" : cType;
      // Floating results are compared through bits or fbits and not with a plain !=, under which a
      // NaN differs from itself and -0.0 equals 0.0. Comparisons return int, which a cast to u64
      // covers.
      const char* bitsOf = op.comparison ? "(u64)" : (isFloat ? "fbits" : "bits");
      for (const int32_t shape : {0, 1, 2})
      {
        // 0: two memory operands; 1: the right one loaded first (reversed forms); 2: a constant.
        const std::string name = std::string("zc_f") + op.name + (isFloat ? "_f" : "_d") + std::to_string(shape);
        const bool constant = shape == 2;
        // A braced list cannot be an operand of ?:, so both arms name the initializer_list type.
        // The number of parameters here must match the prototype written below: one for the
        // constant shape, two for the others.
        Build(name.c_str(), CcTest_Function(result, kCcCallCdecl, kCcFuncNew, constant ? std::initializer_list<SCcType>{t}
                                                                                     : std::initializer_list<SCcType>{t, t}),
              [&] {
                Param("a");
                if (constant)
                {
                  // The member that is set must match the type pushed with it: f for float, d for
                  // double. 2.5 is exact in both formats, so the constant in the generated code
                  // and the literal in the reference have the same value whatever the precision.
                  SCcConstValue value = {};
                  if (isFloat)
                    value.f = 2.5f;
                  else
                    value.d = 2.5;
                  CcVal_Push(&t, kCcLocConst, &value);
                }
                else
                {
                  Param("b");
                  // Loading b now leaves a in memory while b is already in a floating register, so
                  // the operands reach the operator in the opposite order to shape 0. Subtraction
                  // and division show a mix-up at once: 6 / 3 would become 0.5 instead of 2.
                  if (shape == 1)
                    CcVal_ToReg(kCcRcFloat);
                }
                CcGen_FloatOp(op.op);
              });
        if (constant)
        {
          declarations += std::string(resultType) + " " + name + "(" + cType + ");\n";
          declarations += "static " + std::string(resultType) + " ref_" + name + "(" + cType + " a) { return a " +
                          op.symbol + " (" + cType + ")2.5; }\n";
          checks += "  for (int i = 0; i < DEDGES; ++i) { " + std::string(cType) + " x = dedges[i]; if (" + bitsOf + "(" +
                    name + "(x)) != " + bitsOf + "(ref_" + name + "(x))) fail(\"" + name + "\", bits(x), 0, " + bitsOf +
                    "(" + name + "(x)), " + bitsOf + "(ref_" + name + "(x))); }\n";
        }
        else
        {
          declarations += std::string(resultType) + " " + name + "(" + cType + ", " + cType + ");\n";
          declarations += "static " + std::string(resultType) + " ref_" + name + "(" + cType + " a, " + cType +
                          " b) { return a " + op.symbol + " b; }\n";
          // Every edge value is paired with every other and with itself, DEDGES squared calls in
          // all. For float functions the assignment to x and y narrows the double edge before the
          // call, and the built function and the reference receive the same narrowed values.
          checks += "  for (int i = 0; i < DEDGES; ++i) for (int j = 0; j < DEDGES; ++j) { " + std::string(cType) +
                    " x = dedges[i], y = dedges[j]; if (" + bitsOf + "(" + name + "(x, y)) != " + bitsOf + "(ref_" +
                    name + "(x, y))) fail(\"" + name + "\", bits(x), bits(y), " + bitsOf + "(" + name + "(x, y)), " +
                    bitsOf + "(ref_" + name + "(x, y))); }\n";
        }
      }
    }
  }
  // Conversions.
  struct SConversion
  {
    const char* name;
    SCcType from;
    SCcType to;
    const char* fromC;
    const char* toC;
    // Picks the generator routine, the way the test inputs are made and how the results are
    // compared.
    bool toFloat;
  };
  const SCcType u = CcTest_Basic(kCcTypeInt | kCcTypeUnsigned);
  const SConversion kConversions[] = {
      {"i2d", i, d, "int", "double", true},          {"u2d", u, d, "unsigned", "double", true},
      {"ll2d", ll, d, "long long", "double", true},  {"ull2d", ull, d, "unsigned long long", "double", true},
      {"i2f", i, f, "int", "float", true},           {"ull2f", ull, f, "unsigned long long", "float", true},
      {"d2ll", d, ll, "double", "long long", false}, {"f2ll", f, ll, "float", "long long", false},
      {"d2ull", d, ull, "double", "unsigned long long", false},
  };
  // Both generator routines are given the target type alone; the source type comes with the value
  // that Param pushed.
  for (const SConversion& c : kConversions)
  {
    const std::string name = std::string("zc_") + c.name;
    Build(name.c_str(), CcTest_Function(c.to, kCcCallCdecl, kCcFuncNew, {c.from}), [&] {
      Param("a");
      if (c.toFloat)
        CcGen_IntToFloat(c.to.word);
      else
        CcGen_FloatToInt(c.to.word);
    });
    declarations += std::string(c.toC) + " " + name + "(" + c.fromC + ");\n";
    declarations += "static " + std::string(c.toC) + " ref_" + name + "(" + c.fromC + " a) { return (" + c.toC + ")a; }\n";
    const std::string out = c.toFloat ? (c.to.word == kCcTypeFloat ? "fbits" : "bits") : "(u64)";
    // For integer sources, odd i places operand(i) in the upper 32 bits and even i keeps both
    // operands in the lower 32, so 64-bit sources get large and small values. For floating sources
    // the edges are scaled down by 1e-290 and offset by i * 1000.5. NaN, magnitudes above 1e18
    // and, for an unsigned target, negative values are skipped, because C leaves out-of-range
    // conversions undefined; 1e18 is inside the signed 64-bit limit of about 9.22e18.
    if (c.toFloat)
      checks += "  for (int i = 0; i < 200; ++i) { " + std::string(c.fromC) + " x = (" + c.fromC +
                ")((u64)(u32)operand(i) << (i & 1 ? 32 : 0) | (u32)operand(199 - i));";
    else
      checks += "  for (int i = 0; i < DEDGES; ++i) { " + std::string(c.fromC) + " x = dedges[i] * 1e-290 * (i + 1) + i * 1000.5;"
                " if (x != x || x > 1e18 || x < -1e18 || (x < 0 && " + (c.to.word & kCcTypeUnsigned ? "1" : "0") + ")) continue;";
    checks += " if (" + out + "(" + name + "(x)) != " + out + "(ref_" + name + "(x))) fail(\"" + name + "\", (u64)x, 0, " +
              out + "(" + name + "(x)), " + out + "(ref_" + name + "(x))); }\n";
  }
  checks += "}\n";
  LinkAndRun(kDriverHead + declarations + checks + kDriverTail);
}

TEST_F(ScriptCcAbi, SixtyFourBitOperatorsMatchGcc)
{
  const SCcType i = CcTest_Basic(kCcTypeInt);
  // isUnsigned sets the type of the left operand and of the result, and so decides how the C
  // operator in expression behaves: "a < b" is a signed comparison in the lt row and an unsigned
  // one in the ult row. shift makes the right operand an int, as the count need not have the width
  // of the value.
  struct SLongOp
  {
    const char* name;
    int32_t op;
    bool isUnsigned;
    bool shift;
    const char* expression;
  };
  const SLongOp kOps[] = {
      {"add", '+', false, false, "a + b"},
      {"sub", '-', false, false, "a - b"},
      {"mul", '*', false, false, "(long long)((u64)a * (u64)b)"},
      {"and", '&', false, false, "a & b"},
      {"or", '|', false, false, "a | b"},
      {"xor", '^', false, false, "a ^ b"},
      {"div", '/', false, false, "a / b"},
      {"mod", '%', false, false, "a % b"},
      {"udiv", kCcOpUDiv, true, false, "a / b"},
      {"umod", kCcOpUMod, true, false, "a % b"},
      {"shl", kCcTokShl, false, true, "(long long)((u64)a << (b & 63))"},
      {"sar", kCcTokSar, false, true, "a >> (b & 63)"},
      {"shr", kCcOpShr, true, true, "a >> (b & 63)"},
      {"lt", kCcTokLt, false, false, "a < b"},
      {"le", kCcTokLe, false, false, "a <= b"},
      {"gt", kCcTokGt, false, false, "a > b"},
      {"ge", kCcTokGe, false, false, "a >= b"},
      {"eq", kCcTokEq, false, false, "a == b"},
      {"ne", kCcTokNe, false, false, "a != b"},
      {"ult", kCcOpULt, true, false, "a < b"},
      {"ule", kCcOpULe, true, false, "a <= b"},
      {"ugt", kCcOpUGt, true, false, "a > b"},
      {"uge", kCcOpUGe, true, false, "a >= b"},
  };
  std::string declarations;
  std::string checks = "static void run(void)\n{\n";
  for (const SLongOp& op : kOps)
  {
    const SCcType t = CcTest_Basic(kCcTypeLLong | (op.isUnsigned ? kCcTypeUnsigned : 0));
    const char* cType = op.isUnsigned ? "unsigned long long" : "long long";
    // Operator codes from 0x92 through 0x9F count as comparisons and give the function an int
    // result. The comparison rows must have codes in this range and the other rows codes outside
    // it, or the built function and its prototype disagree about the result.
    const bool comparison = op.op >= 0x92 && op.op <= 0x9F;
    const char* resultType = comparison ? "int" : cType;
    const std::string name = std::string("zc_ll_") + op.name;
    // The 64-bit operators are entered through CcOp_IntFold, where the 32-bit test calls
    // CcGen_IntOp directly.
    Build(name.c_str(), CcTest_Function(comparison ? i : t, kCcCallCdecl, kCcFuncNew, {t, op.shift ? i : t}), [&] {
      Param("a");
      Param("b");
      CcOp_IntFold(op.op);
    });
    const std::string second = op.shift ? "int" : cType;
    declarations += std::string(resultType) + " " + name + "(" + cType + ", " + second + ");\n";
    declarations += "static " + std::string(resultType) + " ref_" + name + "(" + cType + " a, " + second + " b) { return " +
                    op.expression + "; }\n";
    // x has independent upper and lower halves. y fills its upper half for odd i and has just
    // lower bits for even i, so division meets both wide and narrow divisors. For a shift, y is an
    // int and the cast keeps the lower 32 bits.
    checks += "  for (int i = 0; i < 200; ++i) { " + std::string(cType) + " x = (" + cType +
              ")((u64)(u32)operand(i) << 32 | (u32)operand(i + 5)); " + second + " y = (" + second +
              ")((u64)(u32)operand(199 - i) << (i & 1 ? 32 : 0) | (u32)operand(i + 2));";
    // One pass in three compares equal values, and one in three compares values that differ in a
    // single bit of the lower half: bit 31 when i & 4 is set, as for i = 4, and bit 0 otherwise,
    // as for i = 1. With equal upper halves the lower halves decide, and they must be compared as
    // unsigned numbers even when the operands are signed.
    if (comparison)
      checks += " if (i % 3 == 0) y = x; if (i % 3 == 1) y = (" + std::string(cType) + ")((u64)x ^ (i & 4 ? 0x80000000u : 1));"; // equal highs
    if (op.shift)
      checks += " y &= 63;"; // counts past the width are undefined in C and in the routines
    // The casts to long long let one guard text serve signed and unsigned types. The unsigned rows
    // lose the same pair of values, although that division is defined for them.
    if (op.op == '/' || op.op == '%' || op.op == kCcOpUDiv || op.op == kCcOpUMod)
      checks += " if (y == 0 || ((long long)x == (long long)0x8000000000000000ull && (long long)y == -1)) continue;";
    checks += " if ((u64)" + name + "(x, y) != (u64)ref_" + name + "(x, y)) fail(\"" + name + "\", x, y, " + name +
              "(x, y), ref_" + name + "(x, y)); }\n";
  }
  checks += "}\n";
  LinkAndRun(kDriverHead + declarations + checks + kDriverTail);
}

TEST_F(ScriptCcAbi, CallsInBothDirectionsUnderEachConvention)
{
  const SCcType i = CcTest_Basic(kCcTypeInt);
  struct SConvention
  {
    const char* name;
    int32_t convention;
    const char* attribute;
    // Just the part after the name is stored. An empty string leaves the name undecorated;
    // otherwise the name gets a leading underscore and this suffix, as in "_zc_callee_stdcall@12".
    // The 12 is the argument size, three ints of 4 bytes.
    const char* label; // the object name of a three-int function called "f"
  };
  const SConvention kConventions[] = {
      {"cdecl", kCcCallCdecl, "", ""},
      {"stdcall", kCcCallStdcall, "__attribute__((stdcall))", "@12"},
      {"fastcall", kCcCallFastcall, "__attribute__((fastcall))", ""},
      {"regparm1", kCcCallRegparm1, "__attribute__((regparm(1)))", ""},
      {"regparm2", kCcCallRegparm2, "__attribute__((regparm(2)))", ""},
      {"regparm3", kCcCallRegparm3, "__attribute__((regparm(3)))", ""},
  };
  std::string declarations;
  std::string checks = "static void run(void)\n{\n";
  for (const SConvention& c : kConventions)
  {
    // gcc calls ours: (a - b) * c.
    const std::string ours = std::string("zc_callee_") + c.name;
    // The formula gives each argument a different role, so a mixed-up register or stack slot
    // changes the result. For (5, 3, 2) it returns 4; swapping the first two gives -4, the last
    // two 9, and the outer two -5.
    Build(ours.c_str(), CcTest_Function(i, c.convention, kCcFuncNew, {i, i, i}), [&] {
      Param("a");
      Param("b");
      CcGen_IntOp('-');
      Param("c");
      CcGen_IntOp('*');
    });
    const std::string objectName = c.label[0] ? "_" + ours + c.label : ours;
    // The __asm__ label ties the C name to the exact symbol in the object file. The escaped quotes
    // are passed on to the assembler, so that the "@12" is read as part of the symbol name.
    declarations += "int " + std::string(c.attribute) + " " + ours + "(int, int, int) __asm__(\"\\\"" + objectName +
                    "\\\"\");\n";
    // The expected value is computed in u32 because the operands can overflow, and wraparound is
    // defined for unsigned arithmetic.
    checks += "  for (int i = 0; i < 50; ++i) { int x = operand(i), y = operand(i + 3), z = operand(i + 7);"
              " int want = (int)(((u32)x - (u32)y) * (u32)z); int got = " +
              ours + "(x, y, z); if (got != want) fail(\"" + ours + "\", x, y, got, want); }\n";

    // Ours calls gcc's: the arguments arrive in its registers and the stack is balanced after.
    const std::string theirs = std::string("gcc_") + c.name;
    const std::string caller = std::string("zc_caller_") + c.name;
    const SCcType theirType = CcTest_Function(i, c.convention, kCcFuncNew, {i, i, i});
    // The symbol is pushed under its plain name and with the full function type. The type carries
    // the calling convention, which the call generator needs in order to place the arguments.
    SCcSym* callee = CcSym_Push(CcTest_Token(theirs.c_str()), &theirType, kCcLocGlobal, 0);
    // The function goes onto the value stack first and its arguments follow from left to right;
    // the count given to CcGen_FuncCall tells it how many entries belong to the call. The body
    // then describes the result itself as an int in EAX. Adding 7 makes the caller go on computing
    // after the call instead of handing the result straight back.
    Build(caller.c_str(), CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {i, i, i}), [&] {
      CcVal_PushSymbol(&theirType, callee);
      Param("a");
      Param("b");
      Param("c");
      CcGen_FuncCall(3);
      const SCcType result = i;
      CcVal_Set(&result, kCcRegEax, 0);
      CcVal_PushInt(7);
      CcGen_IntOp('+');
    });
    // This has to be the name under which the built caller refers to the function, or the link
    // fails.
    const std::string theirName = c.label[0] ? "_" + theirs + c.label : theirs;
    // The label stands on a separate declaration because gcc does not accept one on a function
    // definition. The factors 3, -1 and 5 differ, so arguments delivered in the wrong places give
    // a different sum.
    declarations += "int " + std::string(c.attribute) + " " + theirs + "(int a, int b, int c) __asm__(\"\\\"" +
                    theirName + "\\\"\");\nint " + std::string(c.attribute) + " " + theirs +
                    "(int a, int b, int c) { return a * 3 - b + c * 5; }\nint " + caller + "(int, int, int);\n";
    checks += "  for (int i = 0; i < 50; ++i) { int x = operand(i), y = operand(i + 1), z = operand(i + 2);"
              " int want = (int)((u32)x * 3 - (u32)y + (u32)z * 5 + 7); int got = " +
              caller + "(x, y, z); if (got != want) fail(\"" + caller + "\", x, y, got, want); }\n";
  }

  // Doubles and 64-bit values across the call; narrow results widened by the caller.
  const SCcType d = CcTest_Basic(kCcTypeDouble);
  const SCcType ll = CcTest_Basic(kCcTypeLLong);
  // The parameters are pushed in reverse of their declaration, so the function returns b - a: for
  // (2, 7.5) the result is 5.5. The int in front also moves the double 4 bytes along in the
  // argument area.
  Build("zc_pass_double", CcTest_Function(d, kCcCallCdecl, kCcFuncNew, {i, d}), [&] {
    Param("b");
    Param("a");
    CcGen_IntToFloat(kCcTypeDouble);
    CcGen_FloatOp('-');
  });
  // The function has 12 bytes of arguments to remove as stdcall callee and returns its second one.
  // kCcAttrNoDecorate leaves its symbol undecorated, so the driver can declare it without an
  // __asm__ label.
  Build("zc_pass_ll", CcTest_Function(ll, kCcCallStdcall, kCcFuncNew, {i, ll}), [&] { Param("b"); },
        kCcAttrNoDecorate);
  const SCcType charResult = CcTest_Function(CcTest_Basic(kCcTypeByte), kCcCallCdecl, kCcFuncNew, {i});
  SCcSym* narrow = CcSym_Push(CcTest_Token("gcc_narrow"), &charResult, kCcLocGlobal, 0);
  // This result type is unsigned short, so the two narrow callees cover one byte with sign
  // extension and two bytes with zero extension.
  const SCcType ucharResult = CcTest_Function(CcTest_Basic(kCcTypeShort | kCcTypeUnsigned), kCcCallCdecl, kCcFuncNew, {i});
  SCcSym* unarrow = CcSym_Push(CcTest_Token("gcc_unarrow"), &ucharResult, kCcLocGlobal, 0);
  const SCcType dResult = CcTest_Function(d, kCcCallCdecl, kCcFuncNew, {d, ll});
  SCcSym* mixed = CcSym_Push(CcTest_Token("gcc_mixed"), &dResult, kCcLocGlobal, 0);
  // Each result is described as a full int in EAX straight after its call, so the widening must
  // already have happened by then. The first result is still on the value stack when the second
  // call is generated and has to survive it, as a call may overwrite EAX. For x = 20 the parts are
  // -116 (140 as a signed char) and 260, and the sum is 144.
  Build("zc_call_narrow", CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {i}), [&] {
    CcVal_PushSymbol(&charResult, narrow);
    Param("a");
    CcGen_FuncCall(1);
    CcVal_Set(&i, kCcRegEax, 0);
    CcVal_PushSymbol(&ucharResult, unarrow);
    Param("a");
    CcGen_FuncCall(1);
    CcVal_Set(&i, kCcRegEax, 0);
    CcGen_IntOp('+');
  });
  Build("zc_call_mixed", CcTest_Function(d, kCcCallCdecl, kCcFuncNew, {d, ll}), [&] {
    CcVal_PushSymbol(&dResult, mixed);
    Param("a");
    Param("b");
    CcGen_FuncCall(2);
    // A floating result comes back on the x87 register stack under the i386 conventions, so it is
    // described as being in ST0 and not in EAX.
    CcVal_Set(&d, kCcRegSt0, 0);
  });
  declarations += R"(
double zc_pass_double(int, double);
long long __attribute__((stdcall)) zc_pass_ll(int, long long);
signed char gcc_narrow(int a) { return (signed char)(a * 7); }
unsigned short gcc_unarrow(int a) { return (unsigned short)(a * 13); }
double gcc_mixed(double a, long long b) { return a * 2.0 + (double)b; }
int zc_call_narrow(int);
double zc_call_mixed(double, long long);
)";
  // The edge values are reused cyclically through i % DEDGES. v holds a different operand in each
  // half, so a 64-bit value whose halves were swapped or taken from the wrong slot does not
  // compare equal.
  checks += R"(
  for (int i = 0; i < 40; ++i) {
    int x = operand(i);
    double y = dedges[i % DEDGES];
    if (bits(zc_pass_double(x, y)) != bits(y - (double)x)) fail("zc_pass_double", x, bits(y), bits(zc_pass_double(x, y)), bits(y - (double)x));
    long long v = ((long long)operand(i + 1) << 32) | (u32)x;
    if ((u64)zc_pass_ll(x, v) != (u64)v) fail("zc_pass_ll", x, v, zc_pass_ll(x, v), v);
    int want = (signed char)(x * 7) + (unsigned short)(x * 13);
    if (zc_call_narrow(x) != want) fail("zc_call_narrow", x, 0, zc_call_narrow(x), want);
    if (bits(zc_call_mixed(y, v)) != bits(gcc_mixed(y, v))) fail("zc_call_mixed", bits(y), v, bits(zc_call_mixed(y, v)), bits(gcc_mixed(y, v)));
  }
)";
  checks += "}\n";
  LinkAndRun(kDriverHead + declarations + checks + kDriverTail);
}
} // namespace

namespace
{
// Every conversion between the arithmetic types (and pointers with the integers), built as a
// function that casts its parameter, against the same cast compiled by gcc.
TEST_F(ScriptCcAbi, CastsBetweenEveryTypePairMatchGcc)
{
  // tag names the type inside the function names, and c is its spelling in the driver. bitsOf is
  // applied to both results before they are compared, so it belongs to the row's role as a target.
  struct SKind
  {
    const char* tag;
    int32_t word;
    const char* c;
    const char* bitsOf;
    int32_t limit; // float sources stay within this magnitude so the C conversion is defined
    bool isUnsigned;
  };
  // The back end keeps long double in the x87 80-bit format, which gcc calls __float80 here
  // (the driver is built with a 64-bit long double).
  const SKind kKinds[] = {
      {"c", kCcTypeByte, "signed char", "(u64)", 127, false},
      {"uc", kCcTypeByte | kCcTypeUnsigned, "unsigned char", "(u64)", 255, true},
      {"s", kCcTypeShort, "short", "(u64)", 32767, false},
      {"us", kCcTypeShort | kCcTypeUnsigned, "unsigned short", "(u64)", 65535, true},
      {"i", kCcTypeInt, "int", "(u64)", 0x7FFFFF, false},
      {"u", kCcTypeInt | kCcTypeUnsigned, "unsigned", "(u64)", 0x7FFFFF, true},
      {"ll", kCcTypeLLong, "long long", "(u64)", 0x7FFFFF, false},
      {"ull", kCcTypeLLong | kCcTypeUnsigned, "unsigned long long", "(u64)", 0x7FFFFF, true},
      {"b", kCcTypeBool, "_Bool", "(u64)", 0x7FFFFF, false},
      {"f", kCcTypeFloat, "float", "fbits", 0x7FFFFF, false},
      {"d", kCcTypeDouble, "double", "bits", 0x7FFFFF, false},
      {"ld", kCcTypeLDouble, "__float80", "bits", 0x7FFFFF, false},
      {"p", kCcTypePtr, "void*", "(u64)(u32)", 0x7FFFFF, false},
  };
  // CcType_MakePointer changes the type in place, so the variable starts as void and becomes
  // void*.
  SCcType pointer = CcTest_Basic(kCcTypeVoid);
  CcType_MakePointer(&pointer);
  // A pointer type needs to know what it points to, which the type word alone does not hold. The
  // pointer row therefore uses the type prepared above, and the other rows are made from their
  // word.
  auto typeOf = [&](const SKind& k) { return k.word == kCcTypePtr ? pointer : CcTest_Basic(k.word); };
  std::string declarations;
  std::string checks = "static void run(void)\n{\n";
  for (const SKind& from : kKinds)
  {
    for (const SKind& to : kKinds)
    {
      const bool fromFloat = CcType_IsFloat(from.word);
      const bool toFloat = CcType_IsFloat(to.word);
      // Both loops walk the same array, so equal addresses mean the same row. C has no cast
      // between pointers and floating types; pairs of a pointer and _Bool are left out as well.
      if (&from == &to || ((from.word == kCcTypePtr) && (toFloat || to.word == kCcTypeBool)) ||
          (to.word == kCcTypePtr && (fromFloat || from.word == kCcTypeBool)))
        continue;
      const std::string name = std::string("zc_") + from.tag + "2" + to.tag;
      Build(name.c_str(), CcTest_Function(typeOf(to), kCcCallCdecl, kCcFuncNew, {typeOf(from)}), [&] {
        Param("a");
        const SCcType target = typeOf(to);
        CcOp_Cast(&target);
      });
      declarations += std::string(to.c) + " " + name + "(" + from.c + ");\n";
      declarations += "static " + std::string(to.c) + " ref_" + name + "(" + from.c + " a) { return (" + to.c + ")a; }\n";
      std::string make;
      // A floating source takes its range from the target's limit and a fraction from i & 3:
      // remainder 5 with i = 3 gives 5.75, which an integer target must truncate to 5 and not
      // round to 6. The sign is flipped for unsigned targets. An integer source combines two
      // operands into up to 64 bits, and for 64-bit integers going to float an extra shift by i &
      // 15 varies the magnitude.
      if (fromFloat)
        make = "double v = (double)(operand(i) % " + std::to_string(to.limit) + ") + (i & 3) * 0.25; if (v < 0 && " +
               (to.isUnsigned ? "1" : "0") + ") v = -v; if (v > " + std::to_string(to.limit) + ") v = " +
               std::to_string(to.limit) + "; " + from.c + " x = (" + from.c + ")v;";
      else if (from.word == kCcTypePtr)
        make = "void* x = (void*)(u32)operand(i);";
      else if (to.word == kCcTypeFloat && (from.word & kCcTypeBasicMask) == kCcTypeLLong)
        make = std::string(from.c) + " x = (" + from.c + ")((u64)(u32)operand(i) << 32 | (u32)operand(199 - i)) >> (i & 15);";
      else
        make = std::string(from.c) + " x = (" + from.c + ")((u64)(u32)operand(i) << (i & 1 ? 32 : 0) | (u32)operand(199 - i));";
      // This is just what a failure reports as its input. Integers are cut to 32 bits here, so a
      // failing 64-bit source is shown without its upper half.
      const std::string input = fromFloat ? (from.word == kCcTypeFloat ? "fbits(x)" : "bits(x)") : "(u64)(u32)x";
      checks += "  for (int i = 0; i < 120; ++i) { " + make + " if (" + to.bitsOf + "(" + name + "(x)) != " + to.bitsOf +
                "(ref_" + name + "(x))) fail(\"" + name + "\", " + input + ", 0, " + to.bitsOf + "(" + name + "(x)), " +
                to.bitsOf + "(ref_" + name + "(x))); }\n";
    }
  }
  checks += "}\n";
  LinkAndRun(kDriverHead + declarations + checks + kDriverTail);
}
} // namespace

namespace
{
// Assignments inside functions built through the interface: the value of `x = c = a` with the
// inner char/short store narrowed only on use, stores of converted values into frame slots, and a
// struct copied through the driver's memmove.
TEST_F(ScriptCcAbi, AssignmentsMatchGcc)
{
  const SCcType i = CcTest_Basic(kCcTypeInt);
  const SCcType ll = CcTest_Basic(kCcTypeLLong);
  const SCcType d = CcTest_Basic(kCcTypeDouble);
  // The size of 12 and alignment of 4 must match struct pair in the driver, which holds three
  // ints.
  const SCcType s = CcTest_Struct("pair", 12, 4);
  const SCcType sp = CcTest_Pointer(s);
  // Pushes a frame variable as an lvalue. The access width has to be part of the location flags,
  // which CcVal_LvalueBits derives from the type word; the null second field limits this helper to
  // types that need nothing beyond their word.
  auto local = [](int32_t word, int32_t offset) {
    const SCcType type = {word, nullptr};
    CcVal_Set(&type, uint16_t(kCcLocLocal | kCcLocLvalue | CcVal_LvalueBits(word)), offset);
  };
  struct SNarrow
  {
    const char* name;
    int32_t word;
    const char* c;
  };
  const SNarrow kNarrow[] = {{"sc", kCcTypeByte, "signed char"},
                             {"uc", kCcTypeByte | kCcTypeUnsigned, "unsigned char"},
                             {"ss", kCcTypeShort, "short"},
                             {"us", kCcTypeShort | kCcTypeUnsigned, "unsigned short"}};
  std::string declarations;
  std::string checks = "static void run(void)\n{\n";
  for (const SNarrow& n : kNarrow)
  {
    const std::string name = std::string("zc_store_") + n.name;
    Build(name.c_str(), CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {i}), [&] {
      // The body picks fixed offsets for its own variables, so it lowers gCcFrameOffset past them
      // before generating anything. The int at -8 and the narrow variable at -4 both lie within
      // these 16 bytes.
      gCcFrameOffset = -16;
      // Both destinations are pushed before the value, so that each store finds its target
      // directly below its source, and the first store leaves its value behind as the source of
      // the second. For a = 300 and unsigned char, c and x must both become 44 and the function
      // returns 88; an x that took the value before narrowing would give 344.
      local(kCcTypeInt, -8); // x
      local(n.word, -4);     // c
      Param("a");
      CcOp_Store(); // c = a
      CcOp_Store(); // x = (c = a)
      CcVal_Pop();
      local(kCcTypeInt, -8);
      local(n.word, -4);
      // The narrow variable is promoted by hand here, because the addition goes to CcOp_IntFold
      // and not through CcOp_Binary.
      CcOp_CastTo(kCcTypeInt);
      CcOp_IntFold('+'); // x + c
    });
    declarations += "int " + name + "(int);\nstatic int ref_" + name + "(int a) { int x; " + n.c +
                    " c; x = c = a; return x + c; }\n";
    checks += "  for (int i = 0; i < 100; ++i) { int x = operand(i); if (" + name + "(x) != ref_" + name + "(x)) fail(\"" +
              name + "\", (u32)x, 0, (u32)" + name + "(x), (u32)ref_" + name + "(x)); }\n";
  }
  // The int has to be sign-extended on its way into the 8-byte slot at -16. The value left by the
  // store is popped and the slot is read again, so the check sees what reached memory in both
  // halves.
  Build("zc_store_ll", CcTest_Function(ll, kCcCallCdecl, kCcFuncNew, {i}), [&] {
    gCcFrameOffset = -16;
    local(kCcTypeLLong, -16);
    Param("a");
    CcOp_Store();
    CcVal_Pop();
    local(kCcTypeLLong, -16);
  });
  Build("zc_store_d", CcTest_Function(d, kCcCallCdecl, kCcFuncNew, {i}), [&] {
    gCcFrameOffset = -16;
    local(kCcTypeDouble, -16);
    Param("a");
    CcOp_Store(); // the stored value stays in ST0 as the result
  });
  // Each struct operand is made by hand from a pointer parameter: the pointer is loaded into a
  // register first, then the entry is marked as an lvalue of struct type, which makes it mean the
  // object pointed to. Setting the flag before the load would describe the parameter's own stack
  // slot instead. The first parameter is the destination.
  Build("zc_copy", CcTest_Function(CcTest_Basic(kCcTypeVoid), kCcCallCdecl, kCcFuncNew, {sp, sp}), [&] {
    Param("a");
    CcVal_ToReg(kCcRcInt);
    gCcValueTop->location |= kCcLocLvalue;
    gCcValueTop->type = s;
    Param("b");
    CcVal_ToReg(kCcRcInt);
    gCcValueTop->location |= kCcLocLvalue;
    gCcValueTop->type = s;
    CcOp_Store();
    CcVal_Pop();
  });
  // The copy runs upwards when the destination is below the source and downwards otherwise, so
  // overlapping blocks stay intact, as memmove requires.
  declarations += "long long zc_store_ll(int);\ndouble zc_store_d(int);\nstruct pair { int v[3]; };\n"
                  "void zc_copy(struct pair*, struct pair*);\n"
                  "void* memmove(void* d, const void* s, u32 n) { char* o = d; const char* i = s; "
                  "if (o < i) for (u32 k = 0; k < n; ++k) o[k] = i[k]; else while (n--) o[n] = i[n]; return d; }\n";
  // The two structs start with different contents, so a copy in the wrong direction shows up.
  // Testing q.v[0] as well confirms that the source kept its value.
  checks += "  for (int i = 0; i < 100; ++i) { int x = operand(i); if (zc_store_ll(x) != (long long)x) "
            "fail(\"ll\", (u32)x, 0, (u64)zc_store_ll(x), (u64)(long long)x);"
            " if (zc_store_d(x) != (double)x) fail(\"d\", (u32)x, 0, bits(zc_store_d(x)), bits(x)); }\n"
            "  { struct pair p = {{1, 2, 3}}, q = {{4, 5, 6}}; zc_copy(&p, &q);"
            " if (p.v[0] != 4 || p.v[1] != 5 || p.v[2] != 6 || q.v[0] != 4) fail(\"copy\", 0, 0, (u32)p.v[0], 4); }\n";
  checks += "}\n";
  LinkAndRun(kDriverHead + declarations + checks + kDriverTail);
}
} // namespace

namespace
{
// Variable-length arrays against the run-time routines' alloca: each block is its size rounded
// up to 4, directly below the stack the function had before it (the root slot), a second block
// directly below the first; the stack pointer comes back for the caller.
TEST_F(ScriptCcAbi, VariableLengthArraysTakeTheirBlocksFromTheRuntimeAlloca)
{
  const SCcType i = CcTest_Basic(kCcTypeInt);
  // Pushes the int-sized frame slot at the offset as an lvalue. It is used to read back stored
  // stack addresses as plain numbers, so that they can be subtracted.
  auto slot = [](int32_t offset) {
    const SCcType type = {kCcTypeInt, nullptr};
    CcVal_Set(&type, uint16_t(kCcLocLocal | kCcLocLvalue | CcVal_LvalueBits(kCcTypeInt)), offset);
  };
  // These globals of the generator outlive a single function, so each body resets them before its
  // first allocation. The root slot has no offset yet at this point; the bodies read
  // gCcVlaSpRootSlot after CcGen_VlaAlloc has run.
  auto begin = [](int32_t arrays) {
    gCcVlaSpRootSlot = -1;
    gCcVlaSpSlot = -1;
    gCcVlasInScope = 0;
    gCcFrameOffset = -4 * arrays; // the arrays' own slots; the root slot goes below them
  };
  // Generates the code that puts the stack pointer back to its value before the first block, then
  // clears the count so that nothing carries over into the next function.
  auto end = [] {
    CcGen_VlaRestoreRootSp();
    gCcVlasInScope = 0;
  };
  // The parameter is the block's size in bytes, and its address is stored in the slot at -4. Root
  // minus block is therefore the space taken: 8 for a size of 5 and 0 for a size of 0. The
  // difference is forced into EAX before end() generates the stack restore.
  Build("zc_vla_one", CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {i}), [&] {
    begin(1);
    Param("a");
    CcGen_VlaAlloc(-4);
    slot(gCcVlaSpRootSlot);
    slot(-4);
    CcOp_IntFold('-'); // root - block
    CcVal_ToReg(kCcRcEax);
    end();
  });
  // The second block starts directly below the first, so the distance between their addresses is
  // the rounded size of the second one alone. The size of the first drops out of the result, which
  // is why the driver can keep it at 7.
  Build("zc_vla_two", CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {i, i}), [&] {
    begin(2);
    Param("a");
    CcGen_VlaAlloc(-4);
    Param("b");
    CcGen_VlaAlloc(-8);
    slot(-4);
    slot(-8);
    CcOp_IntFold('-'); // first block - second block
    CcVal_ToReg(kCcRcEax);
    end();
  });
  // The expected size is (n + 3) & ~3, so 1 and 3 both give 4, 4 stays 4 and 9 gives 12. 4097
  // becomes 4100, more than one 4 KB page. In the objcopy steps the prefix has to be added before
  // alloca gets its name back, since the second command looks for the prefixed name.
  const std::string driver = std::string(kDriverHead) +
                             "int zc_vla_one(int);\nint zc_vla_two(int, int);\n"
                             "static void run(void)\n{\n"
                             "  static const int sizes[] = {0, 1, 3, 4, 5, 9, 100, 4097};\n"
                             "  for (int k = 0; k < 8; ++k)\n"
                             "  {\n"
                             "    int n = sizes[k], want = (n + 3) & ~3;\n"
                             "    if (zc_vla_one(n) != want) fail(\"one\", (u32)n, 0, (u32)zc_vla_one(n), (u32)want);\n"
                             "    if (zc_vla_two(7, n) != want) fail(\"two\", 7, (u32)n, (u32)zc_vla_two(7, n), (u32)want);\n"
                             "  }\n"
                             "}\n" +
                             kDriverTail;
  // Only alloca keeps its name: the driver's own operators must still reach libgcc.
  LinkAndRun(driver, std::string(kCcRuntimeBuild) +
                         " && objcopy --prefix-symbols=zr_ runtime.o prefixed.o"
                         " && objcopy --redefine-sym zr_alloca=alloca prefixed.o extra.o");
}
} // namespace

namespace
{
// The usual conversions and every operator through the binary entry point, for each pair of
// operand types, against gcc. The result is widened to long long (double for floating results)
// inside the function, so a wrong result type shows as a wrong extension.
TEST_F(ScriptCcAbi, BinaryOperatorsOverMixedTypesMatchGcc)
{
  // Unlike in the operator tables above, each type here serves both as left and as right operand.
  struct SKind
  {
    const char* tag;
    int32_t word;
    const char* c;
  };
  const SKind kKinds[] = {
      {"i", kCcTypeInt, "int"},        {"u", kCcTypeInt | kCcTypeUnsigned, "unsigned"},
      {"ll", kCcTypeLLong, "long long"}, {"ull", kCcTypeLLong | kCcTypeUnsigned, "unsigned long long"},
      {"uc", kCcTypeByte | kCcTypeUnsigned, "unsigned char"}, {"s", kCcTypeShort, "short"},
      {"d", kCcTypeDouble, "double"},  {"f", kCcTypeFloat, "float"},
  };
  struct SOp
  {
    const char* tag;
    int32_t op;
    const char* c;
    bool integerOnly;
  };
  const SOp kOps[] = {
      {"add", '+', "+", false},         {"sub", '-', "-", false},         {"mul", '*', "*", false},
      {"div", '/', "/", false},         {"mod", '%', "%", true},          {"shl", kCcTokShl, "<<", true},
      {"sar", kCcTokSar, ">>", true},   {"and", '&', "&", true},          {"xor", '^', "^", true},
      {"lt", kCcTokLt, "<", false},     {"ge", kCcTokGe, ">=", false},    {"eq", kCcTokEq, "==", false},
      {"gt", kCcTokGt, ">", false},
  };
  const SCcType ll = CcTest_Basic(kCcTypeLLong);
  const SCcType d = CcTest_Basic(kCcTypeDouble);
  std::string declarations;
  std::string checks = "static void run(void)\n{\n";
  for (const SKind& a : kKinds)
  {
    for (const SKind& b : kKinds)
    {
      // One floating operand is enough to make the whole operation floating, so the result is then
      // checked as a double and otherwise as a long long.
      const bool floating = CcType_IsFloat(a.word) || CcType_IsFloat(b.word);
      const SCcType result = floating ? d : ll;
      const char* resultC = floating ? "double" : "long long";
      // x moves operand(i) into its upper half when i & 1 is set, and y does the same with
      // operand(99 - i) when i & 2 is set. Four successive values of i thus cover all combinations
      // of wide and narrow operands. Floating operands are shifted integers times 0.75 or 1.25,
      // which gives them fractions and varying magnitudes.
      std::string make = std::string(a.c) + " x = (" + a.c + ")" +
                         (CcType_IsFloat(a.word) ? "((int)operand(i) >> (i & 15)) * 0.75" :
                                                   "((u64)(u32)operand(i) << (i & 1 ? 32 : 0) | (u32)operand(199 - i))") +
                         "; " + b.c + " y = (" + b.c + ")" +
                         (CcType_IsFloat(b.word) ? "((int)operand(99 - i) >> (i & 7)) * 1.25" :
                                                   "((u64)(u32)operand(99 - i) << (i & 2 ? 32 : 0) | (u32)operand(i + 3))") +
                         ";";
      for (const SOp& o : kOps)
      {
        // C does not define %, the shifts, & or ^ for floating operands, so gcc would reject the
        // reference function.
        if (floating && o.integerOnly)
          continue;
        const std::string name = std::string("zc_") + a.tag + "_" + o.tag + "_" + b.tag;
        // The cast comes after the operator, so it extends whatever type CcOp_Binary gave its
        // result. For int -1 plus unsigned 0 the common type is unsigned and the answer is
        // 4294967295; a result typed as int would be extended to -1.
        Build(name.c_str(), CcTest_Function(result, kCcCallCdecl, kCcFuncNew, {CcTest_Basic(a.word), CcTest_Basic(b.word)}), [&] {
          Param("a");
          Param("b");
          CcOp_Binary(o.op);
          CcOp_Cast(&result);
        });
        declarations += std::string(resultC) + " " + name + "(" + a.c + ", " + b.c + ");\n";
        declarations += "static " + std::string(resultC) + " ref_" + name + "(" + a.c + " a, " + b.c + " b) { return (" +
                        resultC + ")(a " + o.c + " b); }\n";
        std::string guard;
        // The count is reduced modulo the width of the promoted left operand, because C leaves
        // larger counts undefined. sizeof does not evaluate the shift, it just reports its type:
        // an unsigned char on the left promotes to int, which gives 32, and a long long gives 64.
        if (o.op == kCcTokShl || o.op == kCcTokSar)
          guard = " y = (" + std::string(b.c) + ")((u32)y % (sizeof(x " + o.c + " y) * 8));";
        // Skips a zero divisor, and a divisor of -1 when the dividend is negative, which includes
        // the overflowing case. The additions apply C's promotions first: an unsigned char of 255
        // plus 1 is 256 and stays in the test, and an unsigned dividend is never below zero, so it
        // is divided by 0xFFFFFFFF as well.
        if (!floating && (o.op == '/' || o.op == '%'))
          guard = " if (y == 0 || (y + 1 == 0 && x + 0 < 0)) continue;";
        const std::string out = floating ? "bits" : "(u64)";
        checks += "  for (int i = 0; i < 40; ++i) { " + make + guard + " if (" + out + "(" + name + "(x, y)) != " + out +
                  "(ref_" + name + "(x, y))) fail(\"" + name + "\", (u64)x, (u64)y, " + out + "(" + name + "(x, y)), " +
                  out + "(ref_" + name + "(x, y))); }\n";
      }
    }
  }
  checks += "}\n";
  LinkAndRun(kDriverHead + declarations + checks + kDriverTail);
}
} // namespace

namespace
{
// Pointer differences and offsets for an element size that is no power of two (a signed division
// and a multiply) and one that is (shifts), against gcc.
TEST_F(ScriptCcAbi, PointerArithmeticMatchesGcc)
{
  const SCcType i = CcTest_Basic(kCcTypeInt);
  // The size given here must equal that of struct triple in the driver, three ints, because the
  // generator scales by it while gcc scales by its own.
  const SCcType triple = CcTest_Pointer(CcTest_Struct("triple", 12, 4));
  const SCcType intP = CcTest_Pointer(i);
  std::string declarations = "struct triple { int v[3]; };\n";
  // The driver takes addresses within these arrays and never reads the elements, so their contents
  // do not matter.
  std::string checks = "static void run(void)\n{\n  static struct triple t[64]; static int n[64];\n";
  struct SCase
  {
    const char* name;
    SCcType pointer;
    const char* c;
  };
  for (const SCase& c : {SCase{"triple", triple, "struct triple*"}, SCase{"int", intP, "int*"}})
  {
    const std::string diff = std::string("zc_diff_") + c.name;
    const std::string add = std::string("zc_add_") + c.name;
    const std::string sub = std::string("zc_sub_") + c.name;
    // The byte distance has to be divided by the element size: elements 5 and 2 are 36 bytes apart
    // in the triple array and 12 in the int array, and both must give 3. The result is signed, so
    // the reverse order gives -3.
    Build(diff.c_str(), CcTest_Function(i, kCcCallCdecl, kCcFuncNew, {c.pointer, c.pointer}), [&] {
      Param("a");
      Param("b");
      CcOp_Binary('-');
    });
    // The integer is pushed before the pointer, so this builds b + a with the pointer on the
    // right. The operator has to find out which operand is the pointer and scale the other one.
    Build(add.c_str(), CcTest_Function(c.pointer, kCcCallCdecl, kCcFuncNew, {c.pointer, i}), [&] {
      Param("b");
      Param("a");
      CcOp_Binary('+');
    });
    Build(sub.c_str(), CcTest_Function(c.pointer, kCcCallCdecl, kCcFuncNew, {c.pointer, i}), [&] {
      Param("a");
      Param("b");
      CcOp_Binary('-');
    });
    declarations += "int " + diff + "(" + c.c + ", " + c.c + ");\n" + c.c + " " + add + "(" + c.c + ", int);\n" + c.c +
                    " " + sub + "(" + c.c + ", int);\n";
    const std::string base = std::string(c.name) == "int" ? "n" : "t";
    // j takes the values 0, 7 and so on up to 63, so the difference is tested with both signs. The
    // add and sub checks order the two indexes first: for i = 3 and j = 7 they add 4 to element 3
    // and subtract 4 from element 7, which keeps every pointer inside the array.
    checks += "  for (int i = 0; i < 64; ++i) for (int j = 0; j < 64; j += 7) {"
              " if (" + diff + "(&" + base + "[i], &" + base + "[j]) != i - j) fail(\"" + diff + "\", i, j, (u32)" + diff +
              "(&" + base + "[i], &" + base + "[j]), (u32)(i - j));"
              " if (" + add + "(&" + base + "[j > i ? i : j], (j > i ? j : i) - (j > i ? i : j)) != &" + base +
              "[j > i ? j : i]) fail(\"" + add + "\", i, j, 0, 0);"
              " if (" + sub + "(&" + base + "[j > i ? j : i], (j > i ? j : i) - (j > i ? i : j)) != &" + base +
              "[j > i ? i : j]) fail(\"" + sub + "\", i, j, 0, 0); }\n";
  }
  checks += "}\n";
  LinkAndRun(kDriverHead + declarations + checks + kDriverTail);
}
} // namespace

namespace
{
// Prefix and postfix ++ and -- on frame variables of several types: the expression's value and
// the variable afterwards, against gcc.
TEST_F(ScriptCcAbi, IncrementAndDecrementMatchGcc)
{
  const SCcType ll = CcTest_Basic(kCcTypeLLong);
  struct SKind
  {
    const char* tag;
    int32_t word;
    const char* c;
    // False for long long, which is therefore built in its prefix forms alone.
    bool postAllowed;
  };
  const SKind kKinds[] = {{"i", kCcTypeInt, "int", true},
                          {"uc", kCcTypeByte | kCcTypeUnsigned, "unsigned char", true},
                          {"s", kCcTypeShort, "short", true},
                          {"ll", kCcTypeLLong, "long long", false}};
  std::string declarations;
  std::string checks = "static void run(void)\n{\n";
  for (const SKind& k : kKinds)
  {
    for (int32_t token : {kCcTokInc, kCcTokDec})
    {
      for (bool post : {false, true})
      {
        if (post && !k.postAllowed)
          continue;
        const std::string op = token == kCcTokInc ? "++" : "--";
        const std::string name =
            std::string("zc_") + k.tag + (token == kCcTokInc ? "_inc" : "_dec") + (post ? "_post" : "_pre");
        // Returns (value of the expression) * 65536 + (variable afterwards), in 64 bits.
        Build(name.c_str(), CcTest_Function(ll, kCcCallCdecl, kCcFuncNew, {CcTest_Basic(k.word)}), [&] {
          // The parameter is first copied into a frame slot at -16, and the operator then works on
          // that slot. The 16 reserved bytes hold the widest type tested, which takes 8.
          gCcFrameOffset = -16;
          const SCcType type = {k.word, nullptr};
          const uint16_t slot = uint16_t(kCcLocLocal | kCcLocLvalue | CcVal_LvalueBits(k.word));
          CcVal_Set(&type, slot, -16);
          Param("a");
          CcOp_Store();
          CcVal_Pop();
          CcVal_Set(&type, slot, -16);
          // The entry below must be the variable as an lvalue, since the operator both reads it
          // and writes it back. It leaves the value of the expression, which is widened to 64 bits
          // before the multiplication so that the product cannot be cut to 32 bits.
          CcOp_IncDec(post, token);
          CcOp_CastTo(kCcTypeLLong);
          CcVal_PushInt(65536);
          CcOp_Binary('*');
          // The variable is pushed again after the operator, so this reads its updated content.
          // For an int of 7 with postfix ++ the result is 7 * 65536 + 8 = 458760. For an unsigned
          // char of 255 the variable wraps to 0 and the postfix result is 255 * 65536 = 16711680.
          CcVal_Set(&type, slot, -16);
          CcOp_Binary('+');
        });
        // The reference finishes the ++ or -- in a statement of its own before it reads v again,
        // because using v twice in one expression with the change would leave the order undefined
        // in C.
        declarations += "long long " + name + "(" + k.c + ");\nstatic long long ref_" + name + "(" + k.c + " a) { " + k.c +
                        " v = a; long long r = " + (post ? "v" + op : op + "v") + "; return r * 65536 + v; }\n";
        checks += "  for (int i = 0; i < 60; ++i) { " + std::string(k.c) + " x = (" + k.c + ")operand(i); if (" + name +
                  "(x) != ref_" + name + "(x)) fail(\"" + name + "\", (u64)x, 0, (u64)" + name + "(x), (u64)ref_" + name +
                  "(x)); }\n";
      }
    }
  }
  checks += "}\n";
  LinkAndRun(kDriverHead + declarations + checks + kDriverTail);
}
} // namespace
