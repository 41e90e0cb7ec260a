// The master login's hashes, digest, key reply and credential, against the RFC 9106 vector, an
// independent Python oracle (hashlib, the table generator and the argon2 program) and the
// service's side of the exchange written here with OpenSSL.
#include "host/config/config_settings.h"
#include "host/netplay/crypto.h"
#include "host/netplay/master_login.h"
#include "host/netplay/master_tables.h"
#include "plugin_api/plugin_record.h"

#include "host/netplay/tests/master_test_hex.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Clears both fields before copying, so a shorter text keeps no tail of the previous one and ends
// in a zero. The texts must leave room for that zero.
void SetAccount(std::u16string_view name, std::u16string_view password)
{
  std::memset(g_Settings.Network.ZorUserName, 0, sizeof(g_Settings.Network.ZorUserName));
  std::memset(g_Settings.Network.ZorUserPass, 0, sizeof(g_Settings.Network.ZorUserPass));
  std::copy(name.begin(), name.end(), g_Settings.Network.ZorUserName);
  std::copy(password.begin(), password.end(), g_Settings.Network.ZorUserPass);
}

// The reply a fake network record hands out for every request.
std::string s_reply;
// These flags outlive a test, so one that changes them puts them back to done and not null for the
// tests that follow.
bool s_replyDone = true;
bool s_replyNull = false;

// Fills in only the two calls that reading a reply needs; the rest of the record stays zeroed. The
// lambdas read the statics at call time, so a test can change the reply without building a new
// record.
SZorvanePluginRecord FakeRecord()
{
  SZorvanePluginRecord record{};
  record.NetworkPlugin_IsRequestDone = [](ZorvRequestHandle) { return s_replyDone; };
  record.NetworkPlugin_GetRequestData = [](ZorvRequestHandle, uint32_t* size) -> const void* {
    *size = static_cast<uint32_t>(s_reply.size());
    // The size is already written, so a null reply still reports the length of s_reply. The
    // pointer stays valid only until s_reply changes.
    return s_replyNull ? nullptr : s_reply.data();
  };
  return record;
}

// Returns what the command printed, or "exit " and the raw pclose status if it failed. That status
// is not the plain exit code: code 3 shows up as 3 << 8 = 768. A pipe that cannot be opened gives
// an empty string.
std::string RunCommand(const std::string& command)
{
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
    out += buffer;
  const int status = pclose(pipe);
  return status == 0 ? out : "exit " + std::to_string(status);
}

// The service's side: decrypts the credential's second text with the key it derives from its
// own scalar and the client's public key, and unmasks it with the same row.
std::array<uint8_t, 32> ServiceDecrypt(const std::string& text2, const uint8_t sessionKey[32], uint64_t userHash)
{
  // Bits 27 to 32 of the user hash pick the row, an index from 0 to 63.
  const uint64_t* row = kMasterMaskTable[(userHash >> 27) & 63];
  uint64_t words[4];
  // Reads four 16-digit words at offsets 0, 16, 32 and 48 and unmasks them with columns 2 to 5.
  // Columns 0 and 1 of the same row mask the user hash and the hello's B value.
  for (int i = 0; i < 4; ++i)
    words[i] = std::strtoull(text2.substr(i * 16, 16).c_str(), nullptr, 16) ^ row[2 + i];
  uint8_t cipher[32];
  // Copies the words in the machine's byte order, so on a little-endian machine the last two
  // digits of a word are its first cipher byte.
  std::memcpy(cipher, words, sizeof(cipher));
  std::array<uint8_t, 32> plain{};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int size = 0;
  // The low 12 bits of the hash are a byte offset into the IV table. CBC reads 16 bytes from
  // there, so offset 4095 needs a table of at least 4,111 bytes.
  EXPECT_EQ(1, EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, sessionKey, kMasterIvTable + (userHash & 0xFFF)));
  // The digest is exactly two AES blocks with no padding. With padding on, OpenSSL would hold back
  // the last block and the update would yield 16 bytes instead of 32.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(1, EVP_DecryptUpdate(ctx, plain.data(), &size, cipher, 32));
  EXPECT_EQ(32, size);
  EVP_CIPHER_CTX_free(ctx);
  return plain;
}
} // namespace

