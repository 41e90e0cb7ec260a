// State images from outside: the state-begin record and the image header check on their own,
// then a client receiving a host stream that announces an image of the fuzzer's bytes (split
// across passes, the clock running) and applying what it accepts.
#include "host/netplay/fuzz/fuzz_client_stream.h"
#include "host/states/state_image.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
double g_now = 0.0;
constexpr uint64_t kContentId = 0x1122334455667788ull;
constexpr size_t kMaxState = 512;

SNetSessionEnv Env()
{
  SNetSessionEnv env;
  env.now = [](void*) { return g_now; };
  env.contentId = [](void*) { return kContentId; };
  env.maxStateSize = [](void*) { return kMaxState; };
  env.applyState = [](void*, const uint8_t* image, size_t size) {
    // What reaches the loader passed the header check and the size limit.
    uint64_t gameId = 0;
    if (Net_CheckStateImage(image, size, kContentId, gameId) != ENetImageCheck::Accepted || size > kMaxState + 88)
      __builtin_trap();
    return true;
  };
  return env;
}

void AsClient(const uint8_t* data, size_t size, bool validHeader)
{
  // The first byte picks the delay, the announced size's relation to the bytes, a release after
  // the image and the clock's pace.
  const uint8_t mode = size != 0 ? data[0] : 0;
  std::vector<uint8_t> image(data + (size != 0), data + size);
  if (validHeader && image.size() >= sizeof(SSaveStateHeader))
  {
    SSaveStateHeader header;
    header.gameId = (mode & 1) != 0 ? kContentId : ~kContentId;
    std::memcpy(image.data(), &header, sizeof(header));
  }
  std::vector<uint8_t> stream = Net_BuildStateBegin(uint32_t(mode >> 4) * 100);
  const uint32_t announced = uint32_t(image.size()) + ((mode & 2) != 0 ? 7 : 0);
  const std::vector<uint8_t> header = Net_BuildStateImageHeader(announced);
  stream.insert(stream.end(), header.begin(), header.end());
  stream.insert(stream.end(), image.begin(), image.end());
  if ((mode & 4) != 0)
    for (ENetPacketType type : {kNetPkt_Resume, kNetPkt_StateReceived})
    {
      const std::vector<uint8_t> p = Net_BuildEmpty(type);
      stream.insert(stream.end(), p.begin(), p.end());
    }
  Fuzz_FeedClient(Env(), stream.data(), stream.size(), 97, g_now, (mode & 8) != 0 ? 3000.0 : 16.0,
                  [](CZorvaneNetSession& client) { client.TransferPercent(); });
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  SNetStateBegin begin{};
  Net_ParseStateBegin(data + 1, size - 1, begin);
  uint64_t gameId = 0;
  Net_CheckStateImage(data + 1, size - 1, kContentId, gameId);
  FakeNet_Reset();
  AsClient(data + 1, size - 1, (data[0] & 1) != 0);
  FakeNet_Reset();
  return 0;
}
