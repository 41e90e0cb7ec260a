// Reliable ordered streams over UDP with ENet (IPv4 only), behind the same slots as TCP.
//
// Each stream is one ENet peer on channel 0; Send hands bytes to ENet as reliable packets, and
// what arrives is kept per stream until Receive takes it. A listening socket is an ENet host on
// the port; the datagrams on that port that are not ENet's own traffic (announce acks, hole
// punches) go to the registered callbacks, after ENet's service has returned. Closing a stream
// lets its queued bytes drain for a few seconds before the peer is dropped.
#pragma once

#include "network_ws2/net_socket.h"

bool Enet_Init();
void Enet_Shutdown();

SNetSocket* Enet_Connect(const SPlatSocketAddress& address);
SNetSocket* Enet_Listen(uint16_t port);
SNetSocket* Enet_Accept(SNetSocket* listening);
void Enet_Close(SNetSocket* s);

/// Services the socket's host, hands queued bytes on; true when bytes wait to be read.
bool Enet_Pump(SNetSocket* s);
bool Enet_IsConnected(SNetSocket* s);
int32_t Enet_Receive(SNetSocket* s, void* buffer, uint32_t size);
uint32_t Enet_Send(SNetSocket* s, const void* data, uint32_t size);
bool Enet_PeerAddress(SNetSocket* s, SPlatSocketAddress& out);
bool Enet_IsSendBehind(SNetSocket* s);
bool Enet_GetPing(SNetSocket* s, float& milliseconds);
void Enet_SendTo(SNetSocket* s, const SPlatSocketAddress& to, const void* data, uint32_t size);

/// The stream's unacknowledged data that has been sent most often: how many times, and how long
/// ENet waits from the last send before it tries again.
struct SEnetResend
{
  uint32_t sends = 0;
  uint32_t waitMs = 0;
};
/// False when nothing the stream sent waits for its acknowledgement.
bool Enet_MostTriedResend(SNetSocket* s, SEnetResend& out);
