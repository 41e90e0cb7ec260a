// ScreenFX_Load: a ".dstack" file into the stack, its textures into the video plug-in, every name
// resolved, and the stack handed to video slot 30.
//
// Differences from a plain reading of the format, for safety: the effect's name, shader paths and
// texture paths come from files, so each is kept inside the effects folder (lexically, and after
// resolving links for disk files); a path that leaves it is refused. Texture files are read up to
// a size cap, and a ConstantBuffer provider that would write outside its block is ignored.
#include "host/effects/screen_fx_private.h"

#include "base/log.h"
#include "base/utf.h"
#include "host/files/file_object.h"
#include "host/files/file_path.h"
#include "host/media/image_codec.h"
#include "plugin_api/plugin_record.h"

#include <cstdlib>

using rapidjson::Value;

namespace
{
// Turns a named ".dstack" file into a filled stack that the video plug-in accepts, or reports
// failure. ScreenFX_LoadWith drives it: it checks the plug-in, reads and parses the file, unloads
// the old effect, then reads options, textures, blocks and passes, resolves the references and
// hands over the stack. Names found in the file go through ScreenFX_ResolvePath, which depends on
// the stack's folder and the load's root being set first. ScreenFX_Unload is the shared way back
// to an empty stack, both for callers and for failed loads.
constexpr uint64_t kMaxTextureFileBytes = uint64_t(64) << 20;

// The length test comes first so that the four characters can be indexed. Only ASCII capitals are
// folded: ".PNG" and ".Png" pass, ".jpeg" fails on its length.
bool EndsWithPngExtension(std::u16string_view path)
{
  const std::u16string_view ext = path.substr(File_FindExtension(path));
  if (ext.size() != 4 || ext[0] != u'.')
    return false;
  const char16_t* want = u"png";
  for (size_t i = 0; i < 3; ++i)
  {
    char16_t c = ext[i + 1];
    if (c >= u'A' && c <= u'Z')
      c = char16_t(c - u'A' + u'a');
    if (c != want[i])
      return false;
  }
  return true;
}

// A wrap mode other than 0, 2 or 3 adds no wrap flag, and a filter other than 0 adds no filter
// flag. Wrap mode 2 with filter 0 and mips wanted gives ClampToEdge, Nearest and GenerateMips
// together.
uint32_t TextureFlags(const SScreenFXTexture& t)
{
  uint32_t flags = 0;
  if (t.wrapMode == 0)
    flags |= kTextureFlagRepeat;
  else if (t.wrapMode == 2)
    flags |= kTextureFlagClampToEdge;
  else if (t.wrapMode == 3)
    flags |= kTextureFlagClampToBorder;
  if (t.filter == 0)
    flags |= kTextureFlagNearest;
  if (t.wantMips)
    flags |= kTextureFlagGenerateMips;
  return flags;
}

// A failure here is only logged: the texture keeps its null handle and the load goes on without
// its image.
void LoadTextureImage(SScreenFXLoad& load, SScreenFXTexture& t)
{
  const char16_t* path = t.path.c_str();
  if (t.path.empty() || !File_Exists(t.path))
  {
    Log_PrintfW(1, u"Texture not found: %ls\n", path);
    return;
  }
  if (!EndsWithPngExtension(t.path))
  {
    Log_PrintfW(1, u"Texture not in supported format: %ls\n", path);
    return;
  }
  std::vector<uint8_t> data;
  uint64_t size = 0;
  uint8_t* pixels = nullptr;
  // The tests run in this order on purpose: the file must be read before it is decoded, and its
  // size must be known to fit before the cast to int32_t. The cap passed to the read is 64 << 20,
  // or 67108864 bytes.
  if (!File_ReadAll(data, size, t.path, kMaxTextureFileBytes) || data.size() > INT32_MAX ||
      !Png_DecodeToRGBA(&pixels, data.data(), int32_t(data.size()), 4, &t.width, &t.height))
  {
    Log_PrintfW(1, u"PNG decode failed for texture: %ls\n", path);
    return;
  }
  const SZorvanePluginRecord* video = load.context.video;
  // Without an open device the image has still been decoded, so width and height are set while the
  // handle stays null.
  if (load.context.videoOpen && video != nullptr && video->VideoPlugin_CreateTexture != nullptr)
    video->VideoPlugin_CreateTexture(&t.handle, pixels, kTextureTypeRGBA8, t.width, t.height, 1, TextureFlags(t));
  // The pixels go away right after the call, so a plug-in must not keep the pointer.
  std::free(pixels);
}

// Everything after the options: textures, blocks, passes and the references between them.
bool ReadEffectBody(SScreenFXLoad& load, const Value& effect)
{
  SScreenFXStack& stack = load.fx.stack;
  const Value* v = ScreenFX_Member(effect, "Textures");
  if (v != nullptr && v->IsArray())
    ScreenFX_ReadTextures(load, *v);
  v = ScreenFX_Member(effect, "CommonDataBlocks");
  // A missing or non-array key is skipped rather than failed; only a reader returning false stops
  // the load.
  if (v != nullptr && v->IsArray() && !ScreenFX_ReadDataBlocks(load, stack.commonBlocks, *v, true))
    return false;
  v = ScreenFX_Member(effect, "Passes");
  if (v != nullptr && v->IsArray() && !ScreenFX_ReadPasses(load, *v))
    return false;
  // Resolving waits until all three arrays are read, so names are matched against complete lists.
  // The first step that fails skips the rest.
  return ScreenFX_ResolveLayerTargets(load.fx) && ScreenFX_ResolveProviders(load.fx, stack.commonBlocks) &&
         ScreenFX_ResolvePassReferences(load.fx);
}
} // namespace

