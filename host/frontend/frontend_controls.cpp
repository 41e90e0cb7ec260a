// The About show's side of the front end: nothing to draw or stop until it exists.
#include "host/frontend/frontend_controls.h"

void About_StopSecretSound(CZorvaneFrontEnd&) {}

void About_DrawShow(CZorvaneFrontEnd&, const SZorvanePluginRecord*) {}
