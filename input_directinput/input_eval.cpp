// Bindings against the open context: pressed or not, analog value, the scan of everything
// pressed, names (database glyphs or text form) and standard bindings from the database.
#include "input_directinput/input_eval.h"

#include "input_directinput/input_binding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Answers questions about bindings from the stored keyboard, pointer and controller states,
// without polling a device. The flags of a binding tell key, pointer and controller apart, and its
// code picks the button, axis or hat. Controller bindings find their device by instance GUID, so
// they survive a change of position in the device list. Scanning runs the other way, from the
// state to bindings that the activity test can take. Naming and standard bindings share the
// database entry found through the product GUID.
constexpr size_t kNameCapacity = 4096;

// The controller a binding names, when present with a state.
SInputDevice* ControllerOf(SInputContext& context, const SInputBinding& b)
{
  SInputDevice* d = Input_FindDevice(context, b.instance);
  // A controller without a state is treated as missing, so callers may dereference `state`
  // unchecked.
  return d && d->devClass == kDevClassGameCtrl && d->state ? d : nullptr;
}

bool PointerActive(const SInputContext& c, int32_t code)
{
  switch (code)
  {
  case kBindingPointerLeft: return c.pointerX < -c.pointerThreshold;
  case kBindingPointerRight: return c.pointerX > c.pointerThreshold;
  case kBindingPointerUp: return c.pointerY < -c.pointerThreshold;
  case kBindingPointerDown: return c.pointerY > c.pointerThreshold;
  // The default case takes the code as a pointer button without a range check: 138 reads bit 0 and
  // 145 reads bit 7. Callers must keep other codes out.
  default: return (c.pointerButtons >> (code - kBindingFirstPointerButton)) & 1;
  }
}

bool ControllerActive(SInputContext& context, const SInputBinding& b)
{
  // A cleared binding has code -1 and would otherwise index before the button array.
  SInputDevice* d = b.code < 0 ? nullptr : ControllerOf(context, b);
  if (!d)
    return false;
  const SJoyState& s = *d->state;
  if (b.code < kBindingFirstAxis)
    return (s.raw.rgbButtons[b.code] & 0x80) != 0;
  if (b.code < kBindingFirstHat)
  {
    const float a = s.axis[b.code - kBindingFirstAxis];
    // The sign of the binding value selects the half of the axis. With value -1 and threshold
    // 0.25, an axis at -0.3 is active, while -0.2 and +0.3 are not.
    return (b.value < 0) == (a < 0) && std::fabs(a) >= context.pressThreshold;
  }
  if (b.code < kBindingFirstPointerButton)
    return InputBinding_HatMatch(s.hat[b.code - kBindingFirstHat], b.value, context.hatTolerance);
  return false;
}

// Gives the deflection towards the bound side as a positive number, and 0 on the opposite side.
// The press threshold plays no part here.
float PointerAnalog(const SInputContext& c, int32_t code)
{
  switch (code)
  {
  case kBindingPointerLeft: return c.pointerX < 0 ? -c.pointerX : 0.0f;
  case kBindingPointerRight: return c.pointerX > 0 ? c.pointerX : 0.0f;
  case kBindingPointerUp: return c.pointerY < 0 ? -c.pointerY : 0.0f;
  case kBindingPointerDown: return c.pointerY > 0 ? c.pointerY : 0.0f;
  default: return 0.0f;
  }
}

// Returns false as soon as the array is full, not only when an entry no longer fits, so the scans
// stop without looking at further inputs.
bool Emit(SInputBinding* out, uint32_t max, uint32_t& n, const SInputBinding& b)
{
  if (n >= max)
    return false;
  out[n++] = b;
  return n < max;
}

bool ScanKeys(const SInputContext& c, SInputBinding* out, uint32_t max, uint32_t& n, bool skipEscape)
{
  for (int32_t code = 1; c.keyboardValid && code < 256; ++code)
  {
    // Bit 0x80 marks a key as down. Code 1 is Escape in DirectInput, which a caller can leave out,
    // for example to keep it as the cancel key.
    if (!(c.keyboard[code] & 0x80) || (skipEscape && code == 1))
      continue;
    SInputBinding b = InputBinding_Cleared();
    b.isKey = 1;
    b.code = code;
    if (!Emit(out, max, n, b))
      return false;
  }
  return true;
}

bool ScanPointer(const SInputContext& c, SInputBinding* out, uint32_t max, uint32_t& n)
{
  // Until the host has fed in a pointer there is nothing to report; true lets the scan go on to
  // the controllers.
  if (!c.pointerActive)
    return true;
  SInputBinding b = InputBinding_Cleared();
  b.isPointer = 1;
  for (int32_t code = kBindingPointerLeft; code <= kBindingPointerDown; ++code)
  {
    b.code = code;
    if (PointerActive(c, code) && !Emit(out, max, n, b))
      return false;
  }
  for (int32_t bit = 0; bit < 8; ++bit)
  {
    b.code = kBindingFirstPointerButton + bit;
    if (((c.pointerButtons >> bit) & 1) && !Emit(out, max, n, b))
      return false;
  }
  return true;
}

