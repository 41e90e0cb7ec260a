// The containers the layer's tests use: the carried ones and those assembled from tests/shaders.
#pragma once

#include "gl_on_d3d12/dx12gl_shader_data.h"
#include "gl_on_d3d12/objects/dx12gl_program_entries.h"
#include "gl_on_d3d12/shaders/dx12gl_parse_blob.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::vector<uint8_t> CarriedContainer(uint32_t number)
{
  uint32_t size = 0;
  const uint8_t* data = Dx12Gl_EmbeddedContainer(number, &size);
  return data ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
}

/// A container assembled for the tests at build time; empty when missing.
inline std::vector<uint8_t> TestContainer(const std::string& file)
{
  std::ifstream in(std::string(ZORV_LAYER_TEST_CONTAINERS) + "/" + file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Accepts `blob` and parses its stage 0 into `shader`; false when it is not accepted.
inline bool ParseStage0(SDx12GlShader* shader, const std::vector<uint8_t>& blob)
{
  if (!Dx12Gl_AcceptShaderBlob(blob.data(), blob.size()))
    return false;
  SDx12ShaderBlob h;
  std::memcpy(&h, blob.data(), sizeof(h));
  Dx12Gl_ParseShaderBlob(shader, blob.data() + 48, blob.data() + 48 + h.size0, h.size0, h.reflSize0);
  return true;
}

/// glShaderSourceARB with the whole container as the one source string.
inline void SourceContainer(uint32_t shader, const std::vector<uint8_t>& blob)
{
  const char* text = reinterpret_cast<const char*>(blob.data());
  const int length = static_cast<int>(blob.size());
  Dx12Gl_glShaderSourceARB(shader, 1, &text, &length);
}

/// A linked program of a pixel and a vertex stage, each sourced from a whole container.
inline uint32_t LinkContainers(const std::vector<uint8_t>& pixel, const std::vector<uint8_t>& vertex)
{
  const uint32_t ps = Dx12Gl_glCreateShaderObjectARB(0x8B30);
  SourceContainer(ps, pixel);
  const uint32_t vs = Dx12Gl_glCreateShaderObjectARB(0x8B31);
  SourceContainer(vs, vertex);
  const uint32_t program = Dx12Gl_glCreateProgramObjectARB();
  Dx12Gl_glAttachObjectARB(program, ps);
  Dx12Gl_glAttachObjectARB(program, vs);
  Dx12Gl_glLinkProgramARB(program);
  return program;
}
