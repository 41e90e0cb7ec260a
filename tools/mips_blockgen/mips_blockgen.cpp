// Each run becomes one function. Register-only instructions are written out as C++ on the state
// (the compiler folds what the run fixes, such as lui/ori constants); every other instruction
// calls the interpreter's handler with pc set as the run loop would have it and the count brought
// up to date first, so stores, I/O handlers, COP0 and the unit waits see exactly the
// interpreter's count, loads included. The frequent handlers (loads, stores, branches, the
// multiply/divide unit, the frequent COP1 forms) are called by name and inlined; the rest go
// through the dispatch table; those that neither see nor move pc (the COP1 moves and arithmetic,
// the 64-bit shifts, the multiply/divide unit) get no pc, and those without a timing rule no
// count update either, as in the interpreter's replay. The final branch runs before its delay
// slot, and the block moves pc itself; a run may go on past earlier conditional branches, leaving
// when one is taken. A handler that sends control elsewhere (an exception, eret, a likely branch
// not taken) ends the block there, as it ends the interpreter's run.
#include "tools/mips_blockgen/mips_blockgen.h"

#include "machine_ki/board/decode_cache_file.h"
#include "machine_ki/cpu/mips_cpu.h"
#include "machine_ki/cpu/mips_hot_ops.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

namespace
{
uint32_t Op(uint32_t w)
{
  return w >> 26;
}
uint32_t Rs(uint32_t w)
{
  return (w >> 21) & 31;
}
uint32_t Rt(uint32_t w)
{
  return (w >> 16) & 31;
}
uint32_t Rd(uint32_t w)
{
  return (w >> 11) & 31;
}
uint32_t Sa(uint32_t w)
{
  return (w >> 6) & 31;
}
uint32_t Funct(uint32_t w)
{
  return w & 63;
}

std::string Hex(uint64_t v)
{
  char text[24];
  std::snprintf(text, sizeof text, "0x%llXull", static_cast<unsigned long long>(v));
  return text;
}
std::string Reg(uint32_t r)
{
  return "s.gpr[" + std::to_string(r) + "]";
}
std::string SImm(uint32_t w)
{
  return Hex(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(w))));
}
std::string Low(uint32_t r)
{
  return "static_cast<uint32_t>(" + Reg(r) + ")";
}

/// C++ for a register-only instruction, or empty when the word needs its handler. An
/// instruction whose only result goes to r0 gives ";" (it has no effect).
std::string InlineExpression(uint32_t w)
{
  auto set = [](uint32_t r, const std::string& value)
  { return r == 0 ? std::string(";") : Reg(r) + " = " + value + ";"; };
  auto sext = [](const std::string& v) { return "mips::Sext32(" + v + ")"; };
  switch (Op(w))
  {
  case 0:
    switch (Funct(w))
    {
    case 0: return set(Rd(w), sext(Low(Rt(w)) + " << " + std::to_string(Sa(w))));
    case 2: return set(Rd(w), sext(Low(Rt(w)) + " >> " + std::to_string(Sa(w))));
    case 3:
      return set(Rd(w), sext("static_cast<uint32_t>(static_cast<int32_t>(" + Reg(Rt(w)) + ") >> " +
                             std::to_string(Sa(w)) + ")"));
    case 32:
    case 33: return set(Rd(w), sext(Reg(Rs(w)) + " + " + Reg(Rt(w))));
    case 34:
    case 35: return set(Rd(w), sext(Reg(Rs(w)) + " - " + Reg(Rt(w))));
    case 36: return set(Rd(w), Reg(Rs(w)) + " & " + Reg(Rt(w)));
    case 37: return set(Rd(w), Reg(Rs(w)) + " | " + Reg(Rt(w)));
    case 38: return set(Rd(w), Reg(Rs(w)) + " ^ " + Reg(Rt(w)));
    case 39: return set(Rd(w), "~(" + Reg(Rs(w)) + " | " + Reg(Rt(w)) + ")");
    case 42:
      return set(Rd(w), "static_cast<uint64_t>(static_cast<int64_t>(" + Reg(Rs(w)) + ") < static_cast<int64_t>(" +
                            Reg(Rt(w)) + "))");
    case 43: return set(Rd(w), "static_cast<uint64_t>(" + Reg(Rs(w)) + " < " + Reg(Rt(w)) + ")");
    case 44:
    case 45: return set(Rd(w), Reg(Rs(w)) + " + " + Reg(Rt(w)));
    case 46:
    case 47: return set(Rd(w), Reg(Rs(w)) + " - " + Reg(Rt(w)));
    default: return {};
    }
  case 8:
  case 9: return set(Rt(w), sext(Reg(Rs(w)) + " + " + SImm(w)));
  case 10:
    return set(Rt(w), "static_cast<uint64_t>(static_cast<int64_t>(" + Reg(Rs(w)) + ") < static_cast<int64_t>(" +
                          SImm(w) + "))");
  case 11: return set(Rt(w), "static_cast<uint64_t>(" + Reg(Rs(w)) + " < " + SImm(w) + ")");
  case 12: return set(Rt(w), Reg(Rs(w)) + " & " + Hex(w & 0xFFFF));
  case 13: return set(Rt(w), Reg(Rs(w)) + " | " + Hex(w & 0xFFFF));
  case 14: return set(Rt(w), Reg(Rs(w)) + " ^ " + Hex(w & 0xFFFF));
  case 15: return set(Rt(w), Hex(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(w << 16)))));
  case 24:
  case 25: return set(Rt(w), Reg(Rs(w)) + " + " + SImm(w));
  default: return {};
  }
}

