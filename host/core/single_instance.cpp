// Framing, bounding and delivering single-instance hand-offs.
#include "host/core/single_instance.h"

#include "base/lock_rank.h"
#include "host/core/log.h"
#include "host/core/startup.h"
#include "platform/single_instance.h"

#include <cstring>
#include <deque>

namespace
{

// Lets a later process pass its content path to the instance already running. Claiming either
// yields a server, whose callback unframes messages into a mutex-guarded queue, or finds another
// instance and sends it one framed path. The callback runs off the main thread, so it only queues
// and posts a wake-up; SingleInstance_DeliverPending then drains the queue into the window as
// copy-data records.
constexpr char kInstanceName[] = "duskhollow.zorvane";
constexpr double kSendTimeoutMs = 2000;

SPlatInstanceServer* s_server = nullptr;
bool s_handedOff = false;
CRankedMutex s_queueMutex{ELockRank::SingleInstanceQueue};
std::deque<std::string> s_queue;

// Receiver thread: keep the frame's payload and wake the main thread.
void OnReceive(const uint8_t* data, size_t size, void*)
{
  uint64_t tag = 0;
  std::string payload;
  if (!SingleInstance_Unframe(data, size, &tag, &payload) || tag != kSingleInstanceTag)
    return;
  {
    std::lock_guard lock(s_queueMutex);
    if (s_queue.size() >= 16) // a flood of hand-offs keeps only the first ones
      return;
    s_queue.push_back(std::move(payload));
  }
  // Posted after the lock is released. With no window yet, the payload stays queued until a later
  // delivery.
  if (g_Host.mainWindow != nullptr)
    Plat_PostMessage(g_Host.mainWindow, kSingleInstanceMessage, 0, 0);
}

} // namespace

std::string SingleInstance_Frame(const std::u16string& contentPath)
{
  uint64_t tag = kSingleInstanceTag;
  // The terminator is counted: a two-unit path gives (2 + 1) * 2 = 6 bytes and an 18-byte frame.
  uint32_t bytes = static_cast<uint32_t>((contentPath.size() + 1) * 2);
  std::string frame(12 + bytes, '\0');
  std::memcpy(frame.data(), &tag, 8);
  std::memcpy(frame.data() + 8, &bytes, 4);
  std::memcpy(frame.data() + 12, contentPath.c_str(), bytes);
  return frame;
}

bool SingleInstance_Unframe(const uint8_t* data, size_t size, uint64_t* tag, std::string* payload)
{
  if (data == nullptr || size < 12 || size > kSingleInstanceMaxMessage)
    return false;
  uint32_t bytes = 0;
  std::memcpy(tag, data, 8);
  std::memcpy(&bytes, data + 8, 4);
  // The subtraction cannot wrap, since sizes below 12 were refused above. The tag is already
  // written when this fails.
  if (bytes != size - 12)
    return false;
  payload->assign(reinterpret_cast<const char*>(data) + 12, bytes);
  return true;
}

bool SingleInstance_DecodeContentPath(const SPlatCopyData* copy, std::u16string* path)
{
  // Four bytes are one unit plus the terminator, so an empty path is refused.
  if (copy == nullptr || copy->dwData != kSingleInstanceTag || copy->lpData == nullptr || copy->cbData < 4 ||
      copy->cbData % 2 != 0 || copy->cbData > kSingleInstanceMaxMessage - 12)
    return false;
  size_t units = copy->cbData / 2;
  std::u16string text(units, u'\0');
  std::memcpy(text.data(), copy->lpData, copy->cbData);
  if (text.back() != 0 || text.find(u'\0') != units - 1)
    return false;
  text.pop_back();
  *path = std::move(text);
  return true;
}

void SingleInstance_DeliverPending(SPlatWindow* window)
{
  for (;;)
  {
    std::string payload;
    {
      // Held only while popping, so the receiver can queue more while the window handles this
      // payload.
      std::lock_guard lock(s_queueMutex);
      if (s_queue.empty())
        return;
      payload = std::move(s_queue.front());
      s_queue.pop_front();
    }
    SPlatCopyData copy{kSingleInstanceTag, static_cast<uint32_t>(payload.size()), payload.data()};
    Plat_SendMessage(window, PlatMsg_CopyData, 0, reinterpret_cast<int64_t>(&copy));
  }
}

bool SingleInstance_Claim(const std::u16string& contentPath)
{
  if (s_server != nullptr)
    return true;
  EPlatInstanceClaim claim = PlatInstance_Error;
  s_server = Plat_ClaimInstance(kInstanceName, kSingleInstanceMaxMessage, OnReceive, nullptr, &claim);
  // Without a usable runtime folder there is no way to find another instance: run alone.
  if (claim != PlatInstance_Other)
    return true;
  // Set before the path is checked or sent, so Host_Main exits with 0 even when sending fails.
  s_handedOff = true;
  if (contentPath.empty())
    return false;
  std::string frame = SingleInstance_Frame(contentPath);
  if (!Plat_SendToInstance(kInstanceName, frame.data(), frame.size(), kSendTimeoutMs))
    Log_Printf(1, "Could not hand the content over to the running instance.\n");
  return false;
}

bool SingleInstance_HandedOff()
{
  return s_handedOff;
}

void SingleInstance_Release()
{
  Plat_ReleaseInstance(s_server);
  s_server = nullptr;
  // Paths not yet delivered are dropped; s_handedOff keeps its value.
  std::lock_guard lock(s_queueMutex);
  s_queue.clear();
}
