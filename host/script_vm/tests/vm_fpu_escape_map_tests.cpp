// The x87 escape map against an outside disassembler: every (escape, ModRM) pair, 2,048 in all,
// is assembled with its SIB and displacement bytes and objdump's mnemonic for it is compared with
// the unit's table. The entries where the unit deliberately differs (aliases it fills, newer or
// undocumented forms it leaves empty) are listed by hand.
#include "host/script_vm/tests/vm_test_fixture.h"
#include "host/script_vm/vm_fpu.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kSlot = 32; // one instruction per slot, padded with NOPs so objdump resyncs

struct HandRow
{
  uint8_t escape;
  uint8_t firstModRM, lastModRM; ///< register forms, or any memory ModRM with this reg field
  bool memory;
  const char* ours;    ///< null: the unit leaves the entry empty
  const char* outside; ///< null: the disassembler calls it "(bad)"
};

// The entries checked by hand.
constexpr HandRow kHandRows[] = {
    // Aliases the unit fills with the documented member's handler.
    {0xD9, 0xD8, 0xDF, false, "fstp", nullptr},
    {0xDD, 0xC8, 0xCF, false, "fxch", nullptr},
    // Forms newer than the unit's chip (SSE3 truncating stores, FFREEP) or undocumented, empty.
    {0xDB, 1, 1, true, nullptr, "fisttp"},
    {0xDD, 1, 1, true, nullptr, "fisttp"},
    {0xDF, 1, 1, true, nullptr, "fisttp"},
    {0xDF, 0xC0, 0xC7, false, nullptr, "ffreep"},
    {0xDB, 0xE5, 0xE5, false, nullptr, "frstpm"}, // a 287XL form
};

const HandRow* FindHandRow(uint32_t escape, uint32_t modrm)
{
  for (const HandRow& r : kHandRows)
  {
    if (r.escape != escape)
      continue;
    if (r.memory ? (modrm < 0xC0 && ((modrm >> 3) & 7u) == r.firstModRM)
                 : (modrm >= r.firstModRM && modrm <= r.lastModRM))
      return &r;
  }
  return nullptr;
}

std::vector<uint8_t> Encode(uint32_t escape, uint32_t modrm)
{
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(escape), static_cast<uint8_t>(modrm)};
  const uint32_t mod = modrm >> 6, rm = modrm & 7u;
  if (mod == 3)
    return bytes;
  if (rm == 4)
    bytes.push_back(0x00); // SIB: [eax + eax*1]
  const uint32_t disp = mod == 1 ? 1 : (mod == 2 || (mod == 0 && rm == 5)) ? 4 : 0;
  bytes.insert(bytes.end(), disp, 0x10);
  return bytes;
}

/// The first word of a disassembly, without a parenthesised note ("fneni(8087 only)").
std::string MnemonicOf(const std::string& text)
{
  std::string word = text.substr(0, text.find(' '));
  if (word == "(bad)")
    return "";
  const size_t paren = word.find('(');
  return paren == std::string::npos ? word : word.substr(0, paren);
}

/// objdump's mnemonic by slot start offset; empty error on success.
std::string Disassemble(const std::vector<uint8_t>& image, std::map<uint32_t, std::string>& out)
{
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("zorv_x87map_" + std::to_string(getpid()) + ".bin");
  {
    std::ofstream stream(file, std::ios::binary);
    stream.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  const std::string command = "objdump -D -b binary -m i386 -M intel '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return "cannot start objdump";
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe))
  {
    // "     a:\tdc e1                \tfsubr  st(1),st"
    std::string line = buffer;
    const size_t colon = line.find(":\t");
    if (colon == std::string::npos)
      continue;
    const size_t second = line.find('\t', colon + 2);
    if (second == std::string::npos)
      continue;
    const uint32_t address = static_cast<uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
    std::string text = line.substr(second + 1);
    if (!text.empty() && text.back() == '\n')
      text.pop_back();
    out[address] = MnemonicOf(text);
  }
  const int status = pclose(pipe);
  std::filesystem::remove(file);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    return "objdump (binutils) is needed";
  return status == 0 ? "" : command + " failed";
}

TEST(VmFpuEscapeMap, EveryEntryMatchesObjdump)
{
  CVMFlatMemory mem(0x1000); // builds the tables
  std::vector<uint8_t> image;
  for (uint32_t escape = 0xD8; escape <= 0xDF; ++escape)
    for (uint32_t modrm = 0; modrm < 256; ++modrm)
    {
      std::vector<uint8_t> bytes = Encode(escape, modrm);
      bytes.resize(kSlot, 0x90);
      image.insert(image.end(), bytes.begin(), bytes.end());
    }
  std::map<uint32_t, std::string> outside;
  const std::string error = Disassemble(image, outside);
  if (error == "objdump (binutils) is needed")
    GTEST_SKIP() << error;
  ASSERT_EQ(error, "");
  uint32_t compared = 0;
  for (uint32_t escape = 0xD8; escape <= 0xDF; ++escape)
    for (uint32_t modrm = 0; modrm < 256; ++modrm)
    {
      SCOPED_TRACE(::testing::Message() << std::hex << escape << " " << modrm);
      const uint32_t at = ((escape - 0xD8) * 256 + modrm) * kSlot;
      ASSERT_TRUE(outside.count(at) != 0) << "objdump lost the slot";
      const char* ours = VMFpu_Mnemonic(escape, modrm);
      const std::string theirs = outside[at];
      if (const HandRow* hand = FindHandRow(escape, modrm))
      {
        EXPECT_STREQ(ours, hand->ours);
        EXPECT_EQ(theirs, hand->outside ? hand->outside : "");
      }
      else
        EXPECT_EQ(ours ? ours : "", theirs);
      ++compared;
    }
  EXPECT_EQ(compared, 2048u);
}

TEST(VmFpuEscapeMap, EmptyEntriesHaveNoName)
{
  // A named entry has a handler that does something: a register form with no operands on an
  // empty stack still adds cycles; an unnamed one adds none.
  CVMFlatMemory mem(0x1000);
  for (uint32_t escape = 0xD8; escape <= 0xDF; ++escape)
    for (uint32_t modrm = 0xC0; modrm < 256; ++modrm)
    {
      SCOPED_TRACE(::testing::Message() << std::hex << escape << " " << modrm);
      mem.ResetState();
      SVMCpuState& s = mem.State();
      const uint8_t code[2] = {static_cast<uint8_t>(escape), static_cast<uint8_t>(modrm)};
      mem.Poke(0, code);
      VMCpu_Step(&s);
      EXPECT_EQ(s.cycles != 0, VMFpu_Mnemonic(escape, modrm) != nullptr);
    }
  EXPECT_EQ(VMFpu_Mnemonic(0xD7, 0), nullptr);
  EXPECT_EQ(VMFpu_Mnemonic(0xD8, 0x100), nullptr);
}

} // namespace
