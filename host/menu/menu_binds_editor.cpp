// The binding editor's rows and columns and its input step: the walk over cells, adding,
// removing, resetting and clearing bindings, and starting captures.
#include "host/menu/menu_binds_editor.h"

#include "host/config/config_settings.h"
#include "host/menu/menu_triggers.h"
#include "host/plugins/device_lock.h"
#include "host/plugins/host_state.h"
#include "plugin_api/machine_api.h"

#include <mutex>

namespace
{
// One row per position: device 0 shows 0..45, or 0..50 in dev mode. Other devices show 0..36 and
// then 44, which makes 38.
constexpr int32_t kDevice0Rows = 46;
constexpr int32_t kDevice0DevRows = 51;
constexpr int32_t kOtherDeviceRows = 38;
/// Devices other than 0 skip the positions only device 0 has (37..43): their row 37 shows 44.
constexpr int32_t kOtherDeviceSkipFrom = 37;
constexpr int32_t kOtherDeviceSkip = 7;

// Columns 0, 1 and 2 add a pair, clear all pairs and restore the defaults. From 3 on, each pair
// takes two cells, base then modifier: column 6 is the modifier of pair 1, since 6 - 3 = 3 is odd
// and 3 / 2 = 1.
bool IsBindingColumn(int32_t column)
{
  return column >= 3;
}
bool IsBaseColumn(int32_t column)
{
  return (column - 3) % 2 == 0;
}
// Valid for binding columns only; the command columns do not belong to a pair.
int32_t PairOfColumn(int32_t column)
{
  return (column - 3) / 2;
}
/// The cell of the last pair of the same kind, or column 2 without pairs.
int32_t LastPairCell(int32_t pairs, bool base)
{
  // With two pairs the last base is column 5 and the last modifier column 6.
  return pairs == 0 ? 2 : 3 + 2 * (pairs - 1) + (base ? 0 : 1);
}

// Also puts the cursor back on the first input.
void Close(CZorvaneMenuBindsMenuHandler& h)
{
  h.m_open = false;
  h.m_row = kBindsFirstInputRow;
  h.m_column = 0;
}

// The caller must already hold the device lock. The lookup is rebuilt last because resolving may
// change the bindings it is made from.
void Resolve(int32_t device)
{
  Bind_ResolveConflicts(nullptr, device);
  Bind_RebuildLookup(g_BindTables[size_t(device)]);
}

void StartBindAll(CZorvaneMenuBindsMenuHandler& h, CZorvaneFrontEnd& fe)
{
  h.m_captureDevice = h.Device();
  // Position 0 and the emptied capture list belong together: the sequence later uses an entry's
  // index as its position.
  h.m_capturePosition = 0;
  h.m_capturePair = 0;
  h.m_armed = false;
  // With the combo flag off, the release hint may name any held input, even one already taken as a
  // candidate.
  h.m_combo = false;
  h.m_captured.clear();
  h.m_candidateBase = h.m_candidateModifier = Bind_Unset();
  h.m_release = Bind_Unset();
  h.m_captureTime = fe.m_uiClock.load();
  FrontEnd_OpenDialog(fe, BindsMenu_BindAllPromptText, BindsMenu_BindAllExecute, uint64_t(uintptr_t(&h)),
                      kBindsPromptMode);
}

// Accept and the fast modifier on an input row's cells.
void ActOnCell(CZorvaneMenuBindsMenuHandler& h, CZorvaneFrontEnd& fe, int32_t element, uint32_t held,
               uint32_t pressed)
{
  SEmuInputBinds* input = h.InputOf(element);
  if (input == nullptr)
    return;
  const int32_t device = h.Device();
  const int32_t position = h.PositionOfRow(h.m_row);
  if (pressed & kUIInput_Accept)
  {
    if (h.m_column == 0)
    {
      // The limit is checked before anything is appended, so a refused add leaves the list alone.
      if (input->pairs.size() >= kBindsMaxPairs)
      {
        Menu_ShowMessage(fe, u"STR_YOURBUTTISTOOBIG");
        return;
      }
      {
        // Appending may move the whole list in memory, so it happens under the lock that guards
        // the table. The block ends before the capture starts.
        std::lock_guard lock(Host_GetDeviceLock());
        SBindingPair& pair = input->pairs.emplace_back();
        pair.base = pair.modifier = Bind_Unset();
      }
      const int32_t pair = int32_t(input->pairs.size()) - 1;
      // Moves the cursor to the new pair's base cell: the third pair has index 2 and lands on
      // column 7.
      h.m_column = 3 + 2 * pair;
      BindsMenu_StartCapture(h, fe, position, pair, false, true);
    }
    else if (h.m_column == 1)
    {
      if (input->pairs.empty())
        return;
      std::lock_guard lock(Host_GetDeviceLock());
      input->pairs.clear();
      // A required input gets its defaults back at once, and these may clash with other inputs, so
      // conflicts are resolved too. For other inputs clearing adds no binding, and rebuilding the
      // lookup is enough.
      if (Bind_IsRequiredRow(device, element))
      {
        if (const SZorvanePluginRecord* plugin = BindsMenu_InputPlugin())
          Bind_BuildInputDefaults(g_BindTables[size_t(device)], *input, plugin, device, element);
        Resolve(device);
        Menu_ShowMessage(fe, u"STR_MUSTKEEPJUNKINTRUNK");
      }
      else
        Bind_RebuildLookup(g_BindTables[size_t(device)]);
    }
    else if (h.m_column == 2)
    {
      std::lock_guard lock(Host_GetDeviceLock());
      if (const SZorvanePluginRecord* plugin = BindsMenu_InputPlugin())
        Bind_BuildInputDefaults(g_BindTables[size_t(device)], *input, plugin, device, element);
      Resolve(device);
    }
    else
      BindsMenu_StartCapture(h, fe, position, PairOfColumn(h.m_column), !IsBaseColumn(h.m_column), false);
  }
  else if ((held & kUIInput_FastStep) && IsBindingColumn(h.m_column) &&
           size_t(PairOfColumn(h.m_column)) < input->pairs.size())
  {
    // Declared outside the locked block so that the message is shown after the lock is released.
    bool changed = false;
    {
      std::lock_guard lock(Host_GetDeviceLock());
      // The key is tested as held, not as newly pressed, so this runs on every call while it is
      // down, and stepping onto another binding cell clears that one as well.
      SBindingPair& pair = input->pairs[size_t(PairOfColumn(h.m_column))];
      (IsBaseColumn(h.m_column) ? pair.base : pair.modifier) = Bind_Unset();
      changed = Bind_ResolveConflicts(nullptr, device);
      Bind_RebuildLookup(g_BindTables[size_t(device)]);
    }
    if (changed)
      Menu_ShowMessage(fe, u"STR_DONTCRIPPLEYOURSELF");
  }
}

void StepColumn(CZorvaneMenuBindsMenuHandler& h, uint32_t pressed)
{
  const int32_t columns = h.ColumnCount(h.m_row);
  const int32_t pairs = (columns - 3) / 2;
  // Command columns are walked one by one; from column 3 on the step is two, so the cursor stays
  // on bases or on modifiers. Left from 3 or 4 leads to column 2.
  if (pressed & kUIInput_Right)
    h.m_column += h.m_column <= 2 ? 1 : 2;
  if (pressed & kUIInput_Left)
    h.m_column -= h.m_column <= 3 ? 1 : 2;
  // Both ends wrap. With two pairs there are 7 columns: right from 5 gives 7 and returns to 0,
  // while left from 0 goes to the last base, column 5.
  if (h.m_column >= columns)
    h.m_column = 0;
  if (h.m_column < 0)
    h.m_column = LastPairCell(pairs, true);
}

// Moves the cursor one step up or down; `step` is 1 or -1. On a binding cell, a row change happens
// only when leaving the pair's outer half.
void StepRow(CZorvaneMenuBindsMenuHandler& h, int32_t step)
{
  if (h.m_row >= kBindsFirstInputRow && IsBindingColumn(h.m_column))
  {
    // Up and down first walk between a pair's base and its modifier.
    if (step > 0 && IsBaseColumn(h.m_column))
    {
      ++h.m_column;
      return;
    }
    if (step < 0 && !IsBaseColumn(h.m_column))
    {
      --h.m_column;
      return;
    }
  }
  const int32_t rows = h.RowCount();
  // The remainder of a negative number is negative in C++, so the row count is added before the
  // second remainder: with 10 rows, -1 becomes 9.
  h.m_row = ((h.m_row + step) % rows + rows) % rows;
  if (h.m_row < kBindsFirstInputRow)
  {
    // The command rows above the inputs have a single column.
    h.m_column = 0;
    return;
  }
  if (!IsBindingColumn(h.m_column))
    return;
  // base, modifier, then the next row's base (and back the same way).
  const bool base = !IsBaseColumn(h.m_column);
  // Going down leaves a modifier for the base beside it, going up leaves a base for its modifier,
  // both in the same pair number.
  h.m_column += base ? -1 : 1;
  const int32_t pairs = (h.ColumnCount(h.m_row) - 3) / 2;
  // The new row may have fewer pairs. Arriving on column 7 in a row with one pair gives column 3,
  // and a row without pairs gives column 2.
  if (h.m_column >= 3 + 2 * pairs)
    h.m_column = LastPairCell(pairs, base);
}
} // namespace

