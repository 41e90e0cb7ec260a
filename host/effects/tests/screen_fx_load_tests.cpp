// The ".dstack" loader against small effect files: every message with the state it leaves, the
// reading rules of the format, the order of the video slots and the folder confinement.
#include "host/effects/tests/effect_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

namespace
{
// Has two passes, while the cases that load successfully in the message test have one, so the pass
// count tells which effect is in place.
constexpr char kTwoPasses[] = R"({"WernPostStack": {"Passes": [{"Name": "a"}, {"Name": "b"}]}})";

std::string Effect(const std::string& body)
{
  return R"({"WernPostStack": )" + body + "}";
}

// Works on a bare host rather than the global one, so the word tables must be built here before a
// load can look up a word. GoogleTest makes a new fixture for each test, and making the video
// record resets the shared call list with it.
class ScreenFXLoadTest : public ::testing::Test
{
protected:
  ScreenFXLoadTest() { ScreenFX_BuildVocabulary(fx.vocabulary); }

  bool Load(const char16_t* name, bool videoOpen = true)
  {
    return ScreenFX_LoadWith(fx, name, tree.Context(&video, videoOpen));
  }
  // Loads a good two-pass effect first, so a failure shows whether it stayed.
  void LoadPrevious()
  {
    tree.Write("prev.dstack", kTwoPasses);
    ASSERT_TRUE(Load(u"prev.dstack"));
    // Drops the calls of this first load, so the list starts with those of the load under test.
    SEffectVideo::Calls().clear();
  }

