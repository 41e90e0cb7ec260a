// The primitives against published vectors (FIPS 180-4 examples, NIST SP 800-38A, RFC 7748) and
// against OpenSSL's own SHA-256 and X25519 on seeded random inputs.
#include "host/netplay/crypto.h"

#include "host/netplay/tests/master_test_hex.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace
{
// Turns pairs of hex digits into bytes, so "6bc1" gives 0x6b and 0xc1. std::stoi throws when a
// pair does not start with a hex digit, which ends the test with an exception instead of feeding
// it wrong bytes.
std::vector<uint8_t> FromHex(std::string_view hex)
{
  std::vector<uint8_t> out;
  // Testing i + 1 skips a lone last digit and, for an empty string, avoids the unsigned wrap that
  // size() - 1 would bring.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Fixed-size form for keys, scalars and blocks. A literal of the wrong length is reported but does
// not stop the caller: the copy takes the shorter of the two lengths, and a short literal leaves
// zeros at the end.
template <size_t N> std::array<uint8_t, N> Array(std::string_view hex)
{
  std::array<uint8_t, N> out{};
  const std::vector<uint8_t> bytes = FromHex(hex);
  EXPECT_EQ(N, bytes.size());
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

// Hashes the message in pieces of `chunk` bytes, the last one shorter when needed. `chunk` must
// not be 0, or the loop would not advance. An empty message goes from Init straight to Final with
// no update between them.
std::string Sha256Hex(const std::string& message, size_t chunk)
{
  SSha256Context ctx;
  Sha256_Init(&ctx);
  for (size_t at = 0; at < message.size(); at += chunk)
    Sha256_Update(&ctx, message.data() + at, std::min(chunk, message.size() - at));
  uint8_t digest[32];
  Sha256_Final(&ctx, digest);
  return MasterTest_Hex(digest, 32);
}

// The reference answer for the random comparison. A failed derivation is recorded as a test
// failure here, and the caller still gets an array back.
std::array<uint8_t, 32> OpenSslX25519(const uint8_t scalar[32], const uint8_t peer[32])
{
  std::array<uint8_t, 32> out{};
  EVP_PKEY* own = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, scalar, 32);
  EVP_PKEY* other = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer, 32);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(own, nullptr);
  size_t size = out.size();
  // The && chain keeps the order OpenSSL needs: both keys and the context exist, then init, then
  // the peer, then the derivation. `size` goes in as the room in `out` and comes back as the
  // length written.
  const bool ok = own && other && ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, other) == 1 &&
                  EVP_PKEY_derive(ctx, out.data(), &size) == 1 && size == 32;
  EXPECT_TRUE(ok);
  // These free functions accept null, so the cleanup needs no branches when a creation call
  // failed.
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(other);
  EVP_PKEY_free(own);
  return out;
}
} // namespace

TEST(CryptoSha256, PublishedDigestsInOneUpdateAndByteByByte)
{
  struct Case
  {
    const char* name;
    std::string message;
    const char* digest;
  };
  // The 448-bit message is 56 bytes. With the 0x80 marker and the 8-byte length it needs 65, one
  // more than a block holds, so the padding spills into a second block.
  const Case kCases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    // A chunk one longer than the message gives a single update, and it stays above 0 for the
    // empty message.
    EXPECT_EQ(c.digest, Sha256Hex(c.message, c.message.size() + 1));
    EXPECT_EQ(c.digest, Sha256Hex(c.message, 1));
    // 63 is one short of the 64-byte block: the second update brings the total to 126, so one byte
    // completes a block and 62 stay buffered. The split point then moves with each update.
    EXPECT_EQ(c.digest, Sha256Hex(c.message, 63));
    uint8_t oneShot[32];
    Sha256_Digest(c.message.data(), c.message.size(), oneShot);
    EXPECT_EQ(c.digest, MasterTest_Hex(oneShot, 32));
  }
}

TEST(CryptoSha256, MatchesOpenSslOnRandomMessagesAndSplits)
{
  // A fixed seed gives the same messages and splits on each run, so the case number in a failure
  // is enough to reproduce it.
  std::mt19937_64 rng(0x5348413235360001ull);
  for (int i = 0; i < 10000; ++i)
  {
    std::vector<uint8_t> message(rng() % 300);
    for (uint8_t& b : message)
      b = static_cast<uint8_t>(rng());
    SSha256Context ctx;
    Sha256_Init(&ctx);
    for (size_t at = 0; at < message.size();)
    {
      // Pieces run from 1 to 80 bytes: at least 1 so the loop advances, and beyond 64 so that one
      // update can fill a block and leave a rest.
      const size_t part = std::min<size_t>(message.size() - at, 1 + rng() % 80);
      Sha256_Update(&ctx, message.data() + at, part);
      at += part;
    }
    uint8_t ours[32];
    Sha256_Final(&ctx, ours);
    uint8_t theirs[32];
    unsigned int size = 0;
    // ASSERT ends the test at the first mismatch instead of repeating a broken primitive's failure
    // up to 10,000 times.
    ASSERT_EQ(1, EVP_Digest(message.data(), message.size(), theirs, &size, EVP_sha256(), nullptr));
    ASSERT_EQ(MasterTest_Hex(theirs, 32), MasterTest_Hex(ours, 32)) << "case " << i << ", " << message.size() << " bytes";
  }
}