// Null when the environment has no getter or the getter has no plugin; the panel takes no input
// then.
const SZorvanePluginRecord* BindsMenu_InputPlugin()
{
  const SBindEnv& env = Bind_GetEnv();
  return env.getInputPlugin ? env.getInputPlugin() : nullptr;
}

CZorvaneMenuBindsMenuHandler::CZorvaneMenuBindsMenuHandler(CZorvaneMenu& menu, int32_t nodeIndex)
  : m_menu(&menu), m_nodeIndex(nodeIndex)
{
}

// Falls back to device 0 for a missing node or an index out of range, so the result can index the
// binding tables without another check.
int32_t CZorvaneMenuBindsMenuHandler::Device() const
{
  if (m_nodeIndex < 0 || size_t(m_nodeIndex) >= m_menu->nodes.size())
    return 0;
  const int32_t device = m_menu->nodes[size_t(m_nodeIndex)].inheritedContextIndex;
  return device >= 0 && device < kBindDeviceCount ? device : 0;
}

int32_t CZorvaneMenuBindsMenuHandler::InputRowCount() const
{
  if (Device() != 0)
    return kOtherDeviceRows;
  return g_CmdLine.devMode ? kDevice0DevRows : kDevice0Rows;
}

int32_t CZorvaneMenuBindsMenuHandler::PositionOfRow(int32_t row) const
{
  if (row < kBindsFirstInputRow || row >= RowCount())
    return -1;
  const int32_t i = row - kBindsFirstInputRow;
  // On other devices input row 37 shows position 44, as 37 + 7.
  return Device() != 0 && i >= kOtherDeviceSkipFrom ? i + kOtherDeviceSkip : i;
}

