// The service table: one entry per service number, installed once into the processor's table.
// Numbers without a service keep the processor's default entry, which returns 0.
//
// Native call-outs (services 8-12, vm_native_callout.cpp) run native code and show host addresses,
// so they work only in developer mode; otherwise each writes 0 into its result slot and logs once
// that it refused.
#include "host/script_host/vm_services.h"
#include "host/script_host/vm_view.h"

#include "base/log.h"

#include <atomic>
#include <mutex>

namespace
{

int32_t ReturnOne(SVMCpuState*, uint8_t*, int32_t, int32_t)
{
  return 1;
}

std::atomic<bool> s_nativeRefusalLogged{false};

// Outside developer mode every native-call service yields a 0 handle and arms nothing.
int32_t NativeRefused(SVMCpuState* s, uint8_t* p, int32_t, int32_t)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  if (p != nullptr)
    VMView_PutU64(s, VMView_AddressOf(s, p), 0);
  vm->calloutArmed = 0;
  if (!s_nativeRefusalLogged.exchange(true))
    Log_Printf(1, "Script native calls are available only with -devmode.\n");
  return 0;
}

template<VMHostServiceFn kService> int32_t DevModeOnly(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  return VMHost_Vm(s)->devMode ? kService(s, p, a, b) : NativeRefused(s, p, a, b);
}

int32_t DeclareModuleFlags(SVMCpuState* s, uint8_t* p, int32_t a, int32_t)
{
  if (p == nullptr)
    return 0;
  const auto flags = VMView_GetU64(s, VMView_AddressOf(s, p));
  CZorvaneVM* vm = VMHost_Vm(s);
  SVMModule* m = VM_FindModule(vm, static_cast<uint32_t>(a));
  if (!flags || m == nullptr)
    return 0;
  m->declaredFlags |= *flags;
  vm->declaredFlags.fetch_or(*flags);
  return 0;
}

template<uint32_t kEvent, bool kFilter> int32_t OnEvent(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b)
{
  return VMHost_OnEvent(s, p, a, b, kEvent, kFilter);
}

VMHostServiceFn s_table[kVMHostServiceCount];

void Fill()
{
  VMHost_FillCoreServices(s_table);
  VMHost_FillStringServices(s_table);
  VMHost_FillFileServices(s_table);
  VMHost_FillSettingServices(s_table);
  VMHost_FillWavServices(s_table);
  VMHost_FillStateServices(s_table);
  VMHost_FillScriptDataServices(s_table);
  VMHost_FillContentServices(s_table);
  VMHost_FillSampleServices(s_table);
  VMHost_FillArrayServices(s_table);
  VMHost_FillSpectrumServices(s_table);
  VMHost_FillJsonServices(s_table);
  VMHost_FillSoundResourceServices(s_table);
  VMHost_FillSoundServices(s_table);
  VMHost_FillTextureServices(s_table);
  VMHost_FillQuadServices(s_table);
  VMHost_FillFrameServices(s_table);
  VMHost_FillUiServices(s_table);
  VMHost_FillPolygonServices(s_table);
  VMHost_FillTouchServices(s_table);
  VMHost_FillListingServices(s_table);
  VMHost_FillVectorServices(s_table);
  VMHost_FillMatrixServices(s_table);
  VMHost_FillClipServices(s_table);
  VMHost_FillPatchCodeServices(s_table);
  VMHost_FillTextServices(s_table);
  VMHost_FillDialogServices(s_table);
  VMHost_FillSharedServices(s_table);
  VMHost_FillMachineServices(s_table);
  VMHost_FillInputServices(s_table);
  VMHost_FillMachineLockServices(s_table);
  VMHost_FillNetplayServices(s_table);
  s_table[4] = ReturnOne;
  s_table[8] = DevModeOnly<VMHost_LoadNativeLibrary>;
  s_table[9] = DevModeOnly<VMHost_FreeNativeLibrary>;
  s_table[10] = DevModeOnly<VMHost_GetNativeFunction>;
  s_table[11] = DevModeOnly<VMHost_GetHostAddress>;
  s_table[12] = DevModeOnly<VMHost_ArmNativeCall>;
  s_table[47] = OnEvent<kVMEvent_MachineStarted, false>;
  s_table[48] = OnEvent<kVMEvent_MachineReset, false>;
  s_table[49] = OnEvent<kVMEvent_FrameBegin, false>;
  s_table[50] = OnEvent<kVMEvent_MainFrame, false>;
  s_table[51] = VMHost_RemoveEventHandler;
  s_table[172] = OnEvent<kVMEvent_DrawUnderUI, false>;
  s_table[173] = OnEvent<kVMEvent_DrawOverUI, false>;
  s_table[187] = OnEvent<kVMEvent_NetUpdate, false>;
  s_table[188] = OnEvent<kVMEvent_NetScriptData, false>;
  s_table[209] = OnEvent<kVMEvent_StateSave, true>;
  s_table[210] = OnEvent<kVMEvent_StateLoad, true>;
  s_table[213] = OnEvent<kVMEvent_AudioFrame, false>;
  s_table[237] = OnEvent<kVMEvent_InputFrame, false>;
  s_table[258] = DeclareModuleFlags;
}

} // namespace

void VMHost_InstallServiceTable()
{
  static std::once_flag once;
  std::call_once(once,
                 []
                 {
                   Fill();
                   VMHost_InstallServices(s_table, kVMHostServiceCount);
                 });
}

bool VMHost_CalloutHook(SVMCpuState* s)
{
  CZorvaneVM* vm = VMHost_Vm(s);
  if (vm == nullptr || vm->calloutArmed == 0)
    return false;
  // Only developer mode arms a call-out; a stray armed flag is dropped and the service runs.
  if (!vm->devMode)
  {
    vm->calloutArmed = 0;
    return false;
  }
  // The processor does not tell the hook whether the host call was near or far; the script
  // runtime reaches the call-out with a near call.
  return VMHost_NativeCallout(s, 4);
}

bool VMHost_InMachineContext(const CZorvaneVM* vm)
{
  switch (vm->currentEvent)
  {
  case kVMEvent_MachineStarted:
  case kVMEvent_FrameBegin:
  case kVMEvent_StateLoad:
  case kVMEvent_StateSave:
  case kVMEvent_InputFrame:
    return true;
  default:
    return vm->machineCall != 0;
  }
}

bool VMHost_OnMainThread(const CZorvaneVM* vm)
{
  return !VMHost_InMachineContext(vm) && std::this_thread::get_id() == vm->mainThread;
}
