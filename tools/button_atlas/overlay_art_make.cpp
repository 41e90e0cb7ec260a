// Paints the six touch-overlay images and the input diagram's controller and frame as ZorvTex files (RGBA8 with their full mip chains): the
// d-pad and its direction mask at 256 x 256, the face button and the number button with their
// masks at 128 x 128. The d-pad mask codes its arms by colour: left red, up green, right blue,
// down red and green. The controller and its frame are 512 x 512. Usage: zorv_overlay_art <output folder>
#include "host/media/image_codec.h"
#include "tools/button_atlas/button_atlas_paint.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace
{

constexpr SAtlasColour kRim{0.08f, 0.08f, 0.1f, 1.0f};
constexpr SAtlasColour kFace{0.78f, 0.80f, 0.84f, 1.0f};
constexpr SAtlasColour kLight{1.0f, 1.0f, 1.0f, 1.0f};
constexpr SAtlasColour kBlack{0.0f, 0.0f, 0.0f, 1.0f};

void Rect(CAtlasCanvas& canvas, float x0, float y0, float x1, float y1, float r, SAtlasColour colour)
{
  canvas.Fill(
      0, 0, canvas.Width(), canvas.Height(),
      [=](float px, float py)
      {
        const float dx = std::max({x0 + r - px, px - (x1 - r), 0.0f});
        const float dy = std::max({y0 + r - py, py - (y1 - r), 0.0f});
        return px >= x0 && px <= x1 && py >= y0 && py <= y1 && dx * dx + dy * dy <= r * r;
      },
      colour);
}

void Circle(CAtlasCanvas& canvas, float c, float r, SAtlasColour colour)
{
  canvas.Fill(
      0, 0, canvas.Width(), canvas.Height(),
      [=](float px, float py) { return (px - c) * (px - c) + (py - c) * (py - c) <= r * r; }, colour);
}

// A triangle with its tip at (tx, ty) and its base `size` back towards the centre of the d-pad.
void Arrow(CAtlasCanvas& canvas, float tx, float ty, float dx, float dy, float size, SAtlasColour colour)
{
  const float bx = tx - dx * size, by = ty - dy * size;
  const std::vector<SAtlasEdge> edges = {{tx, ty, bx - dy * size, by + dx * size},
                                         {bx - dy * size, by + dx * size, bx + dy * size, by - dx * size},
                                         {bx + dy * size, by - dx * size, tx, ty}};
  canvas.Fill(
      0, 0, canvas.Width(), canvas.Height(), [&](float qx, float qy) { return AtlasPaint_InsideEdges(edges, qx, qy); },
      colour);
}

void PaintPad(CAtlasCanvas& canvas)
{
  Rect(canvas, 86, 6, 170, 250, 14, kRim);
  Rect(canvas, 6, 86, 250, 170, 14, kRim);
  Rect(canvas, 94, 14, 162, 242, 8, kFace);
  Rect(canvas, 14, 94, 242, 162, 8, kFace);
  const float steps[4][2] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
  for (const auto& s : steps)
    Arrow(canvas, 128 + s[0] * 100, 128 + s[1] * 100, s[0], s[1], 22, kRim);
}

// Arms as the hit test splits them: left, up, right and down, the centre left out.
void PaintPadMask(CAtlasCanvas& canvas)
{
  Rect(canvas, 0, 0, 256, 256, 0, kBlack);
  Rect(canvas, 6, 86, 88, 170, 0, {1, 0, 0, 1});
  Rect(canvas, 86, 6, 170, 88, 0, {0, 1, 0, 1});
  Rect(canvas, 168, 86, 250, 170, 0, {0, 0, 1, 1});
  Rect(canvas, 86, 168, 170, 250, 0, {1, 1, 0, 1});
}

void PaintFace(CAtlasCanvas& canvas)
{
  Circle(canvas, 64, 60, kRim);
  Circle(canvas, 64, 54, kFace);
}

void PaintNumber(CAtlasCanvas& canvas)
{
  Rect(canvas, 4, 4, 124, 124, 22, kRim);
  Rect(canvas, 10, 10, 118, 118, 16, kFace);
}

void PaintFaceMask(CAtlasCanvas& canvas)
{
  Rect(canvas, 0, 0, 128, 128, 0, kBlack);
  Circle(canvas, 64, 60, kLight);
}

void PaintNumberMask(CAtlasCanvas& canvas)
{
  Rect(canvas, 0, 0, 128, 128, 0, kBlack);
  Rect(canvas, 4, 4, 124, 124, 22, kLight);
}

// The controller of the input diagram, drawn so that each control sits at the point where the
// diagram's leader line for its input starts (fractions of the side).
constexpr float kFaceAnchors[3][2] = {{0.654296f, 0.421875f}, {0.707031f, 0.34375f}, {0.763671f, 0.279296f}};
constexpr float kSmallAnchors[2][2] = {{0.445312f, 0.402343f}, {0.511718f, 0.402343f}};
constexpr float kKeypadX[3] = {0.388671f, 0.501953f, 0.613281f};
constexpr float kKeypadY[4] = {0.585937f, 0.658203f, 0.730468f, 0.802734f};

void Disc(CAtlasCanvas& canvas, float cx, float cy, float r, SAtlasColour colour)
{
  canvas.Fill(
      int32_t(cx - r - 1), int32_t(cy - r - 1), int32_t(cx + r + 2), int32_t(cy + r + 2),
      [=](float px, float py) { return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r; }, colour);
}

void PaintController(CAtlasCanvas& canvas)
{
  const float n = float(canvas.Width());
  constexpr SAtlasColour kBody{0.30f, 0.31f, 0.35f, 1.0f};
  constexpr SAtlasColour kKey{0.62f, 0.64f, 0.70f, 1.0f};
  Rect(canvas, 0.12f * n, 0.18f * n, 0.88f * n, 0.90f * n, 0.08f * n, kRim);
  Rect(canvas, 0.13f * n, 0.19f * n, 0.87f * n, 0.89f * n, 0.07f * n, kBody);
  // The d-pad: its arms end at the anchors of up (0.287), down (0.391), left (0.215) and right (0.330).
  Rect(canvas, 0.245f * n, 0.27f * n, 0.300f * n, 0.41f * n, 0.01f * n, kRim);
  Rect(canvas, 0.20f * n, 0.312f * n, 0.345f * n, 0.368f * n, 0.01f * n, kRim);
  for (const auto& a : kFaceAnchors)
    Disc(canvas, a[0] * n, a[1] * n, 0.032f * n, kFace);
  for (const auto& a : kSmallAnchors)
    Rect(canvas, (a[0] - 0.025f) * n, (a[1] - 0.012f) * n, (a[0] + 0.025f) * n, (a[1] + 0.012f) * n, 0.012f * n, kKey);
  for (float y : kKeypadY)
    for (float x : kKeypadX)
      Rect(canvas, (x - 0.04f) * n, (y - 0.026f) * n, (x + 0.04f) * n, (y + 0.026f) * n, 0.012f * n, kKey);
}

// The frame around the game's own controller picture: a rim with a clear middle.
void PaintFrame(CAtlasCanvas& canvas)
{
  const float n = float(canvas.Width()), inner = 0.04f * n;
  canvas.Fill(
      0, 0, canvas.Width(), canvas.Height(),
      [=](float px, float py) { return px < inner || px > n - inner || py < inner || py > n - inner; }, kRim);
}

bool Write(const std::string& path, const CAtlasCanvas& canvas)
{
  uint32_t levels = 0;
  const std::vector<uint8_t> texels = AtlasPaint_MipChain(canvas, levels);
  const SZorvTexHeader header{kZorvTexMagic,          kZorvTexVersion, 2, uint32_t(canvas.Width()),
                              uint32_t(canvas.Height()), levels,       uint32_t(texels.size()), 0};
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr)
  {
    std::perror(path.c_str());
    return false;
  }
  const bool written = std::fwrite(&header, sizeof(header), 1, out) == 1 &&
                       std::fwrite(texels.data(), 1, texels.size(), out) == texels.size();
  if (std::fclose(out) != 0 || !written)
  {
    std::fprintf(stderr, "zorv_overlay_art: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

struct SImage
{
  const char* name;
  int32_t side;
  void (*paint)(CAtlasCanvas&);
};

constexpr SImage kImages[] = {
    {"touchui_dpad.ztex", 256, PaintPad},       {"touchui_dpad_mask.ztex", 256, PaintPadMask},
    {"touchui_facebtn.ztex", 128, PaintFace},   {"touchui_facebtn_mask.ztex", 128, PaintFaceMask},
    {"touchui_numbtn.ztex", 128, PaintNumber}, {"touchui_numbtn_mask.ztex", 128, PaintNumberMask},
    {"controller_picture.ztex", 512, PaintController}, {"diagram_frame.ztex", 512, PaintFrame},
};

} // namespace

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::fprintf(stderr, "usage: zorv_overlay_art <output folder>\n");
    return 2;
  }
  for (const SImage& image : kImages)
  {
    CAtlasCanvas canvas(image.side, image.side);
    image.paint(canvas);
    if (!Write(std::string(argv[1]) + "/" + image.name, canvas))
      return 1;
  }
  return 0;
}
