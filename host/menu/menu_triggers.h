// The trigger rows' actions by name.
#pragma once

#include "host/menu/menu.h"

/// Fills the menu's trigger vocabulary: every name the definition may use.
void Menu_FillTriggers(CZorvaneMenu& menu);

/// The names whose actions belong to subsystems still to come share this one: it logs (level 1)
/// that the action is not available yet and does nothing else.
void Menu_TriggerNotAvailable(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
/// Accepting does nothing at all on this platform (imports of files and custom images).
void Menu_TriggerNothing(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void Trigger_Resume(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void Trigger_MainMenu(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void Trigger_QuickMenu(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
void Trigger_Exit(CZorvaneFrontEnd& frontEnd, CZorvaneTextSystem* textSystem);
