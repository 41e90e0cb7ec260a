// The key exchange of the master login: the hello with a fresh X25519 public key, the reading of
// the service's key reply, and the credential job that encrypts the password digest under the
// session key (SHA-256 of the shared secret).
#include "host/netplay/master_login.h"

#include "base/hex_digit.h"
#include "base/utf.h"
#include "host/config/config_settings.h"
#include "host/netplay/crypto.h"
#include "host/netplay/master_private.h"
#include "host/netplay/master_tables.h"
#include "host/run/job_pool.h"
#include "platform/random.h"
#include "plugin_api/plugin_record.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace
{
// Written by the main thread before the job is queued, read by the job; the strings are written
// by the job and read by the main thread once `running` is clear.
struct SCredential
{
  // Cleared as the job's last step, after both texts and `ok` are stored, so a reader that finds
  // it clear also finds the finished results.
  std::atomic<bool> running{false};
  std::atomic<bool> ok{false};
  uint8_t sessionKey[32] = {};
  bool sessionKeySet = false;
  uint64_t machineHash = 0;
  std::u16string userName;
  std::u16string password;
  std::string text1;
  std::string text2;
};
SCredential s_credential;

// One "%02x" conversion: up to two hex digits; none gives 0.
uint8_t ReadHexPair(std::string_view text, size_t at)
{
  // Reading stops at the first character that is not a hex digit or at the end of the text: "7f"
  // gives 7 * 16 + 15 = 127, "4g" gives 4.
  int value = 0;
  for (size_t i = at; i < at + 2 && i < text.size(); ++i)
  {
    const int digit = Text_HexDigitValue(static_cast<unsigned char>(text[i]));
    if (digit < 0)
      break;
    value = value * 16 + digit;
  }
  return static_cast<uint8_t>(value);
}

// Each word becomes 16 lower-case digits, highest digit first and zero-padded, so 0x1F prints as
// "000000000000001f". The fixed width lets words be joined without separators; the 17th buffer
// character is the NUL.
std::string Hex64(const uint64_t* words, int count)
{
  std::string out;
  char word[17];
  for (int i = 0; i < count; ++i)
  {
    std::snprintf(word, sizeof(word), "%016llx", static_cast<unsigned long long>(words[i]));
    out += word;
  }
  Crypto_Wipe(word, sizeof(word));
  return out;
}

// Works on local texts and moves them into the shared record when done. The main thread must leave
// the record's inputs alone until `running` is clear, because the user name and password are read
// here by view, not copied.
void CredentialJob(void*)
{
  std::string text1;
  std::string text2;
  const bool ok = ZorMaster_BuildCredentialWith(&text1, &text2, s_credential.userName, s_credential.password,
                                                s_credential.machineHash, s_credential.sessionKey);
  // The wipe has to come before clear(), which only sets the length to zero and would leave the
  // characters in the buffer.
  Crypto_Wipe(s_credential.password.data(), s_credential.password.size() * sizeof(char16_t));
  s_credential.password.clear();
  s_credential.text1 = std::move(text1);
  s_credential.text2 = std::move(text2);
  s_credential.ok.store(ok);
  // Job threads live until shut-down: the cipher library's state for this one goes now.
  Crypto_ReleaseThreadState();
  s_credential.running.store(false);
}
} // namespace

// Makes two hex texts: `text1` (32 digits) holds the masked user hash and machine hash, `text2`
// (64 digits) the encrypted password digest under its mask. Neither output is touched when the
// digest or the encryption fails, so callers must check the result.
bool ZorMaster_BuildCredentialWith(std::string* text1, std::string* text2, std::u16string_view userName,
                                   std::u16string_view password, uint64_t machineHash, const uint8_t sessionKey[32])
{
  const uint64_t userHash = ZorMaster_UserNameHash(userName);
  uint8_t digest[32];
  if (!ZorMaster_PasswordDigest(digest, userName, password))
    return false;
  SAes256Key schedule;
  Aes256_SetEncryptKey(sessionKey, &schedule);
  uint8_t chain[16];
  // The low 12 bits of the user hash pick the start offset, 0 to 4095, so the table must hold at
  // least 4095 + 16 = 4111 bytes.
  std::memcpy(chain, kMasterIvTable + (userHash & 0xFFF), sizeof(chain));
  uint8_t cipher[32];
  // The 32-byte digest is exactly two AES blocks, so no padding is needed and the output has the
  // same size.
  const bool ok = Aes256_CbcEncrypt(digest, cipher, sizeof(digest), &schedule, chain);
  // The key schedule and the digest are cleared before the result is looked at, so both outcomes
  // pass through the clean-up.
  Aes256_ClearKey(&schedule);
  Crypto_Wipe(digest, sizeof(digest));
  if (!ok)
    return false;

  // Bits 27 to 32 of the user hash choose one of 64 rows; a hash of 0x28000000 chooses row 5. Word
  // 1 of the row masks the machine hash and words 2 to 5 mask the four cipher words.
  // ZorMaster_BuildHello picks its row the same way, so both messages carry the same masked pair
  // for the same user name.
  const uint64_t* row = kMasterMaskTable[(userHash >> 27) & 63];
  const uint64_t first[2] = {ZorMaster_MaskUserHash(userHash), machineHash ^ row[1]};
  uint64_t words[4];
  std::memcpy(words, cipher, sizeof(words));
  for (int i = 0; i < 4; ++i)
    words[i] ^= row[2 + i];
  *text1 = Hex64(first, 2);
  *text2 = Hex64(words, 4);
  Crypto_Wipe(words, sizeof(words));
  Crypto_Wipe(cipher, sizeof(cipher));
  return true;
}

