// System audio capture over PulseAudio: the source list through a short-lived context on its own
// main loop, and capture streams through the simple blocking API.
#include "platform/audio_capture.h"

#include <pulse/error.h>
#include <pulse/mainloop.h>
#include <pulse/introspect.h>
#include <pulse/simple.h>

#include <memory>

// The handle given to callers; it owns its connection, which Plat_CloseCaptureStream frees along
// with it.
struct SPlatCaptureStream
{
  pa_simple* simple = nullptr;
};

namespace
{
// Shared by both callbacks through their user pointer. It borrows the caller's outputs and lives
// on the stack of Plat_ListCaptureSources, which runs the loop that calls them.
struct SListing
{
  std::vector<SPlatCaptureSource>* sources;
  std::string* defaultSource;
  int pending = 2; ///< the server info and the source list
};

// Counts down even when info is null, since a failed query must still end the wait; the default
// name then stays empty.
void OnServerInfo(pa_context*, const pa_server_info* info, void* user)
{
  auto* listing = static_cast<SListing*>(user);
  if (info && info->default_source_name)
    *listing->defaultSource = info->default_source_name;
  --listing->pending;
}

// Runs once per source with eol 0, then a last time with eol set, for the end or an error. Only
// that last call counts down: three sources make four calls and lower pending by one.
void OnSource(pa_context*, const pa_source_info* info, int eol, void* user)
{
  auto* listing = static_cast<SListing*>(user);
  if (eol != 0)
  {
    --listing->pending;
    return;
  }
  if (!info)
    return;
  SPlatCaptureSource source;
  source.name = info->name ? info->name : "";
  source.description = info->description ? info->description : source.name;
  // A real input has no sink behind it and carries the invalid index.
  source.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
  listing->sources->push_back(std::move(source));
}

// Runs the loop until the context is ready; false when it fails or ends first.
bool Connect(pa_mainloop* loop, pa_context* context)
{
  // Without autospawn, listing fails when no server is running instead of starting one.
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    return false;
  for (;;)
  {
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY)
      return true;
    // Blocks for the next event; the state only changes while the loop runs.
    if (!PA_CONTEXT_IS_GOOD(state) || pa_mainloop_iterate(loop, 1, nullptr) < 0)
      return false;
  }
}

pa_sample_format_t SampleFormat(EPlatCaptureSample sample)
{
  return sample == EPlatCaptureSample::Float32 ? PA_SAMPLE_FLOAT32LE : PA_SAMPLE_S16LE;
}

pa_simple* OpenSimple(const char* source, const SPlatCaptureFormat& format)
{
  pa_sample_spec spec{SampleFormat(format.sample), format.rate, uint8_t(format.channels)};
  if (!pa_sample_spec_valid(&spec))
    return nullptr;
  pa_buffer_attr attr;
  // The value -1 leaves a field to the server. Only fragsize matters for recording: 10 ms of
  // stereo float at 48000 Hz is 480 frames of 8 bytes, 3840 bytes.
  attr.maxlength = uint32_t(-1);
  attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
  attr.fragsize = uint32_t(pa_usec_to_bytes(10000, &spec));
  int error = 0;
  return pa_simple_new(nullptr, "Zorvane", PA_STREAM_RECORD, source, "capture", &spec, nullptr, &attr, &error);
}
} // namespace

bool Plat_ListCaptureSources(std::vector<SPlatCaptureSource>* sources, std::string* defaultSource)
{
  if (!sources || !defaultSource)
    return false;
  sources->clear();
  defaultSource->clear();
  // Declared before the context so that it is freed after it, as the context uses this loop's API.
  std::unique_ptr<pa_mainloop, void (*)(pa_mainloop*)> loop(pa_mainloop_new(), pa_mainloop_free);
  if (!loop)
    return false;
  std::unique_ptr<pa_context, void (*)(pa_context*)> context(
      pa_context_new(pa_mainloop_get_api(loop.get()), "Zorvane"), pa_context_unref);
  if (!context)
    return false;
  bool ok = Connect(loop.get(), context.get());
  if (ok)
  {
    SListing listing{sources, defaultSource};
    pa_operation* info = pa_context_get_server_info(context.get(), OnServerInfo, &listing);
    pa_operation* list = pa_context_get_source_info_list(context.get(), OnSource, &listing);
    // If either request could not be made, its callback never comes and pending would never reach
    // 0, so the wait is skipped.
    ok = info && list;
    while (ok && listing.pending > 0)
      ok = pa_mainloop_iterate(loop.get(), 1, nullptr) >= 0;
    if (info)
      pa_operation_unref(info);
    if (list)
      pa_operation_unref(list);
  }
  pa_context_disconnect(context.get());
  return ok;
}

SPlatCaptureStream* Plat_OpenCaptureStream(const char* source, SPlatCaptureFormat* format)
{
  if (!format)
    return nullptr;
  pa_simple* simple = OpenSimple(source, *format);
  // Any failure to open with float leads to the second try, and the format keeps Int16 even if
  // that fails too.
  if (!simple && format->sample == EPlatCaptureSample::Float32)
  {
    format->sample = EPlatCaptureSample::Int16;
    simple = OpenSimple(source, *format);
  }
  if (!simple)
    return nullptr;
  auto* stream = new SPlatCaptureStream;
  stream->simple = simple;
  return stream;
}

bool Plat_ReadCaptureStream(SPlatCaptureStream* stream, void* data, size_t bytes)
{
  int error = 0;
  // pa_simple_read returns only once the whole buffer is filled or an error occurs, so there are
  // no short reads to handle.
  return stream && data && pa_simple_read(stream->simple, data, bytes, &error) >= 0;
}

void Plat_CloseCaptureStream(SPlatCaptureStream* stream)
{
  if (!stream)
    return;
  pa_simple_free(stream->simple);
  delete stream;
}
