/*
 * Simulates the device layer in memory, so tests can run the input code without hardware. A shared
 * list of device records is the whole world: the backend enumerates the attached ones and wraps a
 * chosen one in a device object that holds the same record. A test that changes a record after
 * opening therefore changes what the next read returns. Since the list outlives any backend,
 * FakeInput_Reset must clear it between tests.
 */
#include "input_directinput/tests/fake_input_backend.h"

#include <cstring>

namespace
{
std::vector<std::shared_ptr<SFakeInputDevice>> s_devices;
bool s_failEnumeration = false;

class CFakeDevice final : public CInputDeviceIf
{
public:
  explicit CFakeDevice(std::shared_ptr<SFakeInputDevice> d) : m_d(std::move(d)) {}
  bool SetDataFormat(uint32_t devClass) override { return devClass == m_d->devClass; }
  bool Acquire() override
  {
    // Counts attempts, so a refused acquisition is counted too.
    ++m_d->acquires;
    return m_d->attached && !m_d->failAcquire;
  }
  void Unacquire() override {}
  int32_t GetState(void* out, uint32_t size) override
  {
    ++m_d->reads;
    // Checked before failRead, so a detached device always reports a lost input and not a plain
    // failure.
    if (!m_d->attached)
      return kDiErrInputLost;
    if (m_d->failRead)
      return kDiErrFailed;
    // The requested size must fit the record to be copied; any other size fails without touching
    // the output.
    if (m_d->devClass == kDevClassKeyboard && size == 256)
      std::memcpy(out, m_d->keys, 256);
    else if (size == sizeof(SPlatJoyState2))
      std::memcpy(out, &m_d->joy, size);
    else
      return kDiErrFailed;
    return 0;
  }
  bool GetKeyName(int32_t code, std::u16string& out) override
  {
    // Just one key has a name. The others return false, which lets tests reach the caller's own
    // text form.
    if (m_d->devClass != kDevClassKeyboard || code != 0x1E)
      return false;
    out.assign(1, u'A');
    return true;
  }

private:
  std::shared_ptr<SFakeInputDevice> m_d;
};

class CFakeBackend final : public CInputBackend
{
public:
  bool EnumDevices(uint32_t devClass, std::vector<SInputDeviceDesc>& out) override
  {
    if (s_failEnumeration)
      return false;
    for (const auto& d : s_devices)
    {
      // Detached devices vanish from the list but keep their record, so a test can attach them
      // again.
      if (d->attached && d->devClass == devClass)
        out.push_back({d->product, d->instance});
    }
    return true;
  }
  std::unique_ptr<CInputDeviceIf> CreateDevice(const SGuid& instance) override
  {
    for (const auto& d : s_devices)
    {
      // The first attached record with this instance wins, so instances must differ within a test.
      if (d->attached && std::memcmp(d->instance.bytes, instance.bytes, 16) == 0)
        return std::make_unique<CFakeDevice>(d);
    }
    return nullptr;
  }
};
} // namespace

std::vector<std::shared_ptr<SFakeInputDevice>>& FakeInput_Devices()
{
  return s_devices;
}

void FakeInput_Reset()
{
  s_devices.clear();
  s_failEnumeration = false;
}

std::shared_ptr<SFakeInputDevice> FakeInput_AddController(uint16_t vendor, uint16_t product, uint8_t instanceTag)
{
  auto d = std::make_shared<SFakeInputDevice>();
  // Vendor 0x045E and product 0x028E give 0x028E045E, the same layout as the controller database
  // key.
  const uint32_t word = uint32_t(product) << 16 | vendor;
  std::memcpy(d->product.bytes, &word, 4);
  d->instance.bytes[0] = instanceTag;
  // Keeps a controller's instance apart from the keyboard's, whose last byte is 0, whatever the
  // tag.
  d->instance.bytes[15] = 0xC0;
  // 32767 is the middle of the axis range, so a new controller rests centred; a zeroed state would
  // read as fully deflected.
  d->joy.lX = d->joy.lY = d->joy.lZ = d->joy.lRx = d->joy.lRy = d->joy.lRz = 32767;
  for (uint32_t& pov : d->joy.rgdwPOV)
    pov = 0xFFFFFFFFu;
  s_devices.push_back(d);
  return d;
}

std::shared_ptr<SFakeInputDevice> FakeInput_AddKeyboard()
{
  auto d = std::make_shared<SFakeInputDevice>();
  d->devClass = kDevClassKeyboard;
  d->instance.bytes[0] = 0x6F;
  s_devices.push_back(d);
  return d;
}

void FakeInput_FailEnumeration(bool fail)
{
  s_failEnumeration = fail;
}

std::unique_ptr<CInputBackend> FakeInput_Create()
{
  return std::make_unique<CFakeBackend>();
}
