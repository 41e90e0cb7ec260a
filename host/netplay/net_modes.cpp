/*
 * Compares active and requested modes, so a pending change makes both queries false.
 */
#include "host/netplay/net_modes.h"

bool Net_IsActive()
{
  const int32_t active = sNetModeActive.load();
  return active != 0 && sNetModeRequested.load() == active;
}

bool Net_IsHosting()
{
  return sNetModeActive.load() == 1 && sNetModeRequested.load() == 1;
}
