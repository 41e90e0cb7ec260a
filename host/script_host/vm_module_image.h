// The module image as the loader reads it: a PE32-shaped layout with magic numbers of its own.
// VMImage_Parse checks the header, the section table and every section's raw data against the
// image size; it touches no VM state, so tests and the fuzz target can drive it alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr uint16_t kVMImageMagic0 = 0x8193;
inline constexpr uint16_t kVMImageMagic1 = 0xC0D3;
inline constexpr uint32_t kVMImageSignature = 0x81990053u;
inline constexpr uint16_t kVMImageMachine = 0x6666;
inline constexpr uint16_t kVMImageOptionalMagic = 0x0666;
inline constexpr uint32_t kVMImageSectionEntry = 40;
inline constexpr uint32_t kVMContainerMaxImage = 0x3FFFFFF;
/// Word 0x28 holds 0 and word 0x30 the module flags (bit 0 must be set).
inline constexpr uint32_t kVMImageFlagsOffset = 0x30;
inline constexpr uint32_t kVMImageNtOffset = 0x3C;

struct SVMImageSection
{
  uint32_t virtualSize;
  uint32_t virtualAddress;
  uint32_t rawSize;
  uint32_t rawOffset;
  bool isReloc;
};

struct SVMImageLayout
{
  uint32_t entryPoint;
  uint32_t imageBase;
  uint32_t alignment;
  uint32_t exportRva;
  uint32_t exportSize;
  std::vector<SVMImageSection> sections;
  int32_t relocSection; ///< index of the last ".reloc" section
  uint32_t lowest;      ///< lowest virtual address
  uint32_t span;        ///< alignment + highest aligned end - lowest
};

/// The layout, or nullopt with a short reason in *why (may be null).
std::optional<SVMImageLayout> VMImage_Parse(const uint8_t* image, uint32_t length, std::string* why);

/// The image inside a stored container, or nullopt (too short, bad size word, inflate error, empty).
std::optional<std::vector<uint8_t>> VMImage_FromContainer(const uint8_t* bytes, uint32_t length);