  CEffectTree tree;
  SZorvanePluginRecord video = SEffectVideo::Record();
  SScreenFXHost fx;
};

// One broken or incomplete effect file and what the loader makes of it. The message is searched
// for as a part of the log, so it may stop before a path or a position that varies.
struct SMessageCase
{
  const char* label;
  std::string file;     // written as "fx.dstack"; empty: no file
  bool loaded;          // the result
  const char* message;  // in the log
  // Read only when the load fails: Kept means the previous effect is still whole, NoPasses that it
  // was already freed when the error came up.
  enum { Kept, NoPasses } after;
};

// Failures fall into two stages. A missing file, a parse error or a missing effect member is found
// before the old effect is given up, so that one stays. Errors in options, blocks, passes or
// references come after it was freed and leave nothing loaded. Texture problems and an unmatched
// user option are no failures at all: they are logged and the effect loads.
TEST_F(ScreenFXLoadTest, EveryMessageWithTheStateItLeaves)
{
  const SMessageCase cases[] = {
      {"missing file", "", false, "2:Failed to load effect on path: ", SMessageCase::Kept},
      {"bad JSON", R"({"WernPostStack": {},})", false, "2:Error parsing screen effect: Error ", SMessageCase::Kept},
      {"trailing comment", "{\"WernPostStack\": {}} // x", false, "2:Error parsing screen effect: Error ",
       SMessageCase::Kept},
      {"no effect member", R"({"Other": {}})", false, "2:Invalid post effect file.\n", SMessageCase::Kept},
      {"option without type", Effect(R"({"UserOptions": [{"Constant": "A", "Type": "float"}, {"Constant": "B"}],
          "Passes": [{}]})"),
       false, "2:UserOption associated with constant 'B' has no type specified.\n", SMessageCase::NoPasses},
      {"option type unknown", Effect(R"({"UserOptions": [{"Constant": "A", "Type": "double"}], "Passes": [{}]})"),
       false, "2:Invalid data type: double\n", SMessageCase::NoPasses},
      {"option type in capitals", Effect(R"({"UserOptions": [{"Constant": "A", "Type": "Float"}]})"), false,
       "2:Invalid data type: Float\n", SMessageCase::NoPasses},
      {"texture without path", Effect(R"({"Textures": [{"Name": "t"}], "Passes": [{}]})"), true,
       "1:Path field missing from texture resource.\n", SMessageCase::Kept},
      {"texture not found", Effect(R"({"Textures": [{"Path": "none.png"}], "Passes": [{}]})"), true,
       "none.png\n", SMessageCase::Kept},
      {"texture not png", Effect(R"({"Textures": [{"Path": "pic.jpg"}], "Passes": [{}]})"), true,
       "1:Texture not in supported format: ", SMessageCase::Kept},
      {"texture broken png", Effect(R"({"Textures": [{"Path": "broken.png"}], "Passes": [{}]})"), true,
       "1:PNG decode failed for texture: ", SMessageCase::Kept},
      {"texture file over the size cap", Effect(R"({"Textures": [{"Path": "huge.png"}], "Passes": [{}]})"), true,
       "1:PNG decode failed for texture: ", SMessageCase::Kept},
      {"loose common block", Effect(R"({"CommonDataBlocks": [{"Type": "Loose"}], "Passes": [{}]})"), false,
       "2:Bad block type. Common blocks must be ConstantBuffer.\n", SMessageCase::NoPasses},
      {"inherit unmatched", Effect(R"({"Passes": [{"Name": "a"}, {"InheritPass": "b"}]})"), false,
       "2:Can't resolve inheritance target: b\nPasses must only inherit from passes which have preceded them.",
       SMessageCase::NoPasses},
      {"inherit from a later pass", Effect(R"({"Passes": [{"InheritPass": "b"}, {"Name": "b"}]})"), false,
       "2:Can't resolve inheritance target: b\n", SMessageCase::NoPasses},
      {"layer target unmatched", Effect(R"({"Passes": [{"Name": "a"}, {"RTLayerTarget": "z"}]})"), false,
       "2:Can't resolve layer target: z\nLayer targets must reference preceding layers by name.",
       SMessageCase::NoPasses},
      {"layer target on pass 0", Effect(R"({"Passes": [{"Name": "a", "RTLayerTarget": "a"}]})"), false,
       "2:Can't resolve layer target: a\n", SMessageCase::NoPasses},
      {"pass size unmatched",
       Effect(R"({"Passes": [{"DataBlocks": [{"DataProviders": [{"Name": "p", "SourceType": "NamedPassSize"}]}]}]})"),
       false, "2:Can't resolve data provider to pass name: p\n", SMessageCase::NoPasses},
      {"common texture size unmatched",
       Effect(R"({"CommonDataBlocks": [{"DataProviders": [{"Name": "q", "SourceType": "NamedTexSize"}]}],
          "Passes": [{}]})"),
       false, "2:Can't resolve data provider to texture name: q\n", SMessageCase::NoPasses},
      {"option provider unmatched",
       Effect(R"({"Passes": [{"DataBlocks": [{"DataProviders": [{"Name": "o", "SourceType": "UserOption"}]}]}]})"),
       true, "1:Can't resolve data provider to option name: o\n", SMessageCase::Kept},
      {"texture provider pass unmatched",
       Effect(R"({"Passes": [{"TextureProviders": [{"Name": "s", "SourceType": "NamedPass"}]}]})"), false,
       "2:Can't resolve texture provider to pass name: s\n", SMessageCase::NoPasses},
      {"texture provider texture unmatched",
       Effect(R"({"Passes": [{"TextureProviders": [{"Name": "s", "SourceType": "NamedTex"}]}]})"), false,
       "2:Can't resolve texture provider to texture name: s\n", SMessageCase::NoPasses},
  };
  tree.Write("pic.jpg", Effect_MakePng(1, 1));
  // The length is given outright: 8 signature bytes and 11 bytes of text. The signature is right
  // but no chunks follow, so it is the decoding that fails.
  tree.Write("broken.png", std::string("\x89PNG\r\n\x1a\n-not-really", 19));
  // A PNG header followed by a hole: the file is never read whole, whatever it holds.
  tree.Write("huge.png", Effect_MakePng(1, 1));
  // Grows the file to 65 MiB, or 68157440 bytes. Its start is a complete 1x1 image, so the size is
  // what sets it apart from a good texture.
  std::filesystem::resize_file(tree.Dir().Path() / "Data/ScreenEffects/huge.png", uint64_t(65) << 20);
  for (const SMessageCase& c : cases)
  {
    SCOPED_TRACE(c.label);
    // Each round begins with the two-pass effect again, whatever the round before left behind.
    LoadPrevious();
    // The file of the previous round must go, or a case without a file would load it. In the first
    // round there is none, which remove accepts.
    std::filesystem::remove(tree.Dir().Path() / "Data/ScreenEffects/fx.dstack");
    if (!c.file.empty())
      tree.Write("fx.dstack", c.file);
    // Installed after the good load, so the text holds only lines from the load under test.
    CEffectLog log;
    EXPECT_EQ(Load(u"fx.dstack"), c.loaded);
    EXPECT_NE(log.Text().find(c.message), std::string::npos) << log.Text();
    // One pass instead of two proves that the new effect replaced the previous one.
    if (c.loaded)
      EXPECT_EQ(fx.stack.passes.size(), 1u);
    else if (c.after == SMessageCase::Kept)
    {
      EXPECT_EQ(fx.stack.passes.size(), 2u);
      // The loader asked about render targets and went no further: no "31", so the plug-in still
      // has the old effect.
      EXPECT_EQ(SEffectVideo::Calls(), std::vector<std::string>{"29"});
    }
    else
    {
      EXPECT_TRUE(fx.stack.passes.empty());
      // Entry 0 is the "29" question and entry 1 the free. Using at() makes a list that is too
      // short throw instead of being read past its end.
      EXPECT_EQ(SEffectVideo::Calls().at(1), "31"); // the previous effect was freed
    }
  }
}

