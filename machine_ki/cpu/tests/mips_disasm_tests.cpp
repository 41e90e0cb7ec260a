// The disassembler: a word-to-text table for the shapes and the core's own choices, a short
// buffer, and the outside disassembler over the test kernels and random words of the subset.
#include "machine_ki/cpu/mips_disasm.h"
#include "machine_ki/cpu/tests/mips_encode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace enc;

namespace
{
// Checks the text DisassembleMIPS gives for MIPS words in two ways: against fixed strings, and
// against mipsel-linux-gnu-objdump over kernel binaries and random words. For the second,
// CompareWithObjdump runs the tool once over a whole batch and pairs its lines with ours by word
// index. FromOurs and FromOutside turn both lines into an SNormalLine, so that spelling
// differences drop out and only mnemonics and operand values are compared. Words that either side
// does not decode are skipped, so the callers also demand a minimum number of comparisons.
std::string Disassemble(uint32_t word, uint32_t address)
{
  char line[kMIPSDisasmLineSize];
  // The result must be 4 for placeholder words as well. EXPECT keeps going after a mismatch, so
  // the text is still returned; ASSERT does not compile in a function that returns a value.
  EXPECT_EQ(DisassembleMIPS(line, sizeof line, word, address), 4u);
  return line;
}

struct STextCase
{
  const char* name;
  uint32_t word;
  uint32_t address; // of the delay slot: the instruction's address + 4
  const char* text;
};

// Delay slot of an instruction at 0x80001000. Branch targets count from here: an offset field of 3
// gives 0x80001004 + 3 * 4 = 0x80001010, and 0xFFFE (-2) gives 0x80000FFC.
constexpr uint32_t kA = 0x80001004;
// The texts are compared exactly, including the tab after the mnemonic and the comma and space
// between operands. For j, the top four bits come from the delay slot's address: the field holds
// 0x0FC00100 as a byte offset, and 0x9FC00004 supplies the leading 9, giving 9FC00100.
constexpr STextCase kTextCases[] = {
    {"the word 0", 0, kA, "nop"},
    {"sll by 1 is not nop", R(0, 0, 0, 0, 1), kA, "sll\t$zero, $zero, 1"},
    {"srl", R(2, 0, 4, 2, 31), kA, "srl\t$v0, $a0, 31"},
    {"sllv: rd, rt, rs", R(4, 5, 4, 2), kA, "sllv\t$v0, $a0, $a1"},
    {"addu: rd, rs, rt", R(33, 4, 5, 2), kA, "addu\t$v0, $a0, $a1"},
    {"dsubu", R(47, 16, 17, 31), kA, "dsubu\t$ra, $s0, $s1"},
    {"jr", R(8, 31, 0, 0), kA, "jr\t$ra"},
    {"jalr: rd, rs", R(9, 25, 0, 31), kA, "jalr\t$ra, $t9"},
    {"mfhi", R(16, 0, 0, 4), kA, "mfhi\t$a0"},
    {"mtlo", R(19, 4, 0, 0), kA, "mtlo\t$a0"},
    {"mult", R(24, 4, 5, 0), kA, "mult\t$a0, $a1"},
    {"dsra32", R(63, 0, 4, 2, 3), kA, "dsra32\t$v0, $a0, 3"},
    {"beq back one word", I(4, 0, 0, 0xFFFF), 0x80001000, "beq\t$zero, $zero, $80000FFC"},
    {"bne forward", I(5, 4, 5, 3), kA, "bne\t$a0, $a1, $80001010"},
    {"blez prints its rt", I(6, 4, 0, 1), kA, "blez\t$a0, $zero, $80001008"},
    {"bgezall", I(1, 4, 19, 0xFFFE), kA, "bgezall\t$a0, $80000FFC"},
    {"j keeps the delay slot's top bits", J(2, 0x1FC00100), 0x9FC00004, "j\t$9FC00100"},
    {"jal", J(3, 0x00001000), kA, "jal\t$80001000"},
    {"addiu of 0xFFFF is -1", Addiu(5, 5, -1), kA, "addiu\t$a1, $a1, -1"},
    {"ori of 0xFFFF is unsigned", Ori(5, 5, 0xFFFF), kA, "ori\t$a1, $a1, 65535"},
    {"lui is unsigned", Lui(5, 0x8000), kA, "lui\t$a1, 32768"},
    {"sltiu is signed", I(11, 4, 2, 0x8000), kA, "sltiu\t$v0, $a0, -32768"},
    {"lw", Lw(4, 29, -4), kA, "lw\t$a0, -4($sp)"},
    {"sd", I(63, 30, 31, 8), kA, "sd\t$ra, 8($fp)"},
    {"lwc1", Lwc1(2, 4, 8), kA, "lwc1\t$f2, 8($a0)"},
    {"swc1", Swc1(31, 29, -8), kA, "swc1\t$f31, -8($sp)"},
    {"cache has no operands", I(47, 4, 2, 0), kA, "cache"},
    {"mfc0 of Status", Mfc0(4, 12), kA, "mfc0\t$a0, $sr"},
    {"dmfc0 of ErrorEPC", Dmfc0(2, 30), kA, "dmfc0\t$v0, $errorepc"},
    {"mtc0 of Count", Mtc0(8, 9), kA, "mtc0\t$t0, $count"},
    {"eret", kEret, kA, "eret"},
    {"tlbwi", kTlbwi, kA, "tlbwi"},
    {"tlbr", (16u << 26) | (1u << 25) | 1, kA, "tlbr"},
    {"tlbwr", (16u << 26) | (1u << 25) | 6, kA, "tlbwr"},
    {"tlbp", (16u << 26) | (1u << 25) | 8, kA, "tlbp"},
    {"COP0 function 9", (16u << 26) | (1u << 25) | 9, kA, "<invalid cop0 op>"},
    {"unknown COP0 function", (16u << 26) | (1u << 25) | 3, kA, "<invalid cop0 op>"},
    {"mtc1", Mtc1(2, 4), kA, "mtc1\t$v0, $f4"},
    {"dmfc1", Dmfc1(2, 31), kA, "dmfc1\t$v0, $f31"},
    {"cfc1 shows its operands", Cfc1(2, 31), kA, "cfc1\t$v0, $f31"},
    {"ctc1", Ctc1(2, 31), kA, "ctc1\t$v0, $f31"},
    {"bc1t", Bc1(0, true, false, 0, 8), kA, "<cop1 - todo>"},
    {"add.s: fd, fs, ft", FpOp(kFmtS, 0, 0, 2, 4), kA, "add.s\t$f0, $f2, $f4"},
    {"div.d", FpOp(kFmtD, 3, 6, 8, 10), kA, "div.d\t$f6, $f8, $f10"},
    {"sqrt.d", FpOp(kFmtD, 4, 0, 2), kA, "sqrt.d\t$f0, $f2"},
    {"round.l.s", FpOp(kFmtS, 8, 0, 2), kA, "round.l.s\t$f0, $f2"},
    {"trunc.l.d", FpOp(kFmtD, 9, 0, 2), kA, "trunc.l.d\t$f0, $f2"},
    {"cvt.w.d", FpOp(kFmtD, 36, 0, 4), kA, "cvt.w.d\t$f0, $f4"},
    {"cvt.d.w names the word source", FpOp(kFmtW, 33, 0, 4), kA, "cvt.d.w\t$f0, $f4"},
    {"cvt.s.l", FpOp(kFmtL, 32, 1, 3), kA, "cvt.s.l\t$f1, $f3"},
    {"c.lt is shown as c.olt", FpCompare(kFmtS, 12, 0, 2, 4), kA, "c.olt.s\t$f2, $f4"},
    {"c.ueq.d", FpCompare(kFmtD, 3, 0, 2, 4), kA, "c.ueq.d\t$f2, $f4"},
    {"COP1 funct 10", FpOp(kFmtS, 10, 0, 2), kA, "<unimplemented>"},
    {"syscall", kSyscall, kA, "<unimplemented>"},
    {"dmult", R(28, 4, 5, 0), kA, "<unimplemented>"},
    {"swl", I(42, 4, 5, 0), kA, "<unimplemented>"},
    {"ldc1", I(53, 4, 2, 0), kA, "<unimplemented>"},
    {"ll", I(48, 4, 2, 0), kA, "<unimplemented>"},
    {"unused REGIMM rt", I(1, 4, 8, 0), kA, "<unimplemented>"},
};

TEST(MipsDisasm, WordToText)
{
  for (const STextCase& c : kTextCases)
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Disassemble(c.word, c.address), c.text);
  }
}

