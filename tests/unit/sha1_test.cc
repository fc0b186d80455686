// The SHA-1 context: standard vectors, splits into pieces, a context started over, and every
// block implementation this CPU has against the shared vectors and an independent textbook
// transcription.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>

#include "digest/sha1.h"
#include "test_support.h"

// Test names and failure messages show the backend by name rather than as bytes.
static void PrintTo(Sha1Backend backend, std::ostream* os) { *os << sha1_backend_name(backend); }

namespace {

// FIPS 180-1 written out the plain way, independent of the engine under test.
std::string reference_sha1(const std::string& message) {
  uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  std::string m = message;
  const uint64_t bits = static_cast<uint64_t>(message.size()) * 8;
  m.push_back(static_cast<char>(0x80));
  while (m.size() % 64 != 56) m.push_back(0);
  for (int i = 7; i >= 0; --i) m.push_back(static_cast<char>(bits >> (8 * i)));
  auto rol = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
  for (size_t off = 0; off < m.size(); off += 64) {
    uint32_t w[80];
    for (int t = 0; t < 16; ++t) {
      const unsigned char* p = reinterpret_cast<const unsigned char*>(m.data() + off + 4 * t);
      w[t] = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    for (int t = 16; t < 80; ++t) w[t] = rol(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int t = 0; t < 80; ++t) {
      uint32_t f, k;
      if (t < 20)
        f = (b & c) | (~b & d), k = 0x5A827999u;
      else if (t < 40)
        f = b ^ c ^ d, k = 0x6ED9EBA1u;
      else if (t < 60)
        f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
      else
        f = b ^ c ^ d, k = 0xCA62C1D6u;
      uint32_t temp = rol(a, 5) + f + e + k + w[t];
      e = d, d = c, c = rol(b, 30), b = a, a = temp;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
  }
  uint8_t out[20];
  for (int i = 0; i < 20; ++i) out[i] = static_cast<uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return hex(out);
}

std::string engine_sha1(const std::string& message) {
  Sha1Context context;
  context.update(message.data(), message.size());
  uint8_t digest[20];
  context.final(digest);
  return hex(digest);
}

std::string engine_legacy(const std::string& message) {
  Sha1Context context;
  context.update(message.data(), message.size());
  uint8_t digest[20];
  context.final_legacy(digest);
  return hex(digest);
}

std::string random_bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, 0);
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

const DigestVector& shared_vector(const std::string& name) {
  for (const DigestVector& v : digest_vectors()) {
    if (v.name == name) return v;
  }
  throw std::runtime_error("no shared digest vector " + name);
}

class Sha1Backends : public ::testing::TestWithParam<Sha1Backend> {
 protected:
  void SetUp() override { ASSERT_TRUE(sha1_force_backend(GetParam())); }
  // Later tests in the same process get the implementation the process chose, not the last forced.
  void TearDown() override { sha1_force_backend(before_); }

 private:
  Sha1Backend before_ = sha1_backend_in_force();
};

// The published vectors that the shared file does not hold.
TEST_P(Sha1Backends, StandardVectors) {
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.digest, engine_sha1(c.message)) << c.message.size();
}

// The vectors the end-to-end suite checks too, for both digests: the legacy digest's blocks go
// through the same backend.
TEST_P(Sha1Backends, SharedVectors) {
  for (const DigestVector& v : digest_vectors()) {
    EXPECT_EQ(v.sha1, engine_sha1(v.message)) << v.name;
    EXPECT_EQ(v.legacy, engine_legacy(v.message)) << v.name;
  }
}

TEST_P(Sha1Backends, EveryLengthUpTo1000MatchesTextbook) {
  const std::string data = random_bytes(1000, 7);
  for (size_t n = 0; n <= 1000; ++n) {
    ASSERT_EQ(reference_sha1(data.substr(0, n)), engine_sha1(data.substr(0, n))) << n;
  }
}

TEST_P(Sha1Backends, ChunkBoundaries) {
  for (size_t n : {262143u, 262144u, 262145u, 524288u, 524289u}) {
    const std::string data = random_bytes(n, static_cast<uint32_t>(n));
    EXPECT_EQ(reference_sha1(data), engine_sha1(data)) << n;
  }
}

INSTANTIATE_TEST_SUITE_P(All, Sha1Backends, ::testing::ValuesIn(sha1_available_backends()),
                         [](const auto& info) {
                           return std::string(sha1_backend_name(info.param));
                         });

// Pieces of any length, whole blocks or not, give the digest of one piece, for both closings.
TEST(Sha1Context, EverySplitIntoPiecesEqualsOnePiece) {
  const std::string data = random_bytes(300, 3);
  const std::string sha1 = engine_sha1(data), legacy = engine_legacy(data);
  for (size_t piece = 1; piece <= 130; ++piece) {
    Sha1Context a, b;
    for (size_t at = 0; at < data.size(); at += piece) {
      const size_t n = std::min(piece, data.size() - at);
      a.update(data.data() + at, n);
      b.update(data.data() + at, n);
    }
    // An empty piece changes nothing, wherever it falls.
    a.update(data.data(), 0);
    uint8_t digest[20];
    a.final(digest);
    EXPECT_EQ(sha1, hex(digest)) << piece;
    b.final_legacy(digest);
    EXPECT_EQ(legacy, hex(digest)) << piece;
  }
}

TEST(Sha1Context, InitStartsOver) {
  Sha1Context context;
  context.update("some other message", 18);
  uint8_t digest[20];
  context.final(digest);
  context.init();
  context.update("abc", 3);
  context.final(digest);
  EXPECT_EQ(shared_vector("abc").sha1, hex(digest));
}

}  // namespace