/// The processor's inline handler for a word whose handler is one of the frequent ones (loads,
/// stores, branches and jumps, the 64-bit shifts, the multiply/divide unit, the frequent COP1
/// forms and the COP1 word transfers), or empty. A block
/// calls it by name with the word as a constant, so the compiler folds the field extraction
/// and the RAM fast path of the load and store paths runs without a call: only I/O, the boot
/// ROM and the other windows leave the block for the out-of-line part of those paths.
std::string DirectHandler(uint32_t w)
{
  // clang-format off
  static const char* const kPrimary[64] = {
      nullptr,   nullptr,    "J",     "Jal",     "Beq",    "Bne",   "Blez",   "Bgtz",   // 0
      nullptr,   nullptr,    nullptr, nullptr,   nullptr,  nullptr, nullptr,  nullptr,  // 8
      nullptr,   nullptr,    nullptr, nullptr,   "Beql",   "Bnel",  "Blezl",  "Bgtzl",  // 16
      nullptr,   nullptr,    nullptr, nullptr,   nullptr,  nullptr, nullptr,  nullptr,  // 24
      "Lb",      "Lh",       nullptr, "Lw",      "Lbu",    "Lhu",   nullptr,  nullptr,  // 32
      "Sb",      "Sh",       nullptr, "Sw",      nullptr,  nullptr, nullptr,  nullptr,  // 40
      nullptr,   "Lwc1",     nullptr, nullptr,   nullptr,  nullptr, nullptr,  "Ld",     // 48
      nullptr,   "Swc1",     nullptr, nullptr,   nullptr,  nullptr, nullptr,  "Sd",     // 56
  };
  static const char* const kSpecial[64] = {
      nullptr,   nullptr,    nullptr, nullptr,   nullptr,  nullptr, nullptr,  nullptr,  // 0
      "Jr",      "Jalr",     nullptr, nullptr,   nullptr,  nullptr, nullptr,  nullptr,  // 8
      "Mfhi",    "Mthi",     "Mflo",  "Mtlo",    nullptr,  nullptr, nullptr,  nullptr,  // 16
      "Mult",    "Multu",    "Div",   "Divu",    nullptr,  nullptr, nullptr,  nullptr,  // 24
      nullptr,   nullptr,    nullptr, nullptr,   nullptr,  nullptr, nullptr,  nullptr,  // 32
      nullptr,   nullptr,    nullptr, nullptr,   nullptr,  nullptr, nullptr,  nullptr,  // 40
      nullptr,   nullptr,    nullptr, nullptr,   nullptr,  nullptr, nullptr,  nullptr,  // 48
      "Dsll",    nullptr,    "Dsrl",  "Dsra",    "Dsll32", nullptr, "Dsrl32", "Dsra32", // 56
  };
  // clang-format on
  static const char* const kRegimm[4] = {"Bltz", "Bgez", "Bltzl", "Bgezl"};
#define MIPS_COP1_FORM_NAME(name, touches) #name,
  static const char* const kCop1[] = {MIPS_COP1_FORMS(MIPS_COP1_FORM_NAME)};
#undef MIPS_COP1_FORM_NAME
  const char* name = nullptr;
  if (Op(w) == 17)
  {
    // The form bodies test FR on every call, so a Status write earlier in the block is seen.
    int form = mips::Cop1FormOf(w);
    name = form < 0 ? nullptr : kCop1[form];
  }
  else if (Op(w) == 0)
    name = kSpecial[Funct(w)];
  else if (Op(w) == 1)
    name = Rt(w) < 4 ? kRegimm[Rt(w)] : nullptr;
  else
    name = kPrimary[Op(w)];
  return name ? std::string("mips::Op_") + name : std::string();
}

