// The script host in the running program: the one VM the host uses and the records through which
// lower layers reach it.
#pragma once

#include "host/script_host/vm_object.h"

#include <string>

struct SConfigHooks;
struct SScriptStateVm;
struct SRunScriptVm;
struct SZorvaneHostApi;

/// The program's VM, or null while there is none. Main thread sets it.
CZorvaneVM* Script_GetVm();
void Script_SetVm(CZorvaneVM* vm);

/// Fills the configuration's script-settings hook: it lists the VM's settings of every kind (the
/// configuration skips kind 3) and marks them changed, since the configuration writes the values
/// it reads straight into them.
void Script_FillConfigHooks(SConfigHooks& hooks);

/// Fills the record that the machine's state section and script callback use (host/content).
void Script_FillStateRecord(SScriptStateVm& record, CZorvaneVM* vm);
/// Fills the record that the frame step and presentation use (host/run).
void Script_FillRunRecord(SRunScriptVm& record, CZorvaneVM* vm);
/// Fills the front end's VM record (script menu callbacks): calls and the VM generation.
struct SFrontEndScriptVM;
void Script_FillFrontEndRecord(SFrontEndScriptVM& record, CZorvaneVM* vm);
/// Fills netplay's VM record (hashes, the netplay events, module names); the caller sets reload.
struct SNetScriptRecord;
void Script_FillNetplayRecord(SNetScriptRecord& record, CZorvaneVM* vm);
/// Fills host entries 67 and 68 (plug-ins calling a script function; 0 while there is no VM).
void Script_FillHostCallEntries(SZorvaneHostApi& api);
/// The scripts' presence text while it has not expired at nowMs (service 261 sets it; it lives for
/// the process). False when there is none.
bool Script_GetPresenceText(std::string& text, double nowMs);
