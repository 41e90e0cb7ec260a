/* The end-to-end demo's game, loaded from the disk by the boot ROM and run from main RAM. It
   counts its starts in the disk's counter sector, then moves a marker one cell per arrow press
   (player 1, input word A) and redraws only when something changed. The busy key toggles busy
   mode: the picture is redrawn as fast as the CPU can, with no waiting for the blank. The tone
   key makes the sound board play a tone, the quiet key silences it. */
#include "machine_ki/demo/e2e_ata.h"
#include "machine_ki/demo/e2e_guest.h"
#include "machine_ki/demo/e2e_scene.h"
#include "machine_ki/demo/e2e_sound.h"

extern uint32_t __bss_start[];
extern uint32_t __bss_end[];

static uint32_t s_counterSector[128]; /* words: no unaligned loads */

/* What the picture shows, at a fixed address (the symbol E2E_View in the game's symbol table), so
   a script reading machine memory finds the marker's cell there. Written before every redraw. */
SE2EView E2E_View;

/* Reads the counter, adds this start and writes it back. Returns an E2E_ERROR_* code. */
static uint32_t CountThisStart(uint32_t* boots)
{
  if (E2E_AtaRead(E2E_COUNTER_LBA, 1, (uint16_t*)s_counterSector))
    return E2E_ERROR_READ;
  /* A fresh disk holds zeros: no magic means no start counted yet. */
  uint32_t count = s_counterSector[0] == E2E_COUNTER_MAGIC ? s_counterSector[1] : 0;
  s_counterSector[0] = E2E_COUNTER_MAGIC;
  s_counterSector[1] = count + 1u;
  *boots = count + 1u;
  return E2E_AtaWrite(E2E_COUNTER_LBA, (const uint16_t*)s_counterSector);
}

#define NO_SOUND_COMMAND 0xFFFFFFFFu

/* Sends `command` through the sound latch once the DSP has taken the one before (handshake bit
   set); otherwise keeps it for the next frame, so a DSP that never answers cannot stop the game.
   Returns what is still waiting. */
static uint32_t SendSound(uint32_t command)
{
  volatile uint32_t* status = (volatile uint32_t*)(0xA0000000u | E2E_SOUND_STATUS_ADDRESS);
  volatile uint32_t* latch = (volatile uint32_t*)(0xA0000000u | E2E_SOUND_COMMAND_ADDRESS);
  volatile uint32_t* control = (volatile uint32_t*)(0xA0000000u | E2E_SOUND_CONTROL_ADDRESS);
  if (command == NO_SOUND_COMMAND || !(*status & E2E_SOUND_HANDSHAKE_BIT))
    return command;
  *latch = command;
  *control = 0;
  *control = 2; /* the latch takes the word on control bit 1 rising */
  return NO_SOUND_COMMAND;
}

static uint16_t* Page(uint32_t page)
{
  return (uint16_t*)(0xA0000000u | (page ? E2E_PAGE1 : E2E_PAGE0));
}

/* Draws into the hidden page and shows it. Returns the page now hidden. */
static uint32_t Present(const SE2EView* view, uint32_t hidden)
{
  E2E_DrawScene(Page(hidden), view);
  E2E_MemoryBarrier();
  *E2E_CONTROL = hidden ? 4u : 0u;
  return hidden ^ 1u;
}

void E2E_GameMain(void)
{
  for (uint32_t* p = __bss_start; p != __bss_end; ++p)
    *p = 0;
  uint32_t boots = 0;
  uint32_t error = CountThisStart(&boots);
  SE2EView* const view = &E2E_View;
  E2E_InitView(view, boots, error);
  uint32_t hidden = Present(view, 1);
  uint32_t before = ~*E2E_INPUT_A & 0xFFFFu;
  uint32_t sound = NO_SOUND_COMMAND;
  for (;;)
  {
    if (!view->busy)
      E2E_WaitVBlank();
    uint32_t now = ~*E2E_INPUT_A & 0xFFFFu;
    if (now & ~before & E2E_KEY_TONE)
      sound = E2E_TONE_COMMAND;
    if (now & ~before & E2E_KEY_QUIET)
      sound = 0;
    sound = SendSound(sound);
    uint32_t changed = error ? 0 : E2E_Step(view, now, before);
    before = now;
    if (view->busy)
    {
      ++view->busyFrames;
      changed = 1;
    }
    if (changed)
      hidden = Present(view, hidden);
  }
}
