/*
 * Fills a table of GL function pointers by asking a caller-supplied loader for each name in the
 * shared entry point list, then reports whether the calls needed for basic drawing were found. A
 * separate query asks the same kind of loader about a chosen set of names without touching a
 * table, which suits optional features. Code that draws through g_gl depends on GlApi_Load having
 * filled it first.
 */
#include "video_gl/gl_api.h"

// The members' null initialisers are constants, so the table is already all null before any code
// runs; a call through it before loading is a call through a null pointer.
SGlApi g_gl;

namespace
{
// The OpenGL 1.1 calls every draw path needs; without them no frame can be drawn at all.
bool HasCoreSubset(const SGlApi& api)
{
  // This chain is kept by hand, apart from the entry point list. Listed names that are not tested
  // here, such as glBlitFramebufferEXT, may be null even when loading succeeds, so their users
  // must test them first. Adding a name here makes GlApi_Load refuse implementations that lack it.
  return api.glGetString && api.glGetIntegerv && api.glEnable && api.glDisable && api.glBindTexture &&
         api.glGenTextures && api.glDeleteTextures && api.glTexImage2D && api.glTexParameteri && api.glPixelStorei &&
         api.glViewport && api.glClearColor && api.glClear && api.glBlendFunc && api.glDrawElements &&
         api.glMatrixMode && api.glLoadMatrixf && api.glEnableClientState && api.glDisableClientState &&
         api.glVertexPointer && api.glTexCoordPointer && api.glColorPointer && api.glFlush && api.glFinish;
}
} // namespace

bool GlApi_Load(SGlApi& api, GfxProcLoader loader)
{
  // Cleared before the loader is tested, so pointers from an earlier load do not survive a call
  // with a null loader. When the core subset is incomplete, the entries that were found stay in
  // the table despite the false result.
  api = SGlApi{};
  if (!loader)
    return false;
// The name is used twice, as member and as string: glEnable becomes api.glEnable = the result of
// loader("glEnable"), cast from void* to that member's own function pointer type. A name the
// loader does not know leaves its member null and the loop of assignments goes on.
#define ZORV_GL_LOAD(name) api.name = reinterpret_cast<decltype(api.name)>(loader(#name));
  // No semicolon follows because each expansion already ends with its own.
  ZORV_GL_ENTRY_POINTS(ZORV_GL_LOAD)
#undef ZORV_GL_LOAD
  return HasCoreSubset(api);
}

bool GlApi_AllLoad(GfxProcLoader loader, const char* const* names, size_t count)
{
  // A null loader fails even when the list of names is empty.
  if (!loader)
    return false;
  // An empty list gives true, and the first missing name ends the search.
  for (size_t i = 0; i < count; ++i)
  {
    // The pointer is only tested and then dropped; to call the function, it must also be in the
    // table filled by GlApi_Load.
    if (!loader(names[i]))
      return false;
  }
  return true;
}
