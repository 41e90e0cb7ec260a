// The fake VR plug-in Zorvane_VR_Fake (tests' Plugins/ folder).
//
// How a test drives it:
//   - Name it in "VRPlugin"; slot 0 returns kPluginTypeVR, slots 3, 97 and 98 are filled.
//   - Ask slot 97 for kFakeVRControlName; it returns a `SFakeVRControl` table.
//   - Slot 97 answers "VR_GetVRAPI" with its table unless SetOfferTable(false) is in force.
//   - VRApi_Init answers what SetInitResult set (default true).
//   - Every call the host makes is recorded as one line (TakeCalls returns and clears them):
//       "window"                               slot 3
//       "init <type of the record's slot 0>"   entry 0 ("init null" without a record)
//       "shutdown"                             entry 1
//       "lens <size>" / "lens none"            entry 3
//       "eye <0|1> <w>x<h> <linear 0|1> <carried[0]> px<first byte of the image>"
//                                              entry 4; returns {7,8,9,10}
//       "frame <w>x<h> <mode> <a> <b> <c>"     entry 5 (floats with one decimal); returns 100
//       "begin-sub <v>" / "end-sub <v>"        entries 8 and 7; each returns v + 1
//   - Entry 6 reports the angles SetHeadAngles set.
//   - The table may be called from any thread.
#pragma once

#include <string>
#include <vector>

inline constexpr char kFakeVRPluginName[] = "Zorvane_VR_Fake";
inline constexpr char kFakeVRControlName[] = "FakeVR_GetControl";

struct SFakeVRControl
{
  void (*SetOfferTable)(bool offer);
  void (*SetInitResult)(bool ok);
  void (*SetHeadAngles)(float pitch, float yaw);
  std::vector<std::string> (*TakeCalls)();
};
