// The demo sound program: an ADSP-2105 program for sound bank 0 of the demo images, written in
// assembler text and assembled with the project's encoder.
//
// What it does: it sets up SPORT1 with transmit autobuffering through I4 over a 256-word circular
// buffer at DM 0x3800, starts output with a TX1 write and idles. Its IRQ1 handler (SPORT1
// transmit, once per consumed buffer) refills the buffer from a 16-bit phase accumulator, so the
// output is a sawtooth. Its IRQ2 handler reads the command at DM 0x3400, writes it back as the
// reply, restarts the phase at 0 and sets the phase step to command x 64: command c plays a tone
// of c x rate / 1024 Hz (c = 16 at 31,250 Hz: 488.28 Hz), and command 0 is silence.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// The serial word rates the program can set: 31,250 (the board's external clock) or 62,500
/// (the DSP's internal clock with SCLKDIV 4).
inline constexpr uint32_t kKISoundDemoRates[] = {31250, 62500};

/// Frequency in Hz of command `command` at word rate `rate`.
constexpr double KISoundDemo_ToneHz(uint32_t command, uint32_t rate)
{
  return (command & 0xFF) * 64.0 * rate / 65536.0;
}

/// The program's words, PM address 0 upward, for output at `rate` (one of kKISoundDemoRates).
/// False with a message for another rate or when a line does not assemble.
bool KISoundDemo_Program(uint32_t rate, std::vector<uint32_t>* words, std::string* error);

/// A boot page holding `words` (at most 2,048): four bytes per word, big-endian, the fourth byte
/// of word 0 the page length in 8-word units minus one.
std::vector<uint8_t> KISoundDemo_BootPage(const std::vector<uint32_t>& words);
