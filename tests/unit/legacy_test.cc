// The release-0.9 digest read through the file-system seam: the values stored reports hold, and
// where it parts from SHA-1. Its reading plan, progress lines and failure texts are tabled with
// those of SHA-1 in digest_file_test.cc.
#include <gtest/gtest.h>

#include <string>

#include "digest/digest_file.h"
#include "fake_file_system.h"
#include "test_support.h"

namespace {

class Legacy : public ::testing::Test {
 protected:
  void SetUp() override { buffer.allocate(); }
  std::string digest(const std::string& data, DigestKind kind = DigestKind::legacy) {
    FakeFileSystem fs;
    fs.add_file("f.bin", data);
    const DigestResult r = digest_file(fs, "f.bin", "f.bin", kind, buffer.data(), nullptr, false);
    EXPECT_EQ(DigestStatus::complete, r.status) << data.size();
    return hex(r.digest);
  }
  ReadBuffer buffer;
};

TEST_F(Legacy, ReleaseValues) {
  for (const DigestVector& v : digest_vectors()) EXPECT_EQ(v.legacy, digest(v.message)) << v.name;
}

TEST_F(Legacy, EqualsSha1ExceptForTails55To63) {
  std::string data;
  for (size_t n = 0; n <= 300; ++n) {
    const bool differs = n % 64 >= 55;
    EXPECT_EQ(differs, digest_kind_row(DigestKind::legacy).differs_from_sha1(n)) << n;
    EXPECT_FALSE(digest_kind_row(DigestKind::sha1).differs_from_sha1(n)) << n;
    if (differs) {
      EXPECT_NE(digest(data, DigestKind::sha1), digest(data)) << n;
    } else {
      EXPECT_EQ(digest(data, DigestKind::sha1), digest(data)) << n;
    }
    data.push_back(static_cast<char>(n * 13 + 5));
  }
}

// The shared vectors themselves hold to that rule, so a wrong value in the file shows here too.
TEST(LegacyVectors, DifferFromSha1ExactlyForTails55To63) {
  for (const DigestVector& v : digest_vectors()) {
    EXPECT_EQ(v.message.size() % 64 >= 55, v.sha1 != v.legacy) << v.name;
  }
}

}  // namespace
