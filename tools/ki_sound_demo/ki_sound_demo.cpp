#include "tools/ki_sound_demo/ki_sound_demo.h"

#include "tools/adsp_encode/adsp_assemble.h"

#include <cstdio>

namespace
{
struct SLine
{
  uint32_t address; // where the line's word goes; each line follows the previous one otherwise
  std::string text;
};

constexpr uint32_t kStart = 0x0020;
constexpr uint32_t kIrq2Handler = 0x0040;
constexpr uint32_t kIrq1Handler = 0x0060;
constexpr uint32_t kIdle = 0x0038;
constexpr uint32_t kNoAddress = ~0u;

std::string Hex(uint32_t v)
{
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

std::vector<SLine> ProgramText(uint32_t sport1, uint32_t sclkdiv)
{
  std::vector<SLine> lines = {
      // Interrupt vectors, four words apart: reset, IRQ2, SPORT0 transmit and receive, IRQ1
      // (SPORT1 transmit), IRQ0, timer.
      {0x0000, "JUMP " + Hex(kStart)},
      {0x0004, "JUMP " + Hex(kIrq2Handler)},
      {0x0008, "RTI"},
      {0x000C, "RTI"},
      {0x0010, "JUMP " + Hex(kIrq1Handler)},
      {0x0014, "RTI"},
      {0x0018, "RTI"},
      // Start: the refill pointer I0 and the transmit pointer I4 circle the same 256 words.
      {kStart, "I0 = 0x3800"},
      {kNoAddress, "M0 = 1"},
      {kNoAddress, "L0 = 256"},
      {kNoAddress, "I4 = 0x3800"},
      {kNoAddress, "M4 = 1"},
      {kNoAddress, "L4 = 256"},
      {kNoAddress, "AX0 = 0"}, // phase
      {kNoAddress, "AY0 = 0"}, // phase step: silence until the first command
      {kNoAddress, "ICNTL = 7"}, // IRQ0-2 edge-sensitive, no nesting
      {kNoAddress, "AX1 = " + Hex(sclkdiv)},
      {kNoAddress, "DM(0x3FF1) = AX1"},
      {kNoAddress, "AX1 = " + Hex(sport1)},
      {kNoAddress, "DM(0x3FF2) = AX1"},
      {kNoAddress, "AX1 = 0x0802"}, // transmit autobuffering through I4 and M4
      {kNoAddress, "DM(0x3FEF) = AX1"},
      {kNoAddress, "AX1 = 0x0800"}, // SPORT1 on
      {kNoAddress, "DM(0x3FFF) = AX1"},
      {kNoAddress, "IMASK = 0x24"}, // IRQ2 and SPORT1 transmit
      {kNoAddress, "TX1 = AX0"},    // starts the output
      {kIdle, "JUMP " + Hex(kIdle)}, // everything else happens in the handlers
      // IRQ2: take the command, reply with it, step = command x 64 by six doublings.
      {kIrq2Handler, "AY0 = DM(0x3400)"},
      {kNoAddress, "DM(0x3400) = AY0"},
      {kNoAddress, "AX0 = 0"},
      {kNoAddress, "AR = PASS AY0"},
  };
  for (int k = 0; k < 6; ++k)
  {
    lines.push_back({kNoAddress, "AY1 = AR"});
    lines.push_back({kNoAddress, "AR = AR + AY1"});
  }
  lines.push_back({kNoAddress, "AY0 = AR"});
  lines.push_back({kNoAddress, "RTI"});
  // IRQ1: the transmitter has taken the whole buffer; fill it again.
  const std::vector<SLine> refill = {
      {kIrq1Handler, "CNTR = 256"},
      {kNoAddress, "DO " + Hex(kIrq1Handler + 4) + " UNTIL CE"},
      {kNoAddress, "AR = AX0 + AY0"},
      {kNoAddress, "AX0 = AR"},
      {kNoAddress, "DM(I0, M0) = AR"},
      {kNoAddress, "RTI"},
  };
  lines.insert(lines.end(), refill.begin(), refill.end());
  return lines;
}
} // namespace

bool KISoundDemo_Program(uint32_t rate, std::vector<uint32_t>* words, std::string* error)
{
  uint32_t sport1 = 0, sclkdiv = 0;
  if (rate == 62500)
  {
    sport1 = 0x4000; // internal serial clock: 3.2 x (SCLKDIV + 1) microseconds per word
    sclkdiv = 4;
  }
  else if (rate != 31250)
  {
    if (error)
      *error = "the demo sound program plays at 31250 or 62500 Hz, not " + std::to_string(rate);
    return false;
  }
  words->clear();
  uint32_t at = 0;
  for (const SLine& line : ProgramText(sport1, sclkdiv))
  {
    if (line.address != kNoAddress)
      at = line.address;
    uint32_t word = 0;
    std::string why;
    if (!adspenc::Assemble(line.text, &word, &why))
    {
      if (error)
        *error = "'" + line.text + "': " + why;
      return false;
    }
    if (words->size() <= at)
      words->resize(at + 1, 0);
    (*words)[at++] = word;
  }
  return true;
}

std::vector<uint8_t> KISoundDemo_BootPage(const std::vector<uint32_t>& words)
{
  const size_t count = words.size() < 2048 ? words.size() : 2048;
  const size_t units = count == 0 ? 1 : (count + 7) / 8;
  std::vector<uint8_t> page(units * 8 * 4, 0);
  for (size_t i = 0; i < count; ++i)
  {
    page[4 * i] = static_cast<uint8_t>(words[i] >> 16);
    page[4 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    page[4 * i + 2] = static_cast<uint8_t>(words[i]);
  }
  page[3] = static_cast<uint8_t>(units - 1);
  return page;
}
