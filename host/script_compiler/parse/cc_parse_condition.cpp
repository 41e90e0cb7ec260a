// #if and #elif: the line's expanded tokens are read again by the expression parser as a
// constant expression, so the preprocessor computes with the compiler's own typing and folding
// (int and long are 32 bits: 0xFFFFFFFF is an unsigned int and equals -1).
#include <vector>

#include "host/script_compiler/cc_private.h"
#include "host/script_compiler/gen/cc_ops.h"
#include "host/script_compiler/gen/cc_sym.h"
#include "host/script_compiler/parse/cc_parse.h"

namespace
{
// A name left after expansion, keyword or not, counts as 0; a string literal is no integer.
std::vector<SCcPpToken> Operands(const std::vector<SCcPpToken>& line)
{
  std::vector<SCcPpToken> out;
  out.reserve(line.size() + 1);
  for (const SCcPpToken& token : line)
  {
    if (token.code >= kCcTokIdent)
    {
      SCcPpToken zero;
      zero.code = kCcTokCInt;
      zero.value.i = 0;
      out.push_back(zero);
      continue;
    }
    if (token.code == kCcTokPpStr)
    {
      CcLex_ConvertString(token.bytes.data(), token.bytes.empty() ? 0 : token.bytes.size() - 1);
      if (gCcToken != kCcTokCChar && gCcToken != kCcTokLChar)
        Cc_Error("%s expected", "integer constant");
    }
    out.push_back(token);
  }
  SCcPpToken end;
  end.code = kCcTokEof;
  out.push_back(end);
  return out;
}

// The parser's words an evaluation in the middle of a declaration or expression must not
// disturb; restored also when a fatal error unwinds.
struct SParserWords
{
  int32_t parseFlags = gCcParseFlags;
  int32_t noCode = gCcNoCode;
  int32_t constWanted = gCcConstWanted;
  int32_t unevaluated = gCcUnevaluated;

  size_t replayMark = 0;

  SParserWords()
  {
    gCcParseFlags = kCcParseTokNum | kCcParseTokStr;
    ++gCcPpCondition;
    gCcUnevaluated = 0;
  }

  ~SParserWords()
  {
    CcPp_EndReplay(replayMark);
    --gCcPpCondition;
    gCcParseFlags = parseFlags;
    gCcNoCode = noCode;
    gCcConstWanted = constWanted;
    gCcUnevaluated = unevaluated;
  }
};
} // namespace

bool CcPp_EvalCondition(const std::vector<SCcPpToken>& line)
{
  std::vector<SCcPpToken> tokens = Operands(line);
  SParserWords saved;
  saved.replayMark = CcPp_BeginReplay(std::move(tokens));
  CcPp_NextConverted();
  if (gCcToken == kCcTokEof)
    CcLex_Expect("expression");
  SCcValue* const base = gCcValueTop;
  ++gCcConstWanted;
  ++gCcNoCode;
  CcParse_CondExpr();
  if (gCcToken != kCcTokEof)
    CcLex_Expect("end of expression");
  const SCcValue value = *gCcValueTop;
  while (gCcValueTop > base)
    CcVal_Pop();
  if (!CcVal_IsPlainConstant(&value) || CcType_IsFloat(value.type.word))
    CcLex_Expect("integer constant");
  // A 64-bit value must fit in 32 bits, as signed or as unsigned.
  const int64_t v = value.constant.i;
  const bool unsignedType = (value.type.word & kCcTypeUnsigned) != 0;
  const bool wide = CcType_Basic(value.type.word) == kCcTypeLLong;
  const bool fits = !wide ||
                    (unsignedType ? uint64_t(v) <= 0xFFFFFFFFu : v >= INT32_MIN && v <= int64_t(0xFFFFFFFFu));
  if (!fits)
    Cc_Error("constant exceeds 32 bit");
  return wide ? v != 0 : uint32_t(v) != 0;
}