TEST(MipsDisasm, ShortBufferIsCutAndTerminated)
{
  char line[12];
  std::memset(line, 'x', sizeof line);
  // With a size of 8, seven characters and the terminator fit: "div.d", the tab and "$". The array
  // is larger than the size passed, so byte 8 shows whether the call wrote past its limit.
  EXPECT_EQ(DisassembleMIPS(line, 8, FpOp(kFmtD, 3, 6, 8, 10), kA), 4u);
  EXPECT_STREQ(line, "div.d\t$");
  EXPECT_EQ(line[8], 'x');
  // A null buffer is allowed when the size is 0, and the word's length is still returned.
  EXPECT_EQ(DisassembleMIPS(nullptr, 0, 0, kA), 4u);
}

// Many lines wrap the ring of names many times; each line must still be whole.
TEST(MipsDisasm, RingWrapKeepsLinesWhole)
{
  for (uint32_t i = 0; i < 2000; ++i)
  {
    // Cycling through all 32 registers mixes one-digit and two-digit names, so the names differ in
    // length from line to line. Each line needs three of them valid at once.
    uint32_t r = i % 32;
    EXPECT_EQ(Disassemble(FpOp(kFmtD, 0, r, r, r), kA),
              "add.d\t$f" + std::to_string(r) + ", $f" + std::to_string(r) + ", $f" + std::to_string(r));
  }
}