// Folding comes before the containment test, so ".." cannot hide in the middle of a path. For an
// effect in "sub/" under the root, "..\common\a.glsl" becomes "common/a.glsl" under the root and
// is accepted, while "../../a.glsl" is logged and gives an empty string. Folder and name are
// joined without a separator, so the folder must end in '/'.
std::u16string ScreenFX_ResolvePath(const SScreenFXLoad& load, std::string_view relative)
{
  std::u16string name = Str_Utf8PrefixToUtf16(relative);
  File_ToForwardSlashes(name);
  const std::u16string path = File_NormalizePath(load.fx.stack.folder + name);
  if (File_IsInsideRoot(path, load.root))
    return path;
  Log_PrintfW(1, u"Screen effect path leaves the effects folder: %ls\n", path.c_str());
  return std::u16string();
}

// A refused path still overwrites out with an empty string, so it also clears a path copied from
// an inherited pass; a missing key keeps that path.
void ScreenFX_ReadPathKey(std::u16string& out, const SScreenFXLoad& load, const Value& pass, const char* key)
{
  const Value* v = ScreenFX_Member(pass, key);
  if (v != nullptr && v->IsString())
    out = ScreenFX_ResolvePath(load, std::string_view(v->GetString(), v->GetStringLength()));
}

void ScreenFX_ReadTextures(SScreenFXLoad& load, const Value& array)
{
  const SScreenFXVocabulary& words = load.fx.vocabulary;
  for (const Value& entry : array.GetArray())
  {
    // The record is added before its path is checked, so a texture that fails keeps its place and
    // later ones keep their index.
    SScreenFXTexture& t = load.fx.stack.textures.emplace_back();
    ScreenFX_ReadString(t.name, entry, "Name");
    ScreenFX_ReadWord(t.wrapMode, entry, "WrapMode", words.wrapModes);
    ScreenFX_ReadWord(t.filter, entry, "TexFilter", words.filters);
    ScreenFX_ReadBool(t.wantMips, entry, "WantMips");
    const Value* path = ScreenFX_Member(entry, "Path");
    if (path == nullptr || !path->IsString())
    {
      Log_Printf(1, "Path field missing from texture resource.\n");
      continue;
    }
    t.path = ScreenFX_ResolvePath(load, std::string_view(path->GetString(), path->GetStringLength()));
    // Comes last because the texture flags are built from the wrap mode, filter and mip fields
    // read above.
    LoadTextureImage(load, t);
  }
}

