// X25519 through libsodium, which clamps the scalar, ignores the top bit of the u-coordinate, runs
// a constant-time ladder and refuses an all-zero result. The process keeps one private scalar, set
// by each hello of the master login and read by the key step, both on the main thread.
#include "host/netplay/crypto.h"

#include <sodium.h>

#include <cstring>

namespace
{
uint8_t s_scalar[32];
bool s_scalarSet = false;
} // namespace

bool X25519_Compute(uint8_t out[32], const uint8_t scalar[32], const uint8_t peer[32])
{
  if (crypto_scalarmult_curve25519(out, scalar, peer) != 0)
  {
    sodium_memzero(out, 32);
    return false;
  }
  return true;
}

bool X25519_PublicKey(uint8_t out[32], const uint8_t scalar[32])
{
  static constexpr uint8_t kBasePoint[32] = {9};
  return X25519_Compute(out, scalar, kBasePoint);
}

void X25519_SetPrivateScalar(const uint8_t scalar[32])
{
  std::memcpy(s_scalar, scalar, sizeof(s_scalar));
  s_scalarSet = true;
}

void X25519_ClearPrivateScalar()
{
  sodium_memzero(s_scalar, sizeof(s_scalar));
  s_scalarSet = false;
}

bool X25519_ScalarMult(uint8_t out[32], const uint8_t peer[32])
{
  if (!s_scalarSet)
  {
    sodium_memzero(out, 32);
    return false;
  }
  return X25519_Compute(out, s_scalar, peer);
}
