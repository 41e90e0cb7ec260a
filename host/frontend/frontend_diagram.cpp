// The input diagram: the controller picture with a coloured leader line from each of the 21
// emulated inputs to a label naming what is bound to it on device 0.
#include "host/frontend/frontend_controls.h"

#include "host/config/bindings.h"
#include "host/frontend/frontend.h"
#include "host/frontend/ui_draw.h"
#include "host/media/zlib_codec.h"
#include "host/plugins/host_assets.h"
#include "host/text/text_layout.h"

#include "kOverlayArtPack.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <vector>

namespace
{

// Lines are built in picture space, with the picture's top-left corner at the origin, and labels
// are laid out at their ends while a bounding box grows over picture and labels. That box is
// placed in the UI area by its alignment, and the resulting offset is added to the stored points
// and glyphs just before drawing. Picture, optional pad texture with its frame, lines and labels
// are drawn in that order, so later ones lie on top. The point and glyph buffers belong to the
// front end and are refilled on each call, while textures are made on first use and kept.
constexpr int32_t kDiagramLines = 21;
constexpr uint32_t kClampToEdge = 32;

// Components run from 0 to 255 and are divided by 255 at draw time. SDiagramLine::colour picks the
// row unchecked, so it must stay within 0 to 9.
constexpr float kPalette[10][3] = {{252, 208, 166}, {226, 177, 210}, {150, 217, 237}, {239, 236, 180},
                                   {251, 178, 164}, {178, 166, 209}, {157, 214, 200}, {249, 181, 195},
                                   {161, 189, 225}, {185, 222, 182}};

struct SDiagramLine
{
  int32_t colour;
  // Start of the line; each step is relative to the point before it, which gives stepCount + 1
  // points. stepCount may not exceed 3.
  float anchor[2];      ///< fractions of the picture's side
  int32_t stepCount;
  float steps[3][2];    ///< in 1/256 of the side
};

// The row number is also the input index passed to Bind_GetInputBindingText, so reordering rows
// would attach names to the wrong lines. At size 1 the first row starts near (167.5, 108) and runs
// through (197.5, 108) to (207.5, 98).
constexpr SDiagramLine kLines[kDiagramLines] = {
    {3, {0.654296f, 0.421875f}, 2, {{30, 0}, {10, -10}}},
    {4, {0.707031f, 0.34375f}, 2, {{30, 0}, {10, 15}}},
    {5, {0.763671f, 0.279296f}, 2, {{15, 50}, {15, 0}}},
    {6, {0.445312f, 0.402343f}, 2, {{0, 102.5f}, {35, -35}}},
    {7, {0.511718f, 0.402343f}, 2, {{0, -37.5f}, {20, 15}}},
    {8, {0.275390f, 0.287109f}, 1, {{0, -40}}},
    {9, {0.267578f, 0.390625f}, 1, {{0, 20}}},
    {0, {0.214843f, 0.355468f}, 1, {{-10, 50}}},
    {1, {0.330078f, 0.337890f}, 1, {{10, -10}}},
    {1, {0.501953f, 0.802734f}, 3, {{10, 4}, {102.5f, 0}, {20, 30}}},
    {0, {0.388671f, 0.585937f}, 2, {{-90, 0}, {-20, -50}}},
    {1, {0.501953f, 0.585937f}, 3, {{-10, 4}, {-115, 0}, {-25, -30}}},
    {3, {0.613281f, 0.585937f}, 3, {{-10, 8}, {-145, 0}, {-25, -10}}},
    {4, {0.388671f, 0.658203f}, 3, {{10, 8}, {145, 0}, {25, -10}}},
    {5, {0.501953f, 0.658203f}, 3, {{10, 4}, {115, 0}, {25, -30}}},
    {6, {0.613281f, 0.658203f}, 2, {{90, 0}, {20, 90}}},
    {7, {0.388671f, 0.730468f}, 2, {{90, 0}, {-20, 10}}},
    {8, {0.501953f, 0.730468f}, 3, {{-10, 4}, {-102.5f, 0}, {-20, 30}}},
    {9, {0.613281f, 0.730468f}, 3, {{-10, 8}, {-125, 0}, {-15, 50}}},
    {0, {0.388671f, 0.802734f}, 3, {{10, 8}, {125, 0}, {15, 50}}},
    {2, {0.613281f, 0.802734f}, 2, {{102.5f, 0}, {20, 10}}},
};

// The top-left corner of a w x h box for each alignment; others at (0, 0).
void Place(int32_t align, float W, float H, float w, float h, float& x, float& y)
{
  const float left = 8.0f, right = W - w - 8.0f, midX = (W - w) / 2.0f;
  const float top = 8.0f, bottom = H - h - 8.0f, midY = (H - h) / 2.0f;
  // Both tables are indexed by align. Value 4 gives right and bottom: a 256 x 256 box in 640 x 480
  // lands at (376, 216), 8 units from both edges.
  static constexpr int8_t kColumn[9] = {1, 0, 0, 2, 2, 0, 2, 1, 1}; // 0 left, 1 middle, 2 right
  static constexpr int8_t kRow[9] = {1, 0, 2, 0, 2, 1, 1, 0, 2};    // 0 top, 1 middle, 2 bottom
  if (align < 0 || align > 8)
  {
    x = y = 0.0f;
    return;
  }
  x = kColumn[align] == 0 ? left : kColumn[align] == 1 ? midX : right;
  y = kRow[align] == 0 ? top : kRow[align] == 1 ? midY : bottom;
}

void MakeTexture(const SZorvanePluginRecord* video, SGfxTextureHandle*& texture, const SEmbeddedFile& file)
{
  // A texture that already exists is kept, which makes this cheap to call per frame. The handle
  // stays as it was unless inflation returns 0 and yields exactly the expected size.
  if (texture)
    return;
  std::vector<uint8_t> image(file.inflatedSize);
  size_t written = 0;
  if (Zlib_Inflate(image.data(), file.data, file.storedSize, image.size(), 15, written) == 0 && written == image.size())
    Host_CreateTextureFromZorvTex(video, &texture, image.data(), image.size(), kClampToEdge);
}

} // namespace

