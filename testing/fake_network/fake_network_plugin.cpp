// The fake network plug-in: answers web requests with a canned body and records what the host
// asked and closed.
#include "testing/fake_network/fake_network.h"
#include "testing/fake_plugin_common.h"

#include <algorithm>
#include <memory>
#include <mutex>

// The plug-in's own request record; the host sees only the handle.
struct SNetRequest
{
  // A copy of the canned body taken when the request was made, so a later SetReply changes only
  // the requests that follow it.
  std::string body;
  bool hasBody = true;
};

namespace
{
struct SFakeNetworkState
{
  std::mutex mutex; // the host may poll from another thread than the test's
  // The handle given to the host is the record's address. Holding the records by unique_ptr keeps
  // that address fixed while the vector grows or closes its neighbours.
  std::vector<std::unique_ptr<SNetRequest>> open;
  std::vector<std::string> urls;
  std::string body;
  bool hasBody = true;
  // One flag for all requests: flipping it finishes or holds back the open ones too.
  bool done = true;
  uint32_t closes = 0, strayCloses = 0, unloads = 0;
};
SFakeNetworkState s_state;

using Lock = std::lock_guard<std::mutex>;

// The caller must hold the mutex, which can't be locked twice by one thread. It compares addresses
// only, so it can be asked about a handle that was already closed.
bool IsOpen(ZorvRequestHandle request)
{
  return std::any_of(s_state.open.begin(), s_state.open.end(), [&](const auto& r) { return r.get() == request; });
}

ZorvRequestHandle RequestUrl(const char* url)
{
  Lock lock(s_state.mutex);
  // A null address is kept as an empty string, so the list still has one entry per request.
  s_state.urls.emplace_back(url ? url : "");
  s_state.open.push_back(std::make_unique<SNetRequest>(SNetRequest{s_state.body, s_state.hasBody}));
  return s_state.open.back().get();
}

void CloseRequest(ZorvRequestHandle request)
{
  Lock lock(s_state.mutex);
  const auto it =
      std::find_if(s_state.open.begin(), s_state.open.end(), [&](const auto& r) { return r.get() == request; });
  if (it == s_state.open.end())
  {
    ++s_state.strayCloses;
    return;
  }
  // Destroys the record, and with it the bytes GetRequestData returned for this handle.
  s_state.open.erase(it);
  ++s_state.closes;
}

bool IsRequestDone(ZorvRequestHandle request)
{
  Lock lock(s_state.mutex);
  return IsOpen(request) && s_state.done;
}

const void* GetRequestData(ZorvRequestHandle request, uint32_t* size)
{
  Lock lock(s_state.mutex);
  // The size is zeroed first so that each null answer below also reports 0 bytes.
  if (size)
    *size = 0;
  // IsOpen has to come first: only a handle found in the list may be dereferenced for hasBody.
  if (!IsOpen(request) || !s_state.done || !request->hasBody)
    return nullptr;
  if (size)
    *size = uint32_t(request->body.size());
  // The pointer leads into the request's own string, so it stays good after the lock is released,
  // until CloseRequest or Reset destroys the record.
  return request->body.data();
}

void Reset()
{
  Lock lock(s_state.mutex);
  // Open requests are destroyed without being counted as closes; their handles and data pointers
  // end here.
  s_state.open.clear();
  s_state.urls.clear();
  s_state.body.clear();
  s_state.hasBody = true;
  s_state.done = true;
  s_state.closes = s_state.strayCloses = s_state.unloads = 0;
}

void SetReply(const std::string& body, bool hasBody, bool done)
{
  Lock lock(s_state.mutex);
  s_state.body = body;
  s_state.hasBody = hasBody;
  s_state.done = done;
}

void SetDone(bool done)
{
  Lock lock(s_state.mutex);
  s_state.done = done;
}

std::vector<std::string> GetUrls()
{
  Lock lock(s_state.mutex);
  return s_state.urls;
}

// One counter of the state, read under the lock.
template<uint32_t SFakeNetworkState::*kCounter> uint32_t ReadCounter()
{
  Lock lock(s_state.mutex);
  return s_state.*kCounter;
}

uint32_t GetOpenCount()
{
  Lock lock(s_state.mutex);
  return uint32_t(s_state.open.size());
}

// Filled by position, so the order must follow SFakeNetworkControl. The counter getters share one
// signature, and swapping two of them would still compile.
const SFakeNetworkControl kControl = {Reset,
                                      SetReply,
                                      SetDone,
                                      GetUrls,
                                      ReadCounter<&SFakeNetworkState::closes>,
                                      GetOpenCount,
                                      ReadCounter<&SFakeNetworkState::strayCloses>,
                                      ReadCounter<&SFakeNetworkState::unloads>};

void OnUnload()
{
  Lock lock(s_state.mutex);
  ++s_state.unloads;
}
} // namespace

constexpr char kFakeNetworkDescription[] = "Fake network component.";

ZORV_FAKE_PLUGIN_VERSION_ENTRY()

ZORV_PLUGIN_EXPORT bool ZorvanePlugin_Init(SZorvanePluginRecord* record, const SZorvaneHostApi*)
{
  // This clears the whole record, so it must run before any slot is assigned.
  FakePlugin_InitCommon<kPluginTypeNetwork, kFakeNetworkDescription>(record);
  record->Plugin_SetWindow = FakePlugin_SetWindow;
  record->NetworkPlugin_Init = [] { return true; };
  record->NetworkPlugin_Shutdown = [] {};
  record->NetworkPlugin_RequestUrl = RequestUrl;
  record->NetworkPlugin_CloseRequest = CloseRequest;
  record->NetworkPlugin_IsRequestDone = IsRequestDone;
  record->NetworkPlugin_GetRequestData = GetRequestData;
  record->Plugin_GetExtensionAPI = FakePlugin_GetExtensionAPI<kFakeNetworkControlName, &kControl>;
  record->Plugin_OnUnload = OnUnload;
  return true;
}
