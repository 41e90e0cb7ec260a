// The network plug-in's record filler, shared by the plug-in's exports and the tests that drive
// the slots in-process.
//
// Streams are TCP (IPv4 and IPv6). Every socket keeps its own send queue: Send takes every byte
// and Pump pushes out what the kernel accepts, so no call waits. A listening socket owns a UDP
// socket on the same port, through which it sends and receives datagrams (announces, hole
// punches). Datagrams from an address registered with StartReceive go to its callback, whichever
// plug-in socket they reach; they are delivered on the thread that pumps (Pump or Accept on a
// datagram or listening socket) after the plug-in has released its lock.
#pragma once

#include "plugin_api/plugin_api.h"

/// Fills slots 0-2 and 72-93 and 95; every other slot null.
void NetworkPlugin_FillRecord(SZorvanePluginRecord* record, const SZorvaneHostApi* host);

/// The first two bytes (little-endian) of a hole punch; such datagrams carry nothing for the host.
inline constexpr uint16_t kNetHolePunchMagic = 0x6631;
