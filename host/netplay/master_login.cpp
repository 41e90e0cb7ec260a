// The account's hashes, the password digest job and the header every datagram carries.
#include "host/netplay/master_login.h"

#include "base/utf.h"
#include "host/config/config_settings.h"
#include "host/media/host_util.h"
#include "host/netplay/crypto.h"
#include "host/netplay/master_private.h"
#include "host/netplay/master_tables.h"
#include "host/run/job_pool.h"

#include <argon2.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr uint32_t kDigestPasses = 4;
constexpr uint32_t kDigestMemoryKiB = 65536;
constexpr size_t kPepperSpan = 2048;

// Main thread owns everything but the job's inputs and output, which the job owns from the
// moment digest-pending is set until it is cleared.
struct SLoginHashes
{
  std::u16string cachedName;
  std::u16string cachedPassword;
  // Clearing this alone costs only a new masking, since the digest stays usable.
  bool ready = false;
  std::atomic<bool> digestPending{false};
  // Stays set after the result has been used, so a later call can mask again from the same digest,
  // and a failed digest is not tried again until the account changes or the login is reset.
  std::atomic<bool> digestDone{false};
  std::atomic<bool> digestFailed{false};
  // The job reads these copies instead of the cached account, which the main thread may wipe and
  // rewrite while the job runs.
  std::u16string jobName;
  std::u16string jobPassword;
  uint8_t digest[32] = {};
  uint64_t maskedUser = 0;
  uint64_t maskedCredential = 0;
};
SLoginHashes s_login;

// The wipe has to precede clear(), which sets the size to zero and would leave nothing to
// overwrite.
void WipeText(std::u16string& text)
{
  Crypto_Wipe(text.data(), text.size() * sizeof(char16_t));
  text.clear();
}

void WipeText(std::string& text)
{
  Crypto_Wipe(text.data(), text.size());
  text.clear();
}

std::u16string SettingText(const char16_t* field, size_t units)
{
  return std::u16string(field, Utf_Length16(field, units));
}

const uint64_t* MaskRow(uint64_t userHash)
{
  return kMasterMaskTable[(userHash >> 27) & 63];
}

// FNV-1a worked out in 16 bits. XOR and multiplication carry nothing from high bits down to low
// ones, so the result equals the low 16 bits of the 64-bit hash of the same bytes.
uint16_t NameHash16(std::string_view lowered)
{
  uint16_t hash = static_cast<uint16_t>(kFnv1a64OffsetBasis);
  for (unsigned char c : lowered)
    hash = static_cast<uint16_t>((hash ^ c) * static_cast<uint16_t>(kFnv1a64Prime));
  return hash;
}

void DigestJob(void*)
{
  const bool ok = ZorMaster_PasswordDigest(s_login.digest, s_login.jobName, s_login.jobPassword);
  WipeText(s_login.jobPassword);
  s_login.digestFailed.store(!ok);
  s_login.digestDone.store(true);
  // Cleared last: a waiter leaves once this is false and then expects the digest and the other two
  // flags to be final.
  s_login.digestPending.store(false);
}

void ForgetCached()
{
  WipeText(s_login.cachedName);
  WipeText(s_login.cachedPassword);
}
} // namespace

bool ZorMaster_RunArgon2id(const SMasterArgon2Input& input, uint8_t* out, size_t outSize)
{
  argon2_context ctx{};
  ctx.out = out;
  ctx.outlen = static_cast<uint32_t>(outSize);
  // The context wants non-const pointers, but with the default flags the library leaves the
  // caller's inputs unchanged.
  ctx.pwd = const_cast<uint8_t*>(input.password);
  ctx.pwdlen = static_cast<uint32_t>(input.passwordSize);
  ctx.salt = const_cast<uint8_t*>(input.salt);
  ctx.saltlen = static_cast<uint32_t>(input.saltSize);
  ctx.secret = const_cast<uint8_t*>(input.secret);
  ctx.secretlen = static_cast<uint32_t>(input.secretSize);
  ctx.ad = const_cast<uint8_t*>(input.ad);
  ctx.adlen = static_cast<uint32_t>(input.adSize);
  ctx.t_cost = input.passes;
  ctx.m_cost = input.memoryKiB;
  ctx.lanes = input.lanes;
  ctx.threads = 1;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS; // the library clears its working memory before freeing it
  return argon2_ctx(&ctx, Argon2_id) == ARGON2_OK;
}

std::string ZorMaster_LoweredName(std::u16string_view userName)
{
  std::string name = Utf_ToUtf8(userName);
  // Bytes of multi-byte UTF-8 characters are 0x80 or above, so only ASCII letters change, whatever
  // the locale: "ZOË" becomes "zoË".
  for (char& c : name)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return name;
}

uint64_t ZorMaster_UserNameHash(std::u16string_view userName)
{
  const std::string name = ZorMaster_LoweredName(userName);
  return Host_HashFNV1a64(name.data(), name.size());
}

uint64_t ZorMaster_MaskUserHash(uint64_t userHash)
{
  // Bits 27-32 pass through, so the masked value still selects the same row, and applying the mask
  // twice gives the hash back. For 0x28000000 the shift by 27 gives row 5 before and after
  // masking.
  return userHash ^ (MaskRow(userHash)[0] & ~kMasterRowBits);
}

uint64_t ZorMaster_CredentialHash(uint64_t userHash, const uint8_t digest[32])
{
  // Each snprintf writes two digits and a zero that the next pair overwrites. The last zero lands
  // at index 64, hence 65 bytes, of which only the 64 digits are hashed.
  char hex[65];
  for (int i = 0; i < 32; ++i)
    std::snprintf(hex + i * 2, 3, "%02x", digest[i]);
  const uint64_t hash = Host_HashFNV1a64(hex, 64);
  Crypto_Wipe(hex, sizeof(hex));
  return hash ^ MaskRow(userHash)[1];
}

