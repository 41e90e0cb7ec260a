// The master login's state machine: hello, key reply, credential, authorisation reply, each step
// run once per call of ZorMaster_Poll (the waiting dialog calls it every UI frame).
#include "host/netplay/master_client.h"

#include "base/utf.h"
#include "host/config/config_settings.h"
#include "host/netplay/master_list_private.h"
#include "host/netplay/net_host.h"
#include "host/plugins/plugin_choice.h"
#include "platform/clock.h"
#include "plugin_api/machine_api.h"
#include "plugin_api/plugin_record.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
const SZorvanePluginRecord* DefaultNetwork()
{
  return Net_GetNetworkApi();
}

// 0 when the machine plug-in or its hash function is absent.
uint64_t DefaultMachineHash()
{
  const SMachineApi* api = Host_GetMachineApi();
  return (api != nullptr && api->MachineApi_GetMachineHash != nullptr) ? api->MachineApi_GetMachineHash() : 0;
}

double DefaultNow()
{
  return Plat_GetTimeMs();
}

// Only the main thread makes and destroys the session, and the sockets that deliver list-server
// replies are pumped there too, so the session cannot go away during the send.
bool DefaultSendFromSession(const SNetAddress* to, const void* data, uint32_t size)
{
  CZorvaneNetSession* session = Net_SessionUnlocked();
  return session != nullptr && session->SendFromSessionSocket(*to, data, size);
}

// Filled by position, so the order must follow the fields of SMasterClientHooks.
constexpr SMasterClientHooks kDefaultHooks = {DefaultNetwork, DefaultMachineHash, DefaultNow, DefaultSendFromSession};

// The state of the single login and of the shared datagram socket. Each handle is kept with the
// plug-in record that opened it, because hooks.network() is asked again on every use and the
// handle has to be closed by its own plug-in. The request lasts for one login step, while the
// socket outlives logins and stays until ZorMaster_CloseDatagramSocket.
struct SClient
{
  SMasterClientHooks hooks = kDefaultHooks;
  EZorMasterState state = kZorMaster_Idle;
  ZorvRequestHandle request = nullptr;
  const SZorvanePluginRecord* requestOwner = nullptr;
  ZorvSocketHandle datagram = nullptr;
  const SZorvanePluginRecord* datagramOwner = nullptr;
};
SClient s_client;

std::u16string Setting(const char16_t* field, size_t units)
{
  return std::u16string(field, Utf_Length16(field, units));
}

std::string LoginUrl()
{
  return Utf_ToUtf8(Setting(g_Settings.Network.ZorMasterLogin, 128));
}

// Compares text and resolves nothing. The digit test matters because a name may also start with
// "127.": "127.a.b.c" has three dots but is refused at the 'a'.
bool IsLoopbackHost(std::string_view host)
{
  if (host == "[::1]" || host == "localhost")
    return true;
  if (host.rfind("127.", 0) != 0)
    return false;
  int dots = 0;
  for (char c : host)
  {
    if (c == '.')
      ++dots;
    else if (c < '0' || c > '9')
      return false;
  }
  return dots == 3;
}

// Does nothing to the plug-in when no request is open, so Master_Stop can call it in any state.
// The handle is forgotten even if the plug-in offers no close function.
void CloseRequest()
{
  if (s_client.request != nullptr && s_client.requestOwner != nullptr && s_client.requestOwner->NetworkPlugin_CloseRequest)
    s_client.requestOwner->NetworkPlugin_CloseRequest(s_client.request);
  s_client.request = nullptr;
  s_client.requestOwner = nullptr;
}

// Overwrites the stored handle without closing it, so the previous request must be closed first.
// StepAwaitKey does that before the second request, and Master_Stop does it before a new login.
bool StartRequest(const SZorvanePluginRecord* net, const std::string& url)
{
  if (net == nullptr || net->NetworkPlugin_RequestUrl == nullptr)
    return false;
  s_client.request = net->NetworkPlugin_RequestUrl(url.c_str());
  s_client.requestOwner = s_client.request != nullptr ? net : nullptr;
  return s_client.request != nullptr;
}

EZorMasterState StepStarting(const SZorvanePluginRecord* net)
{
  if (net == nullptr)
    return kZorMaster_NoMaster;
  // A forced list server bypasses the account check and both web requests.
  const std::u16string forced = Setting(g_Settings.Network.ForceZorMaster, 128);
  if (!forced.empty())
  {
    ZorMaster_ConnectListServer(Utf_ToUtf8(forced));
    return kZorMaster_Connected;
  }
  if (Setting(g_Settings.Network.ZorUserName, 32).empty() || Setting(g_Settings.Network.ZorUserPass, 32).empty())
    return kZorMaster_NeedAccount;
  const std::string loginUrl = LoginUrl();
  // Tested before the hello is built, so a refused address ends the login with no request sent.
  if (!ZorMaster_IsAllowedLoginUrl(loginUrl))
    return kZorMaster_NoMaster;
  std::string hello;
  if (!ZorMaster_BuildHello(loginUrl, s_client.hooks.machineHash(), &hello) || !StartRequest(net, hello))
    return kZorMaster_NoMaster;
  return kZorMaster_AwaitKey;
}

