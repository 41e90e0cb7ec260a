// A script module for the end-to-end run on the demo: at the start of every frame (event 3) it
// reads the game's marker cell out of machine memory through the KI machine's script commands,
// the guest address turned into a memory offset (command 5 of the running machine), then the two words copied out
// (command 13), and logs the cell whenever it changes. The guest address of the game's view comes
// from the file e2e_marker.txt in the script data folder (hexadecimal), which the test writes from
// the game's symbol table.
#include "e2e_module.h"

enum
{
  kLog = 0,
  kOnFrameBegin = 49,
  kReadFile = 58,
  kCloseFile = 60,
  kMachineInstanceCommand = 266, // the running machine's commands
  kOpenDataFile = 282,
};

enum
{
  kCommandAddressToOffset = 5,
  kCommandCopyFromMemory = 13,
};

static u32 s_viewAddress;
static u32 s_lastCol = 0xFFFFFFFFu, s_lastRow = 0xFFFFFFFFu;

static void LogCell(u32 col, u32 row)
{
  char line[96];
  char* end = PutText(line, "e2e marker: column ");
  end = PutNumber(end, (int)col);
  end = PutText(end, " row ");
  end = PutNumber(end, (int)row);
  *end++ = '\n';
  *end = 0;
  Host(kLog, line, 0, 0);
}

static int HexValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The view's guest address from the data file; 0 when there is none.
static u32 ReadViewAddress(void)
{
  u64 handle = 0;
  char text[32];
  Host(kOpenDataFile, &handle, (int)"e2e_marker.txt", 0);
  if (handle == 0)
    return 0;
  const int n = Host(kReadFile, &handle, (int)text, (int)sizeof(text) - 1);
  Host(kCloseFile, &handle, 0, 0);
  u32 address = 0;
  for (int i = 0; i < n && HexValue(text[i]) >= 0; ++i)
    address = address * 16u + (u32)HexValue(text[i]);
  return address;
}

int on_frame_begin(u32 id, int value)
{
  (void)id;
  (void)value;
  int have = 1;
  u32 offset = 0xFFFFFFFFu;
  const u32 toOffset[2] = {(u32)&offset, s_viewAddress};
  Host(kMachineInstanceCommand, &have, kCommandAddressToOffset, (int)toOffset);
  if (!have || offset == 0xFFFFFFFFu)
    return 0;
  u32 cell[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  const u32 copy[3] = {offset, (u32)cell, sizeof(cell)};
  Host(kMachineInstanceCommand, &have, kCommandCopyFromMemory, (int)copy);
  if (cell[0] != s_lastCol || cell[1] != s_lastRow)
  {
    s_lastCol = cell[0];
    s_lastRow = cell[1];
    LogCell(cell[0], cell[1]);
  }
  return 0;
}

int dllmain(u32 base, u32 reason, u32 zero)
{
  (void)zero;
  if (reason != 1)
    return 2;
  s_viewAddress = ReadViewAddress();
  if (s_viewAddress == 0)
  {
    Host(kLog, "e2e marker: no view address\n", 0, 0);
    return 0;
  }
  if (Host(kOnFrameBegin, 0, (int)base, (int)(u32)on_frame_begin) < 0)
    return 0;
  return 2;
}
