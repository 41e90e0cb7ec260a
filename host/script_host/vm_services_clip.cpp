// The rectangle clip 206 and the polygon clip against the unit square 207.
//
// 207 cuts the polygon by each edge line of the square in turn and keeps the piece on the inner
// side. Where a cut passes exactly through a corner of the polygon, the crossing point and that
// corner coincide; the repeated point is dropped, so a clipped polygon never holds the same point
// twice in a row.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace
{

// Clips one axis of the rectangle: false when nothing is left.
bool ClipAxis(int64_t& pos, int64_t& size, int64_t bound)
{
  if (pos < 0)
  {
    size += pos;
    if (size <= 0)
      return false;
    pos = 0;
  }
  if (pos + size > bound)
  {
    size = bound - pos;
    if (size <= 0)
      return false;
  }
  return true;
}

int32_t ClipRect(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  std::array<int32_t, 6> r;
  std::array<uint32_t, 2> out;
  if (p == nullptr || !VMView_Read(s, uint32_t(a), r.data(), sizeof(r)) ||
      !VMView_Read(s, VMView_AddressOf(s, p), out.data(), sizeof(out)))
    return 0;
  int64_t x = r[0], y = r[1], w = r[2], h = r[3];
  if (!ClipAxis(x, w, r[4]) || !ClipAxis(y, h, r[5]))
    return 0;
  // Both bounds were at most INT32_MAX and the clipped values lie inside them.
  const std::array<int32_t, 2> position{int32_t(x), int32_t(y)}, size{int32_t(w), int32_t(h)};
  if (VMView_Span(s, out[0], 8) == nullptr || VMView_Span(s, out[1], 8) == nullptr)
    return 0;
  VMView_Write(s, out[0], position.data(), 8);
  VMView_Write(s, out[1], size.data(), 8);
  return 1;
}

struct SPoint
{
  double x, y;
  bool operator==(const SPoint&) const = default;
};
using SPolygon = std::vector<SPoint>;

constexpr double kOutsideTolerance = 0.00001;

// Appends q unless it repeats the last point.
void Append(SPolygon& piece, const SPoint& q)
{
  if (piece.empty() || !(piece.back() == q))
    piece.push_back(q);
}

// One cut by the directed line from s with direction d; false when neither piece lies inside.
bool CutByLine(SPolygon& poly, SPoint s, SPoint d)
{
  const size_t n = poly.size();
  auto side = [&](const SPoint& q) { return d.x * (q.y - s.y) - d.y * (q.x - s.x); };
  // The parameter along edge i at which the line crosses it (nullopt when parallel).
  auto crossing = [&](size_t i) -> std::optional<double>
  {
    const SPoint& from = poly[i];
    const SPoint& to = poly[(i + 1) % n];
    const double denom = d.x * (to.y - from.y) - d.y * (to.x - from.x);
    if (denom == 0.0)
      return std::nullopt;
    return -side(from) / denom;
  };
  auto at = [&](size_t i, double t)
  {
    const SPoint& from = poly[i];
    const SPoint& to = poly[(i + 1) % n];
    return SPoint{from.x + t * (to.x - from.x), from.y + t * (to.y - from.y)};
  };

  size_t first = n, second = n;
  double t1 = 0, t2 = 0;
  for (size_t i = 0; i < n && first == n; ++i)
    if (const auto t = crossing(i); t && *t >= 0.0 && *t < 1.0)
      first = i, t1 = *t;
  if (first == n)
    return true;
  for (size_t step = 1; step < n && second == n; ++step)
  {
    const size_t j = (first + step) % n;
    if (const auto t = crossing(j); t && *t >= 0.0 && *t <= 1.0)
      second = j, t2 = *t;
  }
  if (second == n)
    return true;

  const SPoint x1 = at(first, t1), x2 = at(second, t2);
  // Piece A runs from the first crossing over the points after it to the second; piece B from
  // the second crossing back round to the first.
  SPolygon pieces[2];
  Append(pieces[0], x1);
  for (size_t i = (first + 1) % n;; i = (i + 1) % n)
  {
    Append(pieces[0], poly[i]);
    if (i == second)
      break;
  }
  Append(pieces[0], x2);
  Append(pieces[1], x2);
  for (size_t i = (second + 1) % n;; i = (i + 1) % n)
  {
    Append(pieces[1], poly[i]);
    if (i == first)
      break;
  }
  Append(pieces[1], x1);
  for (SPolygon& piece : pieces)
  {
    if (piece.size() > 1 && piece.front() == piece.back())
      piece.pop_back();
    const bool inside =
        std::none_of(piece.begin(), piece.end(), [&](const SPoint& q) { return side(q) < -kOutsideTolerance; });
    if (inside)
    {
      poly = std::move(piece);
      return true;
    }
  }
  return false;
}

int32_t ClipPolygon(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  if (p == nullptr || a < 8 || b <= 0)
    return 0;
  const uint32_t base = VMView_AddressOf(s, p);
  const uint64_t stride = uint32_t(a), count = uint32_t(b);
  const uint8_t* records = VMView_ArraySpan(s, base, stride * (count - 1) + 8);
  if (records == nullptr)
    return 0;
  SPolygon poly(count);
  bool allInside = true;
  for (size_t i = 0; i < count; ++i)
  {
    const float x = VMView_Element<float>(records + i * stride, 0);
    const float y = VMView_Element<float>(records + i * stride, 1);
    allInside = allInside && x >= 0.0f && x <= 1.0f && y >= 0.0f && y <= 1.0f;
    poly[i] = {x, y};
  }
  if (allInside)
    return b;

  double area = 0;
  for (size_t i = 0; i < count; ++i)
  {
    const SPoint& q = poly[i];
    const SPoint& r = poly[(i + 1) % count];
    area += q.x * r.y - q.y * r.x;
  }
  const bool reversed = area * 0.5 > 0.0;
  if (reversed)
    std::reverse(poly.begin(), poly.end());

  const SPoint lines[4][2] = {{{0, 0}, {1, 0}}, {{1, 0}, {0, 1}}, {{1, 1}, {-1, 0}}, {{0, 1}, {0, -1}}};
  for (const auto& line : lines)
    if (poly.size() < 3 || !CutByLine(poly, line[0], line[1]))
      return 0;
  if (poly.size() < 3)
    return 0;
  if (reversed)
    std::reverse(poly.begin(), poly.end());

  // Every record written must lie in memory before any is; a record past the input is copied
  // whole from the first.
  const uint64_t written = poly.size();
  const uint64_t need = written > count ? stride * written : stride * (written - 1) + 8;
  uint8_t* out = VMView_WritableArraySpan(s, base, need);
  if (out == nullptr)
    return 0;
  for (size_t l = 0; l < written; ++l)
  {
    uint8_t* record = out + l * stride;
    if (l >= count)
      std::memmove(record, out, size_t(stride));
    VMView_SetElement<float>(record, 0, float(std::clamp(poly[l].x, 0.0, 1.0)));
    VMView_SetElement<float>(record, 1, float(std::clamp(poly[l].y, 0.0, 1.0)));
  }
  return int32_t(written);
}

} // namespace

void VMHost_FillClipServices(VMHostServiceFn* table)
{
  table[206] = ClipRect;
  table[207] = ClipPolygon;
}