TEST(MasterArgon2, Rfc9106Argon2idVectorThroughTheSameCall)
{
  // The inputs of the RFC's Argon2id example, run through the function under test so that its
  // handling of secret and associated data is checked as well.
  std::vector<uint8_t> password(32, 0x01), salt(16, 0x02), secret(8, 0x03), ad(12, 0x04);
  const SMasterArgon2Input input{.password = password.data(),
                                 .passwordSize = password.size(),
                                 .salt = salt.data(),
                                 .saltSize = salt.size(),
                                 .secret = secret.data(),
                                 .secretSize = secret.size(),
                                 .ad = ad.data(),
                                 .adSize = ad.size(),
                                 .passes = 3,
                                 .memoryKiB = 32,
                                 .lanes = 4};
  uint8_t tag[32];
  ASSERT_TRUE(ZorMaster_RunArgon2id(input, tag, sizeof(tag)));
  EXPECT_EQ("0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659", MasterTest_Hex(tag, 32));

  // Four lanes need at least 4 * 8 = 32 KiB, so the vector above sits exactly on the limit.
  SMasterArgon2Input tooSmall = input;
  tooSmall.memoryKiB = 1; // below 8 KiB per lane: libargon2 refuses it
  EXPECT_FALSE(ZorMaster_RunArgon2id(tooSmall, tag, sizeof(tag)));
}

TEST(MasterHashes, NameCaseIsIgnoredAndTheRowBitsPassUnmasked)
{
  EXPECT_EQ(ZorMaster_UserNameHash(u"Alice"), ZorMaster_UserNameHash(u"aLICE"));
  EXPECT_NE(ZorMaster_UserNameHash(u"Alice"), ZorMaster_UserNameHash(u"Alicé"));
  EXPECT_NE(ZorMaster_UserNameHash(u"Ä"), ZorMaster_UserNameHash(u"ä")) << "only ASCII letters are lowered";
  for (std::u16string_view name : {u"alice", u"Bob", u"x", u"player one", u"ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ"})
  {
    const uint64_t h = ZorMaster_UserNameHash(name);
    const uint64_t masked = ZorMaster_MaskUserHash(h);
    // Masking must carry the row bits through unchanged.
    EXPECT_EQ(h & kMasterRowBits, masked & kMasterRowBits);
    // The mask is column 0 of the row with the row bits cleared, applied by XOR, so applying it
    // again gives the hash back.
    EXPECT_EQ(h ^ (kMasterMaskTable[(h >> 27) & 63][0] & ~kMasterRowBits), masked);
    EXPECT_NE(h, masked);
  }
}

// The name goes into the digest along with the password, so its case has to be folded here too, or
// one account would get different digests depending on how its name was typed.
TEST(MasterHashes, DigestIgnoresNameCaseButNotPasswordCase)
{
  uint8_t a[32], b[32], c[32];
  ASSERT_TRUE(ZorMaster_PasswordDigest(a, u"Alice", u"Secret"));
  ASSERT_TRUE(ZorMaster_PasswordDigest(b, u"aLiCe", u"Secret"));
  ASSERT_TRUE(ZorMaster_PasswordDigest(c, u"alice", u"secret"));
  EXPECT_EQ(MasterTest_Hex(a, 32), MasterTest_Hex(b, 32));
  EXPECT_NE(MasterTest_Hex(a, 32), MasterTest_Hex(c, 32));
}

