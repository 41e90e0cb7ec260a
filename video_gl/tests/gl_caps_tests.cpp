// The extension set and the capability flags derived from extensions and entry points.
#include "video_gl/gl_caps.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace
{
// Every extension the capability tests look for, in the mixed case drivers report.
constexpr char kFullList[] =
    "GL_ARB_texture_non_power_of_two GL_EXT_texture_lod_bias GL_ARB_texture_compression "
    "GL_EXT_texture_compression_s3tc GL_ARB_vertex_buffer_object GL_ARB_shader_objects "
    "GL_ARB_shading_language_100 GL_ARB_vertex_shader GL_ARB_fragment_shader GL_ARB_texture_query_lod "
    "GL_ARB_texture_float GL_ARB_half_float_pixel GL_ARB_uniform_buffer_object GL_NV_texture_rectangle "
    "GL_ARB_color_buffer_float GL_EXT_framebuffer_object GL_ARB_framebuffer_sRGB GL_EXT_packed_depth_stencil "
    "GL_EXT_framebuffer_multisample GL_EXT_framebuffer_blit GL_ARB_texture_rgb10_a2ui";

// Names must be entered in lower case, as the filter is given them that way. The transparent
// comparison lets a string_view be looked up without building a string.
std::set<std::string, std::less<>> s_hidden;
// Empty means that every entry point loads.
std::string s_missingEntry;

// Returns true to hide a name. The set is consulted at lookup time, so a test can change it
// without reading the extension list again.
bool HideListed(std::string_view lowerName)
{
  return s_hidden.count(lowerName) != 0;
}

// Any non-null address counts as a loaded entry point. It is the address of an int, so the result
// may only be compared with null and must not be called.
void* FakeLoader(const char* name)
{
  static int s_anything;
  return s_missingEntry == name ? nullptr : &s_anything;
}

// Starts each test from the full extension list with nothing hidden, so a test only has to take
// away what it is about. The list and the filter are process-wide, hence the clean-up at both
// ends.
class GlCaps : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Needed first: a list that has already been read is kept, and the read below would change
    // nothing.
    GfxVideo_ForgetExtensionList();
    ASSERT_TRUE(GfxVideo_ReadExtensionList(kFullList));
    s_hidden.clear();
    s_missingEntry.clear();
    GfxVideo_SetExtensionFilter(HideListed);
  }
  void TearDown() override
  {
    GfxVideo_SetExtensionFilter(nullptr);
    GfxVideo_ForgetExtensionList();
  }

  // Runs both derivation steps as for a driver whose program builds whenever shaders are
  // available, without a float window. The defaults are generous, so a capability that comes out
  // false was cleared by what the test changed.
  SGfxCaps Derive(bool forceCompat = false, int32_t imageUnits = 32, int32_t attribs = 16)
  {
    SGfxCapsQuery query;
    query.loader = FakeLoader;
    query.forceCompat = forceCompat;
    query.maxImageUnits = imageUnits;
    query.maxTexCoords = 8;
    query.maxVertexAttribs = attribs;
    SGfxCaps caps = GfxCaps_DeriveBase(query, &m_units);
    // The second argument says whether the program was built; handing on caps.shaders means that
    // this step takes nothing more away.
    GfxCaps_DeriveTargets(caps, caps.shaders, false, FakeLoader);
    return caps;
  }

  uint32_t m_units = 0;
};

TEST_F(GlCaps, ExtensionNamesIgnoreCaseAndSkipEmptyTokens)
{
  GfxVideo_ForgetExtensionList();
  ASSERT_TRUE(GfxVideo_ReadExtensionList("  GL_ARB_Foo   gl_ext_bar "));
  EXPECT_TRUE(GfxVideo_HasExtension("gl_arb_foo"));
  EXPECT_TRUE(GfxVideo_HasExtension("GL_EXT_BAR"));
  EXPECT_FALSE(GfxVideo_HasExtension(""));
  // Whole names are compared, so a prefix of a listed name is not found.
  EXPECT_FALSE(GfxVideo_HasExtension("GL_ARB"));
}

TEST_F(GlCaps, ListIsReadOncePerProcessUnlessUnread)
{
  // Returns true because a list is already held, but the new text is ignored.
  EXPECT_TRUE(GfxVideo_ReadExtensionList("GL_other"));
  EXPECT_FALSE(GfxVideo_HasExtension("GL_other"));
  GfxVideo_ForgetExtensionList();
  // A null list fails and leaves the state unread, so the next read can still succeed.
  EXPECT_FALSE(GfxVideo_ReadExtensionList(nullptr));
  EXPECT_FALSE(GfxVideo_ExtensionsRead());
  EXPECT_TRUE(GfxVideo_ReadExtensionList("GL_other"));
  EXPECT_TRUE(GfxVideo_HasExtension("GL_OTHER"));
}

TEST_F(GlCaps, OverlongNameIsCut)
{
  GfxVideo_ForgetExtensionList();
  const std::string longName(5000, 'a');
  ASSERT_TRUE(GfxVideo_ReadExtensionList(longName.c_str()));
  // Of the 5000 characters 4095 are kept. The cut name is found, the full one is not.
  EXPECT_TRUE(GfxVideo_HasExtension(std::string(4095, 'a').c_str()));
  EXPECT_FALSE(GfxVideo_HasExtension(longName.c_str()));
}

