// Stateless host services.
#include "host/media/host_util.h"

#include "host/files/file_path.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{
// Computes results from the arguments alone, apart from two lists of constants that are built on
// first use and then handed out by reference. Narrow number text is widened and goes through the
// wide parser, and both markup overloads run one template. The number parsers report no errors:
// they stop at the first character that does not fit and return what they have. The functions that
// return names hand out static storage, so callers must not free it.
constexpr char kEditionName[] = "Harrowquill";
constexpr char16_t kEditionNameW[] = u"Harrowquill";
constexpr char16_t kDiscImageExtList[] = u".cue;.cdi;.zorvimg";

// The -1 for a non-digit doubles as the stop condition of the hexadecimal loop in
// Host_ParseNumberW.
int HexDigit(char16_t c)
{
  if (c >= u'0' && c <= u'9')
    return c - u'0';
  if (c >= u'a' && c <= u'f')
    return c - u'a' + 10;
  if (c >= u'A' && c <= u'F')
    return c - u'A' + 10;
  return -1;
}

bool IsListSpace(char16_t c)
{
  return c == u';' || c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool IsDigit(char c)
{
  return c >= '0' && c <= '9';
}

// The search resumes one character after each star, not after the run, so longer runs are caught
// too: in "****(" the match fails at index 0 and succeeds at index 1. The text keeps its length.
template<typename TString> void EscapeMarkupIn(TString& text)
{
  for (size_t at = text.find(typename TString::value_type('*')); at != TString::npos;
       at = text.find(typename TString::value_type('*'), at + 1))
  {
    if (at + 3 < text.size() && text[at + 1] == '*' && text[at + 2] == '*' && text[at + 3] == '(')
      text[at + 3] = '[';
  }
}
} // namespace

uint64_t Host_HashFNV1a64Continue(const void* data, uint64_t len, uint64_t hash)
{
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // The xor comes before the multiply, which is what makes this FNV-1a. Passing the result of one
  // block as hash for the next gives the same value as hashing both blocks joined.
  for (uint64_t i = 0; i < len; ++i)
    hash = (hash ^ p[i]) * kFnv1a64Prime;
  return hash;
}

void Host_FitScaledSize(float* outW, float* outH, uint32_t mode, float srcW, float srcH, float dstW, float dstH)
{
  // The axis with the larger source-to-area ratio fills up first, so it limits the scale.
  const bool widthLimited = srcW / dstW >= srcH / dstH;
  switch (mode)
  {
  case 0:
  {
    // The factor is floored to a whole number but never below 1, so a picture larger than the area
    // keeps its size and overhangs. For 320x240 in 1000x700 the height limits: 700 / 240 floors to
    // 2, giving 640x480.
    float k = std::max(1.0f, std::floor(widthLimited ? dstW / srcW : dstH / srcH));
    *outW = std::floor(k * srcW + 0.5f);
    *outH = std::floor(k * srcH + 0.5f);
    break;
  }
  case 1: *outW = srcW, *outH = srcH; break;
  case 2:
  case 3:
  case 4: *outW = srcW * float(mode), *outH = srcH * float(mode); break;
  case 5:
    // The limiting side takes the area's size exactly and only the other is computed and rounded.
    // 320x240 in 1000x700 gives height 700 and width 933.
    if (widthLimited)
      *outW = dstW, *outH = std::floor(srcH / srcW * dstW + 0.5f);
    else
      *outH = dstH, *outW = std::floor(srcW / srcH * dstH + 0.5f);
    break;
  case 6: *outW = dstW, *outH = dstH; break;
  default: break;
  }
}

void Host_AlignInRect(float* outX, float* outY, uint32_t mode, float w, float h, float areaW, float areaH,
                      float marginX, float marginY)
{
  // The free space goes negative when the picture is larger than the area; centring then overhangs
  // equally on both sides. Margins move only the edge-aligned positions.
  const float fx = areaW - w, fy = areaH - h;
  const float left = marginX, right = fx - marginX, centreX = fx / 2;
  const float top = marginY, bottom = fy - marginY, centreY = fy / 2;
  // Both tables are indexed by mode and must stay in step. Mode 3 reads column 2 and row 0, the
  // top right corner.
  static constexpr int kColumn[9] = {1, 0, 0, 2, 2, 0, 2, 1, 1}; // 0 left, 1 centre, 2 right
  static constexpr int kRow[9] = {1, 0, 2, 0, 2, 1, 1, 0, 2};    // 0 top, 1 centre, 2 bottom
  if (mode > 8)
  {
    *outX = 0, *outY = 0;
    return;
  }
  const float xs[3] = {left, centreX, right}, ys[3] = {top, centreY, bottom};
  *outX = xs[kColumn[mode]];
  *outY = ys[kRow[mode]];
}