// Returns its own state while the reply is pending, which makes the next poll ask again. The key
// is read before the request is closed, since it is taken from that request.
EZorMasterState StepAwaitKey(const SZorvanePluginRecord* net)
{
  if (net == nullptr || s_client.request == nullptr || net->NetworkPlugin_IsRequestDone == nullptr)
    return kZorMaster_NoMaster;
  if (!net->NetworkPlugin_IsRequestDone(s_client.request))
    return kZorMaster_AwaitKey;
  const EMasterReply reply = ZorMaster_ReadKey(s_client.request, net);
  CloseRequest();
  return reply == EMasterReply::Ok ? kZorMaster_BuildCredential : kZorMaster_NoMaster;
}

// Never waits in place: while the job runs it returns its own state, and a later poll picks up the
// two credential texts and sends them in the second request's query.
EZorMasterState StepBuildCredential(const SZorvanePluginRecord* net)
{
  if (ZorMaster_CredentialJobRunning())
    return kZorMaster_BuildCredential;
  std::string text1, text2;
  if (net == nullptr || !ZorMaster_GetCredential(&text1, &text2))
    return kZorMaster_NoMaster;
  char query[160];
  std::snprintf(query, sizeof(query), kMasterAuthQuery, text1.c_str(), text2.c_str());
  const bool started = StartRequest(net, LoginUrl() + query);
  std::memset(query, 0, sizeof(query));
  return started ? kZorMaster_AwaitAuth : kZorMaster_NoMaster;
}

// Matches prefixes, so text after USER_BANNED or DEPRECATED is ignored, and an unknown or empty
// reply counts as not authorised. "ZOR_MASTER:host:4000" passes "host:4000" on, and the state
// becomes Connected only if that connect succeeds.
EZorMasterState ClassifyAuth(const std::string& reply)
{
  static constexpr std::string_view kListTag = "ZOR_MASTER:";
  if (reply.rfind(kListTag, 0) == 0)
    return ZorMaster_ConnectListServer(std::string_view(reply).substr(kListTag.size())) ? kZorMaster_Connected
                                                                                       : kZorMaster_NoMaster;
  if (reply.rfind("USER_BANNED", 0) == 0)
    return kZorMaster_Banned;
  if (reply.rfind("DEPRECATED", 0) == 0)
    return kZorMaster_Deprecated;
  return kZorMaster_NotAuthorised;
}

// The reply data is read while its request is still open. An early NoMaster leaves the request
// stored, and the next Master_Stop closes it.
EZorMasterState StepAwaitAuth(const SZorvanePluginRecord* net)
{
  if (net == nullptr || s_client.request == nullptr || net->NetworkPlugin_IsRequestDone == nullptr ||
      net->NetworkPlugin_GetRequestData == nullptr)
    return kZorMaster_NoMaster;
  if (!net->NetworkPlugin_IsRequestDone(s_client.request))
    return kZorMaster_AwaitAuth;
  uint32_t size = 0;
  const void* data = net->NetworkPlugin_GetRequestData(s_client.request, &size);
  const EZorMasterState next = ZorMaster_ReadAuthReply(data, size);
  CloseRequest();
  return next;
}

// Opens the socket once and keeps it for later sends. If the session's port cannot be opened, the
// next one is tried, for example 5001 after 5000; 65535 has no next port, as adding 1 would wrap
// to 0.
bool OpenDatagramSocket(const SZorvanePluginRecord* net)
{
  if (s_client.datagram != nullptr)
    return true;
  if (net == nullptr || net->NetworkPlugin_OpenDatagram == nullptr)
    return false;
  const uint16_t port = Net_ReadSessionConfig().port;
  s_client.datagram = net->NetworkPlugin_OpenDatagram(port);
  if (s_client.datagram == nullptr && port < 65535)
    s_client.datagram = net->NetworkPlugin_OpenDatagram(static_cast<uint16_t>(port + 1));
  s_client.datagramOwner = s_client.datagram != nullptr ? net : nullptr;
  return s_client.datagram != nullptr;
}
} // namespace

const SMasterClientHooks& ZorMaster_Hooks()
{
  return s_client.hooks;
}

// Replaces the whole table. The network and machineHash members are called without a null test, so
// both must be set.
void ZorMaster_SetHooks(const SMasterClientHooks& hooks)
{
  s_client.hooks = hooks;
}

void ZorMaster_ResetHooks()
{
  s_client.hooks = kDefaultHooks;
}

