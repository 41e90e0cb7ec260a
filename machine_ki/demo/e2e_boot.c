/* The end-to-end demo's boot ROM: installs the vertical blank handler, enables that interrupt,
   loads the game from the disk through the ATA registers into main RAM and runs it. Any failure
   shows the error screen on page 0 and stops. The game is loaded whole before it runs, into
   memory where no code has run yet. Neither program needs memcpy or memset: the code avoids the
   copies the compiler would turn into calls, so a link error tells when that changes. */
#include "machine_ki/demo/e2e_ata.h"
#include "machine_ki/demo/e2e_guest.h"
#include "machine_ki/demo/e2e_scene.h"

extern const uint32_t e2e_vector_begin[];
extern const uint32_t e2e_vector_end[];

static void InstallVector(void)
{
  volatile uint32_t* to = (volatile uint32_t*)E2E_VECTOR_ADDRESS;
  for (const uint32_t* from = e2e_vector_begin; from != e2e_vector_end; ++from)
    *to++ = *from;
  /* BEV and ERL cleared: exceptions go to the RAM vector; only IP2 is let through. */
  E2E_WriteStatus(E2E_STATUS_IM2 | E2E_STATUS_IE);
}

static void ShowErrorAndStop(uint32_t error)
{
  SE2EView view;
  E2E_InitView(&view, 0, error);
  E2E_DrawScene((uint16_t*)(0xA0000000u | E2E_PAGE0), &view);
  E2E_MemoryBarrier();
  *E2E_CONTROL = 0;
  for (;;)
    E2E_WaitVBlank();
}

/* Word arrays, so copies out of them need no unaligned loads. */
static uint32_t s_firstSector[128];

static int HeaderValid(const SE2EGameHeader* h)
{
  return h->magic == E2E_GAME_MAGIC && h->bytes >= sizeof(*h) && h->bytes <= E2E_GAME_MAX_SECTORS * 512u &&
         h->loadAddress >= E2E_GAME_LOW && h->loadAddress <= E2E_GAME_HIGH - h->bytes && (h->loadAddress & 3u) == 0 &&
         h->entry >= h->loadAddress + sizeof(*h) && h->entry < h->loadAddress + h->bytes && (h->entry & 3u) == 0;
}

int main(void)
{
  InstallVector();
  uint32_t error = E2E_AtaWaitReady();
  if (error)
    ShowErrorAndStop(error);
  if (E2E_AtaRead(0, 1, (uint16_t*)s_firstSector))
    ShowErrorAndStop(E2E_ERROR_READ);
  SE2EGameHeader header = {s_firstSector[0], s_firstSector[1], s_firstSector[2], s_firstSector[3]};
  if (!HeaderValid(&header))
    ShowErrorAndStop(E2E_ERROR_BAD_GAME);
  if (E2E_AtaRead(0, (header.bytes + 511u) / 512u, (uint16_t*)header.loadAddress))
    ShowErrorAndStop(E2E_ERROR_READ);
  ((void (*)(void))header.entry)();
  return 0;
}
