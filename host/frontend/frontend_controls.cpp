// The on-screen controls' side of the front end: nothing to draw or drive until they exist.
#include "host/frontend/frontend_controls.h"

void FrontEnd_TrackEditorDrag(CZorvaneFrontEnd&) {}

void About_StopSecretSound(CZorvaneFrontEnd&) {}

void About_DrawShow(CZorvaneFrontEnd&, const SZorvanePluginRecord*) {}
