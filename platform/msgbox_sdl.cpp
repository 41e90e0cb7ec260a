// Message boxes over SDL2's simple message box; always logged, shown only on a real display.
#include "platform/msgbox.h"

#include "platform/log.h"
#include "platform/sdl_private.h"

#include <string>

// Logs the text before looking for a display, so the message is kept even where no box can appear.
// A null text or caption becomes an empty string.
bool Plat_MessageBox(SPlatWindow* parent, const char* utf8Text, const char* utf8Caption, uint32_t icon)
{
  static constexpr struct
  {
    int logLevel;
    Uint32 sdlFlag;
  } kIcons[] = {
      {PlatLog_Error, SDL_MESSAGEBOX_ERROR},
      {PlatLog_Warning, SDL_MESSAGEBOX_WARNING},
      {PlatLog_Info, SDL_MESSAGEBOX_INFORMATION},
  };
  // The icon indexes the table, so its rows must follow EPlatMessageBoxIcon; 3 or more falls back
  // to the error row.
  const auto& kind = kIcons[icon < 3 ? icon : 0];
  const char* text = utf8Text ? utf8Text : "";
  const char* caption = utf8Caption ? utf8Caption : "";
  std::string line = std::string("message box: ") + (*caption ? std::string(caption) + ": " : std::string()) + text;
  Plat_Log(kind.logLevel, line.c_str());
  if (!Sdl_HasDisplay())
    return false;
  SDL_Window* owner = Plat_IsWindow(parent) ? parent->sdl : nullptr;
  return SDL_ShowSimpleMessageBox(kind.sdlFlag, caption, text, owner) == 0;
}
