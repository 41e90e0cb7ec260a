// State images from scripts: 324 captures the running machine's save-state image into a script
// heap block, 325 applies one. Both take the machine lock inside the state functions, which ranks
// before the VM locks, so they step outside this thread's VM locks while they run.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"

#include "base/log.h"
#include "host/states/state_image.h"

#include <vector>

namespace
{

int32_t CaptureState(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  if (p == nullptr)
    return 0;
  const uint32_t out = VMView_AddressOf(s, p);
  if (!VMView_Put<uint32_t>(s, out, 0))
    return 0;
  CZorvaneVM* vm = VMHost_Vm(s);
  std::vector<uint8_t> image;
  size_t size = 0;
  VM_WaitOutsideLocks(vm, [&] { size = State_CaptureImage(image); });
  if (size == 0 || size != image.size() || size > 0x7FFFFFEFu)
    return 0;
  // A script heap block as vm_alloc makes it; the allocation may move memory, so every view of
  // VM memory is made after it.
  const uint32_t blockSize = static_cast<uint32_t>(((size + 15) & ~size_t(15)) + 16);
  const uint32_t block = VM_AllocBlock(vm, blockSize);
  if (block == kVMNoBlock)
  {
    Log_Printf(2, "vm_alloc failed for size: %i\n", static_cast<int32_t>(size));
    return static_cast<int32_t>(size);
  }
  const uint32_t header[4] = {0x12346669u, blockSize, 0, 0};
  VMView_Write(s, block, header, sizeof(header));
  VMView_Write(s, block + 16, image.data(), static_cast<uint32_t>(size));
  VMView_Put<uint32_t>(s, out, block + 16);
  return static_cast<int32_t>(size);
}

int32_t ApplyState(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  const uint32_t size = static_cast<uint32_t>(a);
  const uint8_t* image = p != nullptr && size != 0 ? VMView_Span(s, VMView_AddressOf(s, p), size) : nullptr;
  if (image == nullptr)
    return 0;
  // The machine may call scripts while it loads; the image is copied so that it cannot move.
  const std::vector<uint8_t> copy(image, image + size);
  bool ok = false;
  VM_WaitOutsideLocks(VMHost_Vm(s), [&] { ok = State_ApplyImage(copy.data(), copy.size(), nullptr, nullptr); });
  return ok ? 1 : 0;
}

} // namespace

void VMHost_FillStateServices(VMHostServiceFn* table)
{
  table[324] = CaptureState;
  table[325] = ApplyState;
}
