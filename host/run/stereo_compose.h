// Stereo composition: a machine's two views of a frame made into one picture before upload,
// as an anaglyph for coloured glasses (L*, colour or matrix mixes) or side by side. The bands of
// 8 rows run on the job pool. Called on the thread that submits frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// One eye's mix: its glasses' colour (modes 0, 1, 9) or its 3x3 matrix, rows R, G, B of the
/// output, columns r, g, b of the input (modes 2-7).
struct SStereoEyeParams
{
  float colour[3] = {};
  float matrix[3][3] = {};
};

/// A kernel: `pixels` RGBA8 pixels of both views into `out` (alpha 255).
using StereoKernelFn = void (*)(uint8_t* out, const uint8_t* left, const uint8_t* right, const SStereoEyeParams& l,
                                const SStereoEyeParams& r, size_t pixels);

void Stereo_BlendLStar(uint8_t* out, const uint8_t* left, const uint8_t* right, const SStereoEyeParams& l,
                       const SStereoEyeParams& r, size_t pixels);
void Stereo_BlendColour(uint8_t* out, const uint8_t* left, const uint8_t* right, const SStereoEyeParams& l,
                        const SStereoEyeParams& r, size_t pixels);
void Stereo_BlendMatrix(uint8_t* out, const uint8_t* left, const uint8_t* right, const SStereoEyeParams& l,
                        const SStereoEyeParams& r, size_t pixels);
/// As Stereo_BlendLStar with L* from a 5-6-5 table (built on first use, thread-safe).
void Stereo_BlendLStarTable(uint8_t* out, const uint8_t* left, const uint8_t* right, const SStereoEyeParams& l,
                            const SStereoEyeParams& r, size_t pixels);

/// Runs `kernel` over width x height pixels in bands of 8 rows on the job pool and returns when
/// all of them are done (running queued jobs meanwhile).
void Stereo_ComposeParallel(uint8_t* out, const uint8_t* left, const uint8_t* right, const SStereoEyeParams& l,
                            const SStereoEyeParams& r, uint32_t width, uint32_t height, StereoKernelFn kernel);

/// Composes a pair by the settings AnaFilter, SwapEyes, SwapEyeColors and the glasses' colours
/// into a buffer the host keeps (reused while the size stays). Mode 8 doubles `width` and marks
/// the window's picture as side by side; other modes clear that mark. Values of AnaFilter not
/// listed act as mode 2.
const uint8_t* Host_ComposeAnaglyph(uint32_t& width, uint32_t height, const uint8_t* first, const uint8_t* second);
