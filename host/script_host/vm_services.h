// The host-service table of the script VM and the rules many services share.
#pragma once

#include "host/script_host/vm_object.h"

/// Fills the processor's 340-entry service table once per process (numbers without a service
/// return 0).
void VMHost_InstallServiceTable();
/// Fill the table's general services (vm_services_core.cpp) and its string and memory services
/// (vm_services_strings.cpp).
void VMHost_FillCoreServices(VMHostServiceFn* table);
void VMHost_FillStringServices(VMHostServiceFn* table);
/// The setting services (vm_settings.cpp).
void VMHost_FillSettingServices(VMHostServiceFn* table);
/// The file services (vm_services_files.cpp), and closing every file scripts left open.
void VMHost_FillFileServices(VMHostServiceFn* table);
void VMHost_CloseScriptFiles(CZorvaneVM* vm);
/// The open script file whose handle is in the u64 cell at VM address cell, or null.
class CZorvaneFile;
CZorvaneFile* VMHost_FileAtCell(SVMCpuState* s, uint32_t cell);
/// Script data values in the configuration, 244 and 245 (vm_services_scriptdata.cpp).
void VMHost_FillScriptDataServices(VMHostServiceFn* table);
/// The notice, content facts and the presence text, 1, 52, 53 and 261 (vm_services_content.cpp).
void VMHost_FillContentServices(VMHostServiceFn* table);
/// The state-image services 324 and 325 (vm_services_state.cpp).
void VMHost_FillStateServices(VMHostServiceFn* table);
/// The WAV services 326 and 327 (vm_services_wav.cpp).
void VMHost_FillWavServices(VMHostServiceFn* table);
/// Sample conversion, mixing and the FFT (vm_services_samples.cpp), float-array operations and
/// statistics (vm_services_arrays.cpp), spectrum bins and bars (vm_services_spectrum.cpp).
void VMHost_FillSampleServices(VMHostServiceFn* table);
void VMHost_FillArrayServices(VMHostServiceFn* table);
void VMHost_FillSpectrumServices(VMHostServiceFn* table);
/// JSON documents and the data-resource release, 178 and 286-312 (vm_services_json.cpp).
void VMHost_FillJsonServices(VMHostServiceFn* table);
/// Sound resources 177, 267, 268 and 279 (vm_sound_resources.cpp) and playback 186 and 269-278
/// (vm_services_sound.cpp); stopping every sound scripts started (VM_UnloadAll).
void VMHost_FillSoundResourceServices(VMHostServiceFn* table);
void VMHost_FillSoundServices(VMHostServiceFn* table);
void VMHost_StopScriptSounds(CZorvaneVM* vm);
/// Texture services 174-176 and 323 (vm_services_textures.cpp).
void VMHost_FillTextureServices(VMHostServiceFn* table);
/// Quad geometry in transfer ring 1, 321 (vm_services_quads.cpp).
void VMHost_FillQuadServices(VMHostServiceFn* table);
/// Service 315 (frame callbacks).
void VMHost_FillFrameServices(VMHostServiceFn* table);
/// UI size and scale, text, quads, framed rectangles, polylines, scissor, transform, blending,
/// triangles, point scaling and the picture's rectangle: 179-185, 317-320, 322 and 252
/// (vm_services_ui.cpp).
void VMHost_FillUiServices(VMHostServiceFn* table);
/// Longest text 181 and 182 draw or measure, in UTF-16 units; a longer one counts as empty.
inline constexpr size_t kVMTextMaxUnits = 4095;
/// Touch points and the touch overlay, 253-257 (vm_services_touch.cpp).
void VMHost_FillTouchServices(VMHostServiceFn* table);
/// Folder listings and the content request, 198, 328 and 199 (vm_services_listing.cpp).
void VMHost_FillListingServices(VMHostServiceFn* table);
/// Shows every touch-overlay element again (the scripts' hidden-element mask cleared); the VM
/// reset calls it. Main thread.
void VMHost_ShowAllTouchElements();
/// Polygon fill and outline, 316 (vm_services_polygon.cpp).
void VMHost_FillPolygonServices(VMHostServiceFn* table);
/// The 64-bit conversions and 3-vector services 141, 142 and 144-158 (vm_services_vector.cpp), the
/// 4x4 matrix services 159-165 (vm_services_matrix.cpp), and the rectangle and polygon clips 206
/// and 207 (vm_services_clip.cpp).
void VMHost_FillVectorServices(VMHostServiceFn* table);
void VMHost_FillMatrixServices(VMHostServiceFn* table);
void VMHost_FillClipServices(VMHostServiceFn* table);
/// Patch codes 329-331 (vm_services_patch.cpp over patch_code.cpp).
void VMHost_FillPatchCodeServices(VMHostServiceFn* table);
/// Localised texts, sanitising, formatted text, the debug print, effect values and the menu state:
/// 229, 230, 238, 239, 241, 242 and 337-339 (vm_services_text.cpp). The dialog 336, closing a script
/// menu 333 and the window services 212 and 231-234 (vm_services_dialog.cpp).
void VMHost_FillTextServices(VMHostServiceFn* table);
void VMHost_FillDialogServices(VMHostServiceFn* table);
/// The script dialog's executor: an answer (input bits 0x10, 0x20 or 0x40) closes the dialog and
/// calls the answer's function with the user value, unless the VM was reset since it opened.
class CZorvaneFrontEnd;
bool VMHost_DialogAnswerCallback(CZorvaneFrontEnd& frontEnd, uint32_t held, uint32_t pressed, uint64_t user);
/// Binding records and script touch elements, the input configuration hook and the named
/// integers: 167, 170, 235, 246, 247, 263 and 264 (vm_services_shared.cpp).
void VMHost_FillSharedServices(VMHostServiceFn* table);
/// The machine's frame number, its script commands, a pause request and the hidden-frame question:
/// 120, 143, 265, 266 and 280 (vm_services_machine.cpp).
void VMHost_FillMachineServices(VMHostServiceFn* table);
/// Netplay's device, role, session queries, script data channels, host texts, kicks and player
/// names: 189-197, 200-202 and 262 (vm_services_netplay.cpp).
void VMHost_FillNetplayServices(VMHostServiceFn* table);
/// The machine lock for scripts: 334 and 335 (vm_services_machine_lock.cpp).
void VMHost_FillMachineLockServices(VMHostServiceFn* table);
/// Gives back the machine-lock levels scripts on the calling thread took and never released, and
/// logs it; `when` names the moment ("reset", "frame end", "runner's stop"). Takes the run lock.
void VMHost_ReleaseMachineHolds(CZorvaneVM* vm, const char* when);
/// The input plug-in's active bindings, device count, virtual-key bindings and binding names: 168,
/// 169, 171 and 243 (vm_services_input.cpp).
void VMHost_FillInputServices(VMHostServiceFn* table);
/// Whether the front end sees script touch element `index` touched now (main thread). The front
/// end installs it; until then (and with null) no element counts as touched.
using VMTouchElementTouchedFn = bool (*)(size_t index);
void VMHost_SetTouchElementTouchedQuery(VMTouchElementTouchedFn touched);
/// The touch elements scripts of the VM's current generation defined (at most 4): their number,
/// and element `index`'s label and bindings (false past the end).
struct SInputBinding;
size_t VMHost_TouchElementCount(const CZorvaneVM* vm);
/// Their number as above, without any VM lock (an atomic the adding service writes), for the
/// overlay's drawing and hit test; 0 once the VM's generation moved on.
size_t VMHost_TouchElementsAdded(const CZorvaneVM* vm);
/// Element `index`'s label as its script last set it, without any VM lock (a copy under its own
/// small lock), for the overlay's labels; false past the end or once the VM's generation moved on.
bool VMHost_TouchElementLabelShown(const CZorvaneVM* vm, size_t index, std::u16string& label);
bool VMHost_GetTouchElement(const CZorvaneVM* vm, size_t index, std::u16string& label,
                            std::vector<SInputBinding>& bindings);
