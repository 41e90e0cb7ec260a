// The six UI programs: built together at device creation, each with its uniforms served from the
// stored values, so a primitive only writes a stored value and the draw copies it in.
#include "video_gl/gl_renderer.h"

#include <cstring>
#include <iterator>

namespace
{
// The value pointer refers to live storage in g_gfx, not a copy, so a later write to that storage
// is what the provider hands out next.
struct SUIUniformRow
{
  const char* name;
  float* value;
};

struct SUIProgramRow
{
  EUIProgram which;
  EGfxBuiltinShader vertex;
  EGfxBuiltinShader pixel;
};

constexpr SUIProgramRow kPrograms[] = {
    {EUIProgram::Font, EGfxBuiltinShader::DefaultVertex, EGfxBuiltinShader::FontPixel},
    {EUIProgram::Line, EGfxBuiltinShader::LineVertex, EGfxBuiltinShader::LinePixel},
    {EUIProgram::Mirror, EGfxBuiltinShader::MirrorVertex, EGfxBuiltinShader::MirrorPixel},
    {EUIProgram::Radial, EGfxBuiltinShader::RadialVertex, EGfxBuiltinShader::RadialPixel},
    {EUIProgram::Effect, EGfxBuiltinShader::EffectVertex, EGfxBuiltinShader::EffectPixel},
    {EUIProgram::Circle, EGfxBuiltinShader::DefaultVertex, EGfxBuiltinShader::CirclePixel},
};
// Checks only the number of rows. Their order is free, because each row's `which` picks its slot
// in the shader set.
static_assert(std::size(kPrograms) == kUIProgramCount);

// Here user is the row's value pointer. Four floats are copied whatever the uniform, so every
// registered value must span at least four.
bool ProvideStored(void* out, const char*, int32_t, void* user)
{
  std::memcpy(out, user, sizeof(float) * 4);
  return true;
}

// The uniforms of one program, pointing at their stored values.
std::vector<SUIUniformRow> UniformsOf(EUIProgram which)
{
  SUIUniforms& u = g_gfx.ui.uniforms;
  switch (which)
  {
  // The font values sit directly in g_gfx, while the other programs' values sit in
  // g_gfx.ui.uniforms.
  case EUIProgram::Font:
    return {{"fontDrawData", g_gfx.fontDrawData},
            {"fontPriColor", g_gfx.fontPriColor},
            {"fontSecColor", g_gfx.fontSecColor}};
  case EUIProgram::Line:
    return {{"lineDrawData", u.lineDrawData},
            {"lineMoreDrawData", u.lineMoreDrawData},
            {"linePriColor", u.linePriColor},
            {"lineSecColor", u.lineSecColor}};
  case EUIProgram::Radial: return {{"radOLDrawData", u.radOLDrawData}};
  case EUIProgram::Effect: return {{"effData0", u.effData0}, {"effData1", u.effData1}, {"effData2", u.effData2}};
  case EUIProgram::Circle:
    return {{"circleDrawData", u.circleDrawData},
            {"circleDrawData2", u.circleDrawData2},
            {"circleDrawData3", u.circleDrawData3},
            {"circleDrawData4", u.circleDrawData4}};
  // Mirror has no stored uniforms, so it gets an empty list and registers zero providers.
  case EUIProgram::Mirror:
  case EUIProgram::Count: break;
  }
  return {};
}

void RegisterUniforms(CGfxShaderPair& program, EUIProgram which)
{
  std::vector<SGfxUniformProvider> providers;
  // The names are string literals and the values belong to g_gfx, so both outlive the temporary
  // rows.
  for (const SUIUniformRow& row : UniformsOf(which))
    providers.push_back({row.name, 0, ProvideStored, row.value, -1});
  program.SetUniformProviders(providers.data(), providers.size());
}

size_t IndexOf(EUIProgram which)
{
  return static_cast<size_t>(which);
}
} // namespace

void GfxUI_BuildPrograms()
{
  SUIShaderSet& set = g_gfx.ui.shaders;
  // Starting from an empty set drops earlier programs and clears their built flags, so a program
  // that fails below cannot look ready.
  set = SUIShaderSet{};
  g_gfx.ui.uniforms = SUIUniforms{};
  static constexpr float kFontDrawData[4] = {0, 1, 0, 1};
  static constexpr float kWhite[4] = {1, 1, 1, 1};
  static constexpr float kBlack[4] = {0, 0, 0, 1};
  std::memcpy(g_gfx.fontDrawData, kFontDrawData, sizeof(kFontDrawData));
  std::memcpy(g_gfx.fontPriColor, kWhite, sizeof(kWhite));
  std::memcpy(g_gfx.fontSecColor, kBlack, sizeof(kBlack));
  if (g_gfx.caps.shaders)
  {
    for (const SUIProgramRow& row : kPrograms)
    {
      const SGfxShaderSource v = GfxBackend_GetBuiltinShader(row.vertex);
      const SGfxShaderSource p = GfxBackend_GetBuiltinShader(row.pixel);
      std::shared_ptr<CGfxShaderPair> program;
      // A failed pair is skipped alone: its flag stays false, GfxUI_HasProgram reports it missing,
      // and the remaining programs are still built.
      if (!GfxVideo_BuildShaderPair(program, v.data, v.length, p.data, p.length, true))
        continue;
      // Must come before the move on the next line, which leaves `program` empty.
      RegisterUniforms(*program, row.which);
      set.programs[IndexOf(row.which)] = std::move(program);
      set.built[IndexOf(row.which)] = true;
    }
  }
  // Coverage textures keep their raw field only when the font program can read it.
  g_gfx.textProgramValid = set.built[IndexOf(EUIProgram::Font)];
}

void GfxUI_Release()
{
  // The map holds raw pointers to the pool's lists, so it is emptied before the pool frees them.
  g_gfx.ui.pageMap.clear();
  g_gfx.ui.pool.Release();
  g_gfx.ui.shaders = SUIShaderSet{};
  g_gfx.textProgramValid = false;
}

bool GfxUI_HasProgram(EUIProgram which)
{
  // The range test comes before the array access, so Count never indexes the flags.
  return g_gfx.caps.shaders && which < EUIProgram::Count && g_gfx.ui.shaders.built[IndexOf(which)];
}

// Without a built program this leaves the current selection as it was. Callers that depend on the
// switch test GfxUI_HasProgram first, as GfxUI_DrawPolyline does.
void GfxUI_SelectProgram(EUIProgram which)
{
  if (GfxUI_HasProgram(which))
    GfxVideo_SelectProgram(g_gfx.ui.shaders.programs[IndexOf(which)]);
}
