/*
 * Turns fault options into settings and counters into a line of text. Relay_ParseFault strips the
 * direction prefix, checks the number's range, tries the key on a scratch object and only then
 * writes to one or both directions. A refused option therefore leaves the caller's faults
 * unchanged.
 */
#include "testing/net_relay/relay_faults.h"

#include <cstdio>
#include <cstdlib>

std::string Relay_FormatCounters(const char* name, const SRelayCounters& c)
{
  // The labels take 64 characters and seven 64-bit counters at most 140, which leaves 51 for the
  // name before the line is cut.
  char line[256];
  std::snprintf(line, sizeof(line),
                "%s packets=%llu dropped=%llu duplicated=%llu reordered=%llu bytes=%llu chunks=%llu stalls=%llu", name,
                static_cast<unsigned long long>(c.packets), static_cast<unsigned long long>(c.dropped),
                static_cast<unsigned long long>(c.duplicated), static_cast<unsigned long long>(c.reordered),
                static_cast<unsigned long long>(c.bytes), static_cast<unsigned long long>(c.chunks),
                static_cast<unsigned long long>(c.stalls));
  return line;
}

namespace {
// The whole text must be a number. "nan" fails both comparisons and "inf" the upper one.
bool ParseNumber(const std::string& text, double low, double high, double& out)
{
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return !text.empty() && end != nullptr && *end == '\0' && out >= low && out <= high;
}

bool Apply(const std::string& key, double v, SRelayFaults& f)
{
  if (key == "loss")
    f.loss = v;
  else if (key == "reorder")
    f.reorder = v;
  else if (key == "duplicate")
    f.duplicate = v;
  else if (key == "delay")
    f.delayMs = v;
  else if (key == "jitter")
    f.jitterMs = v;
  else if (key == "split")
    f.split = static_cast<size_t>(v);
  else if (key == "stall-every")
    f.stallEveryMs = v;
  else if (key == "stall")
    f.stallMs = v;
  else
    return false;
  return true;
}
} // namespace

bool Relay_ParseFault(const std::string& key, const std::string& value, SRelayFaults& up, SRelayFaults& down,
                      std::string& error)
{
  std::string bare = key;
  SRelayFaults* only = nullptr;
  if (bare.rfind("up-", 0) == 0)
  {
    only = &up;
    bare = bare.substr(3);
  }
  else if (bare.rfind("down-", 0) == 0)
  {
    only = &down;
    bare = bare.substr(5);
  }
  // Uses the stripped key, so "up-loss" is also limited to 1.
  const bool chance = bare == "loss" || bare == "reorder" || bare == "duplicate";
  double v = 0;
  if (!ParseNumber(value, 0, chance ? 1.0 : 600000.0, v))
  {
    error = "bad value for --" + key + ": " + value;
    return false;
  }
  SRelayFaults probe;
  if (!Apply(bare, v, probe))
  {
    error = "unknown option --" + key;
    return false;
  }
  if (only != nullptr)
    Apply(bare, v, *only);
  else
  {
    Apply(bare, v, up);
    Apply(bare, v, down);
  }
  return true;
}