// The checks come in a fixed order: a video record is needed even to unload, while render targets
// matter only when there is an effect to load.
TEST_F(ScreenFXLoadTest, NoVideoPluginOrNoRenderTargetsKeepTheEffect)
{
  LoadPrevious();
  {
    CEffectLog log;
    // The empty name would be an unload, yet without a record it is refused as well, and the
    // previous effect stays.
    EXPECT_FALSE(ScreenFX_LoadWith(fx, u"", tree.Context(nullptr)));
    EXPECT_EQ(log.Text(), "2:No video API, screen effect can't be loaded.\n");
  }
  // An empty name unloads without asking slot 29.
  SZorvanePluginRecord noTargets = SEffectVideo::Record(false);
  {
    CEffectLog log;
    EXPECT_FALSE(ScreenFX_LoadWith(fx, u"prev.dstack", tree.Context(&noTargets)));
    EXPECT_NE(log.Text().find("2:Graphics hardware isn't equipped to run screen effects."), std::string::npos);
    // The refusal comes before the old effect is touched.
    EXPECT_EQ(fx.stack.passes.size(), 2u);
  }
  // Making the second record has already reset the shared list, but the refused load has since
  // added a "29", which is cleared here.
  SEffectVideo::Calls().clear();
  // Succeeds with the record that has just refused a load, so the render-target answer plays no
  // part in unloading.
  EXPECT_TRUE(ScreenFX_LoadWith(fx, u"", tree.Context(&noTargets)));
  EXPECT_EQ(SEffectVideo::Calls(), std::vector<std::string>{"31"});
  EXPECT_TRUE(fx.stack.passes.empty());
}

TEST_F(ScreenFXLoadTest, RejectedByTheVideoPluginUnloads)
{
  tree.Write("fx.dstack", kTwoPasses);
  // Replaces the fixture's record with one that offers render targets but turns the effect down.
  video = SEffectVideo::Record(true, false);
  CEffectLog log;
  EXPECT_FALSE(Load(u"fx.dstack"));
  EXPECT_NE(log.Text().find("2:The video plugin rejected the screen effect"), std::string::npos);
  // "31" appears twice: the first clears the way for the new effect, even though none was loaded,
  // and the second follows the refusal of "30".
  EXPECT_EQ(SEffectVideo::Calls(), (std::vector<std::string>{"29", "31", "30", "31"}));
  EXPECT_TRUE(fx.stack.passes.empty());
}

// One small image is used by four textures with different sampler settings, so the flags in the
// log differ only through those settings.
TEST_F(ScreenFXLoadTest, SlotsComeInLoadOrderAndAReloadFreesTheFirstCopy)
{
  tree.Write("pics/a.png", Effect_MakePng(3, 2));
  tree.Write("fx.dstack", Effect(R"({"Textures": [
      {"Name": "r", "Path": "pics/a.png", "WrapMode": "Repeat", "WantMips": true},
      {"Name": "l", "Path": "pics/A.PNG"},
      {"Name": "b", "Path": "pics/a.png", "WrapMode": "ClampToBorder", "TexFilter": "Linear"},
      {"Name": "c", "Path": "pics/a.png", "WrapMode": "Clamp"}],
    "Passes": [{}]})"));
  // Gives the path in capitals a file of its own where the file system tells case apart. That
  // texture is created like the others, so the extension is accepted in capitals too.
  std::filesystem::copy_file(tree.Dir().Path() / "Data/ScreenEffects/pics/a.png",
                             tree.Dir().Path() / "Data/ScreenEffects/pics/A.PNG");
  ASSERT_TRUE(Load(u"fx.dstack"));
  // Textures are created in file order and before the effect is handed over. The last number is
  // the flags value: 140 for Repeat with mips, 40 with no settings, 64 for ClampToBorder with
  // Linear, 8 for Clamp. The level count stays 1 even where mips are wanted.
  EXPECT_EQ(SEffectVideo::Calls(), (std::vector<std::string>{"29", "31", "38 1 3x2 1 140", "38 1 3x2 1 40",
                                                              "38 1 3x2 1 64", "38 1 3x2 1 8", "30"}));
  // The plug-in gets the address of the host's own stack, not of a copy, so the host must outlive
  // the loaded effect.
  EXPECT_EQ(SEffectVideo::LastStack(), &fx.stack);
  EXPECT_EQ(fx.stack.textures[0].width, 3u);
  SEffectVideo::Calls().clear();
  ASSERT_TRUE(Load(u"fx.dstack"));
  // On a reload the plug-in lets go of the effect first, and only then are its four textures
  // destroyed. The other way round, it would still hold an effect whose textures are gone.
  const std::vector<std::string> expected = {"29", "31", "41", "41", "41", "41"};
  EXPECT_EQ(std::vector<std::string>(SEffectVideo::Calls().begin(), SEffectVideo::Calls().begin() + 6), expected);
  // Four and not eight: the first set was destroyed before the second was made. The comparison
  // above covers only the first six calls, so this checks the rest.
  EXPECT_EQ(SEffectVideo::LiveTextures(), 4);
  ScreenFX_Unload(fx, &video);
  EXPECT_EQ(SEffectVideo::LiveTextures(), 0);
}