// Missing, empty or oversized data gives NoMaster, as no usable answer came. The copy into a
// string guarantees a terminator for strlen, so the bytes "AB\0CD" are classified as "AB".
EZorMasterState ZorMaster_ReadAuthReply(const void* data, uint32_t size)
{
  if (data == nullptr || size < 1 || size > kMasterAuthReplyMax)
    return kZorMaster_NoMaster;
  std::string reply(static_cast<const char*>(data), size);
  // The reply was a C string: it ends at its first NUL.
  reply.resize(std::strlen(reply.c_str()));
  return ClassifyAuth(reply);
}

bool ZorMaster_IsAllowedLoginUrl(std::string_view url)
{
  if (url.rfind("https://", 0) == 0)
    return url.size() > 8;
  if (url.rfind("http://", 0) != 0)
    return false;
  std::string_view host = url.substr(7);
  host = host.substr(0, host.find('/'));
  // An IPv6 host has colons of its own, so it is cut after the bracket: "[::1]:8080" gives
  // "[::1]". Without a closing bracket, npos + 1 is 0 and the empty host is refused.
  if (host.rfind("[", 0) == 0)
    host = host.substr(0, host.find(']') + 1);
  else
    host = host.substr(0, host.find(':'));
  return IsLoopbackHost(host);
}

// Master_Stop comes first because it sets the state to Idle. Nothing is sent here; the next
// ZorMaster_Poll makes the first step.
void ZorMaster_Begin()
{
  Master_Stop();
  ZorMaster_ResetListServer();
  s_client.state = kZorMaster_Starting;
}

// Can block until the credential job has finished. The datagram socket is not touched.
void Master_Stop()
{
  ZorMaster_WaitCredentialJob();
  ZorMaster_EndListingWait();
  CloseRequest();
  s_client.state = kZorMaster_Idle;
}

// Makes at most one state change per call. Idle and the end states fall through to the default, so
// polling after the login is over changes nothing.
void ZorMaster_Poll()
{
  const SZorvanePluginRecord* net = s_client.hooks.network();
  switch (s_client.state)
  {
  case kZorMaster_Starting:
    s_client.state = StepStarting(net);
    break;
  case kZorMaster_AwaitKey:
    s_client.state = StepAwaitKey(net);
    break;
  case kZorMaster_BuildCredential:
    s_client.state = StepBuildCredential(net);
    break;
  case kZorMaster_AwaitAuth:
    s_client.state = StepAwaitAuth(net);
    break;
  default:
    break;
  }
}

EZorMasterState ZorMaster_GetState()
{
  return s_client.state;
}

// Relies on the enum order: the four running states are adjacent, so a new login step must be
// declared between Starting and AwaitAuth.
bool ZorMaster_InProgress()
{
  return s_client.state >= kZorMaster_Starting && s_client.state <= kZorMaster_AwaitAuth;
}

// The payload is the two numbers back to back, `first` at offset 0 and `second` at 8, in the
// machine's own byte order. The socket is opened by the first send. True means the packet was
// handed to the plug-in, not that it arrived.
bool Master_SendDatagram(uint16_t kind, uint64_t first, uint64_t second)
{
  SNetAddress to;
  if (!ZorMaster_ListAddress(&to))
    return false;
  const SZorvanePluginRecord* net = s_client.hooks.network();
  if (net == nullptr || net->NetworkPlugin_SendTo == nullptr || !OpenDatagramSocket(net))
    return false;
  uint8_t packet[sizeof(SMasterPacketHeader) + 16];
  SMasterPacketHeader header;
  if (!ZorMaster_FillHeader(&header, kind, 16))
    return false;
  std::memcpy(packet, &header, sizeof(header));
  std::memcpy(packet + sizeof(header), &first, 8);
  std::memcpy(packet + sizeof(header) + 8, &second, 8);
  s_client.datagramOwner->NetworkPlugin_SendTo(s_client.datagram, &to, packet, sizeof(packet));
  return true;
}

// Does nothing until Master_SendDatagram has opened the socket.
void ZorMaster_PumpDatagramSocket()
{
  // Replies reach their callback on the thread that pumps the socket; the accept result means
  // nothing for a datagram socket.
  if (s_client.datagram != nullptr && s_client.datagramOwner->NetworkPlugin_Accept != nullptr)
    s_client.datagramOwner->NetworkPlugin_Accept(s_client.datagram);
}

// Clearing both fields lets a later send open a fresh socket, with the port read from the
// configuration again.
void ZorMaster_CloseDatagramSocket()
{
  if (s_client.datagram != nullptr && s_client.datagramOwner != nullptr && s_client.datagramOwner->NetworkPlugin_CloseSocket)
    s_client.datagramOwner->NetworkPlugin_CloseSocket(s_client.datagram);
  s_client.datagram = nullptr;
  s_client.datagramOwner = nullptr;
}
