// Hooking save states and movies into the layers below them, and the quick save and load keys.
#pragma once

/// Fills g_StateHooks (input gathering, frame step, content loading). Main thread, at start-up.
void States_InstallHooks();

/// The quick load key: loads the current slot's state, no confirmation and no undo entry.
void State_HotKeyLoad();
/// The quick save key: saves to the current slot, no confirmation and no undo entry.
void State_HotKeySave();
