// Input bindings: the 16 per-device tables that map physical inputs (keys, pointer inputs,
// controller buttons, axes and hats, as the input plug-in reports them) to the emulated inputs
// of the machine and to the host's own menu inputs; their storage in the configuration, their
// defaults, conflict repair, and the evaluation that turns them into machine input every frame.
//
// Row layout of every table: rows 0..36 follow the machine's input map, rows 37..50 are the
// host's menu inputs. Rows 21..28 are the eight half-axes (21 + 2a negative, 22 + 2a positive
// half of axis a).
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/config/config.h"
#include "plugin_api/machine_api.h"
#include "plugin_api/plugin_record.h"
#include "plugin_api/records.h"

inline constexpr int kBindDeviceCount = 16;
inline constexpr int kBindMachineRows = 37;
inline constexpr int kBindMenuRows = 14;
inline constexpr int kBindRowCount = kBindMachineRows + kBindMenuRows;
inline constexpr int kBindFirstAxisRow = 21;
inline constexpr int kBindLastAxisRow = 28;
/// Passes after which the conflict resolver gives up and switches itself off.
inline constexpr int kBindConflictPassLimit = 4096;
/// Longest text Bind_GetInputBindingText produces, in UTF-16 units.
inline constexpr size_t kBindTextMax = 4095;

/// One way to trigger an emulated input: a base, optionally held together with a modifier.
struct SBindingPair
{
  SInputBinding base;
  std::vector<int32_t> combinedWith; ///< Indices into the device's physical list (derived).
  SInputBinding modifier;            ///< code -1 when the pair has no modifier.
};

/// One emulated input of one device.
struct SEmuInputBinds
{
  uint32_t buttonMask = 0;
  uint32_t systemMask = 0;
  uint32_t menuMask = 0;
  std::vector<SBindingPair> pairs;
};

/// Orders bindings for the lookup sets: GUID halves as unsigned 64-bit numbers, code, isKey,
/// isPointer, then value.
bool Bind_LessBinding(const SInputBinding& a, const SInputBinding& b);
struct SBindingLess
{
  bool operator()(const SInputBinding& a, const SInputBinding& b) const { return Bind_LessBinding(a, b); }
};

/// One distinct modifier of a device, polled once per frame.
struct SPhysicalBinding
{
  uint8_t active = 0;
  SInputBinding binding;
  std::set<SInputBinding, SBindingLess> combinedBases;
};

struct SDeviceBindTable
{
  std::vector<SEmuInputBinds> inputs;
  std::vector<SPhysicalBinding> physical;
};

/// The tables of devices 0..15, alive for the whole run. Owned by the main thread; the thread that
/// runs the frame (the producer with RunAhead 1-3) reads them inside a frame under the device lock.
/// Single edits take the device lock; a whole-configuration switch (content load or leave) holds
/// the runner's machine lock, so no frame runs while it rewrites them.
extern std::array<SDeviceBindTable, kBindDeviceCount> g_BindTables;

/// What the bindings need from the rest of the host. Every pointer may be null.
struct SBindEnv
{
  /// The loaded input plug-in's record, or null.
  const SZorvanePluginRecord* (*getInputPlugin)() = nullptr;
  /// Fills the machine's kMachineInputMapRows rows for a device; false without a machine plug-in.
  bool (*getInputMap)(SMachineInputDesc* out, int32_t device) = nullptr;
  /// The running machine, or null.
  CZorvaneMachineBase* (*getMachine)() = nullptr;
  /// Headset (pitch, yaw) in degrees while VR presentation runs; false otherwise.
  bool (*getHeadAngles)(float* pitch, float* yaw) = nullptr;
};
void Bind_SetEnv(const SBindEnv& env);
const SBindEnv& Bind_GetEnv();

/// A binding with every field cleared and code -1.
SInputBinding Bind_Unset();
/// True when code is 0 or above.
inline bool Bind_IsSet(const SInputBinding& b)
{
  return b.code >= 0;
}
/// isKey, isPointer, GUID, code and value all equal.
bool Bind_Equal(const SInputBinding& a, const SInputBinding& b);
/// The capture's comparison: true when the five fields Bind_Equal compares are not all equal.
inline bool Bind_BindingsDiffer(const SInputBinding& a, const SInputBinding& b)
{
  return !Bind_Equal(a, b);
}
/// Stores a captured binding pair in an emulated input: it replaces the pair of the same source
/// (any keyboard pair for a key, else the pair of the same device), keeping that pair's lookup
/// indices; otherwise it is appended, the last pair giving way when four are held. So an input
/// keeps at most one keyboard pair, one pair per device and four pairs in all.
void Bind_AssignPairToInput(SEmuInputBinds& input, const SInputBinding& base, const SInputBinding& modifier);

