/*
 * Fetches a URL with libcurl on one thread per request and lets the host poll for the result. The
 * starting call checks the address and launches the worker, which fills in the body and the
 * outcome and then sets `done`; until that flag is seen, the host side must not read either.
 * Closing sets `cancel`, which the running transfer polls, then waits for the worker and frees the
 * request, so a handle must not be used after it is closed.
 */
#include "network_ws2/net_web.h"

#include <curl/curl.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct SNetRequest
{
  std::string url;
  std::thread worker;
  std::atomic<bool> done{false};
  std::atomic<bool> cancel{false};
  bool ok = false; // written by the worker before `done`
  std::vector<uint8_t> body;
};

namespace
{
const SZorvaneHostApi* s_host = nullptr;
constexpr size_t kUrlMax = 8192;

void InitCurlOnce()
{
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The address as far as its query: what a log may show.
std::string WithoutQuery(std::string_view url)
{
  return std::string(url.substr(0, url.find_first_of("?#")));
}

bool HasWebScheme(std::string_view url)
{
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// A return value other than `bytes` makes libcurl abort. The check comes before the insert, so the
// body never exceeds the cap: with 1,048,000 bytes held, a block of 1,000 would make 1,049,000,
// over 1,048,576, and is refused.
size_t OnBody(char* data, size_t size, size_t count, void* user)
{
  auto* request = static_cast<SNetRequest*>(user);
  const size_t bytes = size * count;
  if (request->body.size() + bytes > kNetWebBodyCap)
    return 0; // libcurl ends the transfer with a write error
  request->body.insert(request->body.end(), data, data + bytes);
  return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
  return static_cast<SNetRequest*>(user)->cancel.load() ? 1 : 0;
}

void LogFailure(const SNetRequest& request, const char* what)
{
  if (s_host != nullptr && s_host->HostApi_LogPrintf != nullptr && !request.cancel.load())
    s_host->HostApi_LogPrintf(1, "Web request to %s failed: %s\n", WithoutQuery(request.url).c_str(), what);
}

void Configure(CURL* curl, SNetRequest* request)
{
  curl_easy_setopt(curl, CURLOPT_URL, request->url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kNetWebTimeoutMs);
  // Keeps libcurl from using signals for timeouts, since they are process-wide and unfit for
  // worker threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Refuses a reply whose announced length is over the cap; OnBody catches one that announces
  // none.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kNetWebBodyCap));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, request);
  // libcurl calls OnProgress only with progress switched on; without this line `cancel` would go
  // unseen.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, request);
}

void Run(SNetRequest* request)
{
  CURL* curl = curl_easy_init();
  if (curl == nullptr)
  {
    LogFailure(*request, "no transfer handle");
  }
  else
  {
    Configure(curl, request);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK)
      LogFailure(*request, curl_easy_strerror(result));
    else if (status < 200 || status > 299)
      LogFailure(*request, "the server answered with an error status");
    request->ok = result == CURLE_OK && status >= 200 && status <= 299;
  }
  if (!request->ok)
    request->body.clear();
  // The release store pairs with the acquire loads in the polling functions, so a host that sees
  // `done` also sees the final `ok` and `body`. It must stay the worker's last access to the
  // request.
  request->done.store(true, std::memory_order_release);
}
} // namespace

void NetWeb_SetHost(const SZorvaneHostApi* host)
{
  s_host = host;
}

ZorvRequestHandle NetWeb_RequestUrl(const char* url)
{
  if (url == nullptr)
    return nullptr;
  // Scanning stops after 8193 bytes, enough to recognise an over-long address without reading all
  // of it.
  const std::string_view text(url, strnlen(url, kUrlMax + 1));
  if (text.size() > kUrlMax || !HasWebScheme(text))
    return nullptr;
  InitCurlOnce();
  auto* request = new SNetRequest;
  request->url.assign(text);
  try
  {
    request->worker = std::thread(Run, request);
  }
  catch (...)
  {
    delete request;
    return nullptr;
  }
  return request;
}

void NetWeb_CloseRequest(ZorvRequestHandle request)
{
  if (request == nullptr)
    return;
  // The worker holds a raw pointer to the request, so it must have ended before the delete.
  request->cancel.store(true);
  if (request->worker.joinable())
    request->worker.join();
  delete request;
}

bool NetWeb_IsRequestDone(ZorvRequestHandle request)
{
  return request == nullptr || request->done.load(std::memory_order_acquire);
}

const void* NetWeb_GetRequestData(ZorvRequestHandle request, uint32_t* size)
{
  const bool ready = request != nullptr && request->done.load(std::memory_order_acquire) && request->ok;
  if (size != nullptr)
    *size = ready ? static_cast<uint32_t>(request->body.size()) : 0;
  if (!ready)
    return nullptr;
  // An empty body is still a reply: a valid pointer with size 0.
  return request->body.empty() ? static_cast<const void*>(&request->ok) : request->body.data();
}