// --- The outside disassembler -------------------------------------------------------------------

/// A line as a mnemonic and operand tokens, with the two tools' spelling differences removed:
/// no "$", numbers as values, "off(base)" as two tokens.
struct SNormalLine
{
  std::string mnemonic;
  std::vector<std::string> operands;
  // Operand order and count take part in the comparison, so swapped registers or a missing operand
  // fail.
  bool operator==(const SNormalLine&) const = default;
};

std::string NormalToken(std::string t)
{
  while (!t.empty() && t.front() == ' ')
    t.erase(t.begin());
  if (!t.empty() && t.front() == '$')
    t.erase(t.begin());
  // Our branch targets have no 0x prefix, so eight hex digits are taken as an address. A 16-bit
  // immediate has at most six characters ("-32768") and cannot be mistaken for one. "80001010" and
  // "0x80001010" both become "2147487760".
  bool hex8 = t.size() == 8 && t.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
  if (t.rfind("0x", 0) == 0 || hex8)
    return std::to_string(std::stoull(t, nullptr, 16));
  // Only reached by tokens that are not hexadecimal. Register names such as "a0" contain a letter
  // and pass through unchanged.
  bool decimal = !t.empty() && t.find_first_not_of("-0123456789") == std::string::npos;
  if (decimal)
    return std::to_string(std::stoll(t));
  return t;
}

SNormalLine Normalise(const std::string& line)
{
  SNormalLine n;
  size_t tab = line.find_first_of("\t ");
  n.mnemonic = line.substr(0, tab);
  // Instructions without operands, such as eret, end here; the substr above has already taken the
  // whole line as the mnemonic.
  if (tab == std::string::npos)
    return n;
  std::string rest = line.substr(tab + 1);
  std::string token;
  // The added comma flushes the last token. Brackets separate as commas do, so "$a0, -4($sp)"
  // gives "a0", "-4", "sp"; the empty token between ")" and the added comma is dropped.
  for (char c : rest + ",")
  {
    if (c == ',' || c == '(' || c == ')')
    {
      if (!token.empty())
        n.operands.push_back(NormalToken(token));
      token.clear();
    }
    else if (c != '\t')
      token += c;
  }
  return n;
}

// Indexed by COP0 register number: 9 is "count", 12 is "sr", 30 is "errorepc". The spellings have
// to equal those DisassembleMIPS prints, because FromOutside replaces the tool's numbers with
// them.
const char* const kCop0Names[32] = {
    "index",   "random", "lo0",   "lo1",   "context", "pagemask", "wired",  "resv0", "vaddr",    "count",    "hi",
    "compare", "sr",     "cause", "epc",   "prid",    "config",   "lladdr", "resv1", "resv2",    "xcontext", "resv3",
    "resv4",   "resv5",  "resv6", "resv7", "perr",    "resv8",    "taglo",  "taghi", "errorepc", "resv9",
};

