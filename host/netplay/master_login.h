// The master login: the account's hashes that every list-server datagram carries, the slow
// password digest, the hello with its ephemeral X25519 key, the reading of the service's key
// reply and the credential that carries the digest encrypted under the exchanged key.
//
// The digest and the credential run as jobs on the host's job pool; the flags below are the only
// thing the two sides share. Everything else runs on the main thread.
//
// Deliberate deviations from the Windows design:
//   - A failed Argon2id computation or a missing random source is a failure of its own (the
//     login ends in NoMaster and no hashes become ready) instead of a zero digest or a
//     predictable scalar. A key reply whose shared secret is all zero fails the same way.
//   - The stored password is sealed by the platform (a per-user libsodium key), not masked and
//     protected by the operating system; the old unprotected form is not read.
//   - Copies of the password, the digest, the session key and the scalar are wiped after use.
#pragma once

#include "plugin_api/handles.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct SZorvanePluginRecord;

inline constexpr uint16_t kMasterHeaderMagic = 0xB00B;
inline constexpr uint16_t kMasterHeaderVersion = 4;
/// Bits 27-32 of the user-name hash pass unmasked: they pick the mask row.
inline constexpr uint64_t kMasterRowBits = 0x3Full << 27;

/// Opens every datagram to the list server; little-endian, no gaps.
struct SMasterPacketHeader
{
  uint16_t magic;
  uint16_t version;
  uint16_t payloadSize;
  uint16_t kind;
  uint64_t userHash;       ///< masked user-name hash
  uint64_t credentialHash; ///< masked credential hash
};
static_assert(sizeof(SMasterPacketHeader) == 24);

/// The parts after the login address of the two web requests.
inline constexpr const char* kMasterHelloQuery = "/hello?a=%016llx&b=%016llx&k=";
inline constexpr const char* kMasterAuthQuery = "/auth?id=%s&c=%s";
/// Largest replies read: a key reply up to 2,047 bytes, an auth reply up to 2,048.
inline constexpr uint32_t kMasterKeyReplyMax = 2047;
inline constexpr uint32_t kMasterAuthReplyMax = 2048;

/// The message keys a failed key step can give.
enum class EMasterReply
{
  Ok,
  NoAuth,
  Banned,
  Deprecated,
  NoKey, ///< the shared secret was all zero, or no hello preceded the reply
};

/// Argon2id parameters and inputs for one run through libargon2's context call.
struct SMasterArgon2Input
{
  const uint8_t* password;
  size_t passwordSize;
  const uint8_t* salt;
  size_t saltSize;
  const uint8_t* secret;
  size_t secretSize;
  const uint8_t* ad;
  size_t adSize;
  uint32_t passes;
  uint32_t memoryKiB;
  uint32_t lanes;
};

/// Argon2id version 0x13 into `out` (`outSize` bytes), one thread. False on any failure.
bool ZorMaster_RunArgon2id(const SMasterArgon2Input& input, uint8_t* out, size_t outSize);

/// FNV-1a 64 of the user name as UTF-8 with ASCII A-Z lowered.
uint64_t ZorMaster_UserNameHash(std::u16string_view userName);
/// The lowered UTF-8 user name the hashes and the digest start from.
std::string ZorMaster_LoweredName(std::u16string_view userName);
/// h with its mask row's word 0 applied outside bits 27-32.
uint64_t ZorMaster_MaskUserHash(uint64_t userHash);
/// FNV-1a 64 of the digest as 64 lowercase hex digits, XOR the row's word 1.
uint64_t ZorMaster_CredentialHash(uint64_t userHash, const uint8_t digest[32]);
/// The first 16 bytes of SHA-256(lowered name, 2048 pepper bytes): the digest's salt.
void ZorMaster_DigestSalt(std::u16string_view userName, uint8_t salt[16]);

/// Argon2id (4 passes, 64 MiB, 1 lane) of the UTF-8 password with the user's salt. False, with
/// `out` cleared, when the digest cannot be made.
bool ZorMaster_PasswordDigest(uint8_t out[32], std::u16string_view userName, std::u16string_view password);

/// True when both masked hashes are ready for the current ZorUserName and password; otherwise
/// starts or waits for the digest job and returns false. Main thread.
bool ZorMaster_PrepareLoginHashes();
/// True when the digest job for the current account failed (the login then ends in NoMaster).
bool ZorMaster_DigestFailed();
/// The masked hashes (valid once ZorMaster_PrepareLoginHashes returned true).
void ZorMaster_GetMaskedHashes(uint64_t* userHash, uint64_t* credentialHash);
/// Clears the ready flag only: the next use masks again from the digest already made.
void ZorMaster_InvalidateHashes();
/// Waits for a pending digest job, running queued jobs meanwhile.
void ZorMaster_WaitDigestJob();
/// Waits for the digest job, then forgets the hashes, the digest and the account copies.
void ZorMaster_ResetLogin();

/// Writes the header with the two masked hashes. False, with the header untouched, while the
/// hashes are not ready.
bool ZorMaster_FillHeader(SMasterPacketHeader* header, uint16_t kind, uint16_t payloadSize);

/// The hello address: `loginUrl` + the query with A, B and the new public key. False while the
/// credential job runs or when no random bytes can be had (then nothing changes).
bool ZorMaster_BuildHello(std::string_view loginUrl, uint64_t machineHash, std::string* out);
/// Reads a finished key request (at most 2,047 bytes): "KEY:" and 64 hex digits set the session
/// key and queue the credential job.
EMasterReply ZorMaster_ReadKey(ZorvRequestHandle request, const SZorvanePluginRecord* record);
/// The message a whole reply word stands for.
EMasterReply ZorMaster_ReplyMessage(std::string_view reply);
/// Reads the 32 key bytes of a "KEY:" reply: pairs at 4, 6, ..., 66; a pair without hex digits
/// reads as 0, and reading stops at the reply's end.
void ZorMaster_ParseKey(std::string_view reply, uint8_t key[32]);

/// Derives the session key (SHA-256 of X25519 of the process scalar and `peer`). False when the
/// shared secret is all zero or no scalar is set.
bool ZorMaster_SetSessionKey(const uint8_t peer[32]);
/// Queues the credential job for the current account and the last hello's machine hash.
void ZorMaster_QueueCredentialJob();
/// True while the credential job runs.
bool ZorMaster_CredentialJobRunning();
/// Waits for the credential job, running queued jobs meanwhile.
void ZorMaster_WaitCredentialJob();
/// The credential strings (32 and 64 hex digits); false when the job failed or none ran.
bool ZorMaster_GetCredential(std::string* text1, std::string* text2);

/// The two credential strings for explicit inputs. False when the digest or the cipher failed.
bool ZorMaster_BuildCredentialWith(std::string* text1, std::string* text2, std::u16string_view userName,
                                   std::u16string_view password, uint64_t machineHash, const uint8_t sessionKey[32]);

/// Size in UTF-16 units of the buffer Master_ProtectPassword converts in place.
inline constexpr size_t kMasterPasswordBufferUnits = 4096;

/// Converts a password between its plain form and its stored form (hexadecimal digits of the
/// configuration's sealed bytes), in place, in a buffer of kMasterPasswordBufferUnits units that
/// ends in a zero. An empty text is left as it is. When sealing or opening fails, or the sealed
/// form would not fit the buffer, the text becomes empty: a password is never kept in clear as
/// if it were sealed, nor cut into a form that no longer opens.
void Master_ProtectPassword(char16_t* text, bool protect);