// With the device closed the image is still read, so its size is known for providers that need it,
// but there is no "38" call and the handle stays null.
TEST_F(ScreenFXLoadTest, ClosedDeviceDecodesButMakesNoHandlesAndHdrIsPassedOn)
{
  tree.Write("a.png", Effect_MakePng(5, 4));
  tree.Write("fx.dstack", Effect(R"({"Textures": [{"Path": "a.png"}], "Passes": [{}]})"));
  SScreenFXContext context = tree.Context(&video, false);
  // Set by hand because the helper that builds the context leaves this field alone; it shows up as
  // the suffix in "30 hdr".
  context.forceHdr = true;
  ASSERT_TRUE(ScreenFX_LoadWith(fx, u"fx.dstack", context));
  EXPECT_EQ(SEffectVideo::Calls(), (std::vector<std::string>{"29", "31", "30 hdr"}));
  EXPECT_EQ(fx.stack.textures[0].width, 5u);
  EXPECT_EQ(fx.stack.textures[0].handle, nullptr);
}

// One rule of the format: the body goes inside the effect member, and the check sees the stack
// after a successful load.
struct SRuleCase
{
  const char* label;
  std::string body;
  std::function<void(const SScreenFXStack&)> check;
};

// The offset is in bytes and each component takes four, so component 1 at offset 24 is read from
// byte 28. The bytes are copied because the buffer has no float type of its own.
float OptionFloat(const SScreenFXUserOption& o, uint32_t offset, uint32_t component = 0)
{
  float f = 0;
  std::memcpy(&f, o.values->data() + offset + 4 * component, 4);
  return f;
}