/// The outside tool's line in our terms: its aliases of the compare names, the implied link
/// register of jalr, its COP0 and control register numbers.
SNormalLine FromOutside(const std::string& line)
{
  SNormalLine n = Normalise(line);
  // Conditions 8 to 15 mapped to the names of conditions 0 to 7. Our side uses the lower name for
  // both, as the c.lt case in the text table shows.
  static const std::map<std::string, std::string> kCompareTwins = {
      {"c.sf", "c.f"},   {"c.ngle", "c.un"}, {"c.seq", "c.eq"}, {"c.ngl", "c.ueq"},
      {"c.lt", "c.olt"}, {"c.nge", "c.ult"}, {"c.le", "c.ole"}, {"c.ngt", "c.ule"},
  };
  // The last dot splits off the format, so "c.lt.s" is looked up as "c.lt" and gets its ".s" back.
  // Splitting at the first dot would leave just "c", which matches nothing.
  size_t dot = n.mnemonic.rfind('.');
  if (dot != std::string::npos)
  {
    auto twin = kCompareTwins.find(n.mnemonic.substr(0, dot));
    if (twin != kCompareTwins.end())
      n.mnemonic = twin->second + n.mnemonic.substr(dot);
  }
  // Aliases it prints even without aliases: neg, negu, dneg, dnegu, dli; div and divu with a
  // zero target.
  static const std::map<std::string, std::string> kNegations = {
      {"neg", "sub"}, {"negu", "subu"}, {"dneg", "dsub"}, {"dnegu", "dsubu"}};
  auto negation = kNegations.find(n.mnemonic);
  // A negation is a subtraction from register zero: "neg v0,a0" becomes "sub v0,zero,a0". The
  // operand count keeps the insert position valid.
  if (negation != kNegations.end() && n.operands.size() == 2)
  {
    n.mnemonic = negation->second;
    n.operands.insert(n.operands.begin() + 1, "zero");
  }
  if (n.mnemonic == "dli" && n.operands.size() == 2)
  {
    n.mnemonic = "ori";
    n.operands.insert(n.operands.begin() + 1, "zero");
  }
  // The tool writes the unused target of a division as a first operand, "div zero,a0,a1", where we
  // print only the two sources. Checking for three operands protects a two-operand division whose
  // dividend is zero.
  if ((n.mnemonic == "div" || n.mnemonic == "divu") && n.operands.size() == 3 && n.operands[0] == "zero")
    n.operands.erase(n.operands.begin());
  for (std::string& o : n.operands)
    if (o == "s8")
      o = "fp";
  if (n.mnemonic == "jalr" && n.operands.size() == 1)
    n.operands.insert(n.operands.begin(), "ra");
  // The token is a register number by now, since NormalToken removed any "$". std::stoi throws on
  // anything else, and the mask keeps the index inside the 32 names.
  if ((n.mnemonic == "mfc0" || n.mnemonic == "dmfc0" || n.mnemonic == "mtc0") && n.operands.size() == 2)
    n.operands[1] = kCop0Names[std::stoi(n.operands[1]) & 31];
  if ((n.mnemonic == "cfc1" || n.mnemonic == "ctc1") && n.operands.size() == 2)
    n.operands[1] = n.operands[1] == "c1_fcsr" ? "f31" : "f" + n.operands[1];
  if (n.mnemonic == "cache")
    n.operands.clear();
  return n;
}

SNormalLine FromOurs(const std::string& line)
{
  // With aliases off the tool prints the word 0 as a shift of zero by 0, so our nop is expanded to
  // the same form.
  if (line == "nop")
    return {"sll", {"zero", "zero", "0"}};
  SNormalLine n = Normalise(line);
  // The core shows the rt field of blez and bgtz, which the outside tool leaves out.
  if ((n.mnemonic == "blez" || n.mnemonic == "bgtz" || n.mnemonic == "blezl" || n.mnemonic == "bgtzl") &&
      n.operands.size() == 3)
    n.operands.erase(n.operands.begin() + 1);
  return n;
}