bool ScanController(const SInputContext& c, const SInputDevice& d, SInputBinding* out, uint32_t max, uint32_t& n)
{
  const SJoyState& s = *d.state;
  SInputBinding b = InputBinding_Cleared();
  b.instance = d.instance;
  for (int32_t i = 0; i < 128; ++i)
  {
    b.code = i;
    if ((s.raw.rgbButtons[i] & 0x80) && !Emit(out, max, n, b))
      return false;
  }
  for (int32_t i = 0; i < 6; ++i)
  {
    b.code = kBindingFirstAxis + i;
    // Only the direction is recorded, not the deflection: an axis at -0.6 yields -1, which later
    // matches any sufficient push to that side.
    b.value = s.axis[i] < 0 ? -1.0f : 1.0f;
    if (std::fabs(s.axis[i]) >= c.pressThreshold && !Emit(out, max, n, b))
      return false;
  }
  for (int32_t i = 0; i < 4; ++i)
  {
    b.code = kBindingFirstHat + i;
    b.value = s.hat[i];
    // A centred hat is -1, so 0 (up) must still count as pressed.
    if (s.hat[i] >= 0 && !Emit(out, max, n, b))
      return false;
  }
  return true;
}

// The parsed database entry of a controller, or null.
const SControllerDBData* EntryData(SInputContext& context, const SInputDevice& d, bool combinedTriggers)
{
  if (!context.db)
    return nullptr;
  uint32_t key;
  // The database is keyed by the first four bytes of the product GUID, so controllers of the same
  // product share an entry.
  std::memcpy(&key, d.product.bytes, 4);
  SControllerDBEntry* entry = ControllerDB_Find(*context.db, key);
  if (!entry)
    return nullptr;
  // Entries are parsed on first use. `combinedTriggers` therefore matters only while the entry is
  // unparsed; later calls get the existing data whatever they pass.
  if (!entry->parsed)
  {
    if (!entry->text || !context.hasEntryParser)
      return nullptr;
    ControllerDB_ParseEntry(*entry, combinedTriggers);
  }
  return entry->data.get();
}

// Called once the codes are equal, to compare values. Hats must match within the tolerance, and
// axes need the same direction and a value that reaches the press threshold; an axis value of 0
// fits either direction. Other codes carry no direction.
bool Agrees(const SInputContext& c, const SInputBinding& b, const SControllerDBElement& e)
{
  if (b.code >= kBindingFirstHat && b.code < kBindingFirstPointerButton)
    return InputBinding_HatMatch(b.value, e.value, c.hatTolerance);
  if (b.code >= kBindingFirstAxis && b.code < kBindingFirstHat)
    return b.value == 0 || ((b.value < 0) == (e.value < 0) && std::fabs(b.value) >= c.pressThreshold);
  return true;
}

const char16_t* GlyphOfAxisEntry(int j, bool negative)
{
  // Each row holds the glyph element for the positive and then the negative direction of one axis
  // entry: j = 1 with a negative value gives element 20.
  static constexpr int kGlyphElements[5][2] = {{17, 18}, {19, 20}, {21, 22}, {23, 24}, {14, 13}};
  if (j > 4)
    return nullptr;
  return InputBinding_GlyphToken(kGlyphElements[j][negative ? 1 : 0]);
}

const char16_t* GlyphName(const SInputContext& c, const SInputBinding& b, const SControllerDBData& data)
{
  // Single elements are tried before whole axes, so an entry that maps one direction of an axis to
  // an element of its own wins. The first match decides, even when it has no glyph; the null
  // result then leads the caller to the text form.
  for (int e = 0; e < kControllerDBFirstAxisElement; ++e)
  {
    const SControllerDBElement& el = data.elements[e];
    if (el.valid && el.code == b.code && Agrees(c, b, el))
      return InputBinding_GlyphToken(e);
  }
  for (int j = 0; j < kControllerDBElementCount - kControllerDBFirstAxisElement; ++j)
  {
    const SControllerDBElement& el = data.elements[kControllerDBFirstAxisElement + j];
    if (el.valid && el.code == b.code)
      return GlyphOfAxisEntry(j, b.value < 0);
  }
  return nullptr;
}

bool KeyName(SInputContext& context, const SInputBinding& b, std::u16string& name)
{
  for (SInputDevice& d : context.set.devices)
  {
    if (d.devClass == kDevClassKeyboard && d.device && d.device->GetKeyName(b.code, name))
      return true;
  }
  return false;
}

void CopyName(char16_t* out, const std::u16string& name)
{
  // The buffer must hold 4096 units; longer names are cut to 4095 to leave room for the
  // terminator.
  const size_t n = std::min(name.size(), kNameCapacity - 1);
  std::memcpy(out, name.data(), n * sizeof(char16_t));
  out[n] = u'\0';
}
} // namespace

