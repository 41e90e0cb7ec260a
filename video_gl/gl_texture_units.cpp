// The texture-unit cache. Every unit change of the renderer goes through here so the cache stays
// true; without shaders only unit 0 exists in GL, but the cache still records every unit.
#include "video_gl/gl_renderer.h"

namespace
{
// Remembers the bound name and texturing switch of each unit, and which unit is active, and calls
// GL only when the wanted state differs. Out-of-range units are ignored. GL calls apply to the
// active unit, so a change first activates its unit when shaders are available.
bool ValidUnit(uint32_t unit)
{
  return unit < kGfxMaxTextureUnits;
}

void MakeActive(uint32_t unit)
{
  if (g_gfx.activeUnit == unit)
    return;
  g_gl.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
  g_gfx.activeUnit = unit;
}

void SetTexturing(uint32_t unit, bool enable)
{
  if (!ValidUnit(unit) || g_gfx.units[unit].enabled == enable)
    return;
  bool inGl = unit == 0;
  if (g_gfx.caps.shaders && unit < g_gfx.imageUnitCount)
  {
    MakeActive(unit);
    inGl = true;
  }
  if (inGl)
  {
    if (enable)
      g_gl.glEnable(GL_TEXTURE_2D);
    else
      g_gl.glDisable(GL_TEXTURE_2D);
  }
  // Recorded even when no GL call was made, so repeated requests return early.
  g_gfx.units[unit].enabled = enable;
}
} // namespace

void GfxVideo_BindTexture(uint32_t unit, uint32_t name)
{
  if (!ValidUnit(unit) || g_gfx.units[unit].name == name)
    return;
  if (g_gfx.caps.shaders)
  {
    MakeActive(unit);
    g_gl.glBindTexture(GL_TEXTURE_2D, name);
  }
  else if (unit == 0)
  {
    g_gl.glBindTexture(GL_TEXTURE_2D, name);
  }
  g_gfx.units[unit].name = name;
}

void GfxVideo_EnableTexturing(uint32_t unit)
{
  SetTexturing(unit, true);
}

void GfxVideo_DisableTexturing(uint32_t unit)
{
  SetTexturing(unit, false);
}

void GfxVideo_DeleteTexture(uint32_t name)
{
  if (name == 0 || !g_gl.glDeleteTextures)
    return;
  bool touchedOther = false;
  for (uint32_t unit = 0; unit < kGfxMaxTextureUnits; ++unit)
  {
    if (g_gfx.units[unit].name != name)
      continue;
    GfxVideo_DisableTexturing(unit);
    // GL may hand out a deleted name again; a stale entry would make binding the new texture look
    // already done.
    GfxVideo_BindTexture(unit, 0);
    touchedOther |= unit != 0;
  }
  g_gl.glDeleteTextures(1, &name);
  if (touchedOther && g_gfx.activeUnit != 0 && g_gfx.caps.shaders)
    MakeActive(0);
}

void GfxVideo_ResetTextureUnits()
{
  for (SGfxTextureUnit& unit : g_gfx.units)
    unit = SGfxTextureUnit{};
  // Only the cache is reset, without GL calls, so GL must itself be in its initial state.
  g_gfx.activeUnit = 0;
}