/// What a handler that DirectHandler names touches besides the guest registers: the replay's
/// own flags for its form (mips_hot_ops.h).
uint32_t TouchesOf(const std::string& direct)
{
  using namespace mips;
#define MIPS_FORM_TOUCHES(name, touches) {"mips::Op_" #name, touches},
  static const std::map<std::string, uint32_t> kTouches = {MIPS_HOT_FORMS(MIPS_FORM_TOUCHES)
                                                               MIPS_COP1_FORMS(MIPS_FORM_TOUCHES)};
#undef MIPS_FORM_TOUCHES
  auto it = kTouches.find(direct);
  return it == kTouches.end() ? ~0u : it->second;
}

/// A COP1 word that the group handler sends to the arithmetic tables (every rs but the moves,
/// the control moves and bc1). A block indexes the table of the current register model itself,
/// as the group handler does, instead of going through the primary and group tables.
bool IsCop1Arithmetic(uint32_t w)
{
  if (Op(w) != 17)
    return false;
  switch (Rs(w))
  {
  case 0: case 1: case 2: case 4: case 5: case 6: case 8: return false;
  default: return true;
  }
}

/// The interpreter's condition of a conditional branch that does not link (beq, bne, blez, bgtz,
/// bltz, bgez and their likely forms), or null for every other word (linking branches, jumps).
const char* BranchCondition(uint32_t w)
{
  switch (Op(w))
  {
  case 1: return Rt(w) == 0 || Rt(w) == 2 ? "IfBelowZero" : Rt(w) == 1 || Rt(w) == 3 ? "IfAtLeastZero" : nullptr;
  case 4: case 20: return "IfEqual";
  case 5: case 21: return "IfNotEqual";
  case 6: case 22: return "IfAtMostZero";
  case 7: case 23: return "IfAboveZero";
  default: return nullptr;
  }
}

/// bltzal, bgezal, bltzall, bgezall: they write r31 before they test, taken or not.
bool IsLinkingRegimm(uint32_t w)
{
  return Op(w) == 1 && Rt(w) >= 16 && Rt(w) <= 19;
}

/// The condition of a branch that a block can go on past (every conditional branch outside
/// COP1, linking or not), or null.
const char* ContinuableCondition(uint32_t w)
{
  return IsLinkingRegimm(w) ? BranchCondition(w & ~(16u << 16)) : BranchCondition(w);
}

/// Likely branches skip their delay slot when not taken (the linking forms too).
bool SkipsSlotWhenNotTaken(uint32_t w)
{
  return (Op(w) >= 20 && Op(w) <= 23) || (Op(w) == 1 && (Rt(w) & 2));
}

/// A block goes on past a conditional branch (code[0]) whose delay slot (code[1]) is a
/// register-only word.
bool CanGoOnPast(const uint32_t* code)
{
  return ContinuableCondition(code[0]) && !InlineExpression(code[1]).empty();
}

/// Words a block never holds: syscall and break raise exceptions, so runs stop before them.
bool Refused(uint32_t w)
{
  return Op(w) == 0 && (Funct(w) == 12 || Funct(w) == 13);
}

class CBlockWriter
{
public:
  explicit CBlockWriter(std::ostringstream& out) : m_out(out) {}

