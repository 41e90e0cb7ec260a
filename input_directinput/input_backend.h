// The device layer under the input plug-in, shaped like the DirectInput operations the plug-in
// relies on: enumeration by class, device creation by instance, data format, acquisition and
// state reads. The plug-in runs over the platform's joysticks and keyboard; tests give it a fake.
#pragma once

#include "plugin_api/plugin_api.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr uint32_t kDevClassKeyboard = 3;
inline constexpr uint32_t kDevClassGameCtrl = 4;
/// A state read of a device that went away.
inline constexpr int32_t kDiErrInputLost = int32_t(0x8007001E);
inline constexpr int32_t kDiErrFailed = int32_t(0x80004005);

struct SInputDeviceDesc
{
  SGuid product;
  SGuid instance;
};

class CInputDeviceIf
{
public:
  virtual ~CInputDeviceIf() = default;
  /// The standard keyboard format (256 bytes) or the extended joystick format (272 bytes).
  virtual bool SetDataFormat(uint32_t devClass) = 0;
  virtual bool Acquire() = 0;
  virtual void Unacquire() = 0;
  /// 0, kDiErrInputLost or another negative result.
  virtual int32_t GetState(void* out, uint32_t size) = 0;
  /// The name of key `code` of a keyboard; false when the device has none.
  virtual bool GetKeyName(int32_t code, std::u16string& out) = 0;
};

class CInputBackend
{
public:
  virtual ~CInputBackend() = default;
  /// Appends the attached devices of a class; false when the enumeration fails.
  virtual bool EnumDevices(uint32_t devClass, std::vector<SInputDeviceDesc>& out) = 0;
  /// Null when the device cannot be created.
  virtual std::unique_ptr<CInputDeviceIf> CreateDevice(const SGuid& instance) = 0;
};

/// Makes the device layer for an open; null when it cannot be created.
using InputBackendFactory = std::unique_ptr<CInputBackend> (*)();

/// The platform's joysticks (SDL) and its one keyboard.
std::unique_ptr<CInputBackend> InputBackend_CreatePlatform();
