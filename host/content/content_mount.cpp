// Mounting content and powering it off.
#include "host/content/content_mount.h"

bool Game_Mount(const char16_t*)
{
  return false;
}

void Game_PowerOff()
{
}

std::u16string UserData_PathJoin(std::u16string_view fileName)
{
  return std::u16string(fileName);
}