  void Write(const std::string& fn, const uint32_t* code, uint32_t words)
  {
    m_out << "void " << fn << "(CMIPSCpu& cpu, uint32_t)\n{\n  SMIPSState& s = cpu.state;\n"
          << "  const uint32_t pc0 = s.pc;\n  (void)pc0;\n";
    uint32_t pending = 0;
    bool slotPending = false;
    bool lastInlined = false;
    bool resolved = false;
    for (uint32_t k = 0; k < words; ++k)
    {
      uint32_t w = code[k];
      m_out << "  // " << k << ": " << Hex(w) << "\n";
      std::string inlined = InlineExpression(w);
      if (MIPS_HasDelaySlot(w) && k + 2 < words)
      {
        InnerBranch(code, k, pending);
        ++k; // its delay slot
        lastInlined = true;
        continue;
      }
      bool branch = MIPS_HasDelaySlot(w) && k + 1 < words;
      // A final conditional branch that does not link, whose delay slot needs no handler, is
      // resolved in the block: the condition is taken before the slot runs, then pc is set once, with no pending
      // target in between (nothing in the slot can see one).
      const char* condition = k + 2 == words ? BranchCondition(w) : nullptr;
      if (condition && !InlineExpression(code[k + 1]).empty())
      {
        m_out << "  const bool taken = mips::" << condition << "(cpu, " << Hex(w) << ");\n";
        ++pending;
        resolved = true;
        continue;
      }
      if (resolved)
      {
        // The slot is word k; the branch's delay-slot address is pc0 + 4 (k - 1).
        const uint32_t slot = 4 * (k - 1);
        const uint32_t target = slot + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(code[k - 1])) * 4);
        // A likely branch not taken leaves on the word after its slot, the slot not run.
        if (SkipsSlotWhenNotTaken(code[k - 1]))
          m_out << "  if (!taken)\n  {\n    s.executed += " << pending << ";\n    s.pc = pc0 + " << slot + 4
                << "u;\n    return;\n  }\n";
        m_out << "  " << inlined << "\n  s.pc = taken ? pc0 + " << target << "u : pc0 + " << slot + 4 << "u;\n";
        ++pending;
        lastInlined = false;
        break;
      }
      if (slotPending)
      {
        // The delay slot: pc becomes the branch's target or the next word, as the loop moves it.
        m_out << "  mips::AdvancePc(s, pc0 + " << 4 * (k - 1) << "u);\n";
      }
      const std::string direct = inlined.empty() ? DirectHandler(w) : std::string();
      const uint32_t touches = direct.empty() ? ~0u : TouchesOf(direct);
      // A body that neither reads nor moves pc and leaves no target (the COP1 moves and
      // arithmetic, the 64-bit shifts, the multiply/divide unit) needs no pc and no look at where
      // control went after it, and one without a timing rule needs no count update before it.
      const bool keepsPc =
          !slotPending && (touches & (mips::kFormReadsPc | mips::kFormWritesPc | mips::kFormSetsTarget)) == 0;
      if (!inlined.empty())
      {
        m_out << "  " << inlined << "\n";
        ++pending;
      }
      else if (keepsPc)
      {
        if (touches & mips::kFormReadsCount)
          Flush(pending);
        m_out << "  " << direct << "(cpu, " << Hex(w) << ");\n";
        ++pending;
      }
      else
      {
        Flush(pending);
        if (!slotPending)
          m_out << "  s.pc = pc0 + " << 4 * k << "u;\n";
        if (direct.empty() && IsCop1Arithmetic(w))
          m_out << "  mips::kCop1ArithTables[(s.cop0[mips::kCop0Status] & mips::kStatusFR) != 0][" << (Rs(w) & 1)
                << "][" << Funct(w) << "](cpu, " << Hex(w) << ");\n";
        else if (direct.empty())
          m_out << "  mips::ExecutePrimary(cpu, " << Hex(w) << ");\n";
        else
          m_out << "  " << direct << "(cpu, " << Hex(w) << ");\n";
        pending = 1;
        // Control that left the run (an exception, eret, a likely branch that skips its slot)
        // ends the block as it ends the interpreter's run.
        if (!slotPending && k + 1 < words)
          m_out << "  if (s.pc != pc0 + " << 4 * k << "u" << (branch ? "" : " || s.delayTarget != kMIPSNoTarget")
                << ") [[unlikely]]\n  {\n    s.executed += 1;\n    return;\n  }\n";
      }
      slotPending = branch;
      lastInlined = !inlined.empty() || keepsPc;
    }
    Flush(pending);
    // Without a final branch pair the block ends on the word after the run; a handler that ran
    // last has already left pc where the loop would go on.
    bool branchPair = words >= 2 && MIPS_HasDelaySlot(code[words - 2]);
    if (!branchPair && lastInlined)
      m_out << "  s.pc = pc0 + " << 4 * (words - 1) << "u;\n";
    m_out << "}\n\n";
  }

