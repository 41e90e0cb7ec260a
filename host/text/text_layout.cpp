// Laying text out. The pen walks the string; each glyph's quad includes its distance-field border
// so the renderer can draw outlines and glow. Glyphs are placed at the pen with the difference of
// left bearings to the glyph before, which keeps spacing even when the field images differ in
// width. Wrapping moves the whole current word to the next line once it crosses the limit, and
// only after a break was seen, so a first word longer than the limit stays whole.
#include "host/text/text_layout.h"

#include "host/text/font_cache.h"
#include "host/text/text_markup.h"
#include "host/text/text_system.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{

// Turns a string into positioned quads in the text system's shared draw buffer. Walk goes through
// the text once: markers change the running state, and Step sends other units either to a placing
// function or to Advance. The placing functions share one sequence: StartRecord makes room and
// notes line and word starts, the record is filled in, then FinishRecord wraps or moves the pen.
// Align needs the finished line starts, so it runs after the walk. Measuring is a layout at the
// origin whose records are reduced to one box, so it overwrites the same buffer.
constexpr int32_t kNone = -1;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr uint32_t kMinDrawCapacity = 32;

// The caller's inputs, constant during one walk. Markers change the copy of the scale in
// SLayoutState, which is why the original is kept here.
struct SLayoutCall
{
  const float* baseColour;
  int32_t flags;
  float x, y, scale, advanceFactor, extraAdvance, wrapWidth;
  bool rotate;
  float pivotX, pivotY, cosA, sinA;
};

// The walk's running values.
struct SLayoutState
{
  SFontCacheHeader h;
  // Points into the font data's bytes, so that data must not be replaced during a walk.
  const uint8_t* entries;
  STextMarkupState markup;
  // px and py are the pen, s the scale now in force, and limit the right edge for wrapping. lineY
  // is the pen height of the last line that got a record; a difference from py means that a new
  // line begins.
  float px, py, s, lineStep, limit, lineY;
  uint32_t n;
  // prev is the glyph whose left bearing the next one is compared with, and wordStart the first
  // record of the current word. Both are kNone when there is none.
  int32_t prev, wordStart;
  bool breakSeen;
};

// Copies the entry out because the font data is a plain byte array with no promise of alignment.
// The index is not checked, so callers must rule out kNone first.
SFontGlyphEntry Entry(const SLayoutState& st, int32_t index)
{
  SFontGlyphEntry e;
  std::memcpy(&e, st.entries + sizeof(SFontGlyphEntry) * size_t(index), sizeof(e));
  return e;
}

