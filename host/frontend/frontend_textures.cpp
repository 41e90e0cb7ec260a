// Front-end textures: the program-folder decorations, the per-content images, the cursor and the
// two generated images of the menu background. They belong to the video plug-in, so they are
// released before it stops and made again after it starts.
//
// Deliberate deviations:
// - Image files are read up to 32 MiB and decoded within the host's PNG limits: per-content
//   images sit beside content that comes from outside.
// - The built-in cursor and background images are generated when first needed instead of being
//   stored packed; they have the same formats, sizes and level counts.
#include "host/frontend/frontend.h"
#include "host/frontend/frontend_private.h"
#include "host/frontend/touch_overlay.h"
#include "host/frontend/ui_draw.h"

#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "host/media/image_codec.h"
#include "host/media/zlib_codec.h"
#include "host/plugins/host_api.h"
#include "host/plugins/host_assets.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace
{
// Loads PNG files into plug-in textures, paints fallback images in memory and draws the menu
// background. Handles are kept in CZorvaneFrontEnd, where a null handle means "not loaded"; that
// lets creation be repeated without leaking. Content images also keep their paths, so a release
// followed by FrontEnd_CreateTextures brings them back. The cursor and the background layers are
// instead made on first use, and the release resets the state that guards them.
constexpr uint64_t kMaxImageFileBytes = uint64_t(32) << 20;
constexpr uint32_t kTextureFlagClamp = 32;

// Joins the host's program folder, or the executable's folder when no hook is set, with `name`. A
// separator is added only if missing, and backslashes become slashes.
std::u16string ProgramFile(const char16_t* name)
{
  const SFrontEndHostHooks& hooks = FrontEnd_GetHostHooks();
  std::u16string path = hooks.programFolder ? hooks.programFolder() : Host_GetExeDir();
  if (!path.empty() && path.back() != u'/' && path.back() != u'\\')
    path += u'/';
  path += name;
  for (char16_t& c : path)
    if (c == u'\\')
      c = u'/';
  return path;
}

// Returns null when the file cannot be read or the texture cannot be made. The caller owns the
// handle and gives it back through Destroy.
SGfxTextureHandle* LoadPng(const std::u16string& path, uint32_t* width, uint32_t* height)
{
  std::vector<uint8_t> data;
  uint64_t size = 0;
  if (!File_ReadAll(data, size, path, kMaxImageFileBytes))
    return nullptr;
  SGfxTextureHandle* texture = nullptr;
  if (!Host_CreateTextureFromPng(FrontEnd_OpenVideo(), &texture, width, height, data.data(), data.size(), 0))
    return nullptr;
  return texture;
}

// The touch overlay's images, by index, in the program folder.
constexpr const char16_t* kOverlayImageNames[] = {
    u"touchui_dpad.png",   u"touchui_dpad_mask.png",   u"touchui_facebtn.png",
    u"touchui_facebtn_mask.png", u"touchui_numbtn.png", u"touchui_numbtn_mask.png",
};
// A built-in image unpacks to at most this (a 2048 x 2048 RGBA8 image with its header).
constexpr uint64_t kMaxBuiltInImageBytes = 32 + uint64_t(2048) * 2048 * 4;

// A PNG file as a one-level RGBA8 ZorvTex image.
bool ZorvTexFromPngFile(const std::u16string& path, std::vector<uint8_t>& out)
{
  std::vector<uint8_t> data;
  uint64_t size = 0;
  // The decoder takes a signed 32-bit length, so the size is checked before the cast below.
  if (!File_ReadAll(data, size, path, kMaxImageFileBytes) || data.size() > uint64_t(INT32_MAX))
    return false;
  uint8_t* pixels = nullptr;
  uint32_t width = 0, height = 0;
  if (!Png_DecodeToRGBA(&pixels, data.data(), int32_t(data.size()), 4, &width, &height))
    return false;
  // Widening the first factor makes the whole product size_t arithmetic, not 32-bit.
  const size_t bytes = size_t(width) * height * 4;
  const SZorvTexHeader header{kZorvTexMagic, kZorvTexVersion, 2, width, height, 1, uint32_t(bytes), 0};
  out.resize(sizeof(header) + bytes);
  std::memcpy(out.data(), &header, sizeof(header));
  std::memcpy(out.data() + sizeof(header), pixels, bytes);
  // The decoder hands over a malloc-style buffer, which must be released once its pixels are
  // copied.
  std::free(pixels);
  return true;
}

// Takes the handle by reference and nulls it even when no plug-in is there to destroy it, so a
// second call does nothing.
void Destroy(SGfxTextureHandle*& texture)
{
  const SZorvanePluginRecord* video = FrontEnd_OpenVideo();
  if (texture && video && video->VideoPlugin_DestroyTexture)
    video->VideoPlugin_DestroyTexture(texture);
  texture = nullptr;
}

// A ZorvTex RGBA8 image with every level down to 1 x 1 (or `levels`), each level a box filter of
// the one above, from a painter of level 0.
template<typename TPaint> std::vector<uint8_t> MakeImage(uint32_t size, uint32_t levels, TPaint paint)
{
  SZorvTexHeader header{kZorvTexMagic, kZorvTexVersion, 2, size, size, levels, 0, 0};
  // The data size must be set before the header is copied into the image, since the copy is not
  // updated later.
  header.dataBytes = uint32_t(ZorvTex_DataSize(2, size, size, levels));
  std::vector<uint8_t> image(sizeof(header) + header.dataBytes);
  std::memcpy(image.data(), &header, sizeof(header));
  uint8_t* level = image.data() + sizeof(header);
  for (uint32_t y = 0; y < size; ++y)
    for (uint32_t x = 0; x < size; ++x)
      paint(x, y, level + (size_t(y) * size + x) * 4);
  // Each pass halves the side and uses up one level. Size 256 with 9 levels runs eight passes,
  // from 128 down to 1; `level` then moves on to the level just written, which is the source of
  // the next.
  for (uint32_t n = size; n > 1 && levels > 1; n /= 2, --levels)
  {
    uint8_t* next = level + size_t(n) * n * 4;
    const uint32_t half = n / 2;
    for (uint32_t y = 0; y < half; ++y)
      for (uint32_t x = 0; x < half; ++x)
        for (uint32_t c = 0; c < 4; ++c)
        {
          const uint8_t* p = level + (size_t(2 * y) * n + 2 * x) * 4 + c;
          // Averages a 2 x 2 block of one channel: the pixel, its right neighbour and the two
          // below. Adding 2 rounds to nearest, so 10, 10, 11, 11 gives 44 / 4 = 11.
          next[(size_t(y) * half + x) * 4 + c] = uint8_t((p[0] + p[4] + p[n * 4] + p[n * 4 + 4] + 2) / 4);
        }
    level = next;
  }
  return image;
}

// Soft bands for the two background layers: they scroll against each other in the plug-in's
// effect, so each only needs to tile and differ from the other.
std::vector<uint8_t> MakeBackgroundImage(int32_t which)
{
  // One full sine turn per 256 pixels. Whole multiples of it therefore meet at the image's edges,
  // which is what makes the layers tile.
  const double k = 2.0 * 3.14159265358979 / 256.0;
  return MakeImage(256, 9, [&](uint32_t x, uint32_t y, uint8_t* px) {
    const double a = which == 0 ? std::sin(x * k * 2) * std::cos(y * k * 3) : std::sin((x + y) * k * 4);
    // Maps -1..1 onto 0..255, so the result fits a byte without clamping.
    const uint8_t v = uint8_t(127.5 + 127.5 * a);
    px[0] = px[1] = px[2] = v;
    px[3] = 255;
  });
}

// An arrow: white inside, black edge, transparent elsewhere; its tip is the hot spot (0, 0).
std::vector<uint8_t> MakeCursorImage()
{
  return MakeImage(32, 6, [](uint32_t x, uint32_t y, uint8_t* px) {
    // Row y reaches x = y / 2 + y / 4 in integer division, capped at 12: row 8 covers x 0 to 6,
    // row 19 would reach 13 but stops at 12.
    const bool inside = y < 20 && x <= y / 2 + y / 4 && x <= 12;
    const bool edge = inside && (x == 0 || x == y / 2 + y / 4 || y == 19 || x == 12);
    // Transparent pixels are white rather than black, so the box filter does not darken the
    // smaller levels with colour from outside the arrow.
    px[0] = px[1] = px[2] = edge ? 0 : 255;
    px[3] = inside ? 255 : 0;
  });
}
} // namespace

