// Storage of a screen effect's changed user options in the root array "ScreenEffectOptions":
// one {"Name": Constant, "Value": current value} per option whose current value differs from
// its default.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/config/config.h"

/// One user option of the loaded effect as the configuration sees it.
struct SEffectOptionView
{
  std::string_view constant; ///< The option's Constant; empty takes no stored value.
  std::string_view type;     ///< "uint32", "int32", "bool", "float"; other types are never stored.
  /// The option's value buffer: current value at offset 0, default right after it (each as wide
  /// as one value of the type). Null when the option has none.
  uint8_t* values = nullptr;
};

/// Lists the loaded effect's options in option order; false while no effect with passes is
/// loaded. Installed by the screen-effect loader; null means no effect.
using EffectOptionsGetter = bool (*)(std::vector<SEffectOptionView>& out);
void Config_SetEffectOptionsGetter(EffectOptionsGetter getter);

/// Applies the stored values to the loaded effect's options (right after the effect is loaded).
void Config_ReadScreenEffectOptions(CZorvaneConfig& config);
/// Rebuilds "ScreenEffectOptions" at the end of the root object from the loaded effect (empty
/// array without one).
void Config_WriteScreenEffectOptions(CZorvaneConfig& config);