bool IsLayoutSpace(char16_t c)
{
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Must run before a reference into the draw buffer is taken, since growing replaces the buffer.
// Line starts are noted here and not at the newline, so empty lines get none: "a\n\nb" yields the
// starts 0 and 1.
void StartRecord(CZorvaneTextSystem& ts, SLayoutState& st)
{
  if (st.py != st.lineY)
  {
    ts.m_lineStarts.push_back(st.n);
    st.wordStart = int32_t(st.n);
    st.lineY = st.py;
  }
  else if (st.wordStart == kNone)
    st.wordStart = int32_t(st.n);
  TextSys_EnsureDrawCapacity(ts, st.n + 1);
}

// Both differences are taken before x is overwritten. At 90 degrees a corner 10 to the right of
// the pivot ends up 10 further along y. Width and height stay as they were, and the caller turns
// the quad itself with the matrix.
void Rotate(const SLayoutCall& call, SDrawChar& r)
{
  float dx = r.x - call.pivotX, dy = r.y - call.pivotY;
  r.x = call.pivotX + call.cosA * dx - call.sinA * dy;
  r.y = call.pivotY + call.sinA * dx + call.cosA * dy;
}

// After a record is placed: wrap its word to the next line when it crosses the limit, else advance.
void FinishRecord(CZorvaneTextSystem& ts, const SLayoutCall& call, SLayoutState& st, int32_t glyph)
{
  SDrawChar* records = ts.m_drawBuffer.get();
  SDrawChar& r = records[st.n];
  if (call.rotate)
    Rotate(call, r);
  if (st.breakSeen && call.wrapWidth != 0.0f && st.wordStart != kNone && r.x + r.w > st.limit)
  {
    st.py += st.lineStep;
    ts.m_lineStarts.push_back(uint32_t(st.wordStart));
    st.px = call.x;
    // Each record shifts by the distance between its old and new pen, which keeps its offset from
    // the pen. With pens at 80 and 90, advances of 10 and a line starting at 0, the new pens are 0
    // and 10, so both records move left by 80. The loop includes the record just placed, so the
    // pen ends up behind it.
    for (uint32_t k = uint32_t(st.wordStart); k <= st.n; ++k)
    {
      SDrawChar& moved = records[k];
      moved.x += st.px - moved.penX;
      moved.y += st.py - moved.penY;
      moved.penX = st.px;
      moved.penY = st.py;
      st.px += moved.advance;
    }
    // Without this, a word wider than the limit would drop another line with each further glyph.
    st.breakSeen = false;
    // The line start was pushed above; a stale lineY would make the next record push another.
    st.lineY = st.py;
  }
  else
    st.px += r.advance;
  st.n += 1;
  st.prev = glyph;
}

void PlaceFontGlyph(CZorvaneTextSystem& ts, const SLayoutCall& call, SLayoutState& st, int32_t index)
{
  StartRecord(ts, st);
  SFontGlyphEntry e = Entry(st, index);
  // With left bearings of 2 after 0.5, an advance factor of 1 and a scale of 2, the pen moves by
  // (2 - 0.5) * 2 = 3. The first glyph after a newline or an image has no predecessor and is not
  // adjusted.
  if (st.prev != kNone)
    st.px += (e.leftBearing - Entry(st, st.prev).leftBearing) * call.advanceFactor * st.s;
  const SFontCacheHeader& h = st.h;
  float bx = float(h.borderX) * h.texelScale, by = float(h.borderY) * h.texelScale;
  SDrawChar& r = ts.m_drawBuffer[st.n];
  r.x = st.px - bx * st.s;
  r.y = st.py + (e.topOffset - by) * st.s;
  // The border counts on both sides. A border of 4 texels at a texel scale of 0.5 is 2 units, so a
  // box 10 wide at scale 2 gives a quad of (4 + 10) * 2 = 28, starting 4 left of the pen.
  r.w = (2 * bx + e.boxWidth) * st.s;
  r.h = (2 * by + e.boxHeight) * st.s;
  // The signed casts let the result fall below zero when a glyph lies closer to the page edge than
  // the border is wide.
  r.u0 = float(int32_t(e.x) - int32_t(h.borderX)) / float(h.pageWidth);
  r.v0 = float(int32_t(e.y) - int32_t(h.borderY)) / float(h.pageHeight);
  r.u1 = float(e.x + e.width + h.borderX) / float(h.pageWidth);
  r.v1 = float(e.y + e.height + h.borderY) / float(h.pageHeight);
  r.textureIndex = e.page;
  r.isGlyph = 1;
  // The extra advance is added after the factor but before the scale: (10 * 1.5 + 1) * 2 = 32.
  r.advance = (e.advance * call.advanceFactor + call.extraAdvance) * st.s;
  r.penX = st.px;
  r.penY = st.py;
  TextSys_ApplyMarkupColour(st.markup, r, call.baseColour);
  FinishRecord(ts, call, st, index);
}

void PlaceControllerGlyph(CZorvaneTextSystem& ts, const SLayoutCall& call, SLayoutState& st, int32_t number)
{
  // An unknown number places nothing and leaves the pen and the previous glyph as they were.
  if (number < 0 || size_t(number) >= ts.m_controllerGlyphs.size())
    return;
  const SControllerGlyph& g = ts.m_controllerGlyphs[size_t(number)];
  StartRecord(ts, st);
  SDrawChar& r = ts.m_drawBuffer[st.n];
  r.x = st.px + g.offsetX * st.s;
  r.y = st.py + g.offsetY * st.s;
  r.w = g.width * st.s;
  r.h = g.height * st.s;
  r.u0 = g.u0;
  r.v0 = g.v0;
  r.u1 = g.u1;
  r.v1 = g.v1;
  r.textureIndex = int32_t(g.textureIndex);
  r.isGlyph = 0;
  // An image advances by its drawn width; the advance factor and extra advance do not apply to it.
  r.advance = r.w;
  r.penX = st.px;
  r.penY = st.py;
  TextSys_ApplyMarkupColour(st.markup, r, call.baseColour);
  FinishRecord(ts, call, st, kNone);
}

// Applies a marker's requests in their fixed order: controller glyph, setx, scale.
void ApplyRequests(CZorvaneTextSystem& ts, const SLayoutCall& call, SLayoutState& st)
{
  // The order shows when one marker makes several requests: "***(scale=[2]cglyph=3)*" draws the
  // image at the old scale, and the new one applies from the next character.
  STextMarkupState& m = st.markup;
  if (m.controllerGlyphRequested)
    PlaceControllerGlyph(ts, call, st, m.controllerGlyph);
  // Measured from the line's origin, not from the pen: with x at 100 and a scale of 2, setx=10
  // puts the pen at 120.
  if (m.setxRequested)
    st.px = call.x + m.setxValue * st.s;
  if (m.scaleRequested)
  {
    // Multiplies the caller's scale, not the current one, so markers do not build up: scale=2
    // followed by scale=3 gives three times the caller's scale.
    st.s = m.scaleValue * call.scale;
    st.lineStep = st.h.lineHeight * st.s;
  }
  // Requests are used once. The colour fields are left alone because a colour holds until a later
  // marker changes it.
  m.controllerGlyphRequested = m.setxRequested = m.scaleRequested = false;
}

// A unit with nothing to draw: a blank glyph advances; without a glyph only a tab moves the pen.
void Advance(const SLayoutCall& call, SLayoutState& st, char16_t c, int32_t index)
{
  if (index != kNone)
  {
    st.prev = index;
    st.px += (Entry(st, index).advance * call.advanceFactor + call.extraAdvance) * st.s;
    return;
  }
  st.prev = kNone;
  float stop = st.h.lineHeight * 3.0f * st.s;
  if (c != u'\t' || stop == 0.0f)
    return;
  // Tab stops lie three line heights apart, counted from the line's origin. With a line height of
  // 20 at scale 1 they are 60 apart, so a pen at 70 has a remainder of 10 and moves to 120. A pen
  // exactly on a stop stays there. The zero check above keeps fmod from dividing by zero.
  float r = std::fmod(st.px - call.x, stop);
  if (r != 0.0f)
    st.px += stop - r;
}

void Step(CZorvaneTextSystem& ts, const SLayoutCall& call, SLayoutState& st, char16_t c)
{
  if (IsLayoutSpace(c))
  {
    // Whitespace ends the word before its own glyph is handled, so a wrap later on moves just the
    // word that follows.
    st.wordStart = kNone;
    st.breakSeen = true;
    if (c == u'\n')
    {
      st.prev = kNone;
      st.px = call.x;
      st.py += st.lineStep;
      return;
    }
  }
  int32_t index = ts.m_glyphIndex[c];
  // Tab and carriage return are left out so that a font without them does not show question marks.
  // Lookup is by single UTF-16 unit, so a surrogate pair counts as two.
  if (index < 0 && c != u'\t' && c != u'\r')
    index = ts.m_glyphIndex[u'?'];
  // A negative page marks a glyph with nothing to draw, such as a blank that just advances.
  if (index >= 0 && Entry(st, index).page >= 0)
    PlaceFontGlyph(ts, call, st, index);
  else
    Advance(call, st, c, index < 0 ? kNone : index);
}

uint32_t Walk(CZorvaneTextSystem& ts, const SLayoutCall& call, const char16_t* text)
{
  SLayoutState st{};
  std::memcpy(&st.h, ts.m_fontData->data(), sizeof(st.h));
  st.entries = ts.m_fontData->data() + sizeof(SFontCacheHeader);
  st.markup.layoutFlags = call.flags;
  st.markup.baseColour = call.baseColour;
  st.px = call.x;
  st.py = call.y + ((call.flags & kTextLayoutFlag_YIsTop) != 0 ? st.h.lineHeight * call.scale : 0.0f);
  st.s = call.scale;
  st.lineStep = st.h.lineHeight * st.s;
  // Uses the caller's scale, so scale markers do not change the wrap width. With x at 10, a width
  // of 100 and a scale of 2 the limit is 210, then 209.99 after the small margin below.
  st.limit = call.x + call.wrapWidth * call.scale;
  if (call.wrapWidth != 0.0f)
    st.limit = std::max(st.limit - 0.01f, 0.01f);
  // No real pen height equals this, so the first record opens the first line.
  st.lineY = -FLT_MAX;
  st.prev = st.wordStart = kNone;
  ts.m_lineStarts.clear();
  ts.m_lineRightEdges.clear();
  for (size_t i = 0; text[i] != 0;)
  {
    // An asterisk that opens no complete marker gives -1 and is drawn like any other character.
    int32_t marker = text[i] == u'*' ? TextSys_MarkerLength(text + i) : -1;
    if (marker > 0)
    {
      TextSys_ParseMarker(st.markup, text + i, marker);
      ApplyRequests(ts, call, st);
      i += size_t(marker);
      continue;
    }
    Step(ts, call, st, text[i]);
    ++i;
  }
  return st.n;
}

void Align(CZorvaneTextSystem& ts, uint32_t n, int32_t align, float wrapWidth)
{
  SDrawChar* r = ts.m_drawBuffer.get();
  const std::vector<uint32_t>& starts = ts.m_lineStarts;
  float reference = wrapWidth;
  // All edges must be known before a line can move, because the widest one may exceed the wrap
  // width and become the reference.
  for (size_t l = 0; l < starts.size(); ++l)
  {
    uint32_t end = l + 1 < starts.size() ? starts[l + 1] : n;
    float edge = 0.0f;
    for (uint32_t k = starts[l]; k < end; ++k)
      edge = std::max(edge, r[k].x + r[k].w);
    ts.m_lineRightEdges.push_back(edge);
    reference = std::max(reference, edge);
  }
  if (reference == 0.0f)
    return;
  for (size_t l = 0; l < starts.size(); ++l)
  {
    uint32_t end = l + 1 < starts.size() ? starts[l + 1] : n;
    // With a reference of 200 and an edge at 150, right alignment moves the line by 50 and
    // centring by 25.
    float shift = reference - ts.m_lineRightEdges[l];
    if (align == kTextAlignCentre)
      shift *= 0.5f;
    for (uint32_t k = starts[l]; k < end; ++k)
      r[k].x += shift;
  }
}

// Walk and the measuring read the font data and the glyph table without further checks, so this
// must hold before either goes on.
bool CanLayOut(const CZorvaneTextSystem& ts, const char16_t* text)
{
  return text != nullptr && text[0] != 0 && ts.m_fontData && ts.m_glyphIndex;
}

} // namespace