void UI_DrawControllerDiagram(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, int32_t align,
                              float size)
{
  if (!video)
    return;
  static const float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  if (video->VideoPlugin_SetTextStyle)
    video->VideoPlugin_SetTextStyle(nullptr, kBlack, 0.4f, 0.75f, 2.4f, 0.9f);
  // Side of the picture in UI units; at size 1 it is 256, so the steps in kLines are then UI units
  // directly.
  const float V = 256.0f * size;
  // The box starts as the picture itself, so placement still works when no label can be laid out.
  // Line bends are not counted in it.
  float minX = 0.0f, minY = 0.0f, maxX = V, maxY = V;
  auto& points = frontEnd.m_diagramPoints;
  static_assert(std::tuple_size_v<std::remove_reference_t<decltype(points)>> == kDiagramLines);
  std::vector<SDrawChar>& labels = frontEnd.m_diagramLabels;
  labels.clear();
  CZorvaneTextSystem* text = frontEnd.m_textSystem;
  const bool canLabel = UI_CanDrawText(text);
  for (int32_t i = 0; i < kDiagramLines; ++i)
  {
    const SDiagramLine& line = kLines[i];
    float x = line.anchor[0] * V, y = line.anchor[1] * V;
    points[size_t(i)].clear();
    points[size_t(i)].push_back({x, y, 0.0f});
    for (int32_t k = 0; k < line.stepCount; ++k)
    {
      x += line.steps[k][0] / 256.0f * V;
      y += line.steps[k][1] / 256.0f * V;
      points[size_t(i)].push_back({x, y, 0.0f});
    }
    std::u16string& names = frontEnd.m_diagramNames;
    float bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    // A missing name or failed measurement drops just the label; the points are already stored, so
    // the line is still drawn. The binding call fills names, hence the test for empty comes after
    // it.
    if (!canLabel || !Bind_GetInputBindingText(names, i, 1) || names.empty() ||
        !UI_MeasureText(text, names.c_str(), size, 0.0f, &bx0, &by0, &bx1, &by1))
      continue;
    // The label's box is centred on the line's end.
    const float ox = x - (bx0 + bx1) / 2.0f, oy = y - (by0 + by1) / 2.0f;
    uint32_t count = 0;
    const SDrawChar* laid = TextSys_LayoutText(*text, &count, names.c_str(), kWhite, 0, kTextAlignLeft, ox, oy, size,
                                               1.0f, 0.0f, 0.0f);
    // Glyphs of all labels are gathered into one list, so they can be shifted together and drawn
    // with a single call.
    if (laid)
      labels.insert(labels.end(), laid, laid + count);
    minX = std::min(minX, ox + bx0), minY = std::min(minY, oy + by0);
    maxX = std::max(maxX, ox + bx1), maxY = std::max(maxY, oy + by1);
  }
  float W = 640.0f, H = 480.0f;
  if (video->VideoPlugin_GetUISize)
    video->VideoPlugin_GetUISize(&W, &H);
  float px = 0.0f, py = 0.0f;
  Place(align, W, H, maxX - minX, maxY - minY, px, py);
  // Moves the box's corner, not the picture's, to the chosen place. If a label reaches x = -20 and
  // the left edge is 8, dx is 28: the label starts at 8 and the picture at 28.
  const float dx = px - minX, dy = py - minY;
  // A picture that could not be made is retried on the next call and drawn as a white square.
  MakeTexture(video, frontEnd.m_diagramPicture, kOverlayArtPack_controller_picture_ztex);
  if (video->VideoPlugin_DrawQuad)
  {
    video->VideoPlugin_DrawQuad(frontEnd.m_diagramPicture, kWhite, kWhite, dx, dy, V, V);
    if (frontEnd.m_contentPadTexture)
    {
      MakeTexture(video, frontEnd.m_diagramFrame, kOverlayArtPack_diagram_frame_ztex);
      // The pad texture covers the middle half of the picture's width. With V = 256 it is a
      // 128-unit square at (64, 113) from the picture's corner.
      const float cx = dx + 0.25f * V, cy = dy + 0.44140625f * V;
      video->VideoPlugin_DrawQuad(frontEnd.m_contentPadTexture, kWhite, kWhite, cx, cy, 0.5f * V, 0.5f * V);
      // Unlike the picture, the frame is skipped while its texture is null, since a white square
      // would hide the pad texture beneath.
      if (frontEnd.m_diagramFrame)
        video->VideoPlugin_DrawQuad(frontEnd.m_diagramFrame, kWhite, kWhite, cx, cy, 0.5f * V, 0.5f * V);
    }
  }
  static const float kLineShade[4] = {0.0f, 0.0f, 0.0f, 0.5f};
  for (int32_t i = 0; i < kDiagramLines && video->VideoPlugin_DrawPolyline; ++i)
  {
    // Shifting in place is fine because the points are rebuilt from kLines on the next call;
    // keeping them across calls would add the offset again.
    for (auto& p : points[size_t(i)])
      p[0] += dx, p[1] += dy;
    const float* rgb = kPalette[kLines[i].colour];
    const float colour[4] = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 0.5f};
    // The cast needs each stored point to be exactly three packed floats.
    video->VideoPlugin_DrawPolyline(reinterpret_cast<const float(*)[3]>(points[size_t(i)].data()),
                                    uint32_t(points[size_t(i)].size()), colour, kLineShade, 2.0f, 1.0f, 1.0f, 0.0f);
  }
  if (!labels.empty() && video->VideoPlugin_DrawSpriteList)
  {
    for (SDrawChar& c : labels)
      c.x += dx, c.y += dy;
    video->VideoPlugin_DrawSpriteList(labels.data(), uint32_t(labels.size()));
  }
  labels.clear();
}