// The inverse of PositionOfRow. On devices other than 0, positions 37..43 have no row and give -1,
// while 44 gives input row 37.
int32_t CZorvaneMenuBindsMenuHandler::RowOfPosition(int32_t position) const
{
  int32_t i = position;
  if (Device() != 0 && position >= kOtherDeviceSkipFrom)
    i = position >= kOtherDeviceSkipFrom + kOtherDeviceSkip ? position - kOtherDeviceSkip : -1;
  if (i < 0 || i >= InputRowCount())
    return -1;
  return i + kBindsFirstInputRow;
}

// Goes from row to position and then through the machine's order to the element; -1 for the
// command rows and for rows past the end.
int32_t CZorvaneMenuBindsMenuHandler::ElementOfRow(int32_t row) const
{
  const int32_t position = PositionOfRow(row);
  if (position < 0)
    return -1;
  const SMachineApi* machine = m_menu->machine;
  if (machine != nullptr && machine->MachineApi_GetBindOrderElement != nullptr)
    return int32_t(machine->MachineApi_GetBindOrderElement(uint32_t(position)));
  return position;
}

// Points into the current device's table, or is null when the element is out of range, which
// covers the -1 of ElementOfRow.
SEmuInputBinds* CZorvaneMenuBindsMenuHandler::InputOf(int32_t element) const
{
  std::vector<SEmuInputBinds>& inputs = g_BindTables[size_t(Device())].inputs;
  return element >= 0 && size_t(element) < inputs.size() ? &inputs[size_t(element)] : nullptr;
}

