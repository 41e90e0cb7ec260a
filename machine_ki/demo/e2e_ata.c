/* ATA driver of the demo. It only reads the status register and the data register: the
   task-file registers 1-6 are written, never read. */
#include "machine_ki/demo/e2e_ata.h"

#include "machine_ki/demo/e2e_scene.h"

#define ATA_REG(n) ((volatile uint16_t*)(0xB0000100u + 8u * (n)))
#define ATA_DATA ATA_REG(0)
#define ATA_STATUS ATA_REG(7)
#define ATA_COMMAND ATA_REG(7)

#define ATA_ERR 0x01u
#define ATA_DRQ 0x08u
#define ATA_DRDY 0x40u
#define ATA_BSY 0x80u

/* The geometry the drive uses for addresses until told otherwise. */
#define ATA_HEADS 13u
#define ATA_SECTORS_PER_TRACK 47u

/* About 24 million cycles: longer than the drive's reset, the slowest seek plus the largest
   extra read time (20 ms) at 300 MHz, yet a missing drive is reported within a second. */
#define ATA_POLL_LIMIT 4000000u

/* Polls the status until (status & mask) == want. Returns the status, or 0xFFFFFFFF on timeout. */
static uint32_t WaitStatus(uint32_t mask, uint32_t want)
{
  for (uint32_t i = 0; i < ATA_POLL_LIMIT; ++i)
  {
    uint32_t status = *ATA_STATUS & 0xFFu;
    if ((status & mask) == want)
      return status;
  }
  return 0xFFFFFFFFu;
}

/* A status after the busy time: the data phase is open and nothing failed. */
static uint32_t DataReady(uint32_t status)
{
  return status != 0xFFFFFFFFu && (status & (ATA_DRQ | ATA_ERR)) == ATA_DRQ;
}

uint32_t E2E_AtaWaitReady(void)
{
  return WaitStatus(ATA_BSY | ATA_DRDY, ATA_DRDY) == 0xFFFFFFFFu ? E2E_ERROR_NO_DRIVE : E2E_ERROR_NONE;
}

static void Address(uint32_t lba, uint32_t count)
{
  uint32_t sector = lba % ATA_SECTORS_PER_TRACK + 1u;
  uint32_t head = (lba / ATA_SECTORS_PER_TRACK) % ATA_HEADS;
  uint32_t cylinder = lba / (ATA_SECTORS_PER_TRACK * ATA_HEADS);
  *ATA_REG(2) = (uint16_t)count;
  *ATA_REG(3) = (uint16_t)sector;
  *ATA_REG(4) = (uint16_t)(cylinder & 0xFFu);
  *ATA_REG(5) = (uint16_t)(cylinder >> 8);
  *ATA_REG(6) = (uint16_t)(0xA0u | head); /* drive 0, CHS */
}

uint32_t E2E_AtaRead(uint32_t lba, uint32_t count, uint16_t* dst)
{
  if (E2E_AtaWaitReady() != E2E_ERROR_NONE)
    return E2E_ERROR_READ;
  Address(lba, count);
  *ATA_COMMAND = 0x20u;
  for (uint32_t s = 0; s < count; ++s)
  {
    if (!DataReady(WaitStatus(ATA_BSY, 0)))
      return E2E_ERROR_READ;
    for (uint32_t w = 0; w < 256u; ++w)
      *dst++ = *ATA_DATA;
  }
  return E2E_ERROR_NONE;
}

uint32_t E2E_AtaWrite(uint32_t lba, const uint16_t* src)
{
  if (E2E_AtaWaitReady() != E2E_ERROR_NONE)
    return E2E_ERROR_WRITE;
  Address(lba, 1);
  *ATA_COMMAND = 0x30u;
  if (!DataReady(WaitStatus(ATA_BSY, 0)))
    return E2E_ERROR_WRITE;
  for (uint32_t w = 0; w < 256u; ++w)
    *ATA_DATA = src[w];
  uint32_t status = WaitStatus(ATA_BSY | ATA_DRQ, 0);
  return (status == 0xFFFFFFFFu || (status & ATA_ERR)) ? E2E_ERROR_WRITE : E2E_ERROR_NONE;
}