// ---- Storage and table queries (bindings_table.cpp) ----

/// Replaces the device object's "Bindings" with the table's rows.
void Config_WriteDeviceBindings(SConfigDocument& doc, const SDeviceBindTable& table, rapidjson::Value& device);
/// Reads "Bindings" into the table (an array longer than the table is ignored), then repairs
/// conflicts and rebuilds the lookup. Nothing happens without "Bindings".
void Config_ReadDeviceBindings(SDeviceBindTable& table, const rapidjson::Value& device, int32_t deviceIndex);
/// Moves rows first..last of every table to start at dest; rows left behind are emptied.
/// A table too short for the move is left alone.
void Bind_MoveInputBindings(int32_t first, int32_t last, int32_t dest);
/// First row of the device with a pair whose base (modifier with useModifier) equals binding; -1.
int32_t Bind_FindInputByBinding(const SInputBinding& binding, int32_t device, bool useModifier);
/// Device 0 only: first required row with a pair equal to (base, modifier); -1 otherwise.
int32_t Bind_FindMarkedInputByPair(const SInputBinding& base, const SInputBinding& modifier, int32_t device);
/// True for the rows device 0 must keep bound: 0, 1, 2, 3, 5, 6, 7, 8 and 37.
bool Bind_IsRequiredRow(int32_t device, int32_t row);
/// Fills the binding, touch and effect-option members of the configuration's hooks.
void Bind_FillConfigHooks(SConfigHooks& hooks);

// ---- Defaults, conflicts and lookup (bindings_defaults.cpp) ----

/// Every device from defaults. A record lacking GetControllerCount, GetDefaultKey or
/// GetStandardBinding counts as none (rows get masks, no pairs).
void Bind_BuildAllDefaultBindings(const SZorvanePluginRecord* input);
void Bind_BuildDefaultBindings(const SZorvanePluginRecord* input, int32_t device);
/// Rebuilds one row from defaults (`input` required). No lookup rebuild.
void Bind_BuildInputDefaults(SDeviceBindTable& table, SEmuInputBinds& entry, const SZorvanePluginRecord* input,
                             int32_t device, int32_t row);
void Bind_AddMenuInput(SDeviceBindTable& table, const SZorvanePluginRecord* input, int32_t device, uint32_t buttonMask,
                       uint32_t systemMask, uint32_t defaultKey, uint32_t controllerElement, uint32_t modifierElement,
                       uint32_t menuMask);
void Bind_AddDefaultPairs(SDeviceBindTable& table, SEmuInputBinds& entry, const SZorvanePluginRecord* input,
                          int32_t device, uint32_t defaultKey, uint32_t controllerElement, uint32_t modifierElement);
/// Gives controller `controller` (GUID `guid`) to the lowest free device; that device or -1.
int32_t Bind_AutoAssignController(int32_t controller, const SGuid& guid, const SZorvanePluginRecord* input);
/// Repairs the device's conflicts; true when any row was rebuilt. `changedRows` may be null.
bool Bind_ResolveConflicts(std::set<int32_t>* changedRows, int32_t device);
void Bind_RebuildLookup(SDeviceBindTable& table);
void Bind_BuildLookup(SDeviceBindTable& table);

// ---- Per-frame evaluation and text (bindings_eval.cpp) ----

/// Who asks: the machine-input gathering integrates the head tracker; the menu only reads it.
enum class EBindReadPurpose : uint8_t
{
  Machine,
  Menu,
};

/// Evaluates one device into `out` (cleared by the caller) and ORs the menu masks of firing rows
/// into `menuWord` (may be null). The caller holds the device lock.
void Bind_ReadDeviceInput(SMachineInput* out, const SZorvanePluginRecord* input, int32_t device, uint64_t* menuWord,
                          EBindReadPurpose purpose = EBindReadPurpose::Machine);
/// Names of device 0's bindings of one row, controller pairs first, joined by " / ", at most
/// maxNames names and kBindTextMax units. True when any name was written.
bool Bind_GetInputBindingText(std::u16string& out, int32_t row, int32_t maxNames);
/// Head-tracker angles (yaw, pitch, roll) of a device, degrees; zero at start.
std::array<float, 3> Bind_GetHeadAngles(int32_t device);
void Bind_ResetHeadAngles();
