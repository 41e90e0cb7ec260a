// The login side: the hello answers with the service's X25519 public key, the auth request's
// credential is decrypted with the session key and compared with the user's stored digest.
#include "host/netplay/master_tables.h"
#include "testing/master_server/test_master.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace
{
// Logs a user in with two requests that share the service's login list. The hello finds the user
// by masked name hash, agrees a session key by X25519 and stores a login that is not yet
// authorised. The auth request finds that login by the same masked hash, decrypts the credential
// with its key and, if the digest matches and the account is in order, marks it authorised. The
// list server accepts datagrams on the strength of that mark, so a hello must come first.
constexpr uint64_t kRowBits = 0x3Full << 27;

std::string Hex(const uint8_t* data, size_t size)
{
  std::string out;
  char pair[3];
  for (size_t i = 0; i < size; ++i)
  {
    std::snprintf(pair, sizeof(pair), "%02x", data[i]);
    out += pair;
  }
  return out;
}

bool FromHex(const std::string& hex, uint8_t* out, size_t size)
{
  if (hex.size() != size * 2)
    return false;
  for (size_t i = 0; i < size; ++i)
  {
    unsigned value = 0;
    if (std::sscanf(hex.c_str() + i * 2, "%2x", &value) != 1)
      return false;
    out[i] = static_cast<uint8_t>(value);
  }
  return true;
}

// Returns the first match as it stands, without percent-decoding, and an empty string when the key
// is absent. From "/hello?a=12&k=ab" the key "k" gives "ab".
std::string Param(const std::string& target, const std::string& key)
{
  const size_t query = target.find('?');
  if (query == std::string::npos)
    return {};
  std::stringstream parts(target.substr(query + 1));
  std::string part;
  while (std::getline(parts, part, '&'))
    if (part.rfind(key + "=", 0) == 0)
      return part.substr(key.size() + 1);
  return {};
}

// The row bits are left unmasked, so a hash that selects row 5 still shows 5 in those bits
// afterwards.
uint64_t Mask(uint64_t nameHash)
{
  return nameHash ^ (kMasterMaskTable[(nameHash >> 27) & 63][0] & ~kRowBits);
}

bool Derive(const uint8_t scalar[32], const uint8_t peer[32], uint8_t shared[32])
{
  EVP_PKEY* own = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, scalar, 32);
  EVP_PKEY* other = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer, 32);
  EVP_PKEY_CTX* ctx = own ? EVP_PKEY_CTX_new(own, nullptr) : nullptr;
  size_t size = 32;
  // The checks stop at the first failure, so a null key or context is never used; the free calls
  // below accept null, which allows one exit path.
  const bool ok = own && other && ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, other) == 1 &&
                  EVP_PKEY_derive(ctx, shared, &size) == 1 && size == 32;
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(other);
  EVP_PKEY_free(own);
  return ok;
}

bool PublicKey(const uint8_t scalar[32], uint8_t out[32])
{
  EVP_PKEY* own = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, scalar, 32);
  size_t size = 32;
  const bool ok = own && EVP_PKEY_get_raw_public_key(own, out, &size) == 1 && size == 32;
  EVP_PKEY_free(own);
  return ok;
}