bool Host_IsIPv4Address(const char* text)
{
  if (!text || !*text)
    return false;
  const char* p = text;
  for (int group = 0; group < 4; ++group)
  {
    int digits = 0;
    // Accepting a fourth digit here lets the check below tell an overlong group from a valid one.
    while (IsDigit(*p) && digits < 4)
      ++p, ++digits;
    if (digits == 0 || digits > 3)
      return false;
    if (group == 3)
      return *p == 0 || *p == ':';
    if (*p != '.' && *p != ':')
      return false;
    ++p;
  }
  return false;
}

uint32_t Host_ParseNumberW(const char16_t* text)
{
  if (!text || !*text)
    return 0;
  uint32_t value = 0;
  if (text[0] == u'$' || (text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')))
  {
    const char16_t* p = text + (text[0] == u'$' ? 1 : 2);
    // Eight digits fill the 32 bits exactly, so no digit is shifted out; a ninth is ignored. A
    // prefix without digits gives 0.
    for (int i = 0; i < 8 && HexDigit(p[i]) >= 0; ++i)
      value = value << 4 | uint32_t(HexDigit(p[i]));
    return value;
  }
  for (const char16_t* p = text; *p >= u'0' && *p <= u'9'; ++p)
    value = value * 10 + uint32_t(*p - u'0');
  return value;
}

uint32_t Host_ParseNumber(const char* text)
{
  if (!text)
    return 0;
  std::u16string wide = Str_Utf8PrefixToUtf16(std::string_view(text).substr(0, 4099));
  return Host_ParseNumberW(wide.c_str());
}

const char* Host_GetEditionName()
{
  return kEditionName;
}

const char16_t* Host_GetEditionNameW()
{
  return kEditionNameW;
}

const std::string& Host_GetJoinLinkScheme()
{
  static const std::string s_scheme = [] {
    std::string scheme = kEditionName;
    for (char& c : scheme)
      c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return scheme;
  }();
  return s_scheme;
}

const std::vector<std::u16string>& Host_GetDiscImageExts()
{
  // A function-local static is built once even when the first calls race.
  static const std::vector<std::u16string> s_exts = []
  {
    std::vector<std::u16string> exts;
    std::u16string_view list(kDiscImageExtList);
    while (!list.empty())
    {
      size_t end = 0;
      // A separator at the front leaves end at 0, so runs of separators add no empty entries.
      while (end < list.size() && !IsListSpace(list[end]))
        ++end;
      if (end > 0)
        exts.emplace_back(list.substr(0, end));
      // Drops the entry together with its separator; the min covers the last entry, which has none
      // after it.
      list.remove_prefix(std::min(end + 1, list.size()));
    }
    return exts;
  }();
  return s_exts;
}

std::u16string Host_ReplaceTokens(std::u16string_view src,
                                  const std::vector<std::pair<std::u16string, std::u16string>>& pairs)
{
  constexpr size_t kMaxCopy = kHostTextBufferSize - 1;
  constexpr size_t kMaxReplaced = kHostTextBufferSize - 2;
  std::u16string out;
  size_t at = 0;
  while (at < src.size() && out.size() < kMaxCopy)
  {
    // Pair order decides between overlapping find texts, so a longer one must precede its own
    // prefix to be found. Replacement text is not scanned again.
    auto match = std::find_if(pairs.begin(), pairs.end(),
                              [&](const auto& pair)
                              { return !pair.first.empty() && src.substr(at, pair.first.size()) == pair.first; });
    if (match == pairs.end())
    {
      out += src[at++];
      continue;
    }
    // With 4000 units written, a replacement of 94 still fits and one of 95 is dropped whole,
    // never cut.
    if (out.size() + match->second.size() <= kMaxReplaced)
      out += match->second;
    at += match->first.size();
  }
  return out;
}

void Host_EscapeMarkup(std::u16string& text)
{
  EscapeMarkupIn(text);
}

void Host_EscapeMarkup(std::string& text)
{
  EscapeMarkupIn(text);
}

void RecentFiles_Add(std::vector<std::u16string>& list, std::u16string_view path)
{
  // Removing the old entry first keeps the list free of duplicates and makes the path the newest.
  // The path must not view a string inside the list, since erasing shifts those strings before it
  // is copied.
  std::erase(list, path);
  list.emplace_back(path);
  if (list.size() > kRecentFilesMax)
    list.erase(list.begin(), list.end() - kRecentFilesMax);
}

int32_t Host_ParseDecimalW(std::u16string_view text)
{
  auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
  size_t i = 0;
  while (i < text.size() && isSpace(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
    negative = text[i++] == u'-';
  int64_t value = 0;
  // Clamping at every digit keeps the 64-bit value from overflowing on long input. The cap is one
  // above INT32_MAX so that "-2147483648" survives the negation; positive values are clamped once
  // more below.
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    value = std::min<int64_t>(value * 10 + (text[i] - u'0'), int64_t(INT32_MAX) + 1);
  value = negative ? -value : std::min<int64_t>(value, INT32_MAX);
  return static_cast<int32_t>(value);
}
