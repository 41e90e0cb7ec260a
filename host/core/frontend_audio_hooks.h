// Hands the front end the host audio calls its About show makes (the audio library is not below
// the front end, so the front end reaches it through this record).
#pragma once

/// Installs the record (start-up, before the first front end).
void Host_InstallFrontEndAudio();
