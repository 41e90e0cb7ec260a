/* The disk through the board's ATA registers: CHS addressing with the drive's power-on geometry,
   16-bit programmed transfers, status polled with a bound so a missing drive is an error. */
#ifndef E2E_ATA_H
#define E2E_ATA_H

#include <stdint.h>

/// Waits until the drive reports ready after reset. 0 on success, else an E2E_ERROR_* code.
uint32_t E2E_AtaWaitReady(void);

/// Reads `count` (1-255) sectors from `lba` into `dst` (256 words each). 0 or E2E_ERROR_READ.
uint32_t E2E_AtaRead(uint32_t lba, uint32_t count, uint16_t* dst);

/// Writes one sector from `src` (256 words) at `lba`. 0 or E2E_ERROR_WRITE.
uint32_t E2E_AtaWrite(uint32_t lba, const uint16_t* src);

#endif
