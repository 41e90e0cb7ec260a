// Web requests of the network plug-in: one HTTP(S) GET per request on a worker thread of its own,
// through libcurl. Certificates and host names are always checked, bodies are capped at 1 MiB,
// a request ends after 20 s, redirects are not followed, and only http:// and https:// are
// spoken. A failure (no connection, a bad certificate, a status outside 200-299, a body over the
// cap) is a finished request without data. Logs name the address without its query.
#pragma once

#include "plugin_api/plugin_api.h"

#include <cstdint>

inline constexpr uint32_t kNetWebBodyCap = 1u << 20;
inline constexpr long kNetWebTimeoutMs = 20000;

/// The host whose log receives failures (may be null: nothing is logged).
void NetWeb_SetHost(const SZorvaneHostApi* host);
/// Starts a GET of `url`; null for a null or over-long address or one of another scheme.
ZorvRequestHandle NetWeb_RequestUrl(const char* url);
/// Stops the request (within a moment when it is still running) and frees it. Null is ignored.
void NetWeb_CloseRequest(ZorvRequestHandle request);
/// True once the request has finished, with or without data. True for null.
bool NetWeb_IsRequestDone(ZorvRequestHandle request);
/// The body of a finished, successful request (valid until it is closed); null otherwise, with
/// *size 0.
const void* NetWeb_GetRequestData(ZorvRequestHandle request, uint32_t* size);
