/*
 * Imitates a video plug-in, captures log text and builds small PNG files for the screen-effect
 * tests. The plug-in functions write to one file-wide state, which making a record resets; records
 * made earlier therefore share the newest one's call list and answers. Log text goes into a single
 * buffer under a mutex, fed through a sink that is installed while a capture object lives.
 */
#include "host/effects/tests/effect_test_support.h"

#include "base/log.h"

#include <zlib.h>

#include <mutex>
#include <set>

namespace
{
struct SVideoState
{
  std::vector<std::string> calls;
  std::set<SGfxTextureHandle*> live;
  bool renderTargets = true;
  bool accept = true;
  SScreenFXStack* stack = nullptr;
  // Starts at 1 because a handle made from 0 would be a null pointer. The handles are mere numbers
  // and must not be dereferenced.
  uintptr_t next = 1;
};
SVideoState s_video;

bool SupportsRenderTargets()
{
  s_video.calls.push_back("29");
  return s_video.renderTargets;
}
bool LoadEffect(SScreenFXStack* stack, bool forceHdr)
{
  s_video.calls.push_back(forceHdr ? "30 hdr" : "30");
  // A refusal also forgets the stack accepted before.
  s_video.stack = s_video.accept ? stack : nullptr;
  return s_video.accept;
}
void FreeEffect()
{
  s_video.calls.push_back("31");
  s_video.stack = nullptr;
}
bool CreateTexture(SGfxTextureHandle** handle, const void*, int32_t type, uint32_t width, uint32_t height,
                   uint32_t levels, uint32_t flags)
{
  // Logs type, size, levels and flags, as in "38 1 3x2 1 140"; the pixels are ignored.
  s_video.calls.push_back("38 " + std::to_string(type) + " " + std::to_string(width) + "x" +
                          std::to_string(height) + " " + std::to_string(levels) + " " + std::to_string(flags));
  *handle = reinterpret_cast<SGfxTextureHandle*>(s_video.next++);
  s_video.live.insert(*handle);
  return true;
}
void DestroyTexture(SGfxTextureHandle* handle)
{
  s_video.calls.push_back("41");
  // Erasing an unknown handle does nothing, so a second destroy shows only as an extra "41" line.
  s_video.live.erase(handle);
}

std::mutex s_logMutex;
std::string s_logText;
const SLogSink s_sink = {
    [] { return true; },
    [] { return true; },
    [](int32_t level, const char* text) {
      std::lock_guard<std::mutex> lock(s_logMutex);
      // The level goes in front and no line break is added, so expected texts look like "2:Invalid
      // post effect file.\n".
      s_logText += std::to_string(level) + ":" + text;
    },
};

// PNG stores its integers with the high byte first: 3 becomes 00 00 00 03.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(uint8_t(v >> shift));
}

// The length counts the data alone, while the checksum covers type and data. The type must have at
// least four characters.
void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
  PutU32(out, uint32_t(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  PutU32(out, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}
} // namespace

SZorvanePluginRecord SEffectVideo::Record(bool renderTargets, bool acceptEffect)
{
  s_video = SVideoState{};
  s_video.renderTargets = renderTargets;
  s_video.accept = acceptEffect;
  SZorvanePluginRecord record{};
  record.VideoPlugin_SupportsRenderTargets = SupportsRenderTargets;
  record.VideoPlugin_LoadEffect = LoadEffect;
  record.VideoPlugin_FreeEffect = FreeEffect;
  record.VideoPlugin_CreateTexture = CreateTexture;
  record.VideoPlugin_DestroyTexture = DestroyTexture;
  return record;
}

std::vector<std::string>& SEffectVideo::Calls()
{
  return s_video.calls;
}

int32_t SEffectVideo::LiveTextures()
{
  return int32_t(s_video.live.size());
}

SScreenFXStack* SEffectVideo::LastStack()
{
  return s_video.stack;
}

// Captures must not be nested: an inner one would wipe the outer text, and its end would remove
// the sink.
CEffectLog::CEffectLog()
{
  std::lock_guard<std::mutex> lock(s_logMutex);
  s_logText.clear();
  Log_SetSink(&s_sink);
}

CEffectLog::~CEffectLog()
{
  Log_SetSink(nullptr);
}

std::string CEffectLog::Text() const
{
  std::lock_guard<std::mutex> lock(s_logMutex);
  return s_logText;
}

std::vector<uint8_t> Effect_MakePng(uint32_t width, uint32_t height)
{
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutU32(header, width);
  PutU32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA
  PutChunk(out, "IHDR", header);
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < height; ++y)
  {
    // Each row begins with a filter byte, 0 for none, so a 3x2 image has 2 * (1 + 12) = 26 raw
    // bytes.
    raw.push_back(0);
    for (uint32_t x = 0; x < width; ++x)
      raw.insert(raw.end(), {0x20, 0x40, 0x60, 0xFF});
  }
  // compressBound gives the worst case; compress then writes the real size back, and the resize
  // cuts off the unused tail.
  uLongf packedSize = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  compress(packed.data(), &packedSize, raw.data(), uLong(raw.size()));
  packed.resize(packedSize);
  PutChunk(out, "IDAT", packed);
  PutChunk(out, "IEND", {});
  return out;
}

SScreenFXContext CEffectTree::Context(const SZorvanePluginRecord* video, bool videoOpen) const
{
  SScreenFXContext context;
  context.video = video;
  context.programDir = m_dir.Folder();
  context.videoOpen = videoOpen;
  return context;
}
