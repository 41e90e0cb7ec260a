// The front end's audio record over the host mixer.
#include "host/core/frontend_audio_hooks.h"

#include "host/audio/audio_mixer.h"
#include "host/audio/audio_sources.h"
#include "host/audio/music/music_sources.h"
#include "host/frontend/frontend_audio.h"

#include <cstring>

namespace
{
// Gives the source its own copy of the bytes, so the caller's buffer need not outlive the call.
// Null or empty input returns 0 and adds no source.
uint64_t PlayMidi(const uint8_t* bytes, uint32_t size)
{
  if (!bytes || size == 0)
    return 0;
  std::shared_ptr<uint8_t[]> copy(new uint8_t[size]);
  std::memcpy(copy.get(), bytes, size);
  return Audio_AddSource(Audio_CreateMidiSource(std::move(copy), size));
}
} // namespace

void Host_InstallFrontEndAudio()
{
  // Filled by position: the order must follow the members of SFrontEndAudio.
  const SFrontEndAudio audio{PlayMidi,
                             Audio_SetSourceOption,
                             Audio_StopSource,
                             Audio_IsSourceFinished,
                             Audio_EnableSourceLevel,
                             Audio_GetSourceLevel};
  FrontEnd_SetAudio(&audio);
}
