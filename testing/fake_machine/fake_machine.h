// The fake machine plug-in Zorvane_Machine_Fake (tests' Plugins/ folder): what a test can rely on.
//
// How a test drives it:
//   - Load "Zorvane_Machine_Fake" through the plug-in contract with a host table (the fake host of
//     testing/fake_host works); slot 0 returns kPluginTypeMachine, slot 111 the `SMachineApi`.
//   - Call MachineApi_GlobalInit, create a machine, write its callbacks, LoadContent(path), Reset,
//     then SetInput + RunFrame per frame.
//   - Every frame adds the "FAKE_Step" setting (1..4, default 1) to a counter, keeps player 1's
//     button word, and mixes every field of every input record SetInput handed over (all players)
//     into a 64-bit input history (FNV-1a 64 over the old history and the fields), so two runs
//     agree only when every player's inputs agreed on every frame. A shown frame (m_pfnFrameKind
//     null or kMachineFrameShown) calls m_pfnFrameOut with a kFakeMachineWidth x kFakeMachineHeight
//     RGBA8 picture whose first pixel is (counter & 0xFF, buttons & 0xFF, frame number & 0xFF,
//     0xFF), whose second pixel is the history's low three bytes (lowest first) and 0xFF, and the
//     rest 0x80 grey with alpha 0xFF; every frame calls m_pfnAudioOut with kFakeMachineAudioValues
//     values (stereo pairs) all equal to (int16)counter. GetStateChecksum covers the counter, the
//     frame number, the buttons and the history.
//   - With the environment variable ZORV_FAKE_MACHINE_LOG naming a file when a machine is
//     created, every frame run appends "frame <frame number> checksum <16 hex digits>" and a line
//     end to it (a re-run frame appends again: the last line for a frame is its final checksum).
//   - Settings snapshot (entries 37-39): kFakeMachineSnapshotBytes bytes, little-endian u32
//     version kFakeMachineSnapshotVersion, i32 step, i32 state pad, u32 0. Apply refuses another
//     size or version and a step or pad out of the settings' range. Once one was applied, and
//     while host entry 48 reports a netplay session, "FAKE_Step" and "FAKE_StatePad" read the
//     snapshot's values instead of the settings.
//   - SaveState writes kFakeMachineStateBytes bytes (magic, counter, frame number, buttons, step,
//     history);
//     LoadState checks the magic and the size and returns false on a bad or short state, and on
//     every state while the setting "FAKE_RefuseState" is on (a machine that cannot restore).
//     While "FAKE_StatePad" (n) is above 0, the state goes on with a u32 n and n pad bytes
//     (the first 1,024 noise, so a small padded state does not compress; then runs of 64 equal
//     bytes, so a large one does); LoadState then wants the same n and the same bytes. Set it through the settings list's current pointer.
//   - Content: LoadContent takes a non-empty path (not containing "refuse"), or without a path
//     non-empty cartridge bytes that do not begin with "refuse"; everything else is refused, and
//     so is all content while the setting "FAKE_Refuse" is on. Each accepted load logs one line
//     through host entry 13: "Fake machine: loaded a path" or "Fake machine: loaded a cartridge".
//   - Disc mode (the setting "FAKE_DiscMode"): ".cue", ".cdi" and ".zorvimg" are disc extensions,
//     and LoadContent takes any disc image it is handed. It logs one line through host entry 13:
//     "Fake machine: loaded a disc, TOC <16 hex>, sectors <16 hex>": the FNV-1a 64 (host entry
//     28) of the disc's table of contents, and of the main-channel bytes (2352 per sector) of the
//     first kFakeMachineDiscHashSectors sectors of track 1 (fewer when the track is shorter). The
//     TOC bytes: u32 session count, track count; per session its first and last track and lead-out
//     sector; per track its session, start sector and sector size (all little-endian u32; sectors
//     from the minute, second and frame the image reports).
//   - Identity: short name "FAKE", file prefix u"fake_", name u"machine_fake", refresh 60.0,
//     largest state kFakeMachineMaxStateSize, image extension ".fake" (IdentifyImage hashes the
//     bytes of a file of 1 byte to 64 KiB through host entries 7, 5 and 28; other files: false),
//     cartridge extension ".fcart", disc extensions only in disc mode (all compared ignoring case).
//   - Script commands: entry 24 writes the u32 command + 1, entry 25 (with a machine) the u32
//     command + 2, at the argument offset when 4 bytes fit in the memory handed over.
//   - Input map: kMachineInputMapRows rows; row n is element n; elements 0-11 set button bit n,
//     12-20 system bit n - 12, 29-36 system bit n - 20; default key n + 1 for buttons.
#pragma once

#include <cstdint>

inline constexpr char kFakeMachinePluginName[] = "Zorvane_Machine_Fake";
inline constexpr uint32_t kFakeMachineWidth = 16;
inline constexpr uint32_t kFakeMachineHeight = 8;
inline constexpr uint32_t kFakeMachineAudioValues = 1600; // 800 stereo frames: 48 kHz at 60 Hz
inline constexpr uint32_t kFakeMachineSampleRate = 48000;
inline constexpr uint32_t kFakeMachineStateMagic = 0x4B414D46; // "FMAK"
inline constexpr uint32_t kFakeMachineStateBytes = 36;
inline constexpr uint32_t kFakeMachineSnapshotBytes = 16;
inline constexpr uint32_t kFakeMachineSnapshotVersion = 1;
inline constexpr char kFakeMachineLogVariable[] = "ZORV_FAKE_MACHINE_LOG";
inline constexpr uint32_t kFakeMachineMaxStateSize = 4096;
/// Settings, in table order.
inline constexpr int kFakeSettingRefuse = 0; // "FAKE_Refuse", bool
inline constexpr int kFakeSettingStep = 1;   // "FAKE_Step", int32 1..4
inline constexpr int kFakeSettingRefuseState = 2; // "FAKE_RefuseState", bool
inline constexpr int kFakeSettingStatePad = 3;    // "FAKE_StatePad", int32 0..kFakeMachineMaxStatePad
/// Largest "FAKE_StatePad": states can grow well past kFakeMachineMaxStateSize.
inline constexpr int32_t kFakeMachineMaxStatePad = 32 << 20;
inline constexpr int kFakeSettingDiscMode = 4;     // "FAKE_DiscMode", bool
inline constexpr int kFakeSettingCount = 5;
/// Sectors of the first track hashed by the disc mode (from the track's start).
inline constexpr uint32_t kFakeMachineDiscHashSectors = 16;