/// Runs the outside disassembler over the words placed at `base`; its lines by word index.
/// Empty error on success.
std::string RunObjdump(const std::vector<uint32_t>& words, uint32_t base, std::vector<std::string>& lines)
{
  // The process id keeps test processes running at the same time from overwriting each other's
  // input.
  std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("zorv_disasm_" + std::to_string(getpid()) + ".bin");
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 4));
  }
  char vma[16];
  std::snprintf(vma, sizeof vma, "0x%08X", base);
  // -D is needed because a raw binary has no section marked as code. --adjust-vma places the words
  // at `base`, so branch targets come out as the same absolute addresses we compute.
  std::string command =
      "mipsel-linux-gnu-objdump -D -b binary -m mips:4600 -EL -M no-aliases --adjust-vma=" + std::string(vma) + " '" +
      file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return "cannot start " + command;
  // Words the tool prints no line for keep an empty string, which the comparison skips. It
  // shortens runs of zero bytes to "...", for example.
  lines.assign(words.size(), "");
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe))
  {
    // "    80001000:\t00851021 \taddu\tv0,a0,a1"
    std::string text = buffer;
    if (!text.empty() && text.back() == '\n')
      text.pop_back();
    // Only instruction lines have a colon followed directly by a tab; the headings do not and are
    // passed over.
    size_t colon = text.find(":\t");
    if (colon == std::string::npos)
      continue;
    uint32_t address = static_cast<uint32_t>(std::stoull(text.substr(0, colon), nullptr, 16));
    // The search starts after the first tab, so it finds the one behind the raw word. What follows
    // is the mnemonic and operands.
    size_t second = text.find('\t', colon + 2);
    // The test against `base` must come before the subtraction, which would wrap around in
    // unsigned arithmetic.
    if (second == std::string::npos || address < base || (address - base) / 4 >= words.size())
      continue;
    lines[(address - base) / 4] = text.substr(second + 1);
  }
  int status = pclose(pipe);
  std::filesystem::remove(file);
  // popen succeeds as soon as the shell starts, so a tool that is not installed only shows here,
  // as the shell's exit status 127.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    return "mipsel-linux-gnu-objdump (binutils-mipsel-linux-gnu) is needed";
  return status == 0 ? "" : command + " failed";
}

bool IsPlaceholder(const std::string& ours)
{
  // The line must not be empty, since front() on an empty string is undefined.
  return ours.front() == '<';
}

/// Compares every word with the outside tool; words that we show as a placeholder are skipped
/// (the outside tool knows more instructions). Returns the number compared.
size_t CompareWithObjdump(const std::vector<uint32_t>& words, uint32_t base)
{
  std::vector<std::string> outside;
  std::string error = RunObjdump(words, base, outside);
  EXPECT_EQ(error, "");
  // The returned 0 also fails the caller's lower bound.
  if (!error.empty())
    return 0;
  size_t compared = 0;
  for (size_t i = 0; i < words.size(); ++i)
  {
    uint32_t address = base + static_cast<uint32_t>(i) * 4;
    // DisassembleMIPS takes the delay slot's address, hence the 4 on top of the word's own.
    std::string ours = Disassemble(words[i], address + 4);
    // ".word" and a bare "c1" mark words the outside tool does not take as instructions.
    if (IsPlaceholder(ours) || outside[i].empty() || outside[i].front() == '.' || outside[i].rfind("c1\t", 0) == 0)
      continue;
    // Counted only after the skips. A word wrongly shown as a placeholder is not reported by
    // itself; it only lowers this number, which the callers check.
    ++compared;
    EXPECT_EQ(FromOurs(ours), FromOutside(outside[i]))
        << std::hex << words[i] << " at " << address << ": ours \"" << ours << "\", outside \"" << outside[i] << "\"";
  }
  return compared;
}

// GoogleTest finds this through argument-dependent lookup when an EXPECT_EQ on two lines fails, so
// it has to stay in the same namespace as SNormalLine.
void PrintTo(const SNormalLine& n, std::ostream* os)
{
  *os << n.mnemonic;
  for (const std::string& o : n.operands)
    *os << " " << o;
}

// Reads whole words only: one to three bytes left at the end are dropped. A file that cannot be
// opened gives an empty vector, which the kernel test turns into a failure.
std::vector<uint32_t> ReadWords(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::vector<uint32_t> words;
  uint32_t w;
  while (in.read(reinterpret_cast<char*>(&w), 4))
    words.push_back(w);
  return words;
}

TEST(MipsDisasmOracle, TestKernelsMatchTheOutsideDisassembler)
{
  for (const char* kernel : {"lcg", "crc", "sort", "arith64", "likely", "fpu"})
  {
    SCOPED_TRACE(kernel);
    std::string path = std::string(ZORV_MIPS_KERNEL_BUILD_DIR) + "/mips_kernel_" + kernel + "_bare.bin";
    std::vector<uint32_t> words = ReadWords(path);
    ASSERT_FALSE(words.empty()) << path;
    EXPECT_GT(CompareWithObjdump(words, 0x80001000), 20u);
  }
}

