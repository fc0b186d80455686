// hash_file_legacy: the release-0.9 values, its agreement with SHA-1, its reading plan,
// progress lines and failure texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "digest/hash_file.h"
#include "report/run_state.h"
#include "test_support.h"

namespace {

const std::string kBlank = std::string(75, ' ') + "\r";

class Legacy : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    run_options.save_to_file = 0;
  }
  std::string digest(const std::string& data, int* result = nullptr) {
    const std::string path = dir.file("f.bin");
    write_bytes(path, data);
    Sha1State state;
    int r = hash_file_legacy(path.c_str(), &state, buffer.data(), 0);
    if (result != nullptr) *result = r;
    return hex(sha1_digest_bytes(state), 20);
  }
  std::string sha1(const std::string& data) {
    Sha1State s;
    sha1_process(data.data(), &s, data.size(), SHA1_INIT | SHA1_FINAL, 0);
    return hex(sha1_digest_bytes(s), 20);
  }
  ScratchDir dir;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kReadBufferSize);
};

TEST_F(Legacy, ReleaseValues) {
  std::string counting(60, 0);
  for (int i = 0; i < 60; ++i) counting[i] = static_cast<char>(i);
  const struct {
    std::string data;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {std::string(54, 'a'), "b05d71c64979cb95fa74a33cdb31a40d258ae02e"},
      {std::string(55, 'a'), "c1cea5d71446653629350ccb9c8240e8d851d2d5"},
      {std::string(56, 'a'), "92c1f95fa8a9e0a1f85d8dacaa18b6d424f5a6ea"},
      {std::string(63, 'a'), "a5c7b917863a07b397e81da4f2a6c72c67bf6537"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {std::string(119, 'a'), "69448394cf6efb8242282baf48f054cedeb0f15d"},
      {counting, "d04c31936a45a4efb6a0132cac1cee4078fcfc2f"},
      {std::string(262199, 'a'), "a037750c18171509483c39558c096a741fe76ee6"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.digest, digest(c.data)) << c.data.size();
}

TEST_F(Legacy, EqualsSha1ExceptForTails55To63) {
  std::string data;
  for (size_t n = 0; n <= 300; ++n) {
    const bool differs = n % 64 >= 55;
    if (differs) {
      EXPECT_NE(sha1(data), digest(data)) << n;
    } else {
      EXPECT_EQ(sha1(data), digest(data)) << n;
    }
    data.push_back(static_cast<char>(n * 13 + 5));
  }
}

std::string start_line(const std::string& path) {
  std::string shown = path.size() <= 55 ? path : ".." + path.substr(path.size() - 53);
  return kBlank + "T:    0Mb F:  0.0%  " + shown + "\r";
}

std::string chunk_line(double f) {
  char line[64];
  std::snprintf(line, sizeof line, "T:    0Mb F:% 5.1f%%\r", f);
  return line;
}

TEST_F(Legacy, ReadingPlanAndProgress) {
  const uint64_t K = 262144;
  const struct {
    uint64_t size;
    std::vector<uint64_t> reads;
    std::vector<double> lines;
  } cases[] = {
      {0, {}, {}},
      {K, {K}, {}},
      {K + 1, {K, 1}, {0.0}},
      {K + 55, {K, 55}, {0.0}},
      {2 * K + 1, {K, K, 1}, {0.0, 50.0}},
      {3 * K, {K, K, K}, {0.0, 100.0 / 3}},
      {K + 130, {K, 128, 2}, {0.0}},
  };
  // Megabytes already listed show in T and stay fixed for the whole file.
  megabytes_done = 3.0;
  for (const auto& c : cases) {
    const std::string path = dir.file("plan.bin");
    write_bytes(path, std::string(c.size, 'q'));
    ConsoleCapture console;
    ScriptedReads reads;
    Sha1State state;
    ASSERT_EQ(0, hash_file_legacy(path.c_str(), &state, buffer.data(), 1));
    EXPECT_EQ(c.reads, ScriptedReads::reads) << c.size;
    std::string expected = start_line(path);
    for (double f : c.lines) expected += chunk_line(f);
    for (size_t at; (at = expected.find("T:    0Mb")) != std::string::npos;) expected.replace(at, 9, "T:    3Mb");
    EXPECT_EQ(expected, console.text()) << c.size;
  }
}

TEST_F(Legacy, FailureTexts) {
  const std::string path = dir.file("fail.bin");
  write_bytes(path, std::string(600000 + 10, 'z'));  // 2 chunks, 75,712 bytes of blocks, a tail of 10
  const struct {
    uint64_t deliver;
    int result;
    std::string text;
  } cases[] = {
      {100000, 2, "Error reading file " + path + " at pos 0\n"},
      {262144 + 1000, 2, "Error reading file " + path + " at pos 262144\n"},
      {524288 + 1000, 3, "Error reading file " + path + " at pos 524288\n"},
      {600000 + 5, 3, "Error reading file " + path + " at end pos \n"},
  };
  for (const auto& c : cases) {
    reset_run_state();
    run_options.save_to_file = 0;
    ConsoleCapture console;
    ScriptedReads reads(c.deliver);
    Sha1State state;
    EXPECT_EQ(c.result, hash_file_legacy(path.c_str(), &state, buffer.data(), 0));
    EXPECT_EQ(c.text, console.text());
    EXPECT_EQ(1, error_count);
  }

  reset_run_state();
  run_options.save_to_file = 0;
  ConsoleCapture console;
  Sha1State state;
  const std::string missing = dir.file("absent");
  EXPECT_EQ(1, hash_file_legacy(missing.c_str(), &state, buffer.data(), 1));
  EXPECT_EQ("Error opening file " + missing + "\n", console.text());
  Sha1State initial;
  sha1_init(&initial);
  EXPECT_EQ(0, std::memcmp(&initial, &state, sizeof state));
}

}  // namespace
