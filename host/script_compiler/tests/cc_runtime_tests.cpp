// The run-time routines that generated code calls, built by gcc -m32 and run under qemu-i386:
// edge tables and seeded operands against libgcc's routines (reached through C operators in the
// driver), the invalid conversions against the x87 invalid value, and alloca's stack pointer.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "host/script_compiler/tests/cc_abi_test_util.h"

namespace
{
// A fragment of C, not a whole program: u32, u64, next, fail, bits and fbits must be declared by
// the text placed before it. value(i) walks the 23 edge values first, then gives random ones
// shifted right by 0 to 63 bits, so that small magnitudes turn up too. As an example of
// nearest_float, 2^24 + 1 has width 25 and shift 1, which gives m = 2^23 with rest and half both
// 1; the tie keeps the even m, and the result is 2^24.
const char kRoutinesCheck[] = R"(
typedef long long i64;
u64 zr___udivdi3(u64, u64); u64 zr___umoddi3(u64, u64); i64 zr___divdi3(i64, i64); i64 zr___moddi3(i64, i64);
u64 zr___ashldi3(u64, int); u64 zr___lshrdi3(u64, int); i64 zr___ashrdi3(i64, int);
i64 zr___fixdfdi(double); i64 zr___fixsfdi(float); u64 zr___fixunsdfdi(double); u64 zr___fixunssfdi(float);
double zr___floatundidf(u64); float zr___floatundisf(u64);
void* zr_memmove(void*, const void*, u32); void* zr_memset(void*, int, u32); void* zr_memcpy(void*, const void*, u32);
static const u64 wide_edges[] = {0, 1, 2, 3, 7, 0xFFFFFFFFull, 0x100000000ull, 0x100000001ull, 0x7FFFFFFFFFFFFFFFull,
  0x8000000000000000ull, 0x8000000000000001ull, 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFEull, 1ull << 53, (1ull << 53) + 1,
  (1ull << 24) + 1, (1ull << 40) + (1ull << 16) + 1, (1ull << 63) + (1ull << 39) + 1, (1ull << 63) + (1ull << 10) + 1,
  0x123456789ABCDEFull, 0xFEDCBA9876543210ull, 1000000007ull, 0x00000000FFFFFFFEull};
#define WIDE_EDGES (int)(sizeof wide_edges / sizeof wide_edges[0])
static u64 value(int i) { if (i < WIDE_EDGES) return wide_edges[i]; u64 v = (u64)next() << 32 | next(); return v >> (next() % 64); }
static const u64 indefinite = 0x8000000000000000ull;
/* The float nearest to a (ties to even), by integer rounding: gcc's own conversion runs through
   the x87 at 53-bit precision here and rounds twice in rare cases. */
static float nearest_float(u64 a)
{
  int width = 64;
  while (width > 0 && !((a >> (width - 1)) & 1)) --width;
  if (width <= 24) return (float)(double)a;
  int shift = width - 24;
  u64 m = a >> shift, rest = a - (m << shift), half = 1ull << (shift - 1);
  if (rest > half || (rest == half && (m & 1))) ++m;
  double scale = 1.0;
  for (int k = 0; k < shift; ++k) scale *= 2.0;
  return (float)((double)m * scale);
}
/* alloca in its calling shape: PUSH size, CALL, ADD ESP, 4. Gives the stack pointer from before
   the PUSH, the one after the ADD and the result; the stack pointer is put back afterwards. */
static void call_alloca(u32 size, u32* before, u32* after, u32* result)
{
  u32 b, a, r;
  __asm__ volatile("movl %%esp, %%edi\n\tpushl %3\n\tcall zr_alloca\n\taddl $4, %%esp\n\tmovl %%esp, %%ecx\n\tmovl %%edi, %%esp"
                   : "=&D"(b), "=&c"(a), "=&a"(r) : "S"(size) : "edx", "memory", "cc");
  *before = b; *after = a; *result = r;
}
static void run(void)
{
  /* The block is the size rounded up to 4 directly below the caller's stack, and the stack
     pointer after the caller's ADD is its start. */
  static const u32 sizes[] = {0, 1, 2, 3, 4, 5, 7, 8, 13, 64, 1001, 4096, 65537};
  for (int i = 0; i < (int)(sizeof sizes / sizeof sizes[0]); ++i)
  {
    u32 before, after, result;
    call_alloca(sizes[i], &before, &after, &result);
    if (before - after != ((sizes[i] + 3) & ~3u)) fail("alloca block", sizes[i], before, before - after, (sizes[i] + 3) & ~3u);
    if (result != after) fail("alloca result", sizes[i], 0, result, after);
  }
  for (int i = 0; i < 400; ++i)
    for (int j = 0; j < 24; ++j)
    {
      u64 a = value(i), b = value(j + (i % 3) * 7);
      if (b != 0)
      {
        if (zr___udivdi3(a, b) != a / b) fail("udiv", a, b, zr___udivdi3(a, b), a / b);
        if (zr___umoddi3(a, b) != a % b) fail("umod", a, b, zr___umoddi3(a, b), a % b);
        i64 sa = (i64)a, sb = (i64)b;
        i64 q = (sb == -1) ? (i64)(0 - a) : sa / sb; /* INT64_MIN / -1 wraps */
        i64 r = (sb == -1) ? 0 : sa % sb;
        if (zr___divdi3(sa, sb) != q) fail("div", a, b, zr___divdi3(sa, sb), q);
        if (zr___moddi3(sa, sb) != r) fail("mod", a, b, zr___moddi3(sa, sb), r);
      }
      int n = (int)(b % 64);
      if (zr___ashldi3(a, n) != a << n) fail("shl", a, n, zr___ashldi3(a, n), a << n);
      if (zr___lshrdi3(a, n) != a >> n) fail("shr", a, n, zr___lshrdi3(a, n), a >> n);
      if ((u64)zr___ashrdi3((i64)a, n) != (u64)((i64)a >> n)) fail("sar", a, n, zr___ashrdi3((i64)a, n), (i64)a >> n);
    }
  for (int i = 0; i < 20000; ++i)
  {
    u64 a = value(i);
    if (bits(zr___floatundidf(a)) != bits((double)a)) fail("floatundidf", a, 0, bits(zr___floatundidf(a)), bits((double)a));
    if (fbits(zr___floatundisf(a)) != fbits(nearest_float(a))) fail("floatundisf", a, 0, fbits(zr___floatundisf(a)), fbits(nearest_float(a)));
    double d = (double)(i64)a / (double)(1u << (next() % 20));
    if (i & 1) d = -d;
    u64 want = (d >= 9223372036854775808.0 || d < -9223372036854775808.0) ? indefinite : (u64)(i64)d;
    if ((u64)zr___fixdfdi(d) != want) fail("fixdfdi", bits(d), 0, zr___fixdfdi(d), want);
    float f = (float)d;
    want = (f >= 9223372036854775808.0f || f < -9223372036854775808.0f) ? indefinite : (u64)(i64)f;
    if ((u64)zr___fixsfdi(f) != want) fail("fixsfdi", fbits(f), 0, zr___fixsfdi(f), want);
    double ud = (double)a;
    want = ud >= 18446744073709551616.0 ? indefinite : (u64)ud;
    if (zr___fixunsdfdi(ud) != want) fail("fixunsdfdi", bits(ud), 0, zr___fixunsdfdi(ud), want);
    float uf = (float)a;
    want = uf >= 18446744073709551616.0f ? indefinite : (u64)uf;
    if (zr___fixunssfdi(uf) != want) fail("fixunssfdi", fbits(uf), 0, zr___fixunssfdi(uf), want);
  }
  /* The invalid conversions: NaN, infinities, out of range, and negative values for unsigned. */
  static const double invalid[] = {1e19, -1e19, 1e300, -1e300, 9223372036854775808.0};
  double nan = 0.0; nan = nan / nan;
  double inf = 1e300 * 1e300;
  for (int i = 0; i < 5; ++i)
    if ((u64)zr___fixdfdi(invalid[i]) != indefinite) fail("fixdfdi invalid", bits(invalid[i]), 0, zr___fixdfdi(invalid[i]), indefinite);
  if ((u64)zr___fixdfdi(nan) != indefinite || (u64)zr___fixdfdi(inf) != indefinite || (u64)zr___fixdfdi(-inf) != indefinite)
    fail("fixdfdi nan/inf", 0, 0, zr___fixdfdi(nan), indefinite);
  if ((u64)zr___fixsfdi((float)nan) != indefinite || (u64)zr___fixsfdi((float)inf) != indefinite) fail("fixsfdi nan/inf", 0, 0, zr___fixsfdi((float)nan), indefinite);
  if (zr___fixunsdfdi(-1.0) != indefinite || zr___fixunsdfdi(nan) != indefinite || zr___fixunsdfdi(2e19) != indefinite)
    fail("fixunsdfdi invalid", 0, 0, zr___fixunsdfdi(-1.0), indefinite);
  if (zr___fixunsdfdi(-0.75) != 0 || zr___fixunssfdi(-0.5f) != 0 || zr___fixdfdi(-9223372036854775808.0) != (i64)indefinite)
    fail("fix near zero / -2^63", 0, 0, zr___fixunsdfdi(-0.75), 0);
  if (zr___fixunssfdi(-1.0f) != indefinite) fail("fixunssfdi -1", 0, 0, zr___fixunssfdi(-1.0f), indefinite);
  /* Block moves: overlapping both ways, fills, copies. */
  unsigned char buf[64], ref[64];
  for (int n = 0; n < 40; ++n)
    for (int from = 0; from < 12; ++from)
      for (int to = 0; to < 12; ++to)
      {
        for (int k = 0; k < 64; ++k) buf[k] = ref[k] = (unsigned char)(k * 7 + 1);
        for (int k = 0; k < n; ++k) ref[to + k] = (unsigned char)((from + k) * 7 + 1);
        if (zr_memmove(buf + to, buf + from, n) != buf + to) fail("memmove result", n, to, 0, 0);
        for (int k = 0; k < 64; ++k) if (buf[k] != ref[k]) { fail("memmove", n, (u64)from << 8 | to, k, ref[k]); break; }
      }
  for (int n = 0; n < 40; ++n)
  {
    for (int k = 0; k < 64; ++k) buf[k] = 0x11;
    zr_memset(buf + 3, 0x1A5, n);
    for (int k = 0; k < 64; ++k) if (buf[k] != ((k >= 3 && k < 3 + n) ? 0xA5 : 0x11)) { fail("memset", n, k, buf[k], 0); break; }
    for (int k = 0; k < 64; ++k) ref[k] = (unsigned char)k;
    zr_memcpy(buf, ref + 10, n);
    for (int k = 0; k < n; ++k) if (buf[k] != ref[10 + k]) { fail("memcpy", n, k, buf[k], ref[10 + k]); break; }
  }
}
)";

