// The installed host audio calls of the front end.
#include "host/frontend/frontend_audio.h"

namespace
{
SFrontEndAudio s_audio;
bool s_installed = false;
} // namespace

void FrontEnd_SetAudio(const SFrontEndAudio* audio)
{
  s_installed = audio != nullptr;
  s_audio = audio ? *audio : SFrontEndAudio{};
}

const SFrontEndAudio* FrontEnd_GetAudio()
{
  return s_installed ? &s_audio : nullptr;
}
