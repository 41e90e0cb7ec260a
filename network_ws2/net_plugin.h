// The network plug-in's record filler, shared by the plug-in's exports and the tests that drive
// the slots in-process.
//
// Streams go over ENet (reliable, ordered, over UDP; IPv4) unless the set-use-TCP slot chose TCP
// (IPv4 and IPv6) before the socket was made. Every socket keeps its own send queue: Send takes
// every byte and Pump pushes out what the transport accepts, so no call waits. A TCP listening
// socket owns a UDP socket on the same port, an ENet one sends and receives on ENet's own; either
// way datagrams (announces, hole punches) leave from the listening port. Datagrams from an address registered with StartReceive go to its callback, whichever
// plug-in socket they reach; they are delivered on the thread that pumps (Pump or Accept on a
// datagram or listening socket) after the plug-in has released its lock.
#pragma once

#include "plugin_api/plugin_api.h"

/// Fills slots 0-2 and 72-93 and 95; every other slot null.
void NetworkPlugin_FillRecord(SZorvanePluginRecord* record, const SZorvaneHostApi* host);

/// The first two bytes (little-endian) of a hole punch; such datagrams carry nothing for the host.
inline constexpr uint16_t kNetHolePunchMagic = 0x6631;
