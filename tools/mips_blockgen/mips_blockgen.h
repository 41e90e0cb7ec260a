// The block generator: turns guest runs that a program really executes into C++ block functions
// for the processor's precompiled-block table, plus the entries that key them by guest code.
#pragma once

#include "machine_ki/cpu/mips_cpu.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct SKICodeCacheRun;

/// One run: where it starts in the machine's memory image and how many words it holds.
struct SBlockRun
{
  uint32_t offset; ///< memory offset of the first word (4-aligned)
  uint32_t words;  ///< run length, delay slot included
};

/// The longest run the generator takes; longer runs are refused, not cut.
constexpr uint32_t kBlockGenMaxWords = kMIPSMaxBlockWords;
/// How long BlockGen_ExtendRuns lets a run grow by default: the further a block goes past the
/// end of a slice, the more the slice's length differs from the interpreter's.
constexpr uint32_t kBlockGenMaxExtendedWords = 64;

/// Reads a run list: one run per line, "<offset in hex> <words in decimal>", '#' starts a
/// comment. Every line is checked; the first bad one is reported in `error` (false returned).
bool BlockGen_ParseRuns(const std::string& text, std::vector<SBlockRun>& runs, std::string& error);

/// Takes the runs from a decode-cache file written after a program ran: every decoded run head
/// whose whole run is stored after it, at most kBlockGenMaxWords long and
/// free of syscall and break. A file the cache parser refuses is reported in `error`.
bool BlockGen_RunsFromCodeCache(std::span<const uint8_t> file, std::vector<SBlockRun>& runs, std::string& error);

/// The same selection over decoded runs already in memory (a machine's decode cache after a run).
void BlockGen_RunsFromDecoded(std::span<const SKICodeCacheRun> stored, std::vector<SBlockRun>& runs);

/// The guest code the runs come from: `image` holds the memory from offset `base` on.
struct SBlockImage
{
  std::vector<uint8_t> bytes;
  uint32_t base = 0;
};

/// Adds a run for each conditional branch into the middle of a listed run (a loop back into its
/// own run, or a branch into another): the run from the target to that run's end. The
/// interpreter enters such a target inside a run it already decoded, so without the added run
/// every pass but the first would be interpreted. Runs outside the image and runs already listed
/// are left alone; the added runs follow the given ones.
void BlockGen_AddBranchEntries(const SBlockImage& image, std::vector<SBlockRun>& runs);

/// Lengthens each run through the code that follows it where the program ran that code too (a
/// listed run holds it), so that one block does what several short runs did:
/// - past a final conditional branch whose delay slot is a register-only word: the block leaves
///   when the branch is taken and goes on with the word after the slot when it is not;
/// - through the delay slot of a run that ends on such a branch without its slot (a likely
///   branch not taken when the run was decoded), and on from there in the same way;
/// - past a word that ended its run only because the next one was already decoded.
/// Jumps, COP1 branches, words that end the interpreter's runs (eret, mtc0 of Status ...) and
/// runs reaching syscall or break stop it; no run grows into the next 4 KB page (the machine
/// attaches no block that runs into it) nor past `maxWords` (0: none grows). Runs
/// still one word long afterwards are dropped (a block is keyed by its first two words).
void BlockGen_ExtendRuns(const SBlockImage& image, std::vector<SBlockRun>& runs,
                         uint32_t maxWords = kBlockGenMaxExtendedWords);

/// Writes the C++ source of one block per run, named `<name>_<index>`, and the table
/// `const SGeneratedBlock <name>[]` with `<name>Count`. Runs that do not lie wholly inside the
/// image, that hold a word a block must not contain, or that hold a branch before their last two
/// words that a block cannot go on past (see BlockGen_ExtendRuns), are refused with a reason in
/// `error`.
bool BlockGen_Emit(const SBlockImage& image, const std::vector<SBlockRun>& runs, const std::string& name,
                   std::string& source, std::string& error);

/// The machine's routine table for a source BlockGen_Emit wrote under `name` with `count` runs,
/// to append to that same source: `kPrecompiledBlockTable` (slot i is block i, the order the
/// machine's index assumes) and `kPrecompiledBlockTableSize`.
std::string BlockGen_MachineTable(const std::string& name, size_t count);