TEST(MasterHashes, MatchTheIndependentOracle)
{
  // Each text is given twice: as UTF-16 for the functions under test and as a narrow string for
  // the command line.
  struct Case
  {
    std::u16string name;
    std::u16string password;
    const char* nameArg;
    const char* passwordArg;
  };
  const Case kCases[] = {
      {u"Alice", u"Secret", "Alice", "Secret"},
      {u"bob", u"hunter2!", "bob", "hunter2!"},
      {u"Renée", u"pässword", "Renée", "pässword"},
  };
  // The oracle script is found through this variable. Without it the test fails instead of being
  // skipped.
  const char* source = std::getenv("ZORV_SOURCE_DIR");
  ASSERT_NE(nullptr, source);
  int compared = 0;
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.nameArg);
    // The arguments stand in single quotes for the shell, so a case text must not contain one.
    const std::string out = RunCommand(std::string("python3 ") + source + "/host/netplay/tests/master_oracle.py '" + c.nameArg +
                                "' '" + c.passwordArg + "'");
    // Looks for RunCommand's failure text with 768 in it, the raw status of exit code 3. Other
    // failures go on to the size check and are printed there.
    if (out.find("exit") == 0 && out.find(std::to_string(3 << 8)) != std::string::npos)
      continue; // a salt with a zero byte cannot reach the argon2 program
    // 64 digest digits and a newline, then two lines of 16 digits and a newline: 65 + 34 = 99
    // characters.
    ASSERT_EQ(64 + 1 + 2 * 17u, out.size()) << out;
    uint8_t digest[32];
    ASSERT_TRUE(ZorMaster_PasswordDigest(digest, c.name, c.password));
    const uint64_t h = ZorMaster_UserNameHash(c.name);
    // Two lines of 17 characters and the terminator take 35 bytes.
    char hashes[40];
    std::snprintf(hashes, sizeof(hashes), "%016llx\n%016llx\n", static_cast<unsigned long long>(ZorMaster_MaskUserHash(h)),
                  static_cast<unsigned long long>(ZorMaster_CredentialHash(h, digest)));
    // One comparison covers the digest, the masked user hash and the credential hash, in the order
    // the script prints them.
    EXPECT_EQ(out, MasterTest_Hex(digest, 32) + "\n" + hashes);
    ++compared;
  }
  // Counting the comparisons keeps a skipped case from passing unnoticed.
  EXPECT_EQ(3, compared) << "every case name was chosen with a salt free of zero bytes";
}

TEST(MasterLoginHashes, ReadyAfterTheDigestAndRemadeAfterAPasswordChange)
{
  // The login state is shared by the whole process, so a digest left by an earlier test could make
  // the first calls succeed too soon.
  ZorMaster_ResetLogin();
  SMasterPacketHeader header{};
  // A marker that shows whether a refused FillHeader wrote to the header.
  header.magic = 0x1234;
  SetAccount(u"", u"pw");
  EXPECT_FALSE(ZorMaster_PrepareLoginHashes()) << "no user name, no hashes";
  SetAccount(u"Carol", u"first");
  // The first call for a new account starts the digest in the background and returns false. A
  // caller has to ask again once the job is done.
  EXPECT_FALSE(ZorMaster_FillHeader(&header, 1, 8));
  EXPECT_EQ(0x1234, header.magic) << "left alone while the digest runs";
  ZorMaster_WaitDigestJob();
  ASSERT_TRUE(ZorMaster_FillHeader(&header, 1, 8));
  EXPECT_EQ(kMasterHeaderMagic, header.magic);
  EXPECT_EQ(kMasterHeaderVersion, header.version);
  EXPECT_EQ(8, header.payloadSize);
  EXPECT_EQ(1, header.kind);
  const uint64_t h = ZorMaster_UserNameHash(u"Carol");
  EXPECT_EQ(ZorMaster_MaskUserHash(h), header.userHash);
  // Computed directly, without the job, to check that the background result is the same.
  uint8_t digest[32];
  ASSERT_TRUE(ZorMaster_PasswordDigest(digest, u"Carol", u"first"));
  EXPECT_EQ(ZorMaster_CredentialHash(h, digest), header.credentialHash);

  const uint64_t firstCredential = header.credentialHash;
  // Drops the masked hashes but keeps the digest, so the next call succeeds at once with no new
  // job.
  ZorMaster_InvalidateHashes();
  EXPECT_TRUE(ZorMaster_PrepareLoginHashes()) << "masked again from the digest already made";

  // Nothing is invalidated by hand here: the changed password alone must be noticed and a new
  // digest started.
  SetAccount(u"Carol", u"second");
  EXPECT_FALSE(ZorMaster_PrepareLoginHashes());
  ZorMaster_WaitDigestJob();
  ASSERT_TRUE(ZorMaster_FillHeader(&header, 2, 0));
  EXPECT_NE(firstCredential, header.credentialHash);
  // The user hash depends on the name alone, so only the credential hash changes with the
  // password.
  EXPECT_EQ(ZorMaster_MaskUserHash(h), header.userHash);
  ZorMaster_ResetLogin();
}