bool Decrypt(const uint8_t key[32], const uint8_t iv[16], const uint8_t cipher[32], uint8_t plain[32])
{
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int size = 0;
  // Padding is off because the 32 bytes are two full AES blocks of digest. With it on,
  // DecryptUpdate would hold back the last block and size would be 16.
  const bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 && EVP_DecryptUpdate(ctx, plain, &size, cipher, 32) == 1 &&
                  size == 32;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

std::string Hello(SService& service, const std::string& target)
{
  const uint64_t a = std::strtoull(Param(target, "a").c_str(), nullptr, 16);
  uint8_t clientPublic[32];
  if (!FromHex(Param(target, "k"), clientPublic, 32))
    return "INVALID_REQ";
  const SUser* user = nullptr;
  for (const SUser& u : service.users)
    if (Mask(u.nameHash) == a)
      user = &u;
  if (user == nullptr)
    return "INVALID";
  uint8_t scalar[32], publicKey[32], shared[32];
  // The key pair is new for every hello and its private half is not kept; only the derived session
  // key outlives this call.
  if (RAND_bytes(scalar, 32) != 1 || !PublicKey(scalar, publicKey) || !Derive(scalar, clientPublic, shared))
    return "INVALID_REQ";
  // The login points into service.users, so that vector must not grow or shrink while logins
  // exist.
  SLogin login{a, user, {}, false};
  unsigned size = 0;
  EVP_Digest(shared, 32, login.sessionKey, &size, EVP_sha256(), nullptr);
  // A new hello replaces the user's earlier login, authorised or not, so the user must
  // authenticate again. Without this, Auth would find the old entry and its old key first.
  std::erase_if(service.logins, [&](const SLogin& l) { return l.maskedUser == a; });
  service.logins.push_back(login);
  return "KEY:" + Hex(publicKey, 32);
}

std::string Auth(SService& service, const std::string& target)
{
  const std::string id = Param(target, "id");
  const std::string c = Param(target, "c");
  if (id.size() != 32 || c.size() != 64)
    return "INVALID_REQ";
  // The first 16 hex digits of the id are the masked hash from the hello; the other 16 are not
  // looked at.
  const uint64_t a = std::strtoull(id.substr(0, 16).c_str(), nullptr, 16);
  for (SLogin& login : service.logins)
  {
    if (login.maskedUser != a)
      continue;
    const uint64_t h = login.user->nameHash;
    const uint64_t* row = kMasterMaskTable[(h >> 27) & 63];
    uint64_t words[4];
    // Each group of 16 digits is one 64-bit word with its own mask: for i = 1, digits 16 to 31 are
    // XORed with row[3].
    for (int i = 0; i < 4; ++i)
      words[i] = std::strtoull(c.substr(i * 16, 16).c_str(), nullptr, 16) ^ row[2 + i];
    uint8_t cipher[32], plain[32];
    std::memcpy(cipher, words, sizeof(cipher));
    // The low 12 bits of the hash pick where the 16-byte IV starts, at 0 to 4095, so the table
    // must hold at least 4111 bytes.
    if (!Decrypt(login.sessionKey, kMasterIvTable + (h & 0xFFF), cipher, plain) ||
        std::memcmp(plain, login.user->digest, 32) != 0)
    {
      std::fprintf(stderr, "auth: credential refused\n");
      return "INVALID";
    }
    // Account status is reported only after the credential has matched; a wrong one gets "INVALID"
    // even for a banned user.
    if (login.user->status == EUserStatus::Banned)
      return "USER_BANNED";
    if (login.user->status == EUserStatus::Deprecated)
      return "DEPRECATED";
    login.authorised = true;
    return "ZOR_MASTER:127.0.0.1:" + std::to_string(service.listPort);
  }
  return "INVALID";
}
} // namespace

uint64_t TestMaster_Fnv(const void* data, size_t size)
{
  // The FNV offset basis, which is also the result for empty input.
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < size; ++i)
    h = (h ^ static_cast<const uint8_t*>(data)[i]) * 0x100000001B3ull;
  return h;
}

bool TestMaster_ReadUsers(const std::string& path, std::vector<SUser>& users)
{
  std::ifstream in(path);
  std::string name, digest, status;
  while (in >> name >> digest >> status)
  {
    SUser user{};
    user.name = name;
    if (!FromHex(digest, user.digest, 32))
      return false;
    // Any other status word counts as Ok.
    user.status = status == "banned" ? EUserStatus::Banned : status == "deprecated" ? EUserStatus::Deprecated : EUserStatus::Ok;
    // Only the hash uses the lower-case name, so "Anna" and "anna" hash alike while user.name
    // keeps its spelling.
    for (char& ch : name)
      if (ch >= 'A' && ch <= 'Z')
        ch = static_cast<char>(ch - 'A' + 'a');
    user.nameHash = TestMaster_Fnv(name.data(), name.size());
    users.push_back(user);
  }
  // A file that yields no users counts as a failure.
  return !users.empty();
}

std::string TestMaster_Answer(SService& service, const std::string& target)
{
  if (target.rfind("/hello?", 0) == 0)
  {
    std::fprintf(stderr, "request: hello\n");
    return Hello(service, target);
  }
  if (target.rfind("/auth?", 0) == 0)
  {
    std::fprintf(stderr, "request: auth\n");
    return Auth(service, target);
  }
  std::fprintf(stderr, "request: other\n");
  return "INVALID_REQ";
}