TEST(CryptoAes256, NistCbcAndBlockVectors)
{
  const auto key = Array<32>("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const std::vector<uint8_t> plain = FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                             "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const std::string cbc = "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                          "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b";
  SAes256Key schedule;
  ASSERT_EQ(0, Aes256_SetEncryptKey(key.data(), &schedule));
  EXPECT_EQ(14, schedule.rounds);

  // The chaining value is read and overwritten by Aes256_CbcEncrypt, hence a mutable copy that is
  // set again before the second run below.
  auto chain = Array<16>("000102030405060708090a0b0c0d0e0f");
  std::vector<uint8_t> out(plain.size());
  ASSERT_TRUE(Aes256_CbcEncrypt(plain.data(), out.data(), out.size(), &schedule, chain.data()));
  EXPECT_EQ(cbc, MasterTest_Hex(out.data(), out.size()));
  // The four blocks make 128 hex digits. The last block starts at byte 48, which is digit 96.
  EXPECT_EQ(cbc.substr(96), MasterTest_Hex(chain.data(), 16)) << "the chaining value holds the last block";

  // Two calls of two blocks each chain exactly like one call of four.
  chain = Array<16>("000102030405060708090a0b0c0d0e0f");
  // Input and output are the same buffer here, so this run also covers encryption in place. The
  // second call continues from the value the first left in `chain`.
  std::vector<uint8_t> inPlace = plain;
  ASSERT_TRUE(Aes256_CbcEncrypt(inPlace.data(), inPlace.data(), 32, &schedule, chain.data()));
  ASSERT_TRUE(Aes256_CbcEncrypt(inPlace.data() + 32, inPlace.data() + 32, 32, &schedule, chain.data()));
  EXPECT_EQ(cbc, MasterTest_Hex(inPlace.data(), inPlace.size()));

  // SP 800-38A F.1.5, first block of ECB-AES256.
  uint8_t block[16];
  std::copy_n(plain.begin(), 16, block);
  ASSERT_TRUE(Aes256_EncryptBlock(block, block, &schedule));
  EXPECT_EQ("f3eed1bdb5d2a03c064b5a7e3db181f8", MasterTest_Hex(block, 16));
  // A null key or a null schedule is refused with -1, where success is 0.
  EXPECT_EQ(-1, Aes256_SetEncryptKey(nullptr, &schedule));
  EXPECT_EQ(-1, Aes256_SetEncryptKey(key.data(), nullptr));
}

TEST(CryptoAes256, PartialTailIsZeroPaddedToAWholeBlock)
{
  const auto key = Array<32>("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  SAes256Key schedule;
  ASSERT_EQ(0, Aes256_SetEncryptKey(key.data(), &schedule));
  // The sizes end within the first block (1, 15), within the second (20, 31) and one byte into the
  // third (33).
  for (size_t size : {1u, 15u, 20u, 31u, 33u})
  {
    SCOPED_TRACE(size);
    std::vector<uint8_t> plain(size);
    // The values run from 1 to 225 at most, so no input byte is zero and the padding differs from
    // the data.
    for (size_t i = 0; i < size; ++i)
      plain[i] = static_cast<uint8_t>(i * 7 + 1);
    // Rounds up to whole blocks: 20 becomes 35, and clearing the low four bits gives 32. 33
    // becomes 48.
    const size_t rounded = (size + 15) & ~size_t{15};
    // One block more than needed, filled with a marker, so that a write just past the rounded size
    // shows.
    std::vector<uint8_t> out(rounded + 16, 0xEE);
    uint8_t chain[16] = {1, 2, 3};
    ASSERT_TRUE(Aes256_CbcEncrypt(plain.data(), out.data(), size, &schedule, chain));
    EXPECT_EQ(0xEE, out[rounded]) << "nothing written past the rounded size";

    // The expected result comes from the same function on input padded by hand, a whole number of
    // blocks that takes no partial path.
    std::vector<uint8_t> padded(plain);
    padded.resize(rounded, 0);
    std::vector<uint8_t> expected(rounded);
    uint8_t chain2[16] = {1, 2, 3};
    ASSERT_TRUE(Aes256_CbcEncrypt(padded.data(), expected.data(), rounded, &schedule, chain2));
    EXPECT_EQ(MasterTest_Hex(expected.data(), rounded), MasterTest_Hex(out.data(), rounded));
    // The chaining value must also match, since a following call would continue from it.
    EXPECT_EQ(MasterTest_Hex(chain2, 16), MasterTest_Hex(chain, 16));
  }
}

TEST(CryptoX25519, Rfc7748Vectors)
{
  struct Case
  {
    const char* name;
    const char* scalar;
    const char* u;
    const char* out;
  };
  static constexpr Case kCases[] = {
      {"5.2 first", "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      {"5.2 second (u has its top bit set)", "4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
      {"6.1 alice public", "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
       "0900000000000000000000000000000000000000000000000000000000000000",
       "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"},
      {"6.1 bob public", "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
       "0900000000000000000000000000000000000000000000000000000000000000",
       "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"},
      {"6.1 alice shared", "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
       "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
       "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
      {"6.1 bob shared", "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
       "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a",
       "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const auto scalar = Array<32>(c.scalar);
    auto u = Array<32>(c.u);
    uint8_t out[32];
    ASSERT_TRUE(X25519_Compute(out, scalar.data(), u.data()));
    EXPECT_EQ(c.out, MasterTest_Hex(out, 32));
    // Through the process scalar, and with the u-coordinate's top bit flipped: the same result.
    X25519_SetPrivateScalar(scalar.data());
    // The u-coordinate is little-endian, so byte 31 holds the top bit, which X25519 ignores. The
    // second vector's 0x93 becomes 0x13 and the first one's 0x4c becomes 0xcc, with the same
    // output expected.
    u[31] ^= 0x80;
    ASSERT_TRUE(X25519_ScalarMult(out, u.data()));
    EXPECT_EQ(c.out, MasterTest_Hex(out, 32));
  }
  X25519_ClearPrivateScalar();
  uint8_t out[32];
  // The base point, 9 in little-endian. It is a valid input, so a refusal here can come only from
  // the cleared scalar.
  const uint8_t nine[32] = {9};
  EXPECT_FALSE(X25519_ScalarMult(out, nine)) << "no scalar once cleared";
}

TEST(CryptoX25519, Rfc7748IterationsOneAndAThousand)
{
  std::array<uint8_t, 32> k{9};
  std::array<uint8_t, 32> u{9};
  for (int i = 1; i <= 1000; ++i)
  {
    std::array<uint8_t, 32> next{};
    ASSERT_TRUE(X25519_Compute(next.data(), k.data(), u.data()));
    // The old scalar becomes the next u-coordinate, so this must come before `k` is overwritten.
    // Swapped, both would hold the new result.
    u = k;
    k = next;
    if (i == 1)
    {
      EXPECT_EQ("422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079", MasterTest_Hex(k.data(), 32));
    }
  }
  EXPECT_EQ("684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51", MasterTest_Hex(k.data(), 32));
}

TEST(CryptoX25519, LowOrderPointsGiveNoSecret)
{
  // u = 0, 1 and the order-8 points: every scalar maps them to zero, so the exchange is refused.
  static constexpr const char* kPoints[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0100000000000000000000000000000000000000000000000000000000000000",
      "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
      "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
  };
  const auto scalar = Array<32>("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
  for (const char* point : kPoints)
  {
    SCOPED_TRACE(point);
    const auto u = Array<32>(point);
    uint8_t out[32];
    // The marker bytes prove that the zeros checked below were written by the refused call and
    // were not there before.
    std::fill_n(out, 32, 0xAA);
    EXPECT_FALSE(X25519_Compute(out, scalar.data(), u.data()));
    EXPECT_EQ(std::string(64, '0'), MasterTest_Hex(out, 32));
  }
}

TEST(CryptoX25519, MatchesOpenSslOnRandomScalarsAndPoints)
{
  std::mt19937_64 rng(0x5832353531390001ull);
  for (int i = 0; i < 10000; ++i)
  {
    uint8_t scalar[32];
    uint8_t peer[32];
    // Scalar and peer bytes are drawn in turn from one generator, so changing this order changes
    // all the cases. The scalars are left unclamped, as X25519 clamps them itself.
    for (int b = 0; b < 32; ++b)
    {
      scalar[b] = static_cast<uint8_t>(rng());
      peer[b] = static_cast<uint8_t>(rng());
    }
    uint8_t ours[32];
    // The skip has to come before the OpenSSL helper, which would record a refused derivation as a
    // test failure.
    if (!X25519_Compute(ours, scalar, peer))
      continue; // a random low-order point: OpenSSL refuses it too
    const std::array<uint8_t, 32> theirs = OpenSslX25519(scalar, peer);
    ASSERT_EQ(MasterTest_Hex(theirs.data(), 32), MasterTest_Hex(ours, 32)) << "case " << i;
  }
}
