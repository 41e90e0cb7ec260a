// A device layer for the input plug-in's tests: devices a test adds, removes and moves by hand.
#pragma once

#include "input_directinput/input_backend.h"

#include "platform/joystick.h"

#include <memory>
#include <vector>

struct SFakeInputDevice
{
  uint32_t devClass = kDevClassGameCtrl;
  SGuid product{};
  SGuid instance{};
  bool attached = true;
  bool failAcquire = false;
  bool failRead = false;
  SPlatJoyState2 joy{};
  uint8_t keys[256] = {};
  uint32_t reads = 0;
  uint32_t acquires = 0;
};

/// The world the fake enumerates, in order. FakeInput_Reset empties it.
std::vector<std::shared_ptr<SFakeInputDevice>>& FakeInput_Devices();
void FakeInput_Reset();
/// Adds a controller at rest (axes 32767, hats centred) with product key (product << 16) | vendor.
std::shared_ptr<SFakeInputDevice> FakeInput_AddController(uint16_t vendor, uint16_t product, uint8_t instanceTag);
std::shared_ptr<SFakeInputDevice> FakeInput_AddKeyboard();
/// When set, the enumeration of that class fails.
void FakeInput_FailEnumeration(bool fail);
std::unique_ptr<CInputBackend> FakeInput_Create();
