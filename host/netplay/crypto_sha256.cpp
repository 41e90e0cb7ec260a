// SHA-256 through libsodium's incremental interface.
#include "host/netplay/crypto.h"

#include <sodium.h>

// The state lives inside the caller's byte array, so a libsodium whose state outgrows the array or
// needs stricter alignment must stop the build, not overrun it.
static_assert(sizeof(crypto_hash_sha256_state) <= sizeof(SSha256Context::state));
static_assert(alignof(crypto_hash_sha256_state) <= alignof(SSha256Context));

static crypto_hash_sha256_state* StateOf(SSha256Context* ctx)
{
  return reinterpret_cast<crypto_hash_sha256_state*>(ctx->state);
}

void Sha256_Init(SSha256Context* ctx)
{
  crypto_hash_sha256_init(StateOf(ctx));
}

void Sha256_Update(SSha256Context* ctx, const void* data, size_t size)
{
  // An empty piece leaves the hash unchanged, and a null `data` with size 0 never reaches
  // libsodium.
  if (size != 0)
    crypto_hash_sha256_update(StateOf(ctx), static_cast<const unsigned char*>(data), size);
}

void Sha256_Final(SSha256Context* ctx, uint8_t out[32])
{
  crypto_hash_sha256_final(StateOf(ctx), out);
  // Clears what the state still holds of the input; this is why Sha256_Init must run before the
  // context is used again.
  sodium_memzero(ctx->state, sizeof(ctx->state));
}

void Sha256_Digest(const void* data, size_t size, uint8_t out[32])
{
  SSha256Context ctx;
  Sha256_Init(&ctx);
  Sha256_Update(&ctx, data, size);
  Sha256_Final(&ctx, out);
}

void Crypto_Wipe(void* data, size_t size)
{
  if (data != nullptr && size != 0)
    sodium_memzero(data, size);
}
