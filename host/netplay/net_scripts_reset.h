// What netplay and the host drop when the script VM is emptied.
#pragma once

/// The scripts-reset handler the script VM calls with no VM lock held: the machine forgets the
/// scripts' hooks; a running session ends (peers compared the scripts when they joined, so they
/// would drift apart), with a warning and without a re-host; the effect values the scripts set go.
void Net_OnScriptsReset();

/// Before a session starts or joins: a yellow warning when a loaded module declared itself not
/// deterministic (the peers' machines may then drift apart). Nothing without a script VM.
void Net_WarnScriptDeterminism();