/// Random words of the forms the core executes, with the fields the architecture requires to
/// be zero kept zero.
std::vector<uint32_t> RandomSubsetWords(size_t count)
{
  std::mt19937 rng(20261218);
  // `n` has to stay below 32, because shifting a 32-bit one by 32 is undefined.
  auto bits = [&](uint32_t n) { return static_cast<uint32_t>(rng()) & ((1u << n) - 1); };
  const uint32_t shifts[] = {0, 2, 3, 56, 58, 59, 60, 62, 63};
  const uint32_t variableShifts[] = {4, 6, 7, 20, 22, 23};
  const uint32_t alu[] = {32, 33, 34, 35, 36, 37, 38, 39, 42, 43, 44, 45, 46, 47};
  const uint32_t muldiv[] = {24, 25, 26, 27};
  // Opcodes 2 and 3 are jumps: rs, rt and the immediate together fill their 26-bit target. Opcode
  // 15 is absent because lui needs rs zero and has its own case below.
  const uint32_t immediates[] = {2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 25,
                                 26, 27, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 43, 44, 45, 49, 55, 57, 63};
  const uint32_t regimm[] = {0, 1, 2, 3, 16, 17, 18, 19};
  const uint32_t cop1Moves[] = {0, 1, 4, 5};
  struct SFpForm
  {
    uint32_t fmt, funct;
  };
  std::vector<SFpForm> fpForms;
  for (uint32_t fmt : {kFmtS, kFmtD})
    for (uint32_t funct : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 36u, 37u})
      fpForms.push_back({fmt, funct});
  for (SFpForm f : {SFpForm{kFmtS, 33}, {kFmtD, 32}, {kFmtW, 32}, {kFmtW, 33}, {kFmtL, 32}, {kFmtL, 33}})
    fpForms.push_back(f);
  // Returns a copy, so choosing from a temporary vector leaves no dangling reference.
  auto pick = [&](const auto& list) { return list[rng() % std::size(list)]; };

  std::vector<uint32_t> words;
  while (words.size() < count)
  {
    uint32_t rs = bits(5), rt = bits(5), rd = bits(5), sa = bits(5);
    // Each pass appends exactly one word. The immediates and the arithmetic forms own two of the
    // 14 values and so come up twice as often as the others.
    switch (rng() % 14)
    {
    case 0: words.push_back(R(pick(shifts), 0, rt, rd, sa)); break;
    case 1: words.push_back(R(pick(variableShifts), rs, rt, rd)); break;
    case 2: words.push_back(R(pick(alu), rs, rt, rd)); break;
    case 3: words.push_back(R(pick(muldiv), rs, rt, 0)); break;
    case 4:
      words.push_back(pick(std::vector<uint32_t>{R(8, rs, 0, 0), R(9, rs, 0, rd), R(16, 0, 0, rd), R(18, 0, 0, rd),
                                                 R(17, rs, 0, 0), R(19, rs, 0, 0)}));
      break;
    case 5: words.push_back(I(1, rs, pick(regimm), bits(16))); break;
    case 6:
    // Half of these words get rs cleared by the mask. A random rs is zero only once in 32, and
    // register zero is what brings out aliases such as dli.
    case 7: words.push_back(I(pick(immediates), rs, rt, bits(16)) & (bits(1) ? ~0u : 0xFC1FFFFFu)); break;
    case 8: words.push_back(I(15, 0, rt, bits(16))); break;
    case 9:
      words.push_back((16u << 26) | (pick(std::vector<uint32_t>{0, 1, 4}) << 21) | (rt << 16) | (rd << 11));
      break;
    case 10: words.push_back(Cop1(pick(cop1Moves), rt, rd, 0, 0)); break;
    case 11:
    case 12:
    {
      SFpForm f = fpForms[rng() % fpForms.size()];
      // From funct 4 on the listed operations have a single source, so ft must be zero. The random
      // sa and rd values land in the fd and fs fields, which occupy the same bits.
      words.push_back(FpOp(f.fmt, f.funct, sa, rd, f.funct >= 4 ? 0 : rt));
      break;
    }
    default: words.push_back(FpCompare(bits(1) ? kFmtD : kFmtS, bits(4), 0, rd, rt)); break;
    }
  }
  return words;
}

TEST(MipsDisasmOracle, RandomWordsMatchTheOutsideDisassembler)
{
  std::vector<uint32_t> words = RandomSubsetWords(4000);
  // The same words are placed at three bases, so only branch and jump targets change. The low base
  // relies on our targets having leading zeros: "00400010" is read as hexadecimal, while "400010"
  // would pass as a decimal number.
  for (uint32_t base : {0x80001000u, 0x9FC00000u, 0x00400000u})
  {
    SCOPED_TRACE(base);
    // At most 99 of the 4000 words may be skipped.
    EXPECT_GT(CompareWithObjdump(words, base), 3900u);
  }
}
} // namespace