private:
  /// A conditional branch that the run goes on past (BlockGen_ExtendRuns), its delay slot a
  /// register-only word: taken, the block leaves at the target after the slot; not taken, it
  /// goes on with the word after the slot (which a likely branch skips). The condition is taken
  /// before the slot runs, after a linking branch's link.
  void InnerBranch(const uint32_t* code, uint32_t k, uint32_t& pending)
  {
    const uint32_t w = code[k];
    const std::string slot = InlineExpression(code[k + 1]);
    const std::string taken = "taken" + std::to_string(k);
    const uint32_t target = 4 * k + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w)) * 4);
    const std::string leave = "    s.executed += " + std::to_string(pending + 2) + ";\n    s.pc = pc0 + " +
                              std::to_string(target) + "u;\n    return;\n";
    m_out << "  // " << k + 1 << ": " << Hex(code[k + 1]) << " (delay slot)\n";
    if (IsLinkingRegimm(w))
      m_out << "  s.gpr[31] = mips::Sext32(pc0 + " << 4 * k + 4 << "u);\n";
    m_out << "  const bool " << taken << " = mips::" << ContinuableCondition(w) << "(cpu, " << Hex(w) << ");\n";
    if (SkipsSlotWhenNotTaken(w))
    {
      m_out << "  if (" << taken << ")\n  {\n    " << slot << "\n" << leave << "  }\n";
      pending += 1;
    }
    else
    {
      m_out << "  " << slot << "\n  if (" << taken << ")\n  {\n" << leave << "  }\n";
      pending += 2;
    }
  }

  void Flush(uint32_t& pending)
  {
    if (pending)
      m_out << "  s.executed += " << pending << ";\n";
    pending = 0;
  }
  std::ostringstream& m_out;
};
} // namespace

bool BlockGen_ParseRuns(const std::string& text, std::vector<SBlockRun>& runs, std::string& error)
{
  std::istringstream in(text);
  std::string line;
  for (uint32_t number = 1; std::getline(in, line); ++number)
  {
    size_t hash = line.find('#');
    if (hash != std::string::npos)
      line.resize(hash);
    if (line.find_first_not_of(" \t\r") == std::string::npos)
      continue;
    unsigned long long offset = 0, words = 0;
    char rest = 0;
    int got = std::sscanf(line.c_str(), "%llx %llu %c", &offset, &words, &rest);
    if (got != 2 || offset > 0xFFFFFFFFull || (offset & 3) || words == 0 || words > kBlockGenMaxWords)
    {
      error = "line " + std::to_string(number) + ": expected \"<hex offset, 4-aligned> <words, 1 to " +
              std::to_string(kBlockGenMaxWords) + ">\"";
      return false;
    }
    runs.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(words)});
  }
  return true;
}

bool BlockGen_RunsFromCodeCache(std::span<const uint8_t> file, std::vector<SBlockRun>& runs, std::string& error)
{
  std::vector<SKICodeCacheRun> stored;
  if (!KI_ParseCodeCache(file, &stored))
  {
    error = "not a usable decode-cache file";
    return false;
  }
  BlockGen_RunsFromDecoded(stored, runs);
  return true;
}

void BlockGen_RunsFromDecoded(std::span<const SKICodeCacheRun> stored, std::vector<SBlockRun>& runs)
{
  for (const SKICodeCacheRun& r : stored)
  {
    for (size_t k = 0; k < r.words.size(); ++k)
    {
      const SKICodeWord& head = r.words[k];
      if ((head.flags & (kDecDecoded | kDecHead)) != (kDecDecoded | kDecHead))
        continue;
      // The stored length is outside data: it must fit in what this stored run holds.
      const uint32_t length = head.run;
      if (length < 1 || length > kBlockGenMaxWords || length > r.words.size() - k)
        continue;
      bool usable = true;
      for (uint32_t j = 0; j < length && usable; ++j)
        usable = !Refused(r.words[k + j].opcode);
      if (usable)
        runs.push_back({(r.first + static_cast<uint32_t>(k)) * 4, length});
    }
  }
}

