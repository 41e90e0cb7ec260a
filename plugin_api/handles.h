// Opaque handles and forward declarations shared by the host and every plug-in.
//
// Windows handle kinds that appear in plug-in records (window, device context, instance, module,
// event, thread) are pointers to incomplete types here: only the platform layer and the side that
// made a handle ever look inside. Records that one side owns and the other only passes back
// (texture handles, screen-effect stacks, spatial parameters) are declared, not defined.
#pragma once

#include <cstdint>

/// The platform's window object; the platform layer defines it.
struct SPlatWindow;
/// A drawing surface of a window (the Windows design's device context); may stay null on Linux.
struct SPlatDrawSurface;
/// The program or plug-in module instance handed to `Plugin_SetWindow`.
struct SPlatInstance;
/// A loaded library, as the platform layer's library loader returns it.
struct SPlatModule;
/// An auto-reset event of the platform layer.
struct SPlatEvent;
/// A thread of the platform layer.
struct SPlatThread;

using ZorvWindowHandle = SPlatWindow*;
using ZorvDrawSurfaceHandle = SPlatDrawSurface*;
using ZorvInstanceHandle = SPlatInstance*;
using ZorvModuleHandle = SPlatModule*;
using ZorvEventHandle = SPlatEvent*;
using ZorvThreadHandle = SPlatThread*;

/// A texture or render target of the video plug-in (made by slots 38 and 39, destroyed by slot 41).
/// Each video plug-in defines this type for itself; the host never reads its fields.
struct SGfxTextureHandle;
/// The host's parsed screen effect, read and partly written in place by the video plug-in.
struct SScreenFXStack;
/// The host's placement record of one spatialised sound (host entries 60 to 63).
struct SAudioSpatialParam;

/// Network plug-in objects: a socket and a web request; null means failure.
struct SNetSocket;
struct SNetRequest;
using ZorvSocketHandle = SNetSocket*;
using ZorvRequestHandle = SNetRequest*;

/// A game controller's instance identifier: 16 bytes in memory order, 8-byte aligned so that it
/// sits at offset 8 of `SInputBinding`.
struct alignas(8) SGuid
{
  uint8_t bytes[16];
};
static_assert(sizeof(SGuid) == 16 && alignof(SGuid) == 8);
