// Netplay as scripts reach it: the configured device and role (189, 190), and, only while the
// network pass raises the update event (7) or a script data event (8), the session's own player,
// the players' content, script data blocks on numbered channels, the host's texts, kicks and
// whether a peer is behind (191-197, 200-202); a player's coloured name at any time (262).
//
// Events 7 and 8 run on the main thread inside the session's pass, the only thread that makes or
// destroys the session, so the session is read there without the session lock; its operations
// take the peer lock the pass already holds (recursive). Failures answer the service's failure
// value without a message.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_services_util.h"
#include "host/script_host/vm_view.h"

#include "base/utf.h"
#include "host/config/config_settings.h"
#include "host/netplay/net_context.h"
#include "host/netplay/net_host.h"
#include "host/plugins/host_state.h"

#include <limits>
#include <mutex>
#include <thread>

namespace
{

constexpr int32_t kScriptSocketKind = 3;
constexpr uint32_t kMaxReceiveCapacity = 65535;

/// The pass's session while event 7 (or, with `eventEightToo`, event 8) is being dispatched.
CZorvaneNetSession* PassSession(SVMCpuState* s, bool eventEightToo)
{
  const uint32_t event = VMHost_Vm(s)->currentEvent;
  if (event != kVMEvent_NetUpdate && !(eventEightToo && event == kVMEvent_NetScriptData))
    return nullptr;
  return Net_SessionUnlocked();
}

int32_t NetDevice(SVMCpuState*, uint8_t*, int32_t, int32_t)
{
  return g_Settings.Network.NetDevice;
}

int32_t NetRole(SVMCpuState*, uint8_t*, int32_t, int32_t)
{
  const int32_t active = sNetModeActive.load();
  if (active == 0 || sNetModeRequested.load() != active)
    return 0;
  return active == 1 ? 1 : 2;
}

int32_t OwnPlayer(SVMCpuState* s, uint8_t*, int32_t, int32_t)
{
  CZorvaneNetSession* session = PassSession(s, true);
  return session != nullptr ? session->OwnPlayerIndex() : -1;
}

int32_t PlayerContentId(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  if (p == nullptr)
    return 0;
  CZorvaneNetSession* session = PassSession(s, true);
  VMView_PutU64(s, VMView_AddressOf(s, p), session != nullptr ? session->PlayerContentId(a) : 0);
  return 0;
}

struct SSendHeader
{
  uint16_t channel;
  uint16_t reserved;
  int32_t target;
};

// 193 and 195: one block; the session refuses sizes its channels cannot carry.
int32_t SendBlock(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b, bool force)
{
  CZorvaneNetSession* session = PassSession(s, false);
  SSendHeader header{};
  if (session == nullptr || p == nullptr || b <= 0 || !VMView_Read(s, uint32_t(a), &header, sizeof(header)))
    return 0;
  const uint32_t at = VMView_AddressOf(s, p);
  const uint8_t* block = VMView_Span(s, at, uint32_t(b));
  if (block == nullptr)
    return 0;
  return int32_t(session->SendScriptData(header.channel, header.target, block, uint32_t(b), force));
}

int32_t SendData(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  return SendBlock(s, p, a, b, false);
}

int32_t SendDataFull(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  return SendBlock(s, p, a, b, true);
}

// 194: consecutive blocks on consecutive channels; the first refusal refuses the whole call.
int32_t SendBlocks(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  CZorvaneNetSession* session = PassSession(s, false);
  int32_t route[2] = {};
  uint32_t shape[2] = {};
  if (session == nullptr || p == nullptr || !VMView_Read(s, uint32_t(a), route, sizeof(route)) ||
      !VMView_Read(s, uint32_t(b), shape, sizeof(shape)))
    return 0;
  const uint32_t size = shape[0];
  const uint32_t count = shape[1];
  const uint64_t total = uint64_t(size) * count;
  if (size == 0 || count == 0 || total > uint64_t(std::numeric_limits<int32_t>::max()))
    return 0;
  const uint8_t* blocks = VMView_Span(s, VMView_AddressOf(s, p), uint32_t(total));
  if (blocks == nullptr)
    return 0;
  for (uint32_t i = 0; i < count; ++i)
  {
    const auto channel = static_cast<uint16_t>(uint32_t(route[0]) + i);
    if (session->SendScriptData(channel, route[1], blocks + uint64_t(i) * size, size, false) == 0)
      return 0;
  }
  return int32_t(total);
}

// 196: the block of the event under way. Its size is the answer also when it did not fit.
int32_t ReceiveData(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  if (VMHost_Vm(s)->currentEvent != kVMEvent_NetScriptData)
    return 0;
  CZorvaneNetSession* session = Net_SessionUnlocked();
  SNetScriptDataEvent event;
  const uint32_t capacity = uint32_t(b);
  if (session == nullptr || session->SessionKind() != kScriptSocketKind || b < 0 || capacity > kMaxReceiveCapacity ||
      capacity % 4 != 0 || !Net_GetScriptDataEvent(event))
  {
    if (a != 0)
      VMView_Put<int32_t>(s, uint32_t(a), 0);
    return 0;
  }
  if (event.size == 0)
    return 0;
  if (a != 0)
    VMView_Put<int32_t>(s, uint32_t(a), int32_t(event.channel));
  if (p != nullptr && capacity != 0 && event.size <= capacity && event.block != nullptr)
    VMView_Write(s, VMView_AddressOf(s, p), event.block, event.size);
  return int32_t(event.size);
}

int32_t IsPeerBehind(SVMCpuState* s, uint8_t*, int32_t a, int32_t)
{
  CZorvaneNetSession* session = PassSession(s, true);
  return session != nullptr && session->IsPeerBehind(a) ? 1 : 0;
}

// 200: the host's text to every peer, shown here too.
int32_t SendHostText(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  CZorvaneNetSession* session = PassSession(s, true);
  if (session == nullptr || p == nullptr || !Net_IsHosting())
    return 0;
  const auto text = VMHost_String(s, VMView_AddressOf(s, p));
  std::u16string wide;
  if (!text || !Utf_Utf8ToUtf16(*text, wide))
    return 0;
  session->SendHostText(wide);
  return 1;
}

int32_t KickPlayers(SVMCpuState* s, uint8_t*, int32_t a, int32_t)
{
  CZorvaneNetSession* session = PassSession(s, true);
  return session != nullptr ? session->RemovePlayers(a) : 0;
}

int32_t Sender(SVMCpuState* s, uint8_t*, int32_t, int32_t)
{
  SNetScriptDataEvent event;
  if (VMHost_Vm(s)->currentEvent != kVMEvent_NetScriptData || Net_SessionUnlocked() == nullptr ||
      !Net_GetScriptDataEvent(event))
    return -1;
  return event.sender;
}

// 262 runs on any thread. Only the main thread destroys the session, so it reads the pointer
// freely; another thread holds the session lock meanwhile, and only tries it (the lock ranks
// below the VM's run lock): a busy lock means the session is changing, and the answer is 0.
int32_t FormatPlayerName(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  if (p == nullptr || a < 64)
    return 0;
  const uint32_t at = VMView_AddressOf(s, p);
  auto* buffer = reinterpret_cast<char*>(VMView_Span(s, at, uint32_t(a)));
  if (buffer == nullptr)
    return 0;
  const auto format = [&]() -> int32_t {
    CZorvaneNetSession* session = Net_SessionUnlocked();
    return session != nullptr ? int32_t(session->FormatPlayerName(buffer, uint32_t(a), b)) : 0;
  };
  if (std::this_thread::get_id() == VMHost_Vm(s)->mainThread)
    return format();
  std::unique_lock lock(Net_SessionLock(), std::try_to_lock);
  return lock.owns_lock() ? format() : 0;
}

} // namespace

void VMHost_FillNetplayServices(VMHostServiceFn* table)
{
  table[189] = NetDevice;
  table[190] = NetRole;
  table[191] = OwnPlayer;
  table[192] = PlayerContentId;
  table[193] = SendData;
  table[194] = SendBlocks;
  table[195] = SendDataFull;
  table[196] = ReceiveData;
  table[197] = IsPeerBehind;
  table[200] = SendHostText;
  table[201] = KickPlayers;
  table[202] = Sender;
  table[262] = FormatPlayerName;
}