// Fills only the handles that are null, so it may be called again at any time. Content images come
// from the paths remembered by FrontEnd_LoadContentImages.
void FrontEnd_CreateTextures(CZorvaneFrontEnd& frontEnd)
{
  if (!frontEnd.m_commonBgTexture && File_Exists(ProgramFile(u"bg_common.png")))
    frontEnd.m_commonBgTexture = LoadPng(ProgramFile(u"bg_common.png"), nullptr, nullptr);
  if (!frontEnd.m_padWheelTexture && File_Exists(ProgramFile(u"pad_wheel.png")))
    frontEnd.m_padWheelTexture = LoadPng(ProgramFile(u"pad_wheel.png"), nullptr, nullptr);
  if (!frontEnd.m_contentBgTexture && !frontEnd.m_contentBgPath.empty())
    frontEnd.m_contentBgTexture = LoadPng(frontEnd.m_contentBgPath, nullptr, nullptr);
  if (!frontEnd.m_contentPadTexture && !frontEnd.m_contentPadPath.empty())
    frontEnd.m_contentPadTexture = LoadPng(frontEnd.m_contentPadPath, nullptr, nullptr);
}

// Leaves the content paths in place, because FrontEnd_CreateTextures needs them to load the same
// images again.
void FrontEnd_ReleaseTextures(CZorvaneFrontEnd& frontEnd)
{
  Destroy(frontEnd.m_commonBgTexture);
  Destroy(frontEnd.m_padWheelTexture);
  Destroy(frontEnd.m_contentBgTexture);
  Destroy(frontEnd.m_contentPadTexture);
  Destroy(frontEnd.m_menuBgTexture[0]);
  Destroy(frontEnd.m_menuBgTexture[1]);
  // Without this reset FrontEnd_DrawMenuBackground would take the destroyed layers as made and
  // never rebuild them.
  frontEnd.m_menuBgCreated = false;
  Destroy(frontEnd.m_infoImageTexture);
  Destroy(frontEnd.m_cursorTexture);
  Destroy(frontEnd.m_diagramPicture);
  Destroy(frontEnd.m_diagramFrame);
  frontEnd.m_cursorWidth = frontEnd.m_cursorHeight = frontEnd.m_cursorHotX = frontEnd.m_cursorHotY = 0;
  FrontEnd_ReleaseOverlayTextures(frontEnd, FrontEnd_OpenVideo());
}