float InputEval_ResponseCurve(float a, float e)
{
  if (e == 0.0f || e == 1.0f)
    return a;
  // The power is taken of the magnitude and the sign put back, because a negative base with a
  // fractional exponent gives NaN. For a = -0.5 and e = 2 the result is -0.25.
  return std::pow(std::fabs(a), e) * (a < 0 ? -1.0f : 1.0f);
}

bool InputEval_IsActive(SInputContext& context, const SInputBinding& b)
{
  if (b.isKey)
    return context.keyboardValid && b.code >= 0 && b.code <= 255 && (context.keyboard[b.code] & 0x80);
  // Reserved codes 150-153 end here as inactive instead of reaching the button shift in
  // PointerActive. A pointer binding with a code below 138 falls through to the controller test.
  if (b.isPointer && b.code >= kBindingFirstPointerButton && b.code <= kBindingPointerReservedLast)
    return b.code <= kBindingPointerDown && PointerActive(context, b.code);
  return ControllerActive(context, b);
}

// On false `out` is left untouched. Pointer directions give a magnitude, whereas a controller axis
// gives its signed position whatever direction the binding names. Buttons and hats have no analog
// value.
bool InputEval_Analog(SInputContext& context, float* out, const SInputBinding& b)
{
  if (!out || b.isKey)
    return false;
  if (b.isPointer)
  {
    if (!context.pointerActive || b.code < kBindingPointerLeft || b.code > kBindingPointerReservedLast)
      return false;
    const float v = PointerAnalog(context, b.code);
    *out = v != 0.0f ? InputEval_ResponseCurve(v, context.responseExponent) : 0.0f;
    return true;
  }
  if (b.code < kBindingFirstAxis || b.code >= kBindingFirstHat)
    return false;
  SInputDevice* d = ControllerOf(context, b);
  if (!d)
    return false;
  *out = InputEval_ResponseCurve(d->state->axis[b.code - kBindingFirstAxis], context.responseExponent);
  return true;
}

// Fills `out` in a fixed order, keys, pointer, then controllers in device order, and returns the
// number written. With a small `max`, later sources may never be looked at.
uint32_t InputEval_Scan(SInputContext& context, SInputBinding* out, uint32_t max, bool skipEscape)
{
  uint32_t n = 0;
  if (!out || max == 0 || !ScanKeys(context, out, max, n, skipEscape) || !ScanPointer(context, out, max, n))
    return n;
  for (const SInputDevice& d : context.set.devices)
  {
    if (d.present && d.devClass == kDevClassGameCtrl && d.state && !ScanController(context, d, out, max, n))
      break;
  }
  return n;
}

bool InputEval_Name(SInputContext& context, char16_t* out, const SInputBinding& b, bool combinedTriggers)
{
  if (!out || b.code < 0)
    return false;
  std::u16string name;
  // A key that no keyboard can name drops through to the text form below.
  if (b.isKey && KeyName(context, b, name))
    return CopyName(out, name), true;
  if (!b.isKey && !b.isPointer)
  {
    const SInputDevice* d = ControllerOf(context, b);
    const SControllerDBData* data = d ? EntryData(context, *d, combinedTriggers) : nullptr;
    if (const char16_t* glyph = data ? GlyphName(context, b, *data) : nullptr)
      return CopyName(out, glyph), true;
  }
  // Reached by pointer bindings and by controllers that are absent, have no database entry or have
  // no glyph, so a non-negative code always gets a name.
  CopyName(out, InputBinding_TextForm(b));
  return true;
}

bool InputEval_Standard(SInputContext& context, SInputBinding* out, uint32_t element, uint32_t controller,
                        bool combinedTriggers)
{
  if (!out || element >= uint32_t(kControllerDBElementCount) || controller >= context.set.controllers.size())
    return false;
  const SInputDevice& d = context.set.devices[size_t(context.set.controllers[controller])];
  const SControllerDBData* data = d.present ? EntryData(context, d, combinedTriggers) : nullptr;
  if (!data)
    return false;
  SInputBinding b = InputBinding_Cleared();
  b.instance = d.instance;
  const SControllerDBElement& e = data->elements[element];
  if (e.valid)
  {
    b.code = e.code;
    b.value = e.value;
    *out = b;
    return true;
  }
  // Only elements 17-24, the stick directions, can be derived from a whole-axis entry when they
  // have none of their own.
  if (element < 17 || element > 24)
    return false;
  // leftx, lefty, rightx, righty stand in for their two directions.
  const uint32_t axis = (element - 17) / 2;
  const SControllerDBElement& a = data->elements[kControllerDBFirstAxisElement + axis];
  if (!a.valid)
    return false;
  b.code = a.code;
  // Elements go in pairs, positive first. Element 22 has offset 5, so it uses axis entry 2 and,
  // being odd, gets -1. A nonzero value in the entry is taken as it stands.
  b.value = a.value != 0.0f ? a.value : ((element - 17) % 2 == 0 ? 1.0f : -1.0f);
  *out = b;
  return true;
}
