// AES-256 encryption through libcrypto's EVP interface with its padding off: CBC chaining and the
// zero-padded tail are ours, so the output size is always the input rounded up to a block.
#include "host/netplay/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace
{
struct SCtxFree
{
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, SCtxFree>;

// Encrypts whole blocks with the given mode; `size` is a multiple of 16.
bool EncryptBlocks(const EVP_CIPHER* cipher, const SAes256Key* schedule, const uint8_t* iv, const uint8_t* in,
                   uint8_t* out, size_t size)
{
  // Owns the context, so each early return below frees it as well.
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, schedule->key, iv) != 1)
    return false;
  // With padding on, libcrypto would add a full extra block to input that already ends on a block
  // boundary, and write 16 bytes past what the caller sized `out` for.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  int written = 0;
  if (EVP_EncryptUpdate(ctx.get(), out, &written, in, static_cast<int>(size)) != 1 ||
      static_cast<size_t>(written) != size)
    return false;
  int tail = 0;
  // With padding off and whole blocks given, nothing is left to flush; a tail other than 0 would
  // mean the output size no longer matches `size`, so it counts as failure.
  return EVP_EncryptFinal_ex(ctx.get(), out + written, &tail) == 1 && tail == 0;
}
} // namespace

int Aes256_SetEncryptKey(const uint8_t key[32], SAes256Key* schedule)
{
  if (key == nullptr || schedule == nullptr)
    return -1;
  std::memcpy(schedule->key, key, sizeof(schedule->key));
  schedule->rounds = 14;
  return 0;
}

void Aes256_ClearKey(SAes256Key* schedule)
{
  Crypto_Wipe(schedule, sizeof(*schedule));
}

bool Aes256_EncryptBlock(const uint8_t in[16], uint8_t out[16], const SAes256Key* schedule)
{
  // Encrypts from a local copy, so `out` can overwrite `in`; the copy holds plaintext and is wiped
  // whether or not the call succeeded.
  uint8_t block[16];
  std::memcpy(block, in, sizeof(block));
  const bool ok = EncryptBlocks(EVP_aes_256_ecb(), schedule, nullptr, block, out, sizeof(block));
  Crypto_Wipe(block, sizeof(block));
  return ok;
}

bool Aes256_CbcEncrypt(const uint8_t* in, uint8_t* out, size_t size, const SAes256Key* schedule, uint8_t chain[16])
{
  // EVP takes its length as an int. The 16 held back keep the rounded-up size within that range
  // too.
  if (size > static_cast<size_t>(INT32_MAX) - 16)
    return false;
  // Clears the low four bits: a `size` of 37 gives 32 whole bytes and a 5-byte tail, so `out`
  // receives 48 bytes.
  const size_t whole = size & ~size_t{15};
  if (whole != 0 && !EncryptBlocks(EVP_aes_256_cbc(), schedule, chain, in, out, whole))
    return false;
  // The last ciphertext block is the IV for the tail below, or for the caller's next call when
  // there is no tail. A `size` of 0 leaves `chain` as it was.
  if (whole != 0)
    std::memcpy(chain, out + whole - 16, 16);
  if (whole == size)
    return true;
  // The zero fill is the padding: bytes the copy does not reach stay 0.
  uint8_t tail[16] = {};
  std::memcpy(tail, in + whole, size - whole);
  const bool ok = EncryptBlocks(EVP_aes_256_cbc(), schedule, chain, tail, out + whole, sizeof(tail));
  Crypto_Wipe(tail, sizeof(tail));
  if (ok)
    std::memcpy(chain, out + whole, 16);
  return ok;
}

void Crypto_ReleaseThreadState()
{
  OPENSSL_thread_stop();
}
