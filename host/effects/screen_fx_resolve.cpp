// Name references inside a loaded effect: layer targets, data providers and texture providers.
// An index inside its array is taken as it stands; otherwise the reference name (RefName, or the
// provider's Name when that is empty) is looked up, first match winning.
#include "host/effects/screen_fx_private.h"

#include "base/log.h"

namespace
{
// An index in range is accepted without comparing names, so it wins even when the name belongs to
// another item. A miss leaves refIndex at -1 and returns false, and the caller decides whether
// that ends the load. With passes a, b and c, index 99 and the name c give 2.
template <typename T, typename NameOf>
bool Resolve(int32_t& refIndex, const std::string& refName, const std::vector<T>& items, NameOf nameOf)
{
  if (refIndex >= 0 && size_t(refIndex) < items.size())
    return true;
  refIndex = -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (nameOf(items[i]) == refName)
    {
      refIndex = int32_t(i);
      return true;
    }
  return false;
}

// Returns one of its two arguments by reference, so both strings must outlive the result. The
// callers pass members of the provider they are working on.
const std::string& ReferenceName(const std::string& refName, const std::string& name)
{
  return refName.empty() ? name : refName;
}

const std::string& PassName(const SScreenFXPass& p)
{
  return p.name;
}
const std::string& TextureName(const SScreenFXTexture& t)
{
  return t.name;
}
const std::string& OptionName(const SScreenFXUserOption& o)
{
  return o.constant;
}
} // namespace

// Walks the passes in ascending order, so a target that is itself layered already carries the
// settings it took from its own target, and chains settle in one go. Pass 0 has nothing before it,
// so a target named there fails.
bool ScreenFX_ResolveLayerTargets(SScreenFXHost& fx)
{
  // Only passes that name a target are resolved: pass 0 without one is fine, and an empty name
  // never matches another pass's empty name.
  std::vector<SScreenFXPass>& passes = fx.stack.passes;
  for (size_t i = 0; i < passes.size(); ++i)
  {
    SScreenFXPass& pass = passes[i];
    // Cleared before the empty check, so a pass without a target ends at -1 whatever it held
    // before.
    pass.layerIndex = -1;
    if (pass.layerTarget.empty())
      continue;
    // The index test in the loop condition stops at the first match, so the earliest of several
    // same-named passes is taken.
    for (size_t j = 0; j < i && pass.layerIndex < 0; ++j)
      if (passes[j].name == pass.layerTarget)
      {
        pass.layerIndex = int32_t(j);
        // The target's settings replace the pass's own: an R32_FLOAT pass layered on an R8_UNORM
        // one ends with format 1, not 25.
        pass.format = passes[j].format;
        pass.wrapMode = passes[j].wrapMode;
        pass.filter = passes[j].filter;
        pass.genMips = passes[j].genMips;
      }
    if (pass.layerIndex < 0)
    {
      Log_Printf(2, "Can't resolve layer target: %s\nLayer targets must reference preceding layers by name.",
                 pass.layerTarget.c_str());
      return false;
    }
  }
  return true;
}

// The case numbers are positions in the dataSources word list, so the two must change together.
bool ScreenFX_ResolveProviders(SScreenFXHost& fx, std::vector<SScreenFXDataBlock>& blocks)
{
  const SScreenFXStack& stack = fx.stack;
  for (SScreenFXDataBlock& block : blocks)
    for (SScreenFXDataProvider& p : block.providers)
    {
      const std::string& ref = ReferenceName(p.refName, p.name);
      switch (p.source)
      {
      case 6: // NamedPassSize
        if (!Resolve(p.refIndex, ref, stack.passes, PassName))
        {
          Log_Printf(2, "Can't resolve data provider to pass name: %s\n", p.name.c_str());
          return false;
        }
        break;
      case 7: // NamedTexSize
        if (!Resolve(p.refIndex, ref, stack.textures, TextureName))
        {
          Log_Printf(2, "Can't resolve data provider to texture name: %s\n", p.name.c_str());
          return false;
        }
        break;
      case 14: // UserOption
        // An unmatched option is only a warning: the provider keeps index -1 and the load goes on.
        if (!Resolve(p.refIndex, ref, stack.options, OptionName))
          Log_Printf(1, "Can't resolve data provider to option name: %s\n", p.name.c_str());
        break;
      case 19: // ScriptOption
        // Nothing is looked up for this source; the name is only copied so that refName is filled
        // in either way.
        if (p.refName.empty())
          p.refName = p.name;
        break;
      default:
        break;
      }
    }
  return true;
}

// All passes, textures and options must be read before this runs, because a provider may name a
// pass that comes later.
bool ScreenFX_ResolvePassReferences(SScreenFXHost& fx)
{
  std::vector<SScreenFXPass>& passes = fx.stack.passes;
  for (size_t i = 0; i < passes.size(); ++i)
  {
    if (!ScreenFX_ResolveProviders(fx, passes[i].dataBlocks))
      return false;
    for (SScreenFXTextureProvider& p : passes[i].textureProviders)
    {
      const std::string& ref = ReferenceName(p.refName, p.name);
      if (p.source == 2) // NamedPass
      {
        if (!Resolve(p.refIndex, ref, passes, PassName))
        {
          Log_Printf(2, "Can't resolve texture provider to pass name: %s\n", p.name.c_str());
          return false;
        }
        // The flag goes on the pass that is read from, which may be earlier or later than this
        // one, so it is final only after the whole loop.
        if (p.altBuffer)
          passes[size_t(p.refIndex)].needsAltBuffer = true;
      }
      else if (p.source == 3 && !Resolve(p.refIndex, ref, fx.stack.textures, TextureName)) // NamedTex
      {
        Log_Printf(2, "Can't resolve texture provider to texture name: %s\n", p.name.c_str());
        return false;
      }
    }
  }
  return true;
}