// Loads the cursor on the first call and answers later ones from the stored size and hot spot. If
// both sources fail the handle stays null, so the next call tries again. Each output pointer may
// be null.
SGfxTextureHandle* FrontEnd_GetCursorTexture(CZorvaneFrontEnd& frontEnd, int32_t* hotX, int32_t* hotY,
                                             int32_t* width, int32_t* height)
{
  if (!frontEnd.m_cursorTexture)
  {
    uint32_t w = 0, h = 0;
    if (SGfxTextureHandle* texture = LoadPng(ProgramFile(u"cursor.png"), &w, &h))
    {
      frontEnd.m_cursorTexture = texture;
      frontEnd.m_cursorWidth = int32_t(w);
      frontEnd.m_cursorHeight = int32_t(h);
      // A cursor from a file has its hot spot at the centre, (16, 16) for a 32 x 32 image, unlike
      // the built-in arrow, which points with its corner.
      frontEnd.m_cursorHotX = int32_t(w / 2);
      frontEnd.m_cursorHotY = int32_t(h / 2);
    }
    else
    {
      const std::vector<uint8_t> image = MakeCursorImage();
      if (Host_CreateTextureFromZorvTex(FrontEnd_OpenVideo(), &texture, image.data(), image.size(), kTextureFlagClamp))
      {
        frontEnd.m_cursorTexture = texture;
        frontEnd.m_cursorWidth = frontEnd.m_cursorHeight = 32;
        frontEnd.m_cursorHotX = frontEnd.m_cursorHotY = 0;
      }
    }
  }
  if (hotX)
    *hotX = frontEnd.m_cursorHotX;
  if (hotY)
    *hotY = frontEnd.m_cursorHotY;
  if (width)
    *width = frontEnd.m_cursorWidth;
  if (height)
    *height = frontEnd.m_cursorHeight;
  return frontEnd.m_cursorTexture;
}

// Replaces the images of the previous content. The old ones go first, so a null or empty path
// simply leaves none.
void FrontEnd_LoadContentImages(CZorvaneFrontEnd& frontEnd, const char16_t* contentPath)
{
  Destroy(frontEnd.m_contentBgTexture);
  Destroy(frontEnd.m_contentPadTexture);
  frontEnd.m_contentBgPath.clear();
  frontEnd.m_contentPadPath.clear();
  if (!contentPath || !*contentPath)
    return;
  const std::u16string base = File_StripExtension(contentPath);
  const std::u16string bg = base + u"_bg.png";
  // The path is stored only once the texture exists, so a file that failed to load is not tried
  // again by FrontEnd_CreateTextures.
  if (File_Exists(bg) && (frontEnd.m_contentBgTexture = LoadPng(bg, nullptr, nullptr)) != nullptr)
    frontEnd.m_contentBgPath = bg;
  const std::u16string pad = base + u"_padol.png";
  if (File_Exists(pad) && (frontEnd.m_contentPadTexture = LoadPng(pad, nullptr, nullptr)) != nullptr)
    frontEnd.m_contentPadPath = pad;
}

