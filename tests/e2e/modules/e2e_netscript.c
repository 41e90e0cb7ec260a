// A script module for the netplay run with script sockets: each client sends its player number to
// every player until the host answers; the host answers each sender on a channel of its own. Every
// block received is logged with its channel, sender and value. The module takes part in the
// scripts hash.
#include "e2e_module.h"

enum
{
  kLog = 0,
  kOnNetUpdate = 187,
  kDeclareModuleFlags = 258,
  kOnNetScriptData = 188,
  kNetRole = 190,
  kNetOwnPlayer = 191,
  kNetSendFull = 195,
  kNetReceive = 196,
  kNetSender = 202,
};

enum
{
  kRoleHost = 1,
  kFlagInScriptsHash = 2,
  kClientChannel = 10, // + the client's player
  kAnswerChannel = 20, // + the player answered
  kResendUpdates = 30,
};

static const u32 kMagic = 0x4E455432u;

typedef struct
{
  unsigned short channel;
  unsigned short reserved;
  int target;
} SSend;

static u32 s_owed;   // host: the players still to answer, one bit each
static int s_answered; // client: the host answered
static int s_updates;

static int Send(int channel, int target, int value)
{
  const u32 block[2] = {kMagic, (u32)value};
  const SSend header = {(unsigned short)channel, 0, target};
  return Host(kNetSendFull, block, (int)&header, 8);
}

int on_net_update(u32 id, int value)
{
  (void)id;
  (void)value;
  const int own = Host(kNetOwnPlayer, 0, 0, 0);
  if (own < 0)
    return 0;
  if (Host(kNetRole, 0, 0, 0) == kRoleHost)
  {
    for (int player = 1; player < 32; ++player)
      if ((s_owed & (1u << player)) != 0 && Send(kAnswerChannel + player, player, 100 + player) == 8)
        s_owed &= ~(1u << player);
    return 0;
  }
  if (!s_answered && s_updates++ % kResendUpdates == 0)
    Send(kClientChannel + own, -1, own);
  return 0;
}

int on_net_data(u32 id, int value)
{
  (void)id;
  (void)value;
  u32 block[4] = {0, 0, 0, 0};
  int channel = -1;
  const int size = Host(kNetReceive, block, (int)&channel, (int)sizeof(block));
  const int sender = Host(kNetSender, 0, 0, 0);
  if (size != 8 || block[0] != kMagic)
  {
    Host(kLog, "e2e net: a block that is not the test's\n", 0, 0);
    return 0;
  }
  char line[128];
  char* end = PutText(line, "e2e net: player ");
  end = PutNumber(end, Host(kNetOwnPlayer, 0, 0, 0));
  end = PutText(end, " got channel ");
  end = PutNumber(end, channel);
  end = PutText(end, " from ");
  end = PutNumber(end, sender);
  end = PutText(end, " value ");
  end = PutNumber(end, (int)block[1]);
  *end++ = '\n';
  *end = 0;
  Host(kLog, line, 0, 0);
  if (Host(kNetRole, 0, 0, 0) == kRoleHost)
  {
    if (sender > 0 && sender < 32)
      s_owed |= 1u << sender;
  }
  else
    s_answered = 1;
  return 0;
}

int dllmain(u32 base, u32 reason, u32 zero)
{
  (void)zero;
  if (reason != 1)
    return 2;
  // Part of the scripts hash, so that a client without this module differs from its host.
  const u64 flags = kFlagInScriptsHash;
  Host(kDeclareModuleFlags, &flags, (int)base, 0);
  if (Host(kOnNetUpdate, 0, (int)base, (int)(u32)on_net_update) < 0 ||
      Host(kOnNetScriptData, 0, (int)base, (int)(u32)on_net_data) < 0)
    return 0;
  return 2;
}
