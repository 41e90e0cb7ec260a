/*
 * Turns one line of assembler text into one instruction word. Assemble scans the line into tokens
 * and gives them to Instruction, which takes off an IF condition, looks at the leading tokens and
 * picks the parser for a compute operation, a transfer or a jump. Those parsers turn names into
 * operand codes through the tables here and the register lookup, then pass the codes to the
 * encoder functions. A false return ends the parse at once, and the caller's word is written only
 * after the whole line has been accepted.
 */
#include "tools/adsp_encode/adsp_assemble.h"

#include "tools/adsp_encode/adsp_assemble_tokens.h"
#include "tools/adsp_encode/adsp_encode.h"

#include <exception>
#include <vector>

namespace adspenc
{
namespace
{
using asmtext::CParser;
using asmtext::FindRegister;
using asmtext::SRegister;
using asmtext::SToken;

// Operand codes of the compute classes; the X sets of the ALU and the MAC differ only in codes 0-1.
constexpr const char* kAluXNames[8] = {"AX0", "AX1", "AR", "MR0", "MR1", "MR2", "SR0", "SR1"};
// The position in each of these tables is the operand code given to the encoder, so the order must
// not change: MR0 is 3 in both X sets, and MF is 2 among the MAC's Y operands.
constexpr const char* kMacXNames[8] = {"MX0", "MX1", "AR", "MR0", "MR1", "MR2", "SR0", "SR1"};
constexpr const char* kAluYNames[3] = {"AY0", "AY1", "AF"};
constexpr const char* kMacYNames[3] = {"MY0", "MY1", "MF"};

// Indexed by condition code. The blanks at 7, 9 and 13 are the NOT forms of AV, AC and MV just
// before them; a scanned name has at least one character, so a blank never matches.
constexpr const char* kConditionNames[14] = {"EQ", "NE", "GT", "LE",  "LT",  "GE", "AV",
                                             "",   "AC", "",   "NEG", "POS", "MV", ""};

// Returns the position of an exact match, which callers use as the code, or -1. Scan has already
// put names in upper case.
int FindName(const char* const* names, size_t count, const std::string& name)
{
  for (size_t i = 0; i < count; ++i)
    if (name == names[i])
      return static_cast<int>(i);
  return -1;
}

// Condition names; `loopEnd` reads CE as the DO UNTIL term, where it takes the code IF reads as NOT CE.
bool Condition(CParser& p, bool loopEnd, ECondition* cond)
{
  if (loopEnd && p.AcceptName("CE"))
  {
    *cond = kNotCE;
    return true;
  }
  // FOREVER is stored as kAlways directly, without the low-bit flip that table conditions get
  // below.
  if (loopEnd && p.AcceptName("FOREVER"))
  {
    *cond = kAlways;
    return true;
  }
  const bool negated = p.AcceptName("NOT");
  std::string name;
  if (!p.Name(&name))
    return false;
  // Outside a loop CE is accepted only with NOT; a bare CE is absent from the table and fails
  // below.
  if (negated && name == "CE" && !loopEnd)
  {
    *cond = kNotCE;
    return true;
  }
  const int code = FindName(kConditionNames, 14, name);
  // Only these three have a blank slot after them for the NOT form, so NOT EQ is refused and must
  // be written NE.
  const bool negatable = name == "AV" || name == "AC" || name == "MV";
  if (code < 0 || (negated && !negatable))
    return p.Fail("unknown condition '" + std::string(negated ? "NOT " : "") + name + "'");
  // NOT AC gives 8 + 1 = 9. After UNTIL the flip turns that 9 into 8, the code of AC.
  const uint32_t ifCode = static_cast<uint32_t>(code + (negated ? 1 : 0));
  // A DO word stores the condition under which the loop repeats, which is the inverse of the
  // UNTIL condition the text names: UNTIL NE repeats while EQ holds. Each condition and its
  // inverse are an even/odd pair, so the inverse is the code with its low bit flipped.
  *cond = static_cast<ECondition>(loopEnd ? ifCode ^ 1u : ifCode);
  return true;
}

// An index and modify register pair, each numbered 0 to 3 within its address generator: (I6, M5)
// becomes dag2 true, i 2, m 1.
struct SDag
{
  bool dag2;
  uint32_t i;
  uint32_t m;
};

// "(Ix, My)" with both registers of one address generator.
bool DagPair(CParser& p, SDag* dag)
{
  if (!p.Expect('('))
    return false;
  const SRegister* i = p.Register();
  if (i == nullptr || !p.Expect(','))
    return false;
  const SRegister* m = p.Register();
  if (m == nullptr || !p.Expect(')'))
    return false;
  if (i->group == 0 || i->group == 3 || i->code > 3)
    return p.Fail(std::string("'") + i->name + "' is not an index register");
  if (m->group == 0 || m->group == 3 || m->code < 4 || m->code > 7)
    return p.Fail(std::string("'") + m->name + "' is not a modify register");
  // One dag2 flag covers both registers, so a mixed pair could not be expressed.
  if (i->group != m->group)
    return p.Fail(std::string("'") + i->name + "' and '" + m->name + "' are not in one address generator");
  *dag = SDag{i->group == 2, i->code, m->code - 4};
  return true;
}

// A memory operand: DM(Ix, My) sets `dag`, DM(address) sets `address`.
bool DataMemory(CParser& p, bool* indirect, SDag* dag, uint32_t* address)
{
  if (!p.ExpectName("DM"))
    return false;
  // A name after the bracket means a register pair; anything else is read as an address. Only the
  // output belonging to that form is written, so callers must test `indirect` before using either.
  if (p.IsPunct('(') && p.Peek(1) != nullptr && p.Peek(1)->kind == SToken::kName)
  {
    *indirect = true;
    return DagPair(p, dag);
  }
  int64_t value = 0;
  if (!p.Expect('(') || !p.Number(0, 0x3FFF, &value) || !p.Expect(')'))
    return false;
  *indirect = false;
  *address = static_cast<uint32_t>(value);
  return true;
}

// One ALU operand as a pattern letter: X or Y by register set, 0 as the Y operand zero, 1, C.
bool AluOperand(CParser& p, std::string* pattern, uint32_t* x, uint32_t* y)
{
  // Consumes one token, adds its letter to the pattern and stores a register's code in x or y. Two
  // operands of one set overwrite each other's code, but a pattern such as X+X matches no form and
  // is refused.
  const SToken* t = p.Peek();
  if (t == nullptr)
    return p.Fail("expected an operand at the end");
  if (t->kind == SToken::kNumber && (t->value == 0 || t->value == 1))
  {
    // Zero counts as a Y operand, so AX0 + 0 gives X+Y with y set to kYZero. One keeps its own
    // character because it is part of the operation, as in Y+1.
    p.Skip();
    *pattern += t->value == 0 ? 'Y' : '1';
    if (t->value == 0)
      *y = kYZero;
  }
  else if (t->kind == SToken::kName && t->text == "C")
  {
    p.Skip();
    *pattern += 'C';
  }
  else if (t->kind == SToken::kName && FindName(kAluXNames, 8, t->text) >= 0)
  {
    p.Skip();
    *pattern += 'X';
    *x = static_cast<uint32_t>(FindName(kAluXNames, 8, t->text));
  }
  else if (t->kind == SToken::kName && FindName(kAluYNames, 3, t->text) >= 0)
  {
    p.Skip();
    *pattern += 'Y';
    *y = static_cast<uint32_t>(FindName(kAluYNames, 3, t->text));
  }
  else
  {
    return p.Fail(t->kind == SToken::kNumber ? "bad ALU operand: a constant other than 0 or 1"
                                             : "bad ALU operand '" + t->text + "'");
  }
  return true;
}

struct SAluForm
{
  // A leading N, A or P stands for NOT, ABS or PASS.
  const char* pattern;
  EAluFunction function;
};

// The ALU's assembler forms as operand patterns; "X+C" adds the zero Y operand.
constexpr SAluForm kAluForms[] = {
    {"X+Y", kAluXPlusY},        {"Y+X", kAluXPlusY},
    {"X+Y+C", kAluXPlusYPlusC}, {"X+C", kAluXPlusYPlusC},
    {"X-Y", kAluXMinusY},       {"X-Y+C-1", kAluXMinusYPlusCMinus1},
    {"Y-X", kAluYMinusX},       {"Y-X+C-1", kAluYMinusXPlusCMinus1},
    {"Y+1", kAluYPlus1},        {"Y-1", kAluYMinus1},
    {"-Y", kAluNegY},           {"NY", kAluNotY},
    {"NX", kAluNotX},           {"AX", kAluAbs},
    {"X&Y", kAluAnd},           {"X|Y", kAluOr},
    {"X^Y", kAluXor},           {"PY", kAluY},
};

// Reduces the text to a pattern and looks that up. AX0 - AY1 + C - 1 becomes X-Y+C-1 with x 0 and
// y 1, which selects kAluXMinusYPlusCMinus1.
bool AluExpression(CParser& p, bool toAF, ECondition cond, uint32_t* word)
{
  std::string pattern;
  // A form that lacks one of the operands passes 0 for it, as ABS does for y.
  uint32_t x = 0;
  uint32_t y = 0;
  if (p.AcceptName("NOT"))
    pattern += 'N';
  else if (p.AcceptName("ABS"))
    pattern += 'A';
  else if (p.AcceptName("PASS"))
    pattern += 'P';
  else if (p.Accept('-'))
    pattern += '-';
  if (!AluOperand(p, &pattern, &x, &y))
    return false;
  // The longest form has 7 characters, so a pattern of 8 or more cannot match and reading on is
  // pointless.
  while (!p.AtEnd() && pattern.size() < 8)
  {
    if (p.Accept('+'))
      pattern += '+';
    else if (p.Accept('-'))
      pattern += '-';
    else if (p.AcceptName("AND"))
      pattern += '&';
    else if (p.AcceptName("OR"))
      pattern += '|';
    else if (p.AcceptName("XOR"))
      pattern += '^';
    else
      break;
    if (!AluOperand(p, &pattern, &x, &y))
      return false;
  }
  if (!p.ExpectEnd())
    return false;
  for (const SAluForm& form : kAluForms)
    if (pattern == form.pattern)
    {
      // The chosen function also adds a Y operand. Without kYZero the code would stay 0, which is
      // AY0.
      if (pattern == "X+C")
        y = kYZero;
      *word = Alu(form.function, x, y, toAF, cond);
      return true;
    }
  return p.Fail("not an ALU operation");
}

// [MR +|-] X * Y (SS|SU|US|UU|RND): the function code is the operation's base plus the mode.
bool MacExpression(CParser& p, bool toMF, ECondition cond, uint32_t* word)
{
  uint32_t rndBase = kMacMulRnd;
  uint32_t modeBase = kMacMulSS;
  // MR followed by a sign starts an accumulating form. Otherwise the name is left for the X
  // operand, where plain MR is refused but MR0 to MR2 are valid.
  if (p.IsName("MR") && (p.IsPunct('+', 1) || p.IsPunct('-', 1)))
  {
    p.Skip();
    const bool add = p.Accept('+');
    // The test above saw one of the two signs, so what remains to skip here is the minus.
    if (!add)
      p.Skip();
    rndBase = add ? kMacAddRnd : kMacSubRnd;
    modeBase = add ? kMacAddSS : kMacSubSS;
  }
  std::string name;
  if (!p.Name(&name))
    return false;
  const int x = FindName(kMacXNames, 8, name);
  if (x < 0)
    return p.Fail("bad MAC X operand '" + name + "'");
  if (!p.Expect('*') || !p.Name(&name))
    return false;
  const int y = FindName(kMacYNames, 3, name);
  if (y < 0)
    return p.Fail("bad MAC Y operand '" + name + "'");
  std::string mode;
  if (!p.Expect('(') || !p.Name(&mode) || !p.Expect(')') || !p.ExpectEnd())
    return false;
  // The position is added to the base, so the encoder's SS, SU, US and UU codes must be
  // consecutive: MR + MX0 * MY0 (US) gives kMacAddSS + 2. RND lies outside this run and has its
  // own base.
  static constexpr const char* kModes[4] = {"SS", "SU", "US", "UU"};
  const int modeIndex = FindName(kModes, 4, mode);
  uint32_t function = 0;
  if (mode == "RND")
    function = rndBase;
  else if (modeIndex >= 0)
    function = modeBase + static_cast<uint32_t>(modeIndex);
  else
    return p.Fail("unknown MAC mode '" + mode + "'");
  *word = Mac(static_cast<EMacFunction>(function), static_cast<uint32_t>(x), static_cast<uint32_t>(y), toMF, cond);
  return true;
}

// AR|AF = ALU operation, MR|MF = MAC operation.
bool Compute(CParser& p, ECondition cond, uint32_t* word)
{
  std::string dst;
  if (!p.Name(&dst) || !p.Expect('='))
    return false;
  // AR and AF share one parser and differ only in the flag passed on, as do MR and MF.
  if (dst == "AR" || dst == "AF")
    return AluExpression(p, dst == "AF", cond, word);
  if (dst == "MR" || dst == "MF")
    return MacExpression(p, dst == "MF", cond, word);
  return p.Fail("'" + dst + "' is not a compute result");
}

// ComputeMove and ComputeDM take a register code without its group, so a register from another
// group would be mistaken for the group 0 register with the same code: I0 for AX0.
bool IsGroup0(CParser& p, const SRegister* r)
{
  if (r->group == 0)
    return true;
  return p.Fail(std::string("'") + r->name + "' cannot be moved here");
}

// Only peeks. The minus is tested separately because the scanner makes it a token of its own.
bool StartsNumber(const CParser& p)
{
  return p.IsPunct('-') || (p.Peek() != nullptr && p.Peek()->kind == SToken::kNumber);
}

// A load, store or move. `operation` is the compute half of a multifunction instruction, which
// takes only DAG accesses and moves within group 0; null for a statement of its own.
bool Transfer(CParser& p, const uint32_t* operation, uint32_t* word)
{
  const bool plain = operation == nullptr;
  // An indirect access on its own is encoded by ComputeDM too, with kMacNone as its compute half.
  const uint32_t compute = plain ? Mac(kMacNone, 0, 0) : *operation;
  const bool write = p.IsName("DM");
  bool indirect = false;
  SDag dag{};
  uint32_t address = 0;
  const SRegister* reg = nullptr;
  if (write)
  {
    if (!DataMemory(p, &indirect, &dag, &address) || !p.Expect('='))
      return false;
    // Only an indirect store on its own takes an immediate; in the other cases a register must
    // follow the equals sign.
    if (indirect && plain && StartsNumber(p))
    {
      int64_t value = 0;
      // The range covers both readings of a 16-bit word, so -1 and 0xFFFF are both accepted.
      if (!p.Number(-32768, 0xFFFF, &value) || !p.ExpectEnd())
        return false;
      *word = StoreImmediateDag(dag.dag2, dag.i, dag.m, static_cast<uint32_t>(value));
      return true;
    }
    reg = p.Register();
    if (reg == nullptr || !p.ExpectEnd())
      return false;
  }
  else
  {
    reg = p.Register();
    if (reg == nullptr || !p.Expect('='))
      return false;
    if (!p.IsName("DM"))
    {
      if (plain && StartsNumber(p))
      {
        int64_t value = 0;
        // Group 0 takes a 16-bit word; the other groups a 14-bit field, signed for modify values.
        const bool data = reg->group == 0;
        if (!p.Number(data ? -32768 : -8192, data ? 0xFFFF : 0x3FFF, &value) || !p.ExpectEnd())
          return false;
        *word = data ? LoadData(static_cast<ERegister>(reg->code), static_cast<uint32_t>(value))
                     : LoadRegister(reg->group, reg->code, static_cast<uint32_t>(value));
        return true;
      }
      const SRegister* src = p.Register();
      if (src == nullptr || !p.ExpectEnd())
        return false;
      // Move receives the group of each register, so a move on its own needs no group check.
      if (plain)
      {
        *word = Move(reg->group, reg->code, src->group, src->code);
        return true;
      }
      if (!IsGroup0(p, reg) || !IsGroup0(p, src))
        return false;
      *word = ComputeMove(compute, static_cast<ERegister>(reg->code), static_cast<ERegister>(src->code));
      return true;
    }
    if (!DataMemory(p, &indirect, &dag, &address) || !p.ExpectEnd())
      return false;
  }
  if (!indirect)
  {
    // ComputeDM has no address argument, so DM(0x100) cannot be paired with an operation.
    if (!plain)
      return p.Fail("a multifunction memory access needs an index register");
    *word = write ? StoreDirect(reg->group, reg->code, address) : LoadDirect(reg->group, reg->code, address);
    return true;
  }
  // This binds statements of their own too: I0 = DM(0x100) goes through LoadDirect, but I0 =
  // DM(I1, M1) is refused.
  if (!IsGroup0(p, reg))
    return false;
  *word = ComputeDM(compute, dag.dag2, write, static_cast<ERegister>(reg->code), dag.i, dag.m);
  return true;
}

// JUMP/CALL to an address or through (I4)-(I7).
bool JumpOrCall(CParser& p, bool call, ECondition cond, uint32_t* word)
{
  if (p.Accept('('))
  {
    const SRegister* r = p.Register();
    if (r == nullptr || !p.Expect(')') || !p.ExpectEnd())
      return false;
    // Group 2 codes 0-3 are I4 to I7. Only the code is passed on, so I4 goes in as 0.
    if (r->group != 2 || r->code > 3)
      return p.Fail(std::string("'") + r->name + "' cannot hold a jump target");
    *word = call ? CallIndirect(r->code, cond) : JumpIndirect(r->code, cond);
    return true;
  }
  int64_t target = 0;
  if (!p.Number(0, 0x3FFF, &target) || !p.ExpectEnd())
    return false;
  *word = call ? Call(static_cast<uint32_t>(target), cond) : Jump(static_cast<uint32_t>(target), cond);
  return true;
}

// Index of the comma that ends the first statement at bracket depth 0, or `end` when none.
size_t TopLevelComma(const std::vector<SToken>& tokens, size_t end)
{
  // For AR = AX0 + AY0, AX1 = DM(I0, M0) the result is 5; the comma between I0 and M0 sits at
  // depth 1 and is passed over.
  int depth = 0;
  for (size_t i = 0; i < end; ++i)
  {
    if (tokens[i].kind != SToken::kPunct)
      continue;
    const char c = tokens[i].text[0];
    depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    if (c == ',' && depth == 0)
      return i;
  }
  return end;
}

// The order of the tests matters. Jumps, returns and SAT come first because they handle the
// condition themselves; after them only a single compute operation may be conditional. Transfer
// comes last and takes statements that start with a register or DM.
bool Instruction(const std::vector<SToken>& tokens, size_t end, uint32_t* word, std::string* error)
{
  CParser p(tokens, 0, end, error);
  if (p.AtEnd())
    return p.Fail("empty instruction");
  bool conditional = false;
  ECondition cond = kAlways;
  if (p.AcceptName("IF"))
  {
    conditional = true;
    if (!Condition(p, false, &cond))
      return false;
  }
  const SToken* first = p.Peek();
  if (first == nullptr)
    return p.Fail("expected an instruction after the condition");
  const std::string& mnemonic = first->text;
  if (first->kind == SToken::kName)
  {
    if (mnemonic == "JUMP" || mnemonic == "CALL")
    {
      p.Skip();
      return JumpOrCall(p, mnemonic == "CALL", cond, word);
    }
    if (mnemonic == "RTS" || mnemonic == "RTI")
    {
      p.Skip();
      if (!p.ExpectEnd())
        return false;
      *word = mnemonic == "RTS" ? Return(cond) : ReturnFromInterrupt(cond);
      return true;
    }
    if (mnemonic == "SAT")
    {
      // The class has no condition field: its only published form tests MV.
      p.Skip();
      if (!p.ExpectName("MR") || !p.ExpectEnd())
        return false;
      // Without an IF, cond is still kAlways, so a bare SAT MR is refused here as well.
      if (cond != kMv)
        return p.Fail("SAT MR is written IF MV SAT MR");
      *word = SatMR();
      return true;
    }
  }
  if (conditional &&
      !(first->kind == SToken::kName && (mnemonic == "AR" || mnemonic == "AF" || mnemonic == "MR" || mnemonic == "MF")))
    return p.Fail("this instruction cannot be conditional");
  if (conditional)
  {
    if (TopLevelComma(tokens, end) != end)
      return p.Fail("a multifunction instruction cannot be conditional");
    // Even AR = AX0 goes to Compute here, so a conditional register move fails as not being an ALU
    // operation.
    return Compute(p, cond, word);
  }
  if (first->kind != SToken::kName)
    return p.Fail("expected an instruction" + p.Near());
  if (p.AcceptName("NOP"))
  {
    if (!p.ExpectEnd())
      return false;
    *word = Nop();
    return true;
  }
  if (p.AcceptName("DO"))
  {
    int64_t loopEnd = 0;
    ECondition until = kAlways;
    if (!p.Number(0, 0x3FFF, &loopEnd) || !p.ExpectName("UNTIL") || !Condition(p, true, &until) || !p.ExpectEnd())
      return false;
    *word = DoUntil(static_cast<uint32_t>(loopEnd), until);
    return true;
  }
  if (p.AcceptName("MODIFY"))
  {
    SDag dag{};
    if (!DagPair(p, &dag) || !p.ExpectEnd())
      return false;
    *word = ModifyAddress(dag.dag2, dag.i, dag.m);
    return true;
  }
  const bool compute =
      p.IsPunct('=', 1) && (mnemonic == "AR" || mnemonic == "AF" || mnemonic == "MR" || mnemonic == "MF");
  const size_t comma = TopLevelComma(tokens, end);
  if (comma != end)
  {
    if (!compute)
      return p.Fail("the first part of a multifunction instruction must be an ALU or MAC operation");
    // Each half gets a parser with its own bounds, so the operation can check for its end although
    // tokens follow. The second half runs to the end of the line, so a third part makes it fail.
    CParser operation(tokens, 0, comma, error);
    uint32_t op = 0;
    if (!Compute(operation, kAlways, &op))
      return false;
    CParser move(tokens, comma + 1, end, error);
    return Transfer(move, &op, word);
  }
  // "AR = AX0" is a register move and "AR = -5" a load: an ALU operation has an operator.
  const bool lone = (end == 3 && tokens[2].kind != SToken::kPunct) ||
                    (end == 4 && tokens[2].text == "-" && tokens[3].kind == SToken::kNumber);
  // Of the four results only AR is also in the register table, so AF = AX0 stays with Compute and
  // fails there. AR = -AY0 has four tokens but ends in a name, so it is an ALU operation.
  if (compute && !(lone && mnemonic == "AR"))
    return Compute(p, kAlways, word);
  if (FindRegister(mnemonic) == nullptr && mnemonic != "DM")
    return p.Fail("unknown mnemonic '" + mnemonic + "'");
  return Transfer(p, nullptr, word);
}
} // namespace

bool Assemble(std::string_view line, uint32_t* word, std::string* error)
{
  // Used when the caller wants no message, so the parsers can write theirs without a null test.
  std::string scratch;
  std::string* message = error != nullptr ? error : &scratch;
  message->clear();
  if (word == nullptr)
  {
    *message = "no place for the word";
    return false;
  }
  if (line.size() > kMaxAssemblerLine)
  {
    *message = "line longer than " + std::to_string(kMaxAssemblerLine) + " characters";
    return false;
  }
  // The only exception the parser can meet is an allocation failure; it must not leave the library.
  try
  {
    std::vector<SToken> tokens;
    if (!Scan(line, &tokens, message))
      return false;
    // At most one semicolon is dropped. A line holding nothing else leaves `end` at 0 and is
    // refused as empty.
    size_t end = tokens.size();
    // The published syntax ends each instruction with a semicolon; it is optional here.
    if (end > 0 && tokens[end - 1].kind == SToken::kPunct && tokens[end - 1].text == ";")
      --end;
    // Parsing fills a local, so a failure or an exception leaves the caller's word as it was.
    uint32_t result = 0;
    if (!Instruction(tokens, end, &result, message))
      return false;
    *word = result;
    return true;
  }
  catch (const std::exception&)
  {
    return false;
  }
}
} // namespace adspenc