TEST(MasterKeyReply, ParsesPairsAndReadsMissingDigitsAsZero)
{
  struct Case
  {
    const char* name;
    std::string reply;
    std::string key;
  };
  const std::string full = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
  // Ten digits make five bytes, and the other 27 become 0. Digits are read in pairs, and a pair
  // that starts with a bad digit is 0 as a whole: "zz12z3" gives 00 12 00, not 00 12 03.
  const Case kCases[] = {
      {"64 digits, either case", "KEY:" + full, "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"},
      {"10 digits", "KEY:0123456789", "0123456789" + std::string(54, '0')},
      {"bad digits read as 0", "KEY:zz12z3" + std::string(58, '1'), "0012" + std::string(2, '0') + std::string(58, '1')},
      {"nothing after the tag", "KEY:", std::string(64, '0')},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    uint8_t key[32];
    // Fills the key with a value no case expects, so a byte the parser fails to write shows up.
    std::memset(key, 0xAA, sizeof(key));
    ZorMaster_ParseKey(c.reply, key);
    EXPECT_EQ(c.key, MasterTest_Hex(key, 32));
  }
}

TEST(MasterKeyReply, WordsAndSizesGiveTheirMessages)
{
  SetAccount(u"Dave", u"pw");
  std::string hello;
  // The hello has to come first: it sends the client's public key, and the key pair behind it is
  // what ReadKey combines with the service's key.
  ASSERT_TRUE(ZorMaster_BuildHello("http://127.0.0.1:1", 0x1234, &hello));
  uint8_t servicePublic[32];
  // Only the first bytes are set. X25519 clamps the scalar itself, so it needs no special form.
  const uint8_t serviceScalar[32] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(X25519_PublicKey(servicePublic, serviceScalar));
  const std::string key = "KEY:" + MasterTest_Hex(servicePublic, 32);

  struct Case
  {
    const char* name;
    std::string reply;
    bool null;
    EMasterReply expected;
  };
  // Only the exact words for banned and deprecated get a result of their own; other text without a
  // key falls back to NoAuth. A key reply is "KEY:" and 64 digits, 68 bytes, and trailing spaces
  // do no harm until the whole reply reaches 2,048 bytes. A key that arrives but cannot give a
  // shared secret is NoKey, not NoAuth.
  const Case kCases[] = {
      {"banned", "USER_BANNED", false, EMasterReply::Banned},
      {"deprecated", "DEPRECATED", false, EMasterReply::Deprecated},
      {"invalid request", "INVALID_REQ", false, EMasterReply::NoAuth},
      {"invalid", "INVALID", false, EMasterReply::NoAuth},
      {"words compare whole", "USER_BANNED_NOT", false, EMasterReply::NoAuth},
      {"any other word", "HELLO", false, EMasterReply::NoAuth},
      {"no data", "", true, EMasterReply::NoAuth},
      {"empty", "", false, EMasterReply::NoAuth},
      {"a key", key, false, EMasterReply::Ok},
      {"a key padded to 2,047 bytes", key + std::string(2047 - key.size(), ' '), false, EMasterReply::Ok},
      {"2,048 bytes count as empty", key + std::string(2048 - key.size(), ' '), false, EMasterReply::NoAuth},
      {"a low-order key", "KEY:" + std::string(64, '0'), false, EMasterReply::NoKey},
  };
  const SZorvanePluginRecord record = FakeRecord();
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    s_reply = c.reply;
    s_replyNull = c.null;
    EXPECT_EQ(c.expected, ZorMaster_ReadKey(nullptr, &record));
    // An accepted key starts a credential job, which must end before the next case changes the
    // reply. Cases that start none pass through here as well.
    ZorMaster_WaitCredentialJob();
  }
  s_replyNull = false;
  // The reply is a valid key again, so the unfinished request alone must cause the refusal.
  s_replyDone = false;
  s_reply = key;
  EXPECT_EQ(EMasterReply::NoAuth, ZorMaster_ReadKey(nullptr, &record)) << "an unfinished request has no data";
  // Put back before the null record check, and for the tests that follow.
  s_replyDone = true;
  EXPECT_EQ(EMasterReply::NoAuth, ZorMaster_ReadKey(nullptr, nullptr)) << "no plug-in";
}

