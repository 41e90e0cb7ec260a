// A script module for the end-to-end run: it counts the machine's frames, logs what it sees, keeps
// a setting, writes a file in its data folder, puts its counter into every saved state and draws
// through frame callbacks, which only machine context may add.
#include "e2e_module.h"

enum
{
  kLog = 0,
  kOnMachineStarted = 47,
  kOnFrameBegin = 49,
  kOnMainFrame = 50,
  kAddFrameCallback = 315,
  kAddSettingGroup = 54,
  kAddSetting = 55,
  kGetSetting = 56,
  kSetSetting = 240,
  kOpenDataFile = 282,
  kWriteFile = 59,
  kCloseFile = 60,
  kOnStateSave = 209,
  kOnStateLoad = 210,
};

static const u32 kStateMagic = 0x45324543u;

static int s_frames;
static int s_setting = -1;
static int s_startValue = 5;
static int s_drawCalls;

/// Logs "e2e script: <text><number><rest>" as one line.
static void LogNumber(const char* text, int value, const char* rest)
{
  char line[128];
  char* end = PutText(line, "e2e script: ");
  end = PutText(end, text);
  end = PutNumber(end, value);
  end = PutText(end, rest);
  *end++ = '\n';
  *end = 0;
  Host(kLog, line, 0, 0);
}

static void WriteDataFile(void)
{
  u64 handle = 0;
  char text[32];
  char* end = PutText(text, "frames ");
  end = PutNumber(end, s_frames);
  *end++ = '\n';
  Host(kOpenDataFile, &handle, (int)"e2e_frames.txt", 1);
  if (handle == 0)
  {
    Host(kLog, "e2e script: the data file did not open\n", 0, 0);
    return;
  }
  Host(kWriteFile, &handle, (int)text, (int)(end - text));
  Host(kCloseFile, &handle, 0, 0);
}

int on_started(u32 id, int value)
{
  (void)id;
  (void)value;
  int current = -1;
  Host(kGetSetting, &current, 0, s_setting);
  LogNumber("machine started, setting ", current, "");
  // The next run must see the value this one leaves.
  const int next = current + 1;
  Host(kSetSetting, &next, 0, s_setting);
  return 0;
}

int on_draw(int value)
{
  if (++s_drawCalls == 30)
    LogNumber("frame callback ran with ", value, "");
  return 0;
}

int on_wrong_draw(int value)
{
  (void)value;
  Host(kLog, "e2e script: a frame callback added outside machine context ran\n", 0, 0);
  return 0;
}

int on_frame_begin(u32 id, int value)
{
  (void)id;
  (void)value;
  // The same key and function every frame: one record per frame, not a growing list.
  const u32 record[4] = {(u32)on_draw, 7, 0, 1};
  Host(kAddFrameCallback, record, 0, 0);
  return 0;
}

int on_frame(u32 id, int value)
{
  (void)id;
  (void)value;
  const u32 record[4] = {(u32)on_wrong_draw, 0, 0, 2};
  Host(kAddFrameCallback, record, 0, 0);
  ++s_frames;
  if (s_frames == 60)
  {
    WriteDataFile();
    LogNumber("", s_frames, " frames");
  }
  return 0;
}

int on_save(u32 id, int block)
{
  (void)id;
  u32* out = (u32*)block;
  out[0] = kStateMagic;
  out[1] = (u32)s_frames;
  LogNumber("saved counter ", s_frames, "");
  return 8;
}

int on_load(u32 id, int block)
{
  (void)id;
  const u32* in = (const u32*)block;
  if (in[0] != kStateMagic)
  {
    Host(kLog, "e2e script: a state without the counter\n", 0, 0);
    return 0;
  }
  const int was = s_frames;
  s_frames = (int)in[1];
  LogNumber("loaded counter ", s_frames, "");
  LogNumber("counter before the load ", was, "");
  return 0;
}

int dllmain(u32 base, u32 reason, u32 zero)
{
  (void)zero;
  if (reason != 1)
    return 2;
  const u64 anyGame = 0;
  const int group = Host(kAddSettingGroup, "E2E", (int)base, 0);
  const u32 setting[8] = {(u32)group, 1, base, (u32)"Starts", (u32)&s_startValue, 0, 0, 0};
  s_setting = Host(kAddSetting, setting, 0, 0);
  if (group < 0 || s_setting < 0 || Host(kOnMachineStarted, 0, (int)base, (int)(u32)on_started) < 0 ||
      Host(kOnMainFrame, 0, (int)base, (int)(u32)on_frame) < 0 ||
      Host(kOnFrameBegin, 0, (int)base, (int)(u32)on_frame_begin) < 0 ||
      Host(kOnStateSave, &anyGame, (int)base, (int)(u32)on_save) < 0 ||
      Host(kOnStateLoad, &anyGame, (int)base, (int)(u32)on_load) < 0)
    return 0;
  return 2;
}