// Both builds of the routines: by gcc -m32, and by this compiler, which builds them into every
// module.
class ScriptCcRuntime : public CcTest
{
protected:
  // Writes runtime.o into the folder; false (with the reason) when it cannot be built.
  bool BuildOurs(const std::filesystem::path& folder, std::string* why)
  {
    // The source goes in through the s_files map under the same name that Cc_AddFile is given
    // below.
    std::ifstream in(ZORV_CC_RUNTIME_SOURCE, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    s_files["cc_runtime.c"] = text.str();
    std::string object;
    // The object is built only when the source compiled, because || stops at the first failure.
    // Either failure ends in the same log, which is handed back through why.
    if (Cc_AddFile(m_state, "cc_runtime.c") != 0 || CcObj_BuildObject(m_state, object) != 0)
    {
      for (const SCcLogLine& line : TakeLog())
        *why += line.text + "\n";
      return false;
    }
    // Written as ELF under the name runtime.o, so that the nm, objcopy and ld steps in Check work
    // the same whichever compiler made it. The temporary stream closes the file at the end of the
    // statement.
    std::ofstream(folder / "runtime.o", std::ios::binary) << CcTest_ObjectAsElf(object);
    return true;
  }
  // The argument chooses who compiles the routines: true for this compiler, false for gcc. The
  // rest of the procedure is shared.
  void Check(bool ours);
};

// C leaves a floating value that does not fit the integer type undefined, so the driver does not
// ask the C operator in those cases but expects 0x8000000000000000. Values between -1 and 0 are
// still valid for the unsigned conversions: -0.75 must give 0, while -1.0 must give the invalid
// value. INT64_MIN / -1 is also kept away from the operator, and its wrapped quotient is worked
// out by unsigned negation.
TEST_F(ScriptCcRuntime, RoutinesMatchLibgccAndGiveTheInvalidValue)
{
  Check(false);
}

// Runs the same driver on our own build, so a failure here while the gcc build passes points at
// the code we generate and not at the source of the routines.
TEST_F(ScriptCcRuntime, RoutinesBuiltByUsMatchLibgccAndGiveTheInvalidValue)
{
  Check(true);
}

// Builds runtime.o one way or the other, inspects it with nm and the corpus script, then renames
// its symbols, links it with the driver and runs the result. The inspections come before the
// renaming because they look for the plain names. One status variable serves every command, so it
// has to be checked before the next call overwrites it.
void ScriptCcRuntime::Check(bool ours)
{
  // Both tests use the same folder name within one process, so each removes the folder once its
  // program has run.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("zorv_cc_runtime_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The order matters: the head declares what the checks use. The link below names _start as the
  // entry point and adds no start file, so the driver text has to define it as well.
  std::ofstream(folder / "driver.c") << kDriverHead << kRoutinesCheck << kDriverTail;
  const std::string cd = "cd '" + folder.string() + "' && ";
  int status = -1;
  // The driver and the routines must agree on how 64-bit integers and doubles are passed and laid
  // out. No standard library is linked, so the driver can use only what its own text, the routines
  // and libgcc provide.
  const std::string flags = "gcc -m32 -O0 -malign-double -mlong-double-64 -fno-pic -ffreestanding -fno-builtin"
                            " -fno-stack-protector -nostdlib -c ";
  // The probe runs before anything is built, so a host without the compiler is skipped, while a
  // later build step that fails is a real failure.
  std::string out = CcTest_RunTool(cd + "gcc -m32 --version", &status);
  if (status != 0)
  {
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << "no 32-bit toolchain: " << out;
  }
  // BuildOurs reports through its result and leaves status alone, so on this path the assertion
  // below sees the 0 left by the probe. On the other path it sees the result of the gcc build.
  if (ours)
    ASSERT_TRUE(BuildOurs(folder, &out)) << out;
  else
    out = CcTest_RunTool(cd + kCcRuntimeBuild, &status);
  ASSERT_EQ(status, 0) << out;
  // No routine may call another routine or libgcc: the object has no undefined symbols.
  out = CcTest_RunTool(cd + "nm -u runtime.o", &status);
  ASSERT_EQ(status, 0) << out;
  // nm -u lists nothing but undefined symbols, so empty output is the passing result. A 64-bit
  // division inside a routine, for example, could bring in a call to __udivdi3 and would be listed
  // here.
  EXPECT_EQ(out, "") << "the run-time routines call out";
  // alloca is code under its own name, and nothing in the object is a form the script VM runs
  // unlike the chip.
  out = CcTest_RunTool(cd + "nm runtime.o", &status);
  // T marks a global symbol in the text section. The leading space and the closing newline make
  // the match exact, so a longer name that merely starts with alloca does not count. The driver
  // then checks its effect: a size of 5 must move the stack pointer down by (5 + 3) & ~3 = 8
  // bytes.
  EXPECT_NE(out.find(" T alloca\n"), std::string::npos) << out;
  // The script path is a string literal joined in by the preprocessor. The command does not change
  // directory, so the object is given by its full path.
  out = CcTest_RunTool("python3 '" ZORV_I386_CORPUS_CHECK "' objdump '" + (folder / "runtime.o").string() + "'", &status);
  EXPECT_EQ(status, 0) << out;
  // The prefix keeps the two sets of routines apart. Our __udivdi3 becomes zr___udivdi3, which the
  // driver calls by name, while its plain a / b still needs __udivdi3 and gets it from libgcc.
  // Without the renaming both sides of a comparison could reach the same routine and agree even
  // when it is wrong. libgcc stands last because the linker searches an archive for symbols that
  // are still undefined at that point.
  out = CcTest_RunTool(cd + "objcopy --prefix-symbols=zr_ runtime.o prefixed.o && " + flags +
                           "driver.c -o driver.o && ld -m elf_i386 -z noexecstack -e _start -o prog driver.o prefixed.o"
                           " \"$(gcc -m32 -print-libgcc-file-name)\"",
                       &status);
  ASSERT_EQ(status, 0) << out;
  const std::string run = CcTest_RunTool("qemu-i386 '" + (folder / "prog").string() + "'", &status);
  // The output and status are already saved, so the folder is removed before the checks that can
  // leave the function.
  std::filesystem::remove_all(folder);
  // The shell exits with 127 when it cannot find the command, which makes this a missing emulator
  // and not a failed check.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    GTEST_SKIP() << "qemu-i386 is missing";
  ASSERT_TRUE(WIFEXITED(status)) << run;
  // The text is cut because a broken routine can fail for very many operands: the first loop alone
  // tries 400 * 24 = 9600 pairs.
  EXPECT_EQ(WEXITSTATUS(status), 0) << run.substr(0, 4000);
  // The driver prints nothing when all its checks hold, so any text is a failure even if the exit
  // code is 0.
  EXPECT_EQ(run.substr(0, 4000), "");
}
} // namespace