/// The processor's call-out check: runs an armed native call-out instead of a service.
bool VMHost_CalloutHook(SVMCpuState* state);

/// Largest argument area a native call-out copies; a larger one calls nothing.
inline constexpr uint32_t kVMNativeArgsMax = 4096;
/// The signature of every function a native call-out calls: the arguments the script pushed, as a
/// host copy, and their size in bytes.
using VMNativeFn = uint32_t (*)(const uint8_t* args, uint32_t size);

/// Native-call services 8-12 as they work in developer mode (the table refuses them otherwise).
int32_t VMHost_LoadNativeLibrary(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b);
int32_t VMHost_FreeNativeLibrary(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b);
int32_t VMHost_GetNativeFunction(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b);
int32_t VMHost_GetHostAddress(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b);
int32_t VMHost_ArmNativeCall(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b);
/// Runs the armed call-out in place of the service a host call would have run (blockOffset 4 for
/// a near call, 8 for a far one) and disarms it. True: the host call is handled.
bool VMHost_NativeCallout(SVMCpuState* s, uint32_t blockOffset);
/// Unloads every native library scripts loaded and retires their handles.
void VMHost_FreeNativeLibraries(CZorvaneVM* vm);

/// The VM object of a service's processor state.
inline CZorvaneVM* VMHost_Vm(SVMCpuState* s)
{
  return s->vm;
}

/// Machine context: an event the machine raises (1, 3, 9, 10, 12) is being dispatched, or the
/// machine is calling a script.
bool VMHost_InMachineContext(const CZorvaneVM* vm);
/// Main-thread rule: true when the calling thread is the main thread and no emulation-time event
/// or machine callback is running.
bool VMHost_OnMainThread(const CZorvaneVM* vm);
/// UI-context rule: true inside a UI pass (event 5 or 6 being dispatched, or a draw callback);
/// otherwise logs that a drawing service was called outside one and answers false.
bool VMHost_InUiContext(const CZorvaneVM* vm);

/// Event services (47-51, 172, 173, 187, 188, 209, 210, 213, 237).
int32_t VMHost_OnEvent(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b, uint32_t event, bool filterFromP);
int32_t VMHost_RemoveEventHandler(SVMCpuState* s, uint8_t* p, int32_t a, int32_t b);
