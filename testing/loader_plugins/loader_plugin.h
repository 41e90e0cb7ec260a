// Plug-ins that exercise the host's loader checks (tests' Plugins/ folder). One source, built once
// per variant with different definitions:
//   Zorvane_Test_Version66670, Zorvane_Test_Version66672  report that API version
//   Zorvane_Test_InitFalse        ZorvanePlugin_Init returns false
//   Zorvane_Test_NoType           slot 0 is null
//   Zorvane_Test_AudioOnly        type 0x02
//   Zorvane_Test_Hidden           type 0x81 (video, hidden from the menu's lists)
//   Zorvane_Test_NoInitExport     exports only ZorvanePlugin_GetAPIVersion (in BrokenPlugins/, not
//                                 Plugins/, where every file must export both)
//   Zorvane_Test_Multi            type 0x07; slot 99 answers 6 when asked as video, else 0;
//                                 InputPlugin_Open succeeds, slot 67 is null
//   Zorvane_Test_AllTypes         type 0x7F; every binding logs on unload (below)
//   Zorvane_Test_ExtensionA/B     type 0x10
// Every successful Init takes the next binding number n (0, 1, ... per library) and its slot 98
// logs "unload <library> <n>" at level 0 through the host's log entry, so a test that captures the
// host log sees the order in which bindings were released.
#pragma once

inline constexpr int kLoaderPluginMaxBindings = 16;
