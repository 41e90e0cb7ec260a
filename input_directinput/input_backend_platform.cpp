// The device layer over the platform: SDL joysticks and the keyboard the platform reports itself
// (SDL lists no keyboards). The keyboard state follows the window's key events, so it cannot be
// read in the background.
#include "input_directinput/input_backend.h"

#include "base/utf.h"
#include "platform/joystick.h"

#include <cstring>

namespace
{
// Implements the device layer over the platform calls, offering one keyboard plus the joysticks
// the platform lists. EnumDevices hands out product and instance ids; CreateDevice takes an
// instance id back, compares it with the keyboard's and builds the matching device object, which
// then answers state reads. The joystick flag, fixed when the backend is constructed, decides
// whether joysticks are listed or opened and whether the joystick system is stopped at the end.
SGuid ToGuid(const uint8_t bytes[16])
{
  SGuid g;
  std::memcpy(g.bytes, bytes, 16);
  return g;
}

SGuid KeyboardInstance()
{
  uint8_t product[16], instance[16];
  Plat_KeyboardGuids(product, instance);
  return ToGuid(instance);
}

class CKeyboardDevice final : public CInputDeviceIf
{
public:
  bool SetDataFormat(uint32_t devClass) override { return devClass == kDevClassKeyboard; }
  bool Acquire() override { return true; }
  void Unacquire() override {}
  int32_t GetState(void* out, uint32_t size) override
  {
    if (size != 256)
      return kDiErrFailed;
    Plat_KeyboardReadDik(static_cast<uint8_t*>(out));
    return 0;
  }
  bool GetKeyName(int32_t code, std::u16string& out) override
  {
    // Checked before the narrowing cast below, which would turn 256 into key 0.
    if (code < 0 || code > 255)
      return false;
    const std::string name = Plat_KeyNameOfDik(uint8_t(code));
    if (name.empty())
      return false;
    out = Utf_ToUtf16(name);
    return true;
  }
};

class CJoystickDevice final : public CInputDeviceIf
{
public:
  explicit CJoystickDevice(SPlatJoystick* joystick) : m_joystick(joystick) {}
  // The device owns the handle passed to its constructor, so nothing else may close it.
  ~CJoystickDevice() override { Plat_JoyClose(m_joystick); }
  bool SetDataFormat(uint32_t devClass) override { return devClass == kDevClassGameCtrl; }
  // Nothing is claimed here; the result only tells whether the joystick is still attached.
  bool Acquire() override { return Plat_JoyIsAttached(m_joystick); }
  void Unacquire() override {}
  int32_t GetState(void* out, uint32_t size) override
  {
    if (size != sizeof(SPlatJoyState2))
      return kDiErrFailed;
    const EPlatJoyRead result = Plat_JoyRead(m_joystick, static_cast<SPlatJoyState2*>(out));
    // A lost device keeps its own code, so the caller can tell it from a read that failed for
    // another reason.
    return result == PlatJoyRead_Ok ? 0 : result == PlatJoyRead_Lost ? kDiErrInputLost : kDiErrFailed;
  }
  bool GetKeyName(int32_t, std::u16string&) override { return false; }

private:
  SPlatJoystick* m_joystick;
};

class CPlatformBackend final : public CInputBackend
{
public:
  // Without a joystick system the keyboard still works: the program must start on machines
  // without controllers or their drivers.
  CPlatformBackend() : m_joysticks(Plat_JoyStart()) {}
  ~CPlatformBackend() override
  {
    // Stops only what the constructor managed to start.
    if (m_joysticks)
      Plat_JoyStop();
  }

  bool EnumDevices(uint32_t devClass, std::vector<SInputDeviceDesc>& out) override
  {
    if (devClass == kDevClassKeyboard)
    {
      uint8_t product[16], instance[16];
      Plat_KeyboardGuids(product, instance);
      out.push_back({ToGuid(product), ToGuid(instance)});
      return true;
    }
    // An unknown class or an absent joystick system counts as a successful enumeration that
    // appends nothing, not as a failure.
    if (devClass != kDevClassGameCtrl || !m_joysticks)
      return true;
    for (const SPlatJoyInfo& info : Plat_JoyList())
      out.push_back({ToGuid(info.productGuid), ToGuid(info.instanceGuid)});
    return true;
  }

  std::unique_ptr<CInputDeviceIf> CreateDevice(const SGuid& instance) override
  {
    // The keyboard is tested first, so it can be created even when the joystick system did not
    // start.
    if (std::memcmp(instance.bytes, KeyboardInstance().bytes, 16) == 0)
      return std::make_unique<CKeyboardDevice>();
    SPlatJoystick* joystick = m_joysticks ? Plat_JoyOpen(instance.bytes) : nullptr;
    if (!joystick)
      return nullptr;
    return std::make_unique<CJoystickDevice>(joystick);
  }

private:
  bool m_joysticks;
};
} // namespace

std::unique_ptr<CInputBackend> InputBackend_CreatePlatform()
{
  return std::make_unique<CPlatformBackend>();
}