// A value of the wrong type or an unknown word doesn't fail the load here; the field keeps its
// default.
TEST_F(ScreenFXLoadTest, ReadingRules)
{
  const SRuleCase cases[] = {
      {"empty effect has no passes", "{}", [](const SScreenFXStack& s) { EXPECT_TRUE(s.passes.empty()); }},
      {"FlipY only true counts", R"({"FlipY": 1, "Passes": [{}]})",
       [](const SScreenFXStack& s) { EXPECT_FALSE(s.flipY); }},
      {"FlipY string is false", R"({"FlipY": "true"})", [](const SScreenFXStack& s) { EXPECT_FALSE(s.flipY); }},
      {"FlipY true", R"({"FlipY": true})", [](const SScreenFXStack& s) { EXPECT_TRUE(s.flipY); }},
      {"words are case-sensitive", R"({"Passes": [{"RTTexFilter": "linear", "RTFormat": "R32_FLOAT",
          "BlendMode": "Additive", "RTSizeType": ["Explicit", "Backbuffer"], "RTScale": [320, 0.5]}]})",
       [](const SScreenFXStack& s) {
         const SScreenFXPass& p = s.passes[0];
         // "linear" in small letters is not in the word list, so the filter stays at 0, which is
         // also the number of Point.
         EXPECT_EQ(p.filter, 0u);
         EXPECT_EQ(p.format, 25u);
         EXPECT_EQ(p.blendMode, 2u);
         // The first word is for x and the second for y: Explicit is 4, Backbuffer 3.
         EXPECT_EQ(p.sizeTypeX, 4u);
         EXPECT_EQ(p.sizeTypeY, 3u);
         EXPECT_EQ(p.scaleX, 320.0f);
         EXPECT_EQ(p.scaleY, 0.5f);
       }},
      {"wrong JSON types keep defaults", R"({"Passes": [{"Name": 5, "RAFrameCountMod": 2.5, "RTScale": [],
          "RTSizeType": 4, "TextureProviders": {"Name": "t"}, "DataBlocks": [{"DataProviders": 5}]},
          {"DataBlocks": "x"}]})",
       [](const SScreenFXStack& s) {
         // A single object where an array belongs is not taken as a list of one.
         EXPECT_TRUE(s.passes[0].textureProviders.empty());
         // The block itself is a proper object, so it is kept, though its providers are a number
         // and come out empty.
         ASSERT_EQ(s.passes[0].dataBlocks.size(), 1u);
         EXPECT_TRUE(s.passes[0].dataBlocks[0].providers.empty());
         EXPECT_TRUE(s.passes[1].dataBlocks.empty());
         EXPECT_EQ(s.passes[0].name, "");
         // 2.5 is not an integer and is not rounded; the field stays at 0.
         EXPECT_EQ(s.passes[0].frameCountMod, 0);
         EXPECT_EQ(s.passes[0].scaleX, 1.0f);
         // The default size type is 1, PreviousPass.
         EXPECT_EQ(s.passes[0].sizeTypeX, 1u);
       }},
      {"x/y pairs: one value or a one-element array sets both axes", R"({"Passes": [
          {"RTSizeType": "Explicit", "RTScale": 2.5}, {"RTSizeType": ["Backbuffer"], "RTScale": [0.5]},
          {"RTSizeType": ["TargetArea", "Explicit", "Backbuffer"], "RTScale": [3, 4, 5]},
          {"RTSizeType": "explicit", "RTScale": "2"}]})",
       [](const SScreenFXStack& s) {
         // One row per pass. The third pass has three entries and the last is ignored, giving
         // TargetArea and Explicit, 2 and 4. The fourth has a word in the wrong case and a scale
         // in quotes, so both fall back to their default of 1.
         const uint32_t types[][2] = {{4, 4}, {3, 3}, {2, 4}, {1, 1}};
         const float scales[][2] = {{2.5f, 2.5f}, {0.5f, 0.5f}, {3, 4}, {1, 1}};
         for (size_t i = 0; i < 4; ++i)
         {
           SCOPED_TRACE(i);
           EXPECT_EQ(s.passes[i].sizeTypeX, types[i][0]);
           EXPECT_EQ(s.passes[i].sizeTypeY, types[i][1]);
           EXPECT_EQ(s.passes[i].scaleX, scales[i][0]);
           EXPECT_EQ(s.passes[i].scaleY, scales[i][1]);
         }
       }},
      {"inherit copies the later same-named pass", R"({"Passes": [
          {"Name": "x", "RTFormat": "R8_UNORM"}, {"Name": "x", "RTFormat": "R16_FLOAT", "PixelGLSL": "p.glsl",
           "TextureProviders": [{"Name": "t", "SourceType": "PreviousPass"}]},
          {"InheritPass": "x", "BlendMode": "Alpha"}]})",
       [](const SScreenFXStack& s) {
         // Pass 2 starts as a copy of the nearest earlier x, with name, providers and shader path,
         // and its own fields go on top. Format 15 is R16_FLOAT from pass 1; taking pass 0 would
         // have given 1.
         const SScreenFXPass& p = s.passes[2];
         EXPECT_EQ(p.name, "x");
         EXPECT_EQ(p.format, 15u);
         EXPECT_EQ(p.blendMode, 1u);
         EXPECT_EQ(p.textureProviders.size(), 1u);
         EXPECT_EQ(p.pixelGLSL, s.passes[1].pixelGLSL);
       }},
      {"layer target takes the earlier same-named pass", R"({"Passes": [
          {"Name": "x", "RTFormat": "R8_UNORM", "RTGenMips": true}, {"Name": "x", "RTFormat": "R16_FLOAT"},
          {"RTLayerTarget": "x", "RTFormat": "R32_FLOAT"}]})",
       [](const SScreenFXStack& s) {
         // The search runs the other way from inheritance: the first x wins. Its R8_UNORM, number
         // 1, and its mip setting replace what the layered pass asked for.
         EXPECT_EQ(s.passes[2].layerIndex, 0);
         EXPECT_EQ(s.passes[2].format, 1u);
         EXPECT_TRUE(s.passes[2].genMips);
         // A pass that names no target stays at -1.
         EXPECT_EQ(s.passes[1].layerIndex, -1);
       }},
      {"named pass finds the first, even a later one, and marks alt buffer", R"({"Passes": [
          {"Name": "first", "TextureProviders": [{"Name": "s", "RefName": "y", "SourceType": "NamedPass",
            "SourceAltBuffer": true}]},
          {"Name": "y"}, {"Name": "y"}]})",
       [](const SScreenFXStack& s) {
         // The provider sits in pass 0 and finds y at 1, so unlike layer targets a named pass may
         // come later. Only the pass found is marked; the second y is not.
         EXPECT_EQ(s.passes[0].textureProviders[0].refIndex, 1);
         EXPECT_TRUE(s.passes[1].needsAltBuffer);
         EXPECT_FALSE(s.passes[2].needsAltBuffer);
       }},
      {"RefIndex inside bounds wins, outside falls back to the name", R"({"Passes": [
          {"Name": "a", "DataBlocks": [{"DataProviders": [
            {"Name": "n", "RefName": "c", "RefIndex": 1, "SourceType": "NamedPassSize"},
            {"Name": "m", "RefName": "c", "RefIndex": 99, "SourceType": "NamedPassSize"}]}]},
          {"Name": "b"}, {"Name": "c"}]})",
       [](const SScreenFXStack& s) {
         // Index 1 is within the three passes, so it stands although the name c belongs to pass 2.
         EXPECT_EQ(s.passes[0].dataBlocks[0].providers[0].refIndex, 1);
         // 99 is out of range, so the name decides and gives 2.
         EXPECT_EQ(s.passes[0].dataBlocks[0].providers[1].refIndex, 2);
       }},
      {"inline data forms", R"({"Passes": [{"DataBlocks": [{"Type": "Loose", "DataProviders": [
          {"Name": "a", "InlineData": [1, 2, 3, 4, 5]}, {"Name": "b", "InlineData": 0.5},
          {"Name": "c", "InlineData": []}, {"Name": "d", "InlineData": [7], "SourceType": "Time"}]}]}]})",
       [](const SScreenFXStack& s) {
         // Inline numbers set the source to 17, InlineData, when no other is named. A lone number
         // fills the first place and leaves the next at 0. An empty array sets no source, so -1
         // remains, and a source that is named, here Time with 13, wins over the inline numbers.
         const auto& p = s.passes[0].dataBlocks[0].providers;
         EXPECT_EQ(p[0].source, 17);
         EXPECT_EQ(p[0].inlineData[3], 4.0f);
         EXPECT_EQ(p[1].source, 17);
         EXPECT_EQ(p[1].inlineData[0], 0.5f);
         EXPECT_EQ(p[1].inlineData[1], 0.0f);
         EXPECT_EQ(p[2].source, -1);
         EXPECT_EQ(p[3].source, 13);
         EXPECT_EQ(s.passes[0].dataBlocks[0].type, 1u);
       }},
      {"script option takes its name as reference", R"({"Passes": [{"DataBlocks": [{"DataProviders": [
          {"Name": "gain", "Type": "float", "SourceType": "ScriptOption"}]}]}]})",
       [](const SScreenFXStack& s) { EXPECT_EQ(s.passes[0].dataBlocks[0].providers[0].refName, "gain"); }},
      {"option values", R"({"UserOptions": [
          {"Constant": "v", "Type": "float2", "DefaultVal": [0.25], "MinVal": [-1, -2], "MaxVal": [1, 2, 3],
           "StepVal": [0.5]},
          {"Constant": "w", "Type": "float2", "DefaultVal": 0.25},
          {"Constant": "i", "Type": "int32", "DefaultVal": -3, "StepVal": 1},
          {"Constant": "b", "Type": "bool", "DefaultVal": true, "MaxVal": 1}], "Passes": [{}]})",
       [](const SScreenFXStack& s) {
         // A float2 takes 8 bytes and five values are kept for it, 40 bytes in all: the current
         // one at 0, then default at 8, minimum at 16, maximum at 24 and step at 32.
         const SScreenFXUserOption& v = s.options[0];
         EXPECT_EQ(v.values->size(), 40u);
         EXPECT_EQ(v.defaultOffset, 8u);
         // The current value starts out as the default. An array that is too short fills the first
         // components and leaves the others at 0.
         EXPECT_EQ(OptionFloat(v, v.currentOffset, 0), 0.25f);
         EXPECT_EQ(OptionFloat(v, v.currentOffset, 1), 0.0f);
         // The third number of MaxVal has no component to go to and is dropped.
         EXPECT_EQ(OptionFloat(v, v.maxOffset, 1), 2.0f);
         EXPECT_EQ(v.minOffset, 16u);
         EXPECT_EQ(v.maxOffset, 24u);
         EXPECT_EQ(v.stepOffset, 32u);
         EXPECT_EQ(OptionFloat(v, v.minOffset, 1), -2.0f);
         EXPECT_EQ(OptionFloat(v, v.stepOffset, 0), 0.5f);
         EXPECT_EQ(OptionFloat(v, v.stepOffset, 1), 0.0f);
         // A single number is not spread over a vector: without an array the default stays 0.
         EXPECT_EQ(OptionFloat(s.options[1], s.options[1].defaultOffset), 0.0f);
         int32_t i = 0;
         // Reads the start of the buffer, where the current value lies, as a signed number to show
         // that -3 keeps its sign.
         std::memcpy(&i, s.options[2].values->data(), 4);
         EXPECT_EQ(i, -3);
         const SScreenFXUserOption& b = s.options[3];
         // A bool takes one byte, so its five values make 5. The size must hold before the lines
         // below index into the buffer.
         ASSERT_EQ(b.values->size(), 5u);
         EXPECT_EQ((*b.values)[b.currentOffset], 1);
         EXPECT_EQ((*b.values)[b.maxOffset], 0) << "only the literal true is true";
       }},
      {"option provider resolves by constant", R"({"UserOptions": [{"Constant": "k", "Type": "bool"}],
          "Passes": [{"DataBlocks": [{"DataProviders": [{"Name": "k", "SourceType": "UserOption"}]}]}]})",
       [](const SScreenFXStack& s) { EXPECT_EQ(s.passes[0].dataBlocks[0].providers[0].refIndex, 0); }},
      {"pass may hold a loose block", R"({"Passes": [{"DataBlocks": [{"Type": "Loose", "Location": 3}]}]})",
       [](const SScreenFXStack& s) { EXPECT_EQ(s.passes[0].dataBlocks[0].location, 3); }},
  };
  for (const SRuleCase& c : cases)
  {
    SCOPED_TRACE(c.label);
    tree.Write("fx.dstack", Effect(c.body));
    // Ends the whole test when a load fails, because the checks index passes and options that
    // would not be there.
    ASSERT_TRUE(Load(u"fx.dstack"));
    c.check(fx.stack);
  }
}

