// The records a script hands the menu for a menu it builds itself, read out of the script VM's
// memory. Everything here checks each address against the memory it was given: a script's
// pointers are outside input, and one that points past the end reads as empty.
#pragma once

#include <cstdint>
#include <string>

/// A read-only view of the script VM's memory: VM address a is base[a] for a < size.
struct SMenuVMMemory
{
  const uint8_t* base = nullptr;
  uint32_t size = 0;
};

inline constexpr uint32_t kUserMenuItemBytes = 60;
/// Longest text taken from VM memory, in UTF-16 units.
inline constexpr size_t kUserMenuTextUnits = 4095;

inline constexpr int32_t kUserMenuItem_Action = 0;
inline constexpr int32_t kUserMenuItem_Value = 1;
inline constexpr int32_t kUserMenuItem_Spacer = 2;

inline constexpr int32_t kUserMenuValue_Bool = 0;
inline constexpr int32_t kUserMenuValue_Integer = 1;
inline constexpr int32_t kUserMenuValue_Float = 2;

/// One script menu item, decoded from its 60 little-endian bytes. The four numbers are kept as
/// their raw 32 bits: the value type says whether they are integers or floats.
struct TZorvaneUserMenuItem
{
  uint32_t name = 0;        ///< VM address of the UTF-8 name, 0 = empty
  uint32_t description = 0; ///< VM address of the UTF-8 description, 0 = none
  int32_t kind = 0;         ///< kUserMenuItem_*
  int32_t valueType = 0;    ///< kUserMenuValue_*
  uint32_t value = 0;
  uint32_t minimum = 0;
  uint32_t maximum = 0;
  uint32_t step = 0;
  uint32_t function = 0; ///< VM address of the function an action calls, 0 = none
  int32_t argument = 0;
  uint32_t labels = 0; ///< VM address of an array of label addresses, 0 = none
  int32_t labelCount = 0;
  float offsetX = 0.0f;
  float offsetY = 0.0f;
  float additionalHeight = 0.0f;
};

/// Decodes the item at VM address `address`; false, with `out` untouched, when any of its bytes
/// lies outside `mem`.
bool UserMenuItem_Read(const SMenuVMMemory& mem, uint32_t address, TZorvaneUserMenuItem& out);

/// The UTF-8 text at VM address `address` up to its zero, as UTF-16 (surrogate pairs above
/// U+FFFF), at most kUserMenuTextUnits units. Address 0, a text that runs past the end of
/// memory and invalid UTF-8 give an empty text.
std::u16string UserMenuItem_ReadText(const SMenuVMMemory& mem, uint32_t address);

/// The VM address of label `index` of `item`, or 0 when the item has none there: no array, a
/// negative or too small count, or an array (count x 4 bytes) not wholly inside `mem`.
uint32_t UserMenuItem_LabelAddress(const SMenuVMMemory& mem, const TZorvaneUserMenuItem& item, int32_t index);

/// Steps the value of a value item: a bool toggles either way; an integer or float moves by
/// `step` (`up` adds) and wraps past one limit to the other.
void UserMenuItem_Step(TZorvaneUserMenuItem& item, bool up);

/// The value as shown: "true"/"false", "%i" or "%.02f"; an integer item shows its label number
/// value when it has that many labels. Labels are returned raw (a "!" key is the caller's).
std::u16string UserMenuItem_ValueText(const SMenuVMMemory& mem, const TZorvaneUserMenuItem& item);