void TextSys_EnsureDrawCapacity(CZorvaneTextSystem& textSys, uint32_t n)
{
  if (textSys.m_drawBuffer && textSys.m_drawCapacity >= n)
    return;
  // From an empty buffer a request for 1 gives 32 records; a request for 33 then gives 64.
  // Doubling keeps the number of copies small while a long text grows one record at a time.
  uint32_t capacity = std::max({textSys.m_drawCapacity * 2, n, kMinDrawCapacity});
  std::shared_ptr<SDrawChar[]> buffer(new SDrawChar[capacity]());
  if (textSys.m_drawBuffer)
    std::memcpy(buffer.get(), textSys.m_drawBuffer.get(), sizeof(SDrawChar) * textSys.m_drawCapacity);
  textSys.m_drawBuffer = std::move(buffer);
  textSys.m_drawCapacity = capacity;
}

SDrawChar* TextSys_LayoutText(CZorvaneTextSystem& textSys, uint32_t* count, const char16_t* text,
                              const float* baseColour, int32_t flags, int32_t align, float x, float y, float scale,
                              float advanceFactor, float extraAdvance, float wrapWidth)
{
  uint32_t n = 0;
  if (CanLayOut(textSys, text))
  {
    // Rotation is off here; the cosine of 1 and sine of 0 are the identity.
    SLayoutCall call{baseColour, flags, x, y, scale, advanceFactor, extraAdvance, wrapWidth, false, 0, 0, 1, 0};
    n = Walk(textSys, call, text);
    if (align != kTextAlignLeft)
      Align(textSys, n, align, wrapWidth);
  }
  if (count != nullptr)
    *count = n;
  return n != 0 ? textSys.m_drawBuffer.get() : nullptr;
}