void BlockGen_AddBranchEntries(const SBlockImage& image, std::vector<SBlockRun>& runs)
{
  const size_t given = runs.size();
  std::set<std::pair<uint32_t, uint32_t>> listed;
  std::map<uint32_t, uint32_t> endOf; // first word -> the word after the longest run from there
  for (const SBlockRun& r : runs)
  {
    listed.insert({r.offset, r.words});
    uint32_t& end = endOf[r.offset];
    end = std::max(end, r.offset + 4 * r.words);
  }
  for (size_t i = 0; i < given; ++i)
  {
    const SBlockRun r = runs[i];
    uint64_t start = static_cast<uint64_t>(r.offset) - image.base;
    if (r.offset < image.base || r.words < 1 || r.words > kBlockGenMaxWords ||
        start + 4ull * r.words > image.bytes.size())
      continue;
    // The run's branch: before its delay slot, or its last word when the run ended before the
    // slot (a likely branch not taken when it was decoded).
    uint32_t branch = 0, last;
    if (r.words >= 2)
      std::memcpy(&branch, image.bytes.data() + start + 4ull * (r.words - 2), 4);
    std::memcpy(&last, image.bytes.data() + start + 4ull * (r.words - 1), 4);
    uint32_t slotAt = r.offset + 4 * (r.words - 1);
    if (!MIPS_HasDelaySlot(branch) && MIPS_HasDelaySlot(last))
    {
      branch = last;
      slotAt += 4;
    }
    // Conditional branches only (beq..bgtz, their likely forms, the REGIMM forms): their target
    // is relative, so it is known without the run's guest address.
    const uint32_t op = Op(branch);
    bool relative = (op >= 4 && op <= 7) || (op >= 20 && op <= 23) || (op == 1 && Rt(branch) < 4);
    if (!relative)
      continue;
    const int64_t target = static_cast<int64_t>(slotAt) + 4 * static_cast<int64_t>(static_cast<int16_t>(branch & 0xFFFF));
    if (target < 0 || target > 0xFFFFFFFFll)
      continue;
    // The listed run that holds the target past its first word; its delay slot is no entry.
    auto holder = endOf.upper_bound(static_cast<uint32_t>(target));
    if (holder == endOf.begin())
      continue;
    --holder;
    if (holder->first == target || target + 8 > holder->second)
      continue;
    SBlockRun entry{static_cast<uint32_t>(target), (holder->second - static_cast<uint32_t>(target)) / 4};
    if (listed.insert({entry.offset, entry.words}).second)
      runs.push_back(entry);
  }
}

void BlockGen_ExtendRuns(const SBlockImage& image, std::vector<SBlockRun>& runs, uint32_t maxWords)
{
  // The word after the longest listed run from each first word: what the program ran.
  std::map<uint32_t, uint32_t> endOf;
  for (const SBlockRun& r : runs)
  {
    uint32_t& end = endOf[r.offset];
    end = std::max(end, r.offset + 4 * std::min(r.words, kBlockGenMaxWords));
  }
  // The end of the listed run that holds `offset`, or 0 when no listed run does.
  auto ranUpTo = [&](uint32_t offset) -> uint32_t
  {
    auto holder = endOf.upper_bound(offset);
    if (holder == endOf.begin())
      return 0;
    --holder;
    return holder->second > offset ? holder->second : 0;
  };
  auto wordAt = [&](uint32_t offset, uint32_t& w)
  {
    if (image.bytes.size() < 4 || offset < image.base || offset - image.base > image.bytes.size() - 4)
      return false;
    std::memcpy(&w, image.bytes.data() + (offset - image.base), 4);
    return true;
  };
  // A block runs its words as they lie in memory while a fetch translates each 4 KB page, so the
  // machine attaches no block that runs into the next page: no run grows into it.
  auto inOnePage = [](uint32_t first, uint32_t end) { return ((end - 1) & ~0xFFFu) == (first & ~0xFFFu); };
  std::vector<SBlockRun> kept;
  std::set<std::pair<uint32_t, uint32_t>> listed;
  for (SBlockRun r : runs)
  {
    uint32_t end = r.offset + 4 * r.words;
    for (;;)
    {
      uint32_t last, beforeLast = 0;
      if (!wordAt(end - 4, last) || (r.words >= 2 && !wordAt(end - 8, beforeLast)))
        break;
      uint32_t from = end; // where the block would go on
      if (r.words >= 2 && MIPS_HasDelaySlot(beforeLast))
      {
        const uint32_t pair[2] = {beforeLast, last};
        if (!CanGoOnPast(pair))
          break;
      }
      else if (MIPS_HasDelaySlot(last))
      {
        uint32_t slot;
        if (r.words + 1 > maxWords || !inOnePage(r.offset, end + 4) || !wordAt(end, slot))
          break;
        const uint32_t pair[2] = {last, slot};
        if (!CanGoOnPast(pair))
          break;
        // The slot joins the run even when what follows does not: the block then ends on the
        // branch and its slot.
        r.words += 1;
        from = end += 4;
      }
      else if (mips::EndsRun(last))
        break;
      const uint32_t to = ranUpTo(from);
      if (to == 0 || (to - r.offset) / 4 > maxWords || !inOnePage(r.offset, to))
        break;
      bool usable = true;
      for (uint32_t at = from; at < to && usable; at += 4)
      {
        uint32_t w;
        usable = wordAt(at, w) && !Refused(w);
      }
      if (!usable)
        break;
      r.words = (to - r.offset) / 4;
      end = to;
    }
    if (r.words >= 2 && listed.insert({r.offset, r.words}).second)
      kept.push_back(r);
  }
  runs = std::move(kept);
}

