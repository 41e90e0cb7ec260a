// Non-blocking TCP and UDP sockets over IPv4 and IPv6. No call waits: connects complete in the
// background, sends take what the kernel accepts, receives return what has arrived.
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <cstdint>

struct SPlatSocket;

/// An IP address with its port. family 4: the first 4 bytes of ip; family 6: all 16.
struct SPlatSocketAddress
{
  uint8_t family = 0;
  uint16_t port = 0;
  uint8_t ip[16] = {};
};

/// Receive and send results besides a byte count.
inline constexpr int64_t kPlatSocketWouldBlock = 0;
inline constexpr int64_t kPlatSocketClosed = -1;

/// Resolves a host text (name or numeric IPv4/IPv6) to its first address. False when unknown.
ZORV_PLAT_API bool Plat_SocketResolve(const char* host, uint16_t port, SPlatSocketAddress& out);

/// Starts a TCP connection; the socket is writable once connected. Null when no socket could be
/// made (bad address, no resources); a refused connection shows later through Plat_SocketState.
ZORV_PLAT_API SPlatSocket* Plat_SocketConnect(const SPlatSocketAddress& address);

/// A TCP listening socket on every local address (IPv6 with IPv4 mapped, else IPv4 only), or
/// null when the port is taken.
ZORV_PLAT_API SPlatSocket* Plat_SocketListen(uint16_t port);

/// A UDP socket bound to `port` on every local address (0: any free port), or null.
ZORV_PLAT_API SPlatSocket* Plat_SocketOpenDatagram(uint16_t port);

/// The next waiting connection of a listening socket, or null.
ZORV_PLAT_API SPlatSocket* Plat_SocketAccept(SPlatSocket* listening);

ZORV_PLAT_API void Plat_SocketClose(SPlatSocket* socket);

/// Connection state of a TCP socket.
enum class EPlatSocketState
{
  Connecting,
  Connected,
  Failed, ///< refused, reset or closed by the peer
};
ZORV_PLAT_API EPlatSocketState Plat_SocketState(SPlatSocket* socket);

/// Bytes the kernel took (0 when it would block), or kPlatSocketClosed.
ZORV_PLAT_API int64_t Plat_SocketSend(SPlatSocket* socket, const void* data, size_t size);

/// Bytes received (0 when none waits), or kPlatSocketClosed once the peer closed or the
/// connection failed.
ZORV_PLAT_API int64_t Plat_SocketReceive(SPlatSocket* socket, void* buffer, size_t size);

/// One datagram to `to`; false when it was not sent.
ZORV_PLAT_API bool Plat_SocketSendTo(SPlatSocket* socket, const SPlatSocketAddress& to, const void* data, size_t size);

/// The next datagram (its size, cut to `size`) and its source; 0 when none waits.
ZORV_PLAT_API int64_t Plat_SocketReceiveFrom(SPlatSocket* socket, void* buffer, size_t size, SPlatSocketAddress& from);

/// True when data (or a connection, or the end of the stream) waits to be read.
ZORV_PLAT_API bool Plat_SocketReadable(SPlatSocket* socket);

/// The remote address of a connected socket.
ZORV_PLAT_API bool Plat_SocketPeerAddress(SPlatSocket* socket, SPlatSocketAddress& out);

/// The local port the socket is bound to, 0 when unknown.
ZORV_PLAT_API uint16_t Plat_SocketLocalPort(SPlatSocket* socket);

/// The address's IP as text (IPv4 dotted, IPv6 colon form; mapped IPv4 shown as IPv4), without
/// the port. Returns the text's length, 0 when it did not fit in `size` bytes with its zero.
ZORV_PLAT_API size_t Plat_SocketAddressText(const SPlatSocketAddress& address, char* out, size_t size);

/// Bytes taken by the kernel that the peer has not acknowledged yet (TCP), 0 when unknown.
ZORV_PLAT_API size_t Plat_SocketUnackedBytes(SPlatSocket* socket);

/// The kernel's smoothed round-trip estimate of a TCP connection in milliseconds; false when
/// none is known.
ZORV_PLAT_API bool Plat_SocketRoundTripMs(SPlatSocket* socket, float& milliseconds);
