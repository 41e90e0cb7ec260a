// Writes the host's built-in head-related impulse-response set: a rigid spherical head with two
// ears on its left-right axis, sampled on the grid the host expects (128 samples at 48 kHz,
// 180 azimuths over 0-360 degrees, 3 elevations from -56.293041 to 76.397705 degrees).
//
// Each ear hears the source through the sphere's head-shadow filter (a one-pole, one-zero filter
// whose high-frequency gain goes from 2 facing the ear to 0.1 at 150 degrees away, after Brown
// and Duda's structural model) and after the Woodworth path delay around the head. The direction
// of a grid point follows the host's angles: cos(azimuth) toward the front, sin(elevation) up,
// azimuths 0-180 on the listener's left.
//
// Usage: zorv_hrir_make <output file>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

namespace
{
constexpr uint32_t kLength = 128, kAzimuths = 180, kElevations = 3, kRate = 48000;
constexpr double kHeadRadius = 0.0875;  // metres
constexpr double kSpeedOfSound = 343.0; // metres per second
constexpr double kAlphaMin = 0.1, kThetaMin = 150.0;
constexpr double kOutputGain = 0.5;

// One ear's response to a source at angle theta (radians) from that ear's axis.
void EarResponse(double theta, float* out)
{
  const double pi = std::numbers::pi;
  const double thetaDeg = theta * 180.0 / pi;
  const double alpha = (1.0 + kAlphaMin / 2.0) + (1.0 - kAlphaMin / 2.0) * std::cos(thetaDeg / kThetaMin * pi);
  const double delaySeconds = theta < pi / 2.0 ? -kHeadRadius / kSpeedOfSound * std::cos(theta)
                                               : kHeadRadius / kSpeedOfSound * (theta - pi / 2.0);
  // Every delay is shifted so the earliest (facing the ear) still starts after sample 0.
  const double delay = (delaySeconds + kHeadRadius / kSpeedOfSound) * kRate + 2.0;
  std::vector<double> x(kLength, 0.0);
  const auto whole = size_t(delay);
  const double frac = delay - double(whole);
  x[whole] = 1.0 - frac;
  x[whole + 1] = frac;
  // s-domain (1 + alpha s / 2w0) / (1 + s / 2w0), w0 = c / a, by the bilinear transform.
  const double k = kRate / (kSpeedOfSound / kHeadRadius);
  const double b0 = (1.0 + alpha * k) / (1.0 + k), b1 = (1.0 - alpha * k) / (1.0 + k), a1 = (1.0 - k) / (1.0 + k);
  double prevX = 0.0, prevY = 0.0;
  for (uint32_t n = 0; n < kLength; ++n)
  {
    const double y = b0 * x[n] + b1 * prevX - a1 * prevY;
    prevX = x[n];
    prevY = y;
    out[n] = float(y * kOutputGain);
  }
}

template<typename T> void Put(std::vector<uint8_t>& b, size_t at, T v)
{
  std::memcpy(b.data() + at, &v, sizeof v);
}
} // namespace

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::fprintf(stderr, "usage: zorv_hrir_make <output file>\n");
    return 2;
  }
  const float azMin = 0.0f, azMax = 360.0f;
  const float elMin = std::bit_cast<float>(0xC2612C13u), elMax = std::bit_cast<float>(0x4298CBA0u);
  std::vector<float> table(size_t(kLength) * kAzimuths * kElevations * 2);
  for (uint32_t e = 0; e < kElevations; ++e)
    for (uint32_t a = 0; a < kAzimuths; ++a)
    {
      const double az = (azMin + a * (azMax - azMin) / kAzimuths) * std::numbers::pi / 180.0;
      const double el = (elMin + e * (elMax - elMin) / kElevations) * std::numbers::pi / 180.0;
      const double front = std::cos(az), up = std::sin(el);
      const double side = std::sqrt(std::max(0.0, 1.0 - front * front - up * up));
      const double right = az <= std::numbers::pi ? -side : side; // the listener's right axis
      float* pair = table.data() + (size_t(e) * kAzimuths + a) * 2 * kLength;
      EarResponse(std::acos(std::clamp(-right, -1.0, 1.0)), pair);          // left ear faces -right
      EarResponse(std::acos(std::clamp(right, -1.0, 1.0)), pair + kLength); // right ear faces +right
    }
  const uLong rawSize = uLong(table.size() * sizeof(float));
  std::vector<uint8_t> packed(compressBound(rawSize));
  uLongf packedSize = packed.size();
  if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(table.data()), rawSize, 9) != Z_OK)
    return 1;
  std::vector<uint8_t> blob(76, 0);
  Put<uint32_t>(blob, 0, 0xB19A5599);
  Put<uint32_t>(blob, 4, 1);
  Put<uint32_t>(blob, 8, kLength);
  Put<uint32_t>(blob, 12, kAzimuths);
  Put<uint32_t>(blob, 16, kElevations);
  Put<uint32_t>(blob, 20, kRate);
  Put<float>(blob, 28, azMin);
  Put<float>(blob, 32, azMax);
  Put<float>(blob, 36, elMin);
  Put<float>(blob, 40, elMax);
  Put<uint64_t>(blob, 44, packedSize);
  Put<uint64_t>(blob, 52, rawSize);
  blob.insert(blob.end(), packed.begin(), packed.begin() + packedSize);
  FILE* f = std::fopen(argv[1], "wb");
  if (!f)
    return 1;
  const bool ok = std::fwrite(blob.data(), 1, blob.size(), f) == blob.size();
  return std::fclose(f) == 0 && ok ? 0 : 1;
}