// Shader paths start from the folder of the effect file, here crt, but the limit is the effects
// folder above it. One step up is therefore allowed.
TEST_F(ScreenFXLoadTest, ShaderPathsResolveInsideTheEffectsFolder)
{
  // The JSON escape stands for one backslash, which the loader takes as a folder separator.
  tree.Write("crt/fx.dstack", Effect(R"({"Passes": [{"PixelGLSL": "shaders/p.glsl", "VertexGLSL": "..\\v.glsl",
      "PixelDXBC": "../../../etc/passwd"}]})"));
  CEffectLog log;
  ASSERT_TRUE(Load(u"crt/fx.dstack"));
  const std::u16string root = tree.EffectsRoot();
  EXPECT_EQ(fx.stack.folder, root + u"crt/");
  EXPECT_EQ(fx.stack.passes[0].pixelGLSL, root + u"crt/shaders/p.glsl");
  EXPECT_EQ(fx.stack.passes[0].vertexGLSL, root + u"v.glsl");
  // Three steps up from crt leave the effects folder, so the path is blanked with a warning while
  // the effect still loads.
  EXPECT_TRUE(fx.stack.passes[0].pixelDXBC.empty());
  EXPECT_NE(log.Text().find("1:Screen effect path leaves the effects folder: "), std::string::npos);
}

