// Content reaching the machine: starting content on the runner with the BIOS images, loading and
// reloading content with its ids and per-content configuration, and the capture and restore of
// running content around changes that tear the machine down. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class CZorvaneCDImageBase;

/// Result of the last load: 0 success, 1 failure, 2 nothing to load, 3 a disc was refused while
/// no CD BIOS image is loaded.
int32_t Host_GetLoadError();

/// Opens a disc path into a shared disc image and its id; false when it is not a disc it can open.
using HostDiscOpenFn = bool (*)(std::shared_ptr<CZorvaneCDImageBase>& image, uint64_t& discId, const char16_t* path);
/// Installs the disc-image opener (null: none, every disc that is not a machine image is dropped).
/// Main thread.
void Host_SetDiscImageOpener(HostDiscOpenFn opener);

/// Reloads one BIOS image from the string setting `key` (empty when unset or unreadable).
void Host_LoadBiosImage(std::vector<uint8_t>& image, const char* key);
/// Hands read content to the runner with the BIOS images; the runner's load result.
bool Host_BootContent(const uint8_t* cart, uint64_t cartSize, std::shared_ptr<CZorvaneCDImageBase> disc,
                      const char16_t* path);
/// Stops the audio plug-in's output and asks for its restart with the next frame's audio.
void Host_RestartAudioOutput();
/// Frees the boot ROM and CD BIOS images and takes them from the runner (power-off, shut-down).
void Host_ReleaseBiosImages();

/// Loads a cart and/or disc; on failure the previous paths and ids stay current.
bool Host_LoadContent(const char16_t* cartPath, const char16_t* discPath);

/// Called after content was loaded and after it was powered off, so that a netplay session tells
/// its peers (netplay installs it at start-up; null: nobody listens). Main thread.
extern void (*g_ContentAnnounceHook)();
/// Loads the current content again.
bool Host_ReloadContent();

/// Remembers the running content's paths (and with `captureState` its machine state) and powers
/// it off.
void Host_CapturePendingContent(bool captureState);
/// Loads the captured content again and restores its state; drops what was pending.
void Host_ApplyPendingContent();
/// Forgets the captured machine state but keeps the captured paths: the content then loads again
/// from its start.
void Host_DropPendingState();

/// Makes the host follow the content: per-content configuration and script module in, the
/// previous content's transient state out. Null: no content. Holds the runner's machine lock
/// throughout, so no frame reads the settings or bindings half rewritten. Main thread.
void Host_ApplyContentConfig(const char16_t* contentPath);
