// The overlay elements' labels and the centred, rotated label layout they are drawn with.
#include "host/frontend/touch_overlay.h"

#include "host/frontend/frontend_script_vm.h"
#include "host/frontend/ui_draw.h"
#include "host/text/text_layout.h"
#include "host/text/text_markup.h"
#include "host/text/text_system.h"

#include <cmath>
#include <numbers>
#include <string_view>

namespace
{

// Elements 0 to 18; a leading "!" names a string key.
constexpr const char16_t* kStandardLabels[] = {
    u"",  u"A", u"B", u"C", u"!STR_EMUBUTTON3", u"!STR_EMUBUTTON4", u"1", u"2", u"3", u"4",
    u"5", u"6", u"7", u"8", u"9",               u"*",               u"0", u"#", u"!STR_EMUBUTTON37",
};

} // namespace

std::u16string FrontEnd_ResolveControlName(const CZorvaneFrontEnd& frontEnd, std::u16string_view name)
{
  if (name.starts_with(u"!STR_"))
  {
    const std::u16string key(name.substr(1));
    const char16_t* text = TextSys_GetString(frontEnd.m_textSystem, key.c_str(), false);
    return text ? std::u16string(text) : std::u16string();
  }
  std::u16string shown(name);
  TextSys_NeutraliseMarkup(shown.data());
  return shown;
}

std::u16string FrontEnd_OverlayLabel(const CZorvaneFrontEnd& frontEnd, int32_t index)
{
  if (index >= kOverlayFirstUserElement && index < kOverlayElementCount)
  {
    // A script's control: only one a script of the current VM generation added has a name.
    const SFrontEndScriptVM& vm = FrontEnd_GetScriptVM();
    std::u16string name;
    if (!FrontEnd_OverlayElementInUse(index) || vm.touchControlLabel == nullptr ||
        !vm.touchControlLabel(vm.vm, uint32_t(index - kOverlayFirstUserElement), &name))
      return {};
    return FrontEnd_ResolveControlName(frontEnd, name);
  }
  if (index < 0 || size_t(index) >= std::size(kStandardLabels))
    return {};
  const std::u16string_view label = kStandardLabels[index];
  if (label.starts_with(u"!"))
    return FrontEnd_ResolveControlName(frontEnd, label);
  return std::u16string(label);
}

void UI_LayoutCenteredLabel(std::vector<SDrawChar>& chars, std::vector<std::array<float, 4>>& bases,
                            CZorvaneTextSystem* textSystem, const char16_t* text, const float* colour, float cx,
                            float cy, float rotation, float scale, float wrapWidth)
{
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  if (!text || !*text || !UI_CanDrawText(textSystem) ||
      !UI_MeasureText(textSystem, text, scale, wrapWidth, &minX, &minY, &maxX, &maxY))
    return;
  // The box is centred on the point before the turn, so the label turns about its own middle.
  const float pivot[2] = {cx, cy};
  float matrix[4] = {1, 0, 0, 1};
  uint32_t count = 0;
  const SDrawChar* laid = TextSys_LayoutTextRotated(*textSystem, matrix, &count, text, colour, pivot,
                                                    cx - (minX + maxX) / 2.0f, cy - (minY + maxY) / 2.0f, scale,
                                                    1.0f, 0.0f, wrapWidth, rotation);
  if (!laid)
    return;
  chars.insert(chars.end(), laid, laid + count);
  bases.insert(bases.end(), count, {matrix[0], matrix[1], matrix[2], matrix[3]});
}
