// The ".dstack" loader over arbitrary file text, with an in-process video plug-in that accepts
// every effect and makes texture handles, so every reading and resolving path is reached.
#include "host/effects/screen_fx.h"
#include "plugin_api/plugin_record.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace
{
// Feeds each input to the real loader as the text of fx.dstack, against a plug-in record whose
// entries are the small stubs here. The temporary folder, vocabulary, context and host object are
// built once, on the first input, and shared by the later ones. Each run overwrites the file,
// loads it and unloads it, so the next input starts from an empty stack.
bool Yes()
{
  return true;
}
bool Accept(SScreenFXStack*, bool)
{
  return true;
}
void Nothing() {}
bool MakeTexture(SGfxTextureHandle** handle, const void*, int32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
  // One static byte serves as every handle: it only has to be non-null, since ScreenFX_Unload
  // skips null handles, and DropTexture frees nothing.
  static uint8_t s_token;
  *handle = reinterpret_cast<SGfxTextureHandle*>(&s_token);
  return true;
}
void DropTexture(SGfxTextureHandle*) {}

struct SFuzzTree
{
  SFuzzTree()
  {
    program = std::filesystem::temp_directory_path() / ("zorv-dstack-fuzz-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(program / "Data/ScreenEffects");
    file = program / "Data/ScreenEffects/fx.dstack";
    record.VideoPlugin_SupportsRenderTargets = Yes;
    record.VideoPlugin_LoadEffect = Accept;
    record.VideoPlugin_FreeEffect = Nothing;
    record.VideoPlugin_CreateTexture = MakeTexture;
    record.VideoPlugin_DestroyTexture = DropTexture;
    // The loader appends "Data/ScreenEffects/" directly, so the '/' must already be there.
    const std::string dir = program.string() + "/";
    context.programDir.assign(dir.begin(), dir.end());
    context.video = &record;
    context.videoOpen = true;
    ScreenFX_BuildVocabulary(fx.vocabulary);
  }
  ~SFuzzTree()
  {
    std::error_code error;
    std::filesystem::remove_all(program, error);
  }
  std::filesystem::path program, file;
  SZorvanePluginRecord record{};
  SScreenFXContext context;
  SScreenFXHost fx;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static SFuzzTree s_tree;
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // load opens it.
  std::ofstream(s_tree.file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  ScreenFX_LoadWith(s_tree.fx, u"fx.dstack", s_tree.context);
  ScreenFX_Unload(s_tree.fx, &s_tree.record);
  return 0;
}