TEST_F(GlCaps, FullDriverHasEverythingButHdr)
{
  const SGfxCaps caps = Derive();
  EXPECT_TRUE(caps.npot && caps.lodBias && caps.s3tc && caps.vertexBuffers && caps.shaders);
  EXPECT_TRUE(caps.floatTextures && caps.uniformBuffers && caps.renderTargets && caps.multisample && caps.rgb10a2);
  EXPECT_FALSE(caps.hdr); // no float window
  // The driver offers 32 image units, but no more than 16 are used.
  EXPECT_EQ(m_units, 16u);
}

// Each row takes one thing away and lists everything that falls with it. Losing the vertex buffers
// clears shaders, and with them render targets and multisampling. Losing uniform buffers or
// non-power-of-two textures clears the targets but leaves shaders. Compressed textures depend on
// none of these.
TEST_F(GlCaps, MissingPiecesClearTheCapabilitiesThatNeedThem)
{
  struct Case
  {
    std::string_view name;
    const char* hidden;  // extension filtered out, or null
    const char* noEntry; // entry point that does not load, or null
    bool forceCompat;
    bool shaders, renderTargets, multisample, npot, s3tc;
  };
  static constexpr Case kCases[] = {
      {"forceCompat", nullptr, nullptr, true, false, false, false, true, true},
      {"no npot", "gl_arb_texture_non_power_of_two", nullptr, false, true, false, false, false, true},
      {"no uniform buffers", "gl_arb_uniform_buffer_object", nullptr, false, true, false, false, true, true},
      {"no framebuffer object", "gl_ext_framebuffer_object", nullptr, false, true, false, false, true, true},
      {"no multisample", "gl_ext_framebuffer_multisample", nullptr, false, true, true, false, true, true},
      {"no blit", "gl_ext_framebuffer_blit", nullptr, false, true, true, false, true, true},
      {"no s3tc", "gl_ext_texture_compression_s3tc", nullptr, false, true, true, true, true, false},
      {"no buffers", "gl_arb_vertex_buffer_object", nullptr, false, false, false, false, true, true},
      {"shader entry missing", nullptr, "glGetActiveUniformARB", false, false, false, false, true, true},
      {"framebuffer entry missing", nullptr, "glFramebufferTexture3DEXT", false, true, false, false, true, true},
      {"glUniform1ui missing", nullptr, "glUniform1ui", false, true, false, false, true, true},
      {"compressed upload missing", nullptr, "glCompressedTexImage2DARB", false, true, true, true, true, false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // Each case hides at most one name; without this the names of earlier cases would stay hidden.
    s_hidden.clear();
    if (c.hidden)
      s_hidden.insert(c.hidden);
    // A std::string must not be assigned from a null pointer, so null becomes the empty name,
    // which blocks nothing.
    s_missingEntry = c.noEntry ? c.noEntry : "";
    const SGfxCaps caps = Derive(c.forceCompat);
    EXPECT_EQ(caps.shaders, c.shaders);
    EXPECT_EQ(caps.renderTargets, c.renderTargets);
    EXPECT_EQ(caps.multisample, c.multisample);
    EXPECT_EQ(caps.npot, c.npot);
    EXPECT_EQ(caps.s3tc, c.s3tc);
  }
}

// Shaders need at least 4 vertex attributes, and 3 image units are too few. Without enough units
// the count falls to 1; with 8 units all 8 are used.
TEST_F(GlCaps, ShaderLimits)
{
  EXPECT_FALSE(Derive(false, 3).shaders);
  EXPECT_EQ(m_units, 1u);
  EXPECT_FALSE(Derive(false, 8, 3).shaders);
  EXPECT_TRUE(Derive(false, 8, 4).shaders);
  EXPECT_EQ(m_units, 8u);
}

TEST_F(GlCaps, ProgramBuildAndFloatWindowDecideTargetsAndHdr)
{
  // The base step grants shaders in every row, as extensions and limits suffice. The second step
  // withdraws them when the program fails to build, and render targets go too. HDR needs the float
  // window on top of a working program.
  struct Case
  {
    std::string_view name;
    bool programBuilt, floatWindow;
    bool shaders, renderTargets, hdr;
  };
  static constexpr Case kCases[] = {
      {"program does not build", false, true, false, false, false},
      {"no float window", true, false, true, true, false},
      {"float window", true, true, true, true, true},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    SGfxCapsQuery query;
    query.loader = FakeLoader;
    // Only the limits are set; forceCompat keeps its default, which must be false for the shader
    // rows to hold.
    query.maxImageUnits = query.maxTexCoords = query.maxVertexAttribs = 16;
    SGfxCaps caps = GfxCaps_DeriveBase(query, &m_units);
    GfxCaps_DeriveTargets(caps, c.programBuilt, c.floatWindow, FakeLoader);
    EXPECT_EQ(caps.shaders, c.shaders);
    EXPECT_EQ(caps.renderTargets, c.renderTargets);
    EXPECT_EQ(caps.hdr, c.hdr);
  }
}
} // namespace
