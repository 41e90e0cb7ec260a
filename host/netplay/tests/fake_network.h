// A network record over in-memory byte queues, for driving sessions in one process: streams
// connect only to a port some fake socket listens on, and every byte sent is there for the other
// end at once. One fake network at a time; FakeNet_Reset forgets every socket.
#pragma once

#include "plugin_api/plugin_record.h"

#include <cstdint>
#include <string>
#include <vector>

/// The record with the stream slots filled.
const SZorvanePluginRecord* FakeNet_Record();
/// Closes and forgets every socket and listener.
void FakeNet_Reset();
/// The peer name the next connection's accepted end reports (default "10.0.0.1").
void FakeNet_SetNextPeerName(const std::string& name);
/// Ping every socket reports; negative: none.
void FakeNet_SetPing(float milliseconds);
/// What IsSendBehind answers for every socket (default false).
void FakeNet_SetSendBehind(bool behind);
/// Bytes waiting to be read on `socket`.
size_t FakeNet_Waiting(ZorvSocketHandle socket);
/// Puts bytes into `socket`'s receive queue as if its peer had sent them.
void FakeNet_Inject(ZorvSocketHandle socket, const std::vector<uint8_t>& bytes);
/// Takes every byte waiting on `socket`.
std::vector<uint8_t> FakeNet_Drain(ZorvSocketHandle socket);
/// A new stream connected to the listener on `port` (as Connect does), or null.
ZorvSocketHandle FakeNet_Connect(uint16_t port, const std::string& peerName);
/// Whether the socket's far end was closed.
bool FakeNet_PeerClosed(ZorvSocketHandle socket);