bool BlockGen_Emit(const SBlockImage& image, const std::vector<SBlockRun>& runs, const std::string& name,
                   std::string& source, std::string& error)
{
  std::ostringstream out;
  out << "// Generated by zorv_mips_blockgen: one block per guest run. Do not edit.\n"
      << "#include \"machine_ki/cpu/mips_block_support.h\"\n\nnamespace\n{\n";
  std::ostringstream table;
  CBlockWriter writer(out);
  for (size_t i = 0; i < runs.size(); ++i)
  {
    const SBlockRun& r = runs[i];
    uint64_t start = static_cast<uint64_t>(r.offset) - image.base;
    if (r.offset < image.base || start + 4ull * r.words > image.bytes.size() || r.words == 0 ||
        r.words > kBlockGenMaxWords)
    {
      error = "run " + std::to_string(i) + " lies outside the image";
      return false;
    }
    std::vector<uint32_t> code(r.words);
    std::memcpy(code.data(), image.bytes.data() + start, 4ull * r.words);
    for (uint32_t w : code)
      if (Refused(w))
      {
        error = "run " + std::to_string(i) + " holds a syscall or break";
        return false;
      }
    for (uint32_t k = 0; k + 2 < r.words; ++k)
      if (MIPS_HasDelaySlot(code[k]) && !CanGoOnPast(code.data() + k))
      {
        error = "run " + std::to_string(i) + " goes on past a branch or jump at word " + std::to_string(k) +
                " that a block cannot go on past";
        return false;
      }
    std::string fn = name + "_" + std::to_string(i);
    writer.Write(fn, code.data(), r.words);
    out << "const uint32_t " << fn << "_code[] = {";
    for (uint32_t w : code)
      out << Hex(w).substr(0, Hex(w).size() - 3) << "u, ";
    out << "};\n\n";
    table << "    {" << fn << ", " << fn << "_code, " << r.words << "u, "
          << Hex(r.offset).substr(0, Hex(r.offset).size() - 3) << "u},\n";
  }
  out << "} // namespace\n\nextern const SGeneratedBlock " << name << "[] = {\n"
      << table.str() << "    {nullptr, nullptr, 0, 0},\n};\nextern const uint32_t " << name << "Count = " << runs.size()
      << ";\n";
  source = out.str();
  return true;
}

std::string BlockGen_MachineTable(const std::string& name, size_t count)
{
  // A table slot is the block's place in the list: the machine keys slot i to list entry i.
  std::ostringstream out;
  out << "\nextern const PrecompiledBlockFn kPrecompiledBlockTable[] = {\n";
  for (size_t i = 0; i < count; ++i)
    out << "    " << name << "_" << i << ",\n";
  out << "    nullptr,\n};\nextern const uint32_t kPrecompiledBlockTableSize = " << count << ";\n";
  return out.str();
}