// Plays both ends of the login: takes the client's key from the hello, answers with a service key,
// then decrypts the credential as the service would.
TEST(MasterCredential, TheServiceDecryptsTheDigestFromARealExchange)
{
  SetAccount(u"Erin", u"open sesame");
  std::string hello;
  ASSERT_TRUE(ZorMaster_BuildHello("https://login.example", 0xFEEDFACE, &hello));
  const std::string prefix = "https://login.example/hello?a=";
  ASSERT_EQ(0u, hello.find(prefix));
  const uint64_t h = ZorMaster_UserNameHash(u"Erin");
  char a[17], b[17];
  std::snprintf(a, sizeof(a), "%016llx", static_cast<unsigned long long>(ZorMaster_MaskUserHash(h)));
  // B is the number passed to BuildHello, widened to 64 bits and masked with column 1 of the
  // user's row.
  std::snprintf(b, sizeof(b), "%016llx", static_cast<unsigned long long>(0xFEEDFACEull ^ kMasterMaskTable[(h >> 27) & 63][1]));
  const std::string ab = std::string(a) + "&b=" + b + "&k=";
  EXPECT_EQ(ab, hello.substr(prefix.size(), ab.size()));
  // The public key is the last parameter, so whatever follows "&k=" must be exactly its 64 digits.
  const std::string clientPublicHex = hello.substr(prefix.size() + ab.size());
  ASSERT_EQ(64u, clientPublicHex.size());

  // The service: its own scalar, the shared secret from the client's public key, the same key.
  const uint8_t serviceScalar[32] = {0x42, 7, 7, 7, 9};
  uint8_t servicePublic[32];
  ASSERT_TRUE(X25519_PublicKey(servicePublic, serviceScalar));
  uint8_t clientPublic[32];
  // Borrows the reply parser to turn hex into bytes, which is why the tag is put in front.
  ZorMaster_ParseKey("KEY:" + clientPublicHex, clientPublic);
  uint8_t shared[32];
  // The service's scalar with the client's public key gives the same secret the client gets from
  // its own scalar and the service's public key.
  ASSERT_TRUE(X25519_Compute(shared, serviceScalar, clientPublic));
  uint8_t sessionKey[32];
  // The raw shared secret is not used as the AES key; its SHA-256 hash is.
  Sha256_Digest(shared, sizeof(shared), sessionKey);

  s_reply = "KEY:" + MasterTest_Hex(servicePublic, 32);
  s_replyNull = false;
  s_replyDone = true;
  const SZorvanePluginRecord record = FakeRecord();
  ASSERT_EQ(EMasterReply::Ok, ZorMaster_ReadKey(nullptr, &record));
  std::string text1, text2;
  EXPECT_FALSE(ZorMaster_CredentialJobRunning() && ZorMaster_GetCredential(&text1, &text2));
  // ReadKey returns before the credential is made, so the texts can be relied on only after this
  // wait.
  ZorMaster_WaitCredentialJob();
  ASSERT_TRUE(ZorMaster_GetCredential(&text1, &text2));
  EXPECT_EQ(std::string(a) + b, text1) << "text 1 repeats the hello's A and B";
  // Four masked words of 16 digits, the layout ServiceDecrypt cuts apart by position.
  ASSERT_EQ(64u, text2.size());

  uint8_t digest[32];
  ASSERT_TRUE(ZorMaster_PasswordDigest(digest, u"Erin", u"open sesame"));
  const std::array<uint8_t, 32> plain = ServiceDecrypt(text2, sessionKey, h);
  // The decrypted text is the password digest itself, so key, IV, mask row and word order must all
  // agree between the two sides.
  EXPECT_EQ(MasterTest_Hex(digest, 32), MasterTest_Hex(plain.data(), 32));
}

