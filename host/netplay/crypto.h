// The three primitives of the master login: SHA-256, AES-256 encryption in CBC mode and the X25519
// key exchange. SHA-256 and X25519 are libsodium's; AES comes from OpenSSL's libcrypto, because
// libsodium has no AES-CBC. Only encryption exists: the client never decrypts.
//
// Deliberate deviations from the Windows design:
//   - The key schedule record keeps the key, and libcrypto expands it for each call (its own
//     tables run in constant time where the processor allows).
//   - X25519 refuses an all-zero shared secret (a low-order peer point), which a man in the
//     middle could predict.
#pragma once

#include <cstddef>
#include <cstdint>

/// A running SHA-256 over bytes fed in any split. Plain bytes: copy it to fork the hash.
struct SSha256Context
{
  alignas(8) uint8_t state[128];
};

void Sha256_Init(SSha256Context* ctx);
void Sha256_Update(SSha256Context* ctx, const void* data, size_t size);
/// Writes the 32-byte digest (big-endian words). The context must be initialised again before reuse.
void Sha256_Final(SSha256Context* ctx, uint8_t out[32]);
/// One-shot digest of `size` bytes.
void Sha256_Digest(const void* data, size_t size, uint8_t out[32]);

/// The AES-256 key (14 rounds); the caller wipes it with Aes256_ClearKey when done.
struct SAes256Key
{
  uint8_t key[32];
  int rounds;
};

/// 0, or -1 when either pointer is null.
int Aes256_SetEncryptKey(const uint8_t key[32], SAes256Key* schedule);
void Aes256_ClearKey(SAes256Key* schedule);
/// One block; `in` and `out` may be the same buffer. False when libcrypto fails.
bool Aes256_EncryptBlock(const uint8_t in[16], uint8_t out[16], const SAes256Key* schedule);
/// CBC over `size` bytes; a trailing partial block is padded with zero bytes, so `out` receives
/// `size` rounded up to 16 bytes. `chain` holds the IV on entry and the last ciphertext block on
/// return. `in` and `out` may be the same buffer only when `size` is a multiple of 16. False when
/// libcrypto fails (then `out` and `chain` are unspecified).
bool Aes256_CbcEncrypt(const uint8_t* in, uint8_t* out, size_t size, const SAes256Key* schedule, uint8_t chain[16]);

/// RFC 7748 X25519 of `scalar` (clamped) and the peer's u-coordinate (top bit ignored). False,
/// with `out` cleared, when the result is all zero (the peer sent a low-order point).
bool X25519_Compute(uint8_t out[32], const uint8_t scalar[32], const uint8_t peer[32]);
/// The public key of `scalar`: X25519 with the base point 9.
bool X25519_PublicKey(uint8_t out[32], const uint8_t scalar[32]);

/// The process's private scalar, used by X25519_ScalarMult. Main thread.
void X25519_SetPrivateScalar(const uint8_t scalar[32]);
/// Wipes the process's scalar; X25519_ScalarMult then fails until a new one is set.
void X25519_ClearPrivateScalar();
/// X25519 of the process's scalar and `peer`. False when no scalar is set or the result is zero.
bool X25519_ScalarMult(uint8_t out[32], const uint8_t peer[32]);

/// Clears `size` bytes in a way the compiler keeps (passwords, digests, keys).
void Crypto_Wipe(void* data, size_t size);
/// Frees what the cipher library keeps for the calling thread (a job thread's AES use); the next
/// use makes it again.
void Crypto_ReleaseThreadState();
