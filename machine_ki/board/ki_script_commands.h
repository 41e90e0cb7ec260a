// The script command interface: numbered commands through which user scripts in the host's VM
// read and steer the machine. Every VM-side range a command touches is checked against the VM
// memory's size (in 64 bits) before a byte moves; a range that does not fit does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

class CKIMachine;
struct SADSPState;

inline constexpr uint32_t kKIScriptCommandCount = 76;
/// Caps on the keyed data store, whose blocks travel in every state.
inline constexpr uint32_t kKIScriptBlockMaxBytes = 1u << 20;
inline constexpr uint64_t kKIScriptStoreMaxBytes = 8ull << 20;

/// The VM memory as one command sees it.
class CKIScriptVM
{
public:
  CKIScriptVM(uint8_t* base, uint32_t size) : m_base(base), m_size(base ? size : 0) {}
  /// True when [address, address + length) lies inside the VM memory.
  bool Fits(uint64_t address, uint64_t length) const { return address <= m_size && length <= m_size - address; }
  /// The bytes at `address` when `length` of them fit, else null.
  uint8_t* At(uint64_t address, uint64_t length) const { return Fits(address, length) ? m_base + address : nullptr; }
  bool Read32(uint32_t address, uint32_t* value) const;
  bool Read64(uint32_t address, uint64_t* value) const;
  bool ReadFloat(uint32_t address, float* value) const;
  void Write32(uint32_t address, uint32_t value) const;
  void Write64(uint32_t address, uint64_t value) const;
  void WriteDouble(uint32_t address, double value) const;
  /// Length of the NUL-terminated string at `address` (without the NUL); false when the VM
  /// memory ends before its NUL.
  bool StringLength(uint32_t address, size_t* length) const;

private:
  uint8_t* m_base;
  uint32_t m_size;
};

/// Runs one command. `machine` null: only the commands that need no machine act. Returns 0.
uint32_t KIScript_Command(CKIMachine* machine, uint8_t* vmBase, uint32_t vmSize, uint32_t command, uint32_t argument);

/// The DSP program word at `address` as the script commands see it: internal memory below 0x400,
/// external RAM below 0x2000, else none (null).
uint32_t* KIScript_DspProgramWord(SADSPState& s, uint32_t address);

/// The camera block of the projection command: int32 values in 16.16 fixed point.
struct SKIProjectionCamera
{
  int32_t c[12];
};
/// Projects `count` points (three int32 each) to screen triples {x, y, scale} written `stride`
/// floats apart; a point closer than 0.05 in front of the eye gives {0, 0, 0}.
void KIScript_Project(const SKIProjectionCamera& camera, float height, bool variantFlag, const int32_t* points,
                      uint32_t count, float* out, uint32_t stride);