// The effect is freed before its textures, while the handles it may use still exist. FreeEffect is
// called even when no effect was loaded, as on a first load. With a null video the handles are
// just dropped.
void ScreenFX_Unload(SScreenFXHost& fx, const SZorvanePluginRecord* video)
{
  if (video != nullptr && video->VideoPlugin_FreeEffect != nullptr)
    video->VideoPlugin_FreeEffect();
  for (SScreenFXTexture& t : fx.stack.textures)
    if (t.handle != nullptr)
    {
      if (video != nullptr && video->VideoPlugin_DestroyTexture != nullptr)
        video->VideoPlugin_DestroyTexture(t.handle);
      t.handle = nullptr;
    }
  fx.stack = SScreenFXStack{};
}

// Failures up to the missing "WernPostStack" key return with the previous effect still loaded;
// later ones do not bring it back.
bool ScreenFX_LoadWith(SScreenFXHost& fx, const char16_t* name, const SScreenFXContext& context)
{
  const SZorvanePluginRecord* video = context.video;
  if (video == nullptr)
  {
    Log_Printf(2, "No video API, screen effect can't be loaded.\n");
    return false;
  }
  if (name == nullptr || name[0] == u'\0')
  {
    ScreenFX_Unload(fx, video);
    return true;
  }
  if (video->VideoPlugin_SupportsRenderTargets == nullptr || !video->VideoPlugin_SupportsRenderTargets() ||
      video->VideoPlugin_LoadEffect == nullptr)
  {
    Log_Printf(2, "Graphics hardware isn't equipped to run screen effects. If this error occurs with "
                  "SM5.0-compatible hardware, try updating your graphics drivers.\n");
    return false;
  }
  // An empty program folder leaves the root empty, which the test before reading the file refuses,
  // so no path relative to the working directory is tried.
  SScreenFXLoad load{fx, context, context.programDir.empty() ? u"" : context.programDir + u"Data/ScreenEffects/"};
  std::u16string relative = name;
  File_ToForwardSlashes(relative);
  const std::u16string fullPath = File_NormalizePath(load.root + relative);
  std::vector<uint8_t> text;
  uint64_t size = 0;
  // The containment test stands before the read, so a name leading outside the root is never
  // opened here.
  if (load.root.empty() || !File_IsInsideRoot(fullPath, load.root) || !File_ReadAllText(text, size, fullPath))
  {
    Log_PrintfW(2, u"Failed to load effect on path: %ls\n", fullPath.c_str());
    return false;
  }
  rapidjson::Document doc;
  doc.Parse(reinterpret_cast<const char*>(text.data()), size_t(size));
  if (doc.HasParseError())
  {
    Log_Printf(2, "Error parsing screen effect: Error %i at offset %i\n", int(doc.GetParseError()),
               int(doc.GetErrorOffset()));
    return false;
  }
  // A document that is not an object also ends up here as null. The pointer refers into doc, which
  // must outlive all the reading below.
  const Value* effect = ScreenFX_Member(doc, "WernPostStack");
  if (effect == nullptr)
  {
    Log_Printf(2, "Invalid post effect file.\n");
    return false;
  }
  // From here on the previous effect is gone whatever happens.
  ScreenFX_Unload(fx, video);
  // Must follow the unload, which replaces the whole stack, and precede the reading of textures
  // and passes, whose paths are built on it.
  fx.stack.folder = File_GetPathDir(fullPath);
  ScreenFX_ReadBool(fx.stack.flipY, *effect, "FlipY");
  // A bad option ends the load before any pass exists, so no effect is running afterwards.
  const Value* options = ScreenFX_Member(*effect, "UserOptions");
  if (options != nullptr && options->IsArray() && !ScreenFX_ReadOptions(load, *options))
    return false;
  // Textures may already exist in the plug-in when a later step fails, so the unload is needed to
  // destroy them.
  if (!ReadEffectBody(load, *effect))
  {
    ScreenFX_Unload(fx, video);
    return false;
  }
  // The plug-in receives the address of the stack itself, not a copy made here, so the records
  // must stay in place until ScreenFX_Unload.
  if (video->VideoPlugin_LoadEffect(&fx.stack, context.forceHdr))
    return true;
  Log_Printf(2, "The video plugin rejected the screen effect, probably due to a hardware incompatibility. If "
                "this is a hardware-based video plugin and you have adequate hardware, updating your graphics "
                "drivers may help.\n");
  ScreenFX_Unload(fx, video);
  return false;
}
