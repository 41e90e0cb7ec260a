// What the test relay does to the traffic in one direction, and what it counted doing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

struct SRelayFaults
{
  double loss = 0;      ///< chance a datagram is dropped
  double reorder = 0;   ///< chance a datagram is held back behind later ones
  double duplicate = 0; ///< chance a datagram is sent twice
  double delayMs = 0;   ///< added to every datagram or chunk
  double jitterMs = 0;  ///< up to this much more, uniformly
  size_t split = 0;     ///< TCP: chunks of 1..split bytes (0: as read)
  double stallEveryMs = 0; ///< TCP: a stall starts this often (0: never)
  double stallMs = 0;      ///< TCP: how long a stall holds the direction
};

struct SRelayCounters
{
  uint64_t packets = 0, dropped = 0, duplicated = 0, reordered = 0;
  uint64_t bytes = 0, chunks = 0, stalls = 0;
};

/// One line "<name> packets=.. dropped=.. duplicated=.. reordered=.. bytes=.. chunks=.. stalls=..".
std::string Relay_FormatCounters(const char* name, const SRelayCounters& c);

/// Applies "--key=value" to the faults of one direction ("up-" or "down-" before the key) or of
/// both. False, with `error` set, for an unknown key or a value out of range.
bool Relay_ParseFault(const std::string& key, const std::string& value, SRelayFaults& up, SRelayFaults& down,
                      std::string& error);
