// Slot 100 with batch records and image inputs from the input, then a frame drawn over them:
// any vertex values, image indices, flags and blend modes, a frame rectangle of any floats.
#include "video_software/fuzz/soft_fuzz_input.h"

namespace
{
// The order of the reads is the input format: moving one changes what a stored input means.
SMachineDrawBatch TakeBatch(CFuzzInput& in)
{
  SMachineDrawBatch b;
  const size_t count = in.Take<uint8_t>() % 40;
  // The loop below indexes up to count * 5 - 1, so it relies on TakeArray returning the full
  // length even when the input runs short.
  const std::vector<float> values = in.TakeArray<float>(count * 5);
  const std::vector<uint32_t> colours = in.TakeArray<uint32_t>(count);
  for (size_t i = 0; i < count; ++i)
    b.vertices.push_back(
        {values[i * 5], values[i * 5 + 1], values[i * 5 + 2], values[i * 5 + 3], values[i * 5 + 4], colours[i]});
  // -128 to 127 against at most three images, so negative and past-the-end indices are covered.
  b.imageIndex = in.Take<int8_t>();
  b.noDepthTest = in.Take<uint8_t>() & 1;
  b.noDepthWrite = in.Take<uint8_t>() & 1;
  b.cryColour = in.Take<uint8_t>() & 1;
  b.cryAddWrap = in.Take<uint8_t>() & 1;
  b.cryAddSaturate = in.Take<uint8_t>() & 1;
  b.blendMode = in.Take<int8_t>();
  return b;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  CFuzzInput in(data, size);
  FuzzSoft_OpenSurface(1 + in.Take<uint8_t>() % 48, 1 + in.Take<uint8_t>() % 48);
  const size_t imageCount = in.Take<uint8_t>() % 4;
  // images keeps pointers into these buffers. Growing the outer vector moves the inner ones, which
  // hand over their heap storage, so the pointers stay valid.
  std::vector<std::vector<uint8_t>> texels;
  std::vector<SMachineImageInput> images;
  for (size_t i = 0; i < imageCount; ++i)
  {
    const uint32_t w = in.Take<uint8_t>() % 9, h = in.Take<uint8_t>() % 9;
    texels.push_back(in.TakeArray<uint8_t>(size_t{w} * h * 4));
    const uint8_t bits = in.Take<uint8_t>();
    // The bit of value 8 gives an image with a size but no texels. The flags arrive as 0 or 1, 0
    // or 2 and 0 or 4.
    images.push_back({w, h, (bits & 8) ? nullptr : texels.back().data(), nullptr, static_cast<uint8_t>(bits & 1),
                      static_cast<uint8_t>(bits & 2), static_cast<uint8_t>(bits & 4)});
  }
  std::vector<SMachineDrawBatch> batches;
  const size_t batchCount = in.Take<uint8_t>() % 8;
  for (size_t i = 0; i < batchCount; ++i)
    batches.push_back(TakeBatch(in));
  const float rect[4] = {in.Take<float>(), in.Take<float>(), in.Take<float>(), in.Take<float>()};
  const SMachineDrawBatchRange batchRange{batches.data(), batches.data() + batches.size()};
  const SMachineImageInputRange imageRange{images.data(), images.data() + images.size()};
  SoftVideo_SetImageInputs(&batchRange, &imageRange, in.Take<uint8_t>() & 1);
  const std::vector<uint8_t> frame = in.TakeArray<uint8_t>(3 * 2 * 4);
  if (in.Take<uint8_t>() & 1)
    SoftVideo_UploadFrame(frame.data(), 3, 2);
  SoftVideo_BeginFrame(1.0f);
  SoftVideo_DrawFrame(rect);
  SoftVideo_DestroyDevice();
  // The fuzzer runs many inputs in one process, so nothing may carry over to the next.
  g_soft = SSoftRenderer{};
  return 0;
}