// Covers both ways out: a relative path with enough steps up, and a symbolic link that lies inside
// the folder but points outside.
TEST_F(ScreenFXLoadTest, EffectNamesAndTexturesMayNotLeaveTheFolder)
{
  // Written through the program folder itself, so both files exist and are valid; only their place
  // can make the loads fail.
  tree.Dir().Write("outside.dstack", kTwoPasses);
  tree.Dir().Write("outside.png", Effect_MakePng(1, 1));
  // Nothing has been written to the effects folder yet, so it must be made before links can be put
  // in it.
  std::filesystem::create_directories(tree.Dir().Path() / "Data/ScreenEffects");
  std::filesystem::create_symlink(tree.Dir().Path() / "outside.dstack",
                                  tree.Dir().Path() / "Data/ScreenEffects/link.dstack");
  std::filesystem::create_symlink(tree.Dir().Path() / "outside.png", tree.Dir().Path() / "Data/ScreenEffects/l.png");
  // An effect outside the folder gives the same message as a missing file.
  for (const char16_t* name : {u"../../outside.dstack", u"link.dstack"})
  {
    CEffectLog log;
    EXPECT_FALSE(Load(name));
    EXPECT_NE(log.Text().find("2:Failed to load effect on path: "), std::string::npos);
  }
  // The same two ways out for textures, which don't fail the load: the entries stay in the list
  // without a handle.
  tree.Write("fx.dstack", Effect(R"({"Textures": [{"Path": "l.png"}, {"Path": "../../outside.png"}], "Passes": [{}]})"));
  CEffectLog log;
  ASSERT_TRUE(Load(u"fx.dstack"));
  EXPECT_EQ(fx.stack.textures[0].handle, nullptr);
  EXPECT_EQ(fx.stack.textures[1].handle, nullptr);
  EXPECT_EQ(SEffectVideo::LiveTextures(), 0);
}