void ZorMaster_DigestSalt(std::u16string_view userName, uint8_t salt[16])
{
  const std::string name = ZorMaster_LoweredName(userName);
  SSha256Context ctx;
  Sha256_Init(&ctx);
  Sha256_Update(&ctx, name.data(), name.size());
  // The largest offset, 0x3FFF or 16383, plus the 2048-byte span ends at 18431, exactly the
  // table's size. A wider mask or span would read past it.
  Sha256_Update(&ctx, kMasterPepperTable + (NameHash16(name) & 0x3FFF), kPepperSpan);
  uint8_t source[32];
  Sha256_Final(&ctx, source);
  std::memcpy(salt, source, 16);
}

bool ZorMaster_PasswordDigest(uint8_t out[32], std::u16string_view userName, std::u16string_view password)
{
  uint8_t salt[16];
  ZorMaster_DigestSalt(userName, salt);
  std::string secret;
  // Text that cannot be converted skips Argon2id and counts as a failed digest.
  bool ok = Utf_Utf16ToUtf8(password, secret);
  if (ok)
  {
    const SMasterArgon2Input input{.password = reinterpret_cast<const uint8_t*>(secret.data()),
                                   .passwordSize = secret.size(),
                                   .salt = salt,
                                   .saltSize = sizeof(salt),
                                   .secret = nullptr,
                                   .secretSize = 0,
                                   .ad = nullptr,
                                   .adSize = 0,
                                   .passes = kDigestPasses,
                                   .memoryKiB = kDigestMemoryKiB,
                                   .lanes = 1};
    ok = ZorMaster_RunArgon2id(input, out, 32);
  }
  WipeText(secret);
  if (!ok)
    Crypto_Wipe(out, 32);
  return ok;
}

// Meant to be called repeatedly: one call queues the digest for a new account, and a later one,
// once the job is done, masks the hashes and returns true.
bool ZorMaster_PrepareLoginHashes()
{
  const std::u16string name = SettingText(g_Settings.Network.ZorUserName, 32);
  std::u16string password = SettingText(g_Settings.Network.ZorUserPass, 32);
  const bool same = name == s_login.cachedName && password == s_login.cachedPassword;
  if (s_login.ready && same)
  {
    WipeText(password);
    return true;
  }
  if (!same)
  {
    s_login.ready = false;
    // The old account's job must end before its flags are reset; otherwise it could set them
    // afterwards and its digest would pass for the new account's.
    ZorMaster_WaitDigestJob();
    s_login.digestDone.store(false);
    s_login.digestFailed.store(false);
  }
  if (name.empty() || password.empty())
  {
    ForgetCached();
    WipeText(password);
    return false;
  }
  ForgetCached();
  s_login.cachedName = name;
  s_login.cachedPassword = password;
  const uint64_t userHash = ZorMaster_UserNameHash(name);
  if (s_login.digestDone.load())
  {
    WipeText(password);
    if (s_login.digestFailed.load())
      return false;
    s_login.maskedUser = ZorMaster_MaskUserHash(userHash);
    s_login.maskedCredential = ZorMaster_CredentialHash(userHash, s_login.digest);
    s_login.ready = true;
    return true;
  }
  if (!s_login.digestPending.load())
  {
    s_login.jobName = name;
    s_login.jobPassword = password;
    // Set before queueing: a worker could finish at once, and setting the flag after the job
    // cleared it would leave it true with no job to clear it.
    s_login.digestPending.store(true);
    Host_GetJobPool()->QueueJob(DigestJob, nullptr);
  }
  WipeText(password);
  return false;
}

bool ZorMaster_DigestFailed()
{
  return s_login.digestDone.load() && s_login.digestFailed.load();
}

void ZorMaster_GetMaskedHashes(uint64_t* userHash, uint64_t* credentialHash)
{
  *userHash = s_login.maskedUser;
  *credentialHash = s_login.maskedCredential;
}

void ZorMaster_InvalidateHashes()
{
  s_login.ready = false;
}

void ZorMaster_WaitWhileSet(const std::atomic<bool>& flag)
{
  if (!flag.load())
    return;
  CZorvaneJobThreads* pool = Host_GetJobPool();
  // The flag, not the return of WaitAll, decides when the wait ends, so it is tested again after
  // each round.
  while (flag.load())
    pool->WaitAll();
}

void ZorMaster_WaitDigestJob()
{
  ZorMaster_WaitWhileSet(s_login.digestPending);
}

void ZorMaster_ResetLogin()
{
  // A running job still writes the digest, so a wipe before it ends could leave a fresh digest
  // behind.
  ZorMaster_WaitDigestJob();
  s_login.ready = false;
  s_login.digestDone.store(false);
  s_login.digestFailed.store(false);
  ForgetCached();
  Crypto_Wipe(s_login.digest, sizeof(s_login.digest));
  s_login.maskedUser = 0;
  s_login.maskedCredential = 0;
}

bool ZorMaster_FillHeader(SMasterPacketHeader* header, uint16_t kind, uint16_t payloadSize)
{
  // Compares the account with the settings on each call, so a changed name or password makes this
  // fail until the new digest is ready, and the call may block while an older job ends.
  if (!ZorMaster_PrepareLoginHashes())
    return false;
  header->magic = kMasterHeaderMagic;
  header->version = kMasterHeaderVersion;
  header->payloadSize = payloadSize;
  header->kind = kind;
  header->userHash = s_login.maskedUser;
  header->credentialHash = s_login.maskedCredential;
  return true;
}