SDrawChar* TextSys_LayoutTextRotated(CZorvaneTextSystem& textSys, float* matrix, uint32_t* count, const char16_t* text,
                                     const float* baseColour, const float* pivot, float x, float y, float scale,
                                     float advanceFactor, float extraAdvance, float wrapWidth, float angleDegrees)
{
  float a = angleDegrees * kDegreesToRadians;
  float c = std::cos(a), s = std::sin(a);
  // Filled before the text is checked, so the caller gets a valid matrix even when nothing is laid
  // out.
  if (matrix != nullptr)
  {
    matrix[0] = c;
    matrix[1] = s;
    matrix[2] = -s;
    matrix[3] = c;
  }
  uint32_t n = 0;
  if (CanLayOut(textSys, text))
  {
    float px = pivot != nullptr ? pivot[0] : 0.0f, py = pivot != nullptr ? pivot[1] : 0.0f;
    SLayoutCall call{baseColour, 0, x, y, scale, advanceFactor, extraAdvance, wrapWidth, true, px, py, c, s};
    n = Walk(textSys, call, text);
  }
  if (count != nullptr)
    *count = n;
  return n != 0 ? textSys.m_drawBuffer.get() : nullptr;
}

int32_t TextSys_MeasureText(CZorvaneTextSystem& textSys, float* minX, float* minY, float* maxX, float* maxY,
                            const char16_t* text, bool inkOnlyForY, float scale, float advanceFactor,
                            float extraAdvance, float wrapWidth)
{
  if (!CanLayOut(textSys, text))
    return 0;
  float box[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
  uint32_t n = 0;
  const SDrawChar* r = TextSys_LayoutText(textSys, &n, text, nullptr, 0, kTextAlignLeft, 0, 0, scale, advanceFactor,
                                          extraAdvance, wrapWidth);
  SFontCacheHeader h;
  std::memcpy(&h, textSys.m_fontData->data(), sizeof(h));
  for (uint32_t k = 0; k < n; ++k)
  {
    float x = r[k].x, y = r[k].y, w = r[k].w, hh = r[k].h;
    if (r[k].isGlyph != 0)
    {
      float bx = float(h.borderX) * h.texelScale * scale, by = float(h.borderY) * h.texelScale * scale;
      // Undoes the border that placing added: one border off the near edge, two off the size.
      // Controller images have none and are taken as they are.
      x += bx;
      w -= 2 * bx;
      y += by;
      hh -= 2 * by;
    }
    box[0] = std::min(box[0], x);
    box[2] = std::max(box[2], x + w);
    // Images still widen the box when they are left out of the height. A text made of images alone
    // then returns 1 with its vertical outputs still at the empty box.
    if (inkOnlyForY && r[k].isGlyph == 0)
      continue;
    box[1] = std::min(box[1], y);
    box[3] = std::max(box[3], y + hh);
  }
  if (minX != nullptr)
    *minX = box[0];
  if (minY != nullptr)
    *minY = box[1];
  if (maxX != nullptr)
    *maxX = box[2];
  if (maxY != nullptr)
    *maxY = box[3];
  return n != 0 ? 1 : 0;
}

float TextSys_GetLineHeight(const CZorvaneTextSystem& textSys)
{
  if (!textSys.m_fontData)
    return 0.0f;
  SFontCacheHeader h;
  std::memcpy(&h, textSys.m_fontData->data(), sizeof(h));
  return h.lineHeight;
}