TEST_F(ScreenFXLoadTest, ConstantBufferProviderOutsideItsBlockWritesNothing)
{
  // Block b holds 16 bytes. A float4 at 0 fits exactly, one at 4 would end at 20, and -4 lies
  // before the start. Block d gives no size and gets 2048, so a 64-byte matrix fits at 1984 but at
  // 1985 would end at 2049.
  tree.Write("fx.dstack", Effect(R"({"CommonDataBlocks": [{"Name": "b", "Size": 16, "DataProviders": [
      {"Name": "in", "Type": "float4", "Offset": 0, "SourceType": "Time"},
      {"Name": "over", "Type": "float4", "Offset": 4, "SourceType": "Time"},
      {"Name": "neg", "Type": "float", "Offset": -4, "SourceType": "Time"}]},
    {"Name": "d", "DataProviders": [{"Name": "edge", "Type": "float4x4", "Offset": 1984, "SourceType": "MVP"},
      {"Name": "mv", "Type": "float4x4", "Offset": 1985, "SourceType": "ModelView"}]}],
    "Passes": [{}]})"));
  CEffectLog log;
  ASSERT_TRUE(Load(u"fx.dstack"));
  const auto& p = fx.stack.commonBlocks[0].providers;
  EXPECT_EQ(p[0].source, 13);
  // The provider stays in the list with source -1, the same as one that names no source, so the
  // positions of the others don't shift.
  EXPECT_EQ(p[1].source, -1);
  EXPECT_EQ(p[2].source, -1);
  EXPECT_EQ(fx.stack.commonBlocks[1].providers[0].source, 2); // 1984 + 64 fits the default 2048
  EXPECT_EQ(fx.stack.commonBlocks[1].providers[1].source, -1) << "source 0 is checked too";
  EXPECT_NE(log.Text().find("Data provider 'over' lies outside its block 'b'"), std::string::npos);
}
} // namespace

namespace
{
// A pick from the menu: without a front end to tell, a failure is a warning in the log.
TEST(ScreenFXLoadSelectedTest, FailureIsLoggedWithTheName)
{
  // Removes whatever an earlier test left, since the first part needs the state without a
  // screen-effect object.
  ScreenFX_DestroyStack();
  {
    CEffectLog log;
    EXPECT_FALSE(ScreenFX_LoadSelected(u"crt/fx.dstack")) << "no screen-effect object";
    // Without that object the call returns false before anything is logged.
    EXPECT_EQ(log.Text(), "");
  }
  ScreenFX_CreateStack();
  // No video plug-in is loaded in this program, so every load fails.
  using Case = std::pair<const char16_t*, const char*>;
  // A null name is allowed as well and appears in the warning as "(null)".
  for (const auto& [name, shown] : {Case{u"crt/fx.dstack", "crt/fx.dstack"}, Case{nullptr, "(null)"}})
  {
    CEffectLog log;
    EXPECT_FALSE(ScreenFX_LoadSelected(name));
    // Each failure logs two lines: the loader's error with the reason, then the warning with the
    // name that was picked.
    EXPECT_NE(log.Text().find("2:No video API, screen effect can't be loaded.\n"), std::string::npos);
    EXPECT_NE(log.Text().find(std::string("1:Failed to load selected screen effect: ") + shown + "\n"),
              std::string::npos)
        << log.Text();
  }
  // The object is global, so it is removed again for the tests that follow.
  ScreenFX_DestroyStack();
}
} // namespace