bool ZorMaster_BuildHello(std::string_view loginUrl, uint64_t machineHash, std::string* out)
{
  // The job reads `machineHash` from the shared record, so no new hello may replace it while one
  // is running.
  if (s_credential.running.load())
    return false;
  uint8_t scalar[32];
  if (!Plat_GetRandomBytes(scalar, sizeof(scalar)))
    return false;
  uint8_t publicKey[32];
  const bool ok = X25519_PublicKey(publicKey, scalar);
  // The private half is kept for ZorMaster_SetSessionKey, which needs it to turn the service's
  // reply into the shared secret. Each successful hello replaces it, so a key reply must belong to
  // the latest hello.
  if (ok)
    X25519_SetPrivateScalar(scalar);
  Crypto_Wipe(scalar, sizeof(scalar));
  if (!ok)
    return false;
  // The credential carries the same machine hash as the hello it answers.
  s_credential.machineHash = machineHash;

  const std::u16string name(g_Settings.Network.ZorUserName, Utf_Length16(g_Settings.Network.ZorUserName, 32));
  const uint64_t userHash = ZorMaster_UserNameHash(name);
  const uint64_t row1 = kMasterMaskTable[(userHash >> 27) & 63][1];
  char query[96];
  std::snprintf(query, sizeof(query), kMasterHelloQuery, static_cast<unsigned long long>(ZorMaster_MaskUserHash(userHash)),
                static_cast<unsigned long long>(machineHash ^ row1));
  std::string text(loginUrl);
  text += query;
  // The key goes at the very end of the address as 64 lower-case hex digits, directly after the
  // formatted query.
  for (uint8_t b : publicKey)
  {
    char pair[3];
    std::snprintf(pair, sizeof(pair), "%02x", b);
    text += pair;
  }
  *out = std::move(text);
  return true;
}

void ZorMaster_ParseKey(std::string_view reply, uint8_t key[32])
{
  // Offset 4 skips "KEY:", and byte i comes from the two characters at 4 + 2i. The last pair
  // starts at 66, so a full reply has 68 characters; bytes past the end of a shorter one become 0.
  for (size_t i = 0; i < 32; ++i)
    key[i] = ReadHexPair(reply, 4 + i * 2);
}

EMasterReply ZorMaster_ReplyMessage(std::string_view reply)
{
  if (reply == "USER_BANNED")
    return EMasterReply::Banned;
  if (reply == "DEPRECATED")
    return EMasterReply::Deprecated;
  return EMasterReply::NoAuth;
}

bool ZorMaster_SetSessionKey(const uint8_t peer[32])
{
  uint8_t shared[32];
  const bool ok = X25519_ScalarMult(shared, peer);
  // The cipher key is the hash of the shared secret, not the secret itself. On failure the
  // previous key bytes stay as they were.
  if (ok)
    Sha256_Digest(shared, sizeof(shared), s_credential.sessionKey);
  Crypto_Wipe(shared, sizeof(shared));
  s_credential.sessionKeySet = ok;
  return ok;
}

EMasterReply ZorMaster_ReadKey(ZorvRequestHandle request, const SZorvanePluginRecord* record)
{
  uint32_t size = 0;
  const void* data = nullptr;
  // A request that is still running gives no data here and ends as NoAuth, so the caller should
  // wait for it to finish before reading the key.
  if (record != nullptr && record->NetworkPlugin_IsRequestDone != nullptr && record->NetworkPlugin_GetRequestData != nullptr &&
      record->NetworkPlugin_IsRequestDone(request))
    data = record->NetworkPlugin_GetRequestData(request, &size);
  if (data == nullptr)
    return EMasterReply::NoAuth;
  std::string reply;
  // An empty or oversized reply leaves the string empty, which then also ends as NoAuth.
  if (size >= 1 && size <= kMasterKeyReplyMax)
    reply.assign(static_cast<const char*>(data), size);
  // The reply was a C string: it ends at its first NUL.
  reply.resize(std::strlen(reply.c_str()));
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix test.
  if (reply.rfind("KEY:", 0) != 0)
    return ZorMaster_ReplyMessage(reply);
  uint8_t peer[32];
  ZorMaster_ParseKey(reply, peer);
  if (!ZorMaster_SetSessionKey(peer))
    return EMasterReply::NoKey;
  ZorMaster_QueueCredentialJob();
  return EMasterReply::Ok;
}

void ZorMaster_QueueCredentialJob()
{
  // An earlier job may still be reading the strings that are about to be overwritten.
  ZorMaster_WaitCredentialJob();
  s_credential.userName.assign(g_Settings.Network.ZorUserName, Utf_Length16(g_Settings.Network.ZorUserName, 32));
  s_credential.password.assign(g_Settings.Network.ZorUserPass, Utf_Length16(g_Settings.Network.ZorUserPass, 32));
  s_credential.ok.store(false);
  // Set before the job is queued: a quick job could otherwise clear the flag first, and setting it
  // afterwards would leave it on with nothing running.
  s_credential.running.store(true);
  Host_GetJobPool()->QueueJob(CredentialJob, nullptr);
}

bool ZorMaster_CredentialJobRunning()
{
  return s_credential.running.load();
}

void ZorMaster_WaitCredentialJob()
{
  ZorMaster_WaitWhileSet(s_credential.running);
}

bool ZorMaster_GetCredential(std::string* text1, std::string* text2)
{
  // False while the job runs, after it failed and before one has been queued. The texts are copied
  // out, so they can be fetched again.
  if (s_credential.running.load() || !s_credential.ok.load())
    return false;
  *text1 = s_credential.text1;
  *text2 = s_credential.text2;
  return true;
}