int32_t CZorvaneMenuBindsMenuHandler::ColumnCount(int32_t row) const
{
  if (row < kBindsFirstInputRow)
    return 1;
  const SEmuInputBinds* input = InputOf(ElementOfRow(row));
  return 3 + 2 * int32_t(input ? input->pairs.size() : 0);
}

// Returns true when the panel took the input. While closed it reacts only to accept.
bool CZorvaneMenuBindsMenuHandler::HandleInput(CZorvaneFrontEnd* frontEnd, SMenuNode& node, uint32_t held,
                                               uint32_t pressed)
{
  if (BindsMenu_InputPlugin() == nullptr || frontEnd == nullptr)
    return false;
  CZorvaneFrontEnd& fe = *frontEnd;
  if (!m_open)
  {
    if (!(pressed & kUIInput_Accept))
      return false;
    m_open = true;
    m_row = kBindsFirstInputRow;
    m_column = 0;
    // The opening press ends here, so the same accept does not also add a pair to the first input.
    return true;
  }
  // The menu has moved to another node, so the panel closes and leaves the input to others.
  if (m_menu->currentNode != node.index)
  {
    Close(*this);
    return false;
  }
  if (pressed & (kUIInput_Back | kUIInput_Escape))
  {
    // Back leaves in stages: first to column 0, then to the first input row, then out of the
    // panel.
    if (m_column != 0)
      m_column = 0;
    else if (m_row > kBindsFirstInputRow)
      m_row = kBindsFirstInputRow;
    else
      Close(*this);
    return true;
  }
  // The number of rows depends on the device and on dev mode, so the kept row is checked before it
  // is used.
  if (m_row >= RowCount())
    m_row = kBindsFirstInputRow;
  const int32_t element = ElementOfRow(m_row);
  if (m_row < kBindsFirstInputRow)
  {
    if (pressed & kUIInput_Accept)
    {
      if (m_row == 0)
        StartBindAll(*this, fe);
      else
        FrontEnd_OpenDialog(fe, BindsMenu_ResetAllConfirmText, BindsMenu_ResetAllConfirmExecute, uint64_t(Device()),
                            kDialogMode_AcceptCancel);
    }
  }
  else
  {
    // Pairs may have been removed since the last call, which can leave the column past the row's
    // end.
    if (m_column >= ColumnCount(m_row))
      m_column = 0;
    // The cell is acted on before any movement, so a press applies to the cell that was current
    // when it came.
    ActOnCell(*this, fe, element, held, pressed);
    if (pressed & (kUIInput_Left | kUIInput_Right))
      StepColumn(*this, pressed);
  }
  int32_t step = (pressed & kUIInput_Down) ? 1 : (pressed & kUIInput_Up) ? -1 : 0;
  if (step == 0 && g_Settings.Input.TouchUI == 1 && m_menu->scrollVelocity != 0.0f)
  {
    // A swipe over the panel steps one row towards its direction, when that row was laid out.
    const int32_t next = m_row + (m_menu->scrollVelocity < 0.0f ? 1 : -1);
    // Stepping up from row 0 gives -1, and rows without a recorded position cannot be scrolled to;
    // in both cases the swipe is stopped.
    if (next >= 0 && size_t(next) < m_rowPositions.size() && size_t(m_row) < m_rowPositions.size())
    {
      if (Menu_StepTouchScroll(*m_menu, m_rowPositions[size_t(m_row)], m_rowPositions[size_t(next)]))
        step = next > m_row ? 1 : -1;
    }
    else
      m_menu->scrollVelocity = 0.0f;
  }
  if (step != 0)
    StepRow(*this, step);
  return true;
}
