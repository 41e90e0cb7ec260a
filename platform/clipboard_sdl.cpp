// The clipboard over SDL2 (which keeps its own copy when the video driver has no clipboard).
#include "platform/clipboard.h"

#include "platform/sdl_private.h"

bool Plat_SetClipboardText(const char* utf8Text)
{
  if (!Sdl_EnsureVideo(nullptr))
    return false;
  return SDL_SetClipboardText(utf8Text ? utf8Text : "") == 0;
}

std::string Plat_GetClipboardText()
{
  if (!Sdl_EnsureVideo(nullptr))
    return {};
  char* text = SDL_GetClipboardText();
  if (!text)
    return {};
  std::string result(text);
  SDL_free(text);
  return result;
}
