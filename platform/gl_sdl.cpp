// OpenGL contexts over SDL2 (GLX or EGL underneath, whichever SDL's video driver uses).
#include "platform/gl.h"

#include "platform/keep_loaded.h"
#include "platform/sdl_private.h"

// Wraps an SDL OpenGL context in a heap object that Plat_CreateGLContext hands to the caller and
// Plat_DeleteGLContext frees. Functions given a window check it with Plat_IsWindow before they
// touch its SDL handle. The swap interval acts on whichever context is current, so one has to be
// created or made current first.
struct SPlatGLContext
{
  SDL_GLContext sdl = nullptr;
};

SPlatGLContext* Plat_CreateGLContext(SPlatWindow* window, std::string* error)
{
  if (!Plat_IsWindow(window) || !(SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_OPENGL))
  {
    if (error)
      *error = "the window was not made for OpenGL";
    return nullptr;
  }
  // The driver may load more of itself with the first context; that stays too (see
  // Plat_CreateWindow).
  SDL_GLContext sdl = nullptr;
  Dl_KeepWhatLoads([&] { sdl = SDL_GL_CreateContext(window->sdl); });
  if (!sdl)
  {
    if (error)
      *error = std::string("cannot create an OpenGL context: ") + SDL_GetError();
    return nullptr;
  }
  return new SPlatGLContext{sdl};
}

void Plat_DeleteGLContext(SPlatGLContext* context)
{
  if (!context)
    return;
  // Unbinds the context while it still exists, so the thread is not left with a deleted one
  // current.
  if (SDL_GL_GetCurrentContext() == context->sdl)
    SDL_GL_MakeCurrent(nullptr, nullptr);
  SDL_GL_DeleteContext(context->sdl);
  delete context;
}

bool Plat_MakeGLCurrent(SPlatWindow* window, SPlatGLContext* context)
{
  // Releasing needs no window, so this comes before the window check.
  if (!context)
    return SDL_GL_MakeCurrent(nullptr, nullptr) == 0;
  if (!Plat_IsWindow(window))
    return false;
  return SDL_GL_MakeCurrent(window->sdl, context->sdl) == 0;
}

void Plat_SwapGLBuffers(SPlatWindow* window)
{
  if (Plat_IsWindow(window))
    SDL_GL_SwapWindow(window->sdl);
}

bool Plat_SetGLSwapInterval(int interval)
{
  return SDL_GL_SetSwapInterval(interval) == 0;
}

void* Plat_GetGLProcAddress(const char* name)
{
  return name ? SDL_GL_GetProcAddress(name) : nullptr;
}