SGfxTextureHandle* UI_LoadPngTexture(const char16_t* path, uint32_t* width, uint32_t* height)
{
  return path ? LoadPng(path, width, height) : nullptr;
}

// A PNG in the program folder takes precedence over the packed image from `fallback`. An index
// outside the name table goes straight to the fallback.
bool UI_LoadZorvTex(CZorvaneFrontEnd&, int32_t index, std::vector<uint8_t>& out, FrontEndPackedImageFn fallback)
{
  const bool named = index >= 0 && size_t(index) < std::size(kOverlayImageNames);
  if (named && ZorvTexFromPngFile(ProgramFile(kOverlayImageNames[index]), out))
    return true;
  if (!fallback)
    return false;
  uint64_t unpacked = 0, packed = 0;
  const uint8_t* image = fallback(&unpacked, &packed);
  // The claimed size is bounded before it is used to allocate the output.
  if (!image || unpacked == 0 || unpacked > kMaxBuiltInImageBytes)
    return false;
  out.assign(size_t(unpacked), 0);
  size_t written = 0;
  // Success needs the exact claimed size; a shorter result counts as failure and the output is
  // emptied.
  if (Zlib_Inflate(out.data(), image, size_t(packed), out.size(), kZlibWindowBits, written) == 0 &&
      written == out.size())
    return true;
  out.clear();
  return false;
}

void FrontEnd_ReleaseInfoImage(CZorvaneFrontEnd& frontEnd)
{
  Destroy(frontEnd.m_infoImageTexture);
}

void FrontEnd_DrawMenuBackground(CZorvaneFrontEnd& frontEnd, const SZorvanePluginRecord* video, float v)
{
  if (!video || frontEnd.m_menuBgDisabled ||
      (video->VideoPlugin_GetRendererKind && video->VideoPlugin_GetRendererKind() == kRendererKindSoftware))
    return;
  // Both brightness factors swing between 0.9 and 1.0, a quarter turn apart, and repeat about
  // every 5027 units of m_menuTime.
  const double t = frontEnd.m_menuTime * 0.00125;
  float gB = float(0.95 + 0.05 * std::sin(t));
  float gA = float(0.95 + 0.05 * std::cos(t));
  // Without shaders the colours drop to a tenth. A plug-in lacking this entry is treated as having
  // them.
  if (video->VideoPlugin_SupportsShaders && !video->VideoPlugin_SupportsShaders())
    gA *= 0.1f, gB *= 0.1f;
  const float colourA[4] = {gA, gA * 0.01f, gA * 0.1f, 0.75f * v};
  const float colourB[4] = {gB, gB * 0.01f, gB * 0.1f, 0.75f * v};
  if (!frontEnd.m_menuBgCreated)
  {
    // Set before the attempt, so a failed creation is not repeated every frame; only
    // FrontEnd_ReleaseTextures allows another.
    frontEnd.m_menuBgCreated = true;
    for (int32_t i = 0; i < 2; ++i)
    {
      const std::vector<uint8_t> image = MakeBackgroundImage(i);
      Host_CreateTextureFromZorvTex(video, &frontEnd.m_menuBgTexture[i], image.data(), image.size(), 0);
    }
  }
  // A true result means the effect drew the background. Otherwise a plain two-colour quad is drawn
  // below, with the draw mode put back to 0 afterwards.
  if (video->VideoPlugin_DrawEffectQuad &&
      video->VideoPlugin_DrawEffectQuad(frontEnd.m_menuBgTexture[0], frontEnd.m_menuBgTexture[1], colourB, colourA, 0.0f,
                                        0.0f, frontEnd.m_uiWidth, frontEnd.m_uiHeight))
    return;
  if (video->VideoPlugin_SetDrawMode)
    video->VideoPlugin_SetDrawMode(1);
  if (video->VideoPlugin_DrawQuad)
    video->VideoPlugin_DrawQuad(nullptr, colourB, colourA, 0.0f, 0.0f, frontEnd.m_uiWidth, frontEnd.m_uiHeight);
  if (video->VideoPlugin_SetDrawMode)
    video->VideoPlugin_SetDrawMode(0);
}
