// Shared by the screen-effect tests: an in-process video record that logs its effect slots, a
// log capture, a tiny PNG writer and a program folder with an effects tree.
#pragma once

#include "host/effects/screen_fx.h"
#include "host/files/tests/test_support.h"
#include "plugin_api/plugin_record.h"

#include <string>
#include <vector>

/// Video slots 29, 30, 31, 38 and 41, each appending a line to Calls().
struct SEffectVideo
{
  static SZorvanePluginRecord Record(bool renderTargets = true, bool acceptEffect = true);
  static std::vector<std::string>& Calls();
  static int32_t LiveTextures();
  static SScreenFXStack* LastStack();
};

/// Log lines while it lives.
class CEffectLog
{
public:
  CEffectLog();
  ~CEffectLog();
  std::string Text() const;
};

/// A valid RGBA8 PNG of the given size (one colour).
std::vector<uint8_t> Effect_MakePng(uint32_t width, uint32_t height);

/// A scratch program folder whose effects live in Data/ScreenEffects/.
class CEffectTree
{
public:
  void Write(const std::string& relative, const std::string& text) const
  {
    m_dir.Write("Data/ScreenEffects/" + relative, text);
  }
  void Write(const std::string& relative, const std::vector<uint8_t>& bytes) const
  {
    m_dir.Write("Data/ScreenEffects/" + relative, bytes);
  }
  SScreenFXContext Context(const SZorvanePluginRecord* video, bool videoOpen = true) const;
  std::u16string EffectsRoot() const { return m_dir.Folder() + u"Data/ScreenEffects/"; }
  const CScratchDir& Dir() const { return m_dir; }

private:
  CScratchDir m_dir;
};