TEST(MasterCredential, AKeyOfTenDigitsGivesADifferentSessionKey)
{
  // The last 27 key bytes read as 0: a valid point, but not the service's, so auth fails later.
  SetAccount(u"Fay", u"pw");
  std::string hello;
  ASSERT_TRUE(ZorMaster_BuildHello("http://127.0.0.1:1", 1, &hello));
  const uint8_t serviceScalar[32] = {9, 9, 9};
  uint8_t servicePublic[32];
  ASSERT_TRUE(X25519_PublicKey(servicePublic, serviceScalar));
  // Ten digits are the first five bytes of the service's key.
  s_reply = "KEY:" + MasterTest_Hex(servicePublic, 32).substr(0, 10);
  const SZorvanePluginRecord record = FakeRecord();
  uint8_t shortKey[32];
  ZorMaster_ParseKey(s_reply, shortKey);
  EXPECT_EQ(std::string(54, '0'), MasterTest_Hex(shortKey, 32).substr(10));
  // The client cannot tell that the key was cut short, so it accepts the reply and goes on to make
  // a credential.
  EXPECT_EQ(EMasterReply::Ok, ZorMaster_ReadKey(nullptr, &record));
  // Lets the job finish so that it does not run on into the next test.
  ZorMaster_WaitCredentialJob();
}

TEST(MasterLoginHashes, AFailedDigestLeavesNoHashes)
{
  // An unpaired surrogate cannot become UTF-8, so the digest cannot be made: no zero digest
  // stands in for it, and no datagram gets a header.
  ZorMaster_ResetLogin();
  // 0xD800 is a high surrogate, which needs a low surrogate after it, but a plain "w" follows.
  const char16_t broken[] = {u'p', 0xD800, u'w', 0};
  SetAccount(u"Gus", broken);
  // False here only means not ready yet, the same answer a good password gets. The failure is
  // known once the job has ended.
  EXPECT_FALSE(ZorMaster_PrepareLoginHashes());
  ZorMaster_WaitDigestJob();
  EXPECT_TRUE(ZorMaster_DigestFailed());
  SMasterPacketHeader header{};
  EXPECT_FALSE(ZorMaster_FillHeader(&header, 1, 0));
  // The header was zeroed, so a magic of 0 shows the refused call wrote nothing there.
  EXPECT_EQ(0, header.magic);
  uint8_t digest[32];
  // Starting from 0xAA shows that a failed digest clears the output instead of leaving old bytes
  // in it.
  std::memset(digest, 0xAA, sizeof(digest));
  EXPECT_FALSE(ZorMaster_PasswordDigest(digest, u"Gus", broken));
  EXPECT_EQ(std::string(64, '0'), MasterTest_Hex(digest, 32));

  SetAccount(u"Gus", u"fine");
  // Returns false because a new job has started, and starting it also clears the failure, as the
  // next check shows.
  EXPECT_FALSE(ZorMaster_PrepareLoginHashes());
  EXPECT_FALSE(ZorMaster_DigestFailed()) << "a new password starts over";
  ZorMaster_WaitDigestJob();
  EXPECT_TRUE(ZorMaster_PrepareLoginHashes());
  ZorMaster_ResetLogin();
}
