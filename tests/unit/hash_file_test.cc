// hash_file: reading plan, progress lines, short reads, open failures and timing lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "digest/hash_file.h"
#include "report/emit.h"
#include "report/output_file.h"
#include "report/run_state.h"
#include "test_support.h"

namespace {

// Runs hash_file on real files in a scratch directory and compares its return code, digest, read
// sizes, console text and timing lines with values built here. ScriptedReads records or cuts short
// the reads and supplies the clock, while ConsoleCapture collects what is printed. Options,
// error_count and timing_file are shared by the whole program, so the hash_file tests reset the
// run state before they start. The display_name tests at the end need none of that.
const std::string kBlank = std::string(75, ' ') + "\r";

std::string pattern(size_t n) {
  std::string s(n, 0);
  // The i / 251 term keeps the bytes from repeating every 256: position 0 holds 0 and position
  // 262144 holds 20, so a chunk hashed twice or out of order changes the digest.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

std::string sha1_of(const std::string& data) {
  Sha1State s;
  // The whole message goes through in one call, which gives a digest that does not depend on how
  // hash_file divides the file.
  sha1_process(data.data(), &s, data.size(), SHA1_INIT | SHA1_FINAL, 0);
  return hex(sha1_digest_bytes(s), 20);
}

std::string start_line(const std::string& path) {
  std::string shown;
  display_name(path.c_str(), false, &shown);
  return kBlank + "T:    0Mb F:  0.0%  " + shown + "\r";
}

std::string chunk_line(double f) {
  char line[64];
  // The number is padded to five places, so 0.0 and 33.3 take the same width and each line covers
  // the last one after its carriage return.
  std::snprintf(line, sizeof line, "T:    0Mb F:% 5.1f%%\r", f);
  return line;
}

struct PlanCase {
  uint64_t size;
  std::vector<uint64_t> reads;
  // One value for each read but the last, the share of the file that lay before that chunk: for 2
  // * K + 1 bytes the lines say 0.0 and 50.0, and the final byte adds none.
  std::vector<double> chunk_lines;
};

class HashFilePlan : public ::testing::TestWithParam<PlanCase> {
 protected:
  void SetUp() override { reset_run_state(); }
};

TEST_P(HashFilePlan, ReadsProgressAndDigest) {
  const PlanCase& c = GetParam();
  ScratchDir dir;
  const std::string path = dir.file("data.bin");
  const std::string data = pattern(c.size);
  write_bytes(path, data);
  std::vector<uint8_t> buffer(kReadBufferSize);

  ConsoleCapture console;
  ScriptedReads reads;
  Sha1State state;
  ASSERT_EQ(0, hash_file(path.c_str(), &state, buffer.data(), 1));

  EXPECT_EQ(sha1_of(data), hex(sha1_digest_bytes(state), 20));
  EXPECT_EQ(c.reads, ScriptedReads::reads);
  std::string expected = start_line(path);
  for (double f : c.chunk_lines) expected += chunk_line(f);
  EXPECT_EQ(expected, console.text());
  EXPECT_EQ(0, error_count);
}

const uint64_t K = 262144;
// The sizes lie on and beside multiples of K, where the last piece changes between full and
// partial. An empty file still makes one read, of zero bytes.
INSTANTIATE_TEST_SUITE_P(
    Sizes, HashFilePlan,
    ::testing::Values(PlanCase{0, {0}, {}}, PlanCase{1, {1}, {}}, PlanCase{64, {64}, {}},
                      PlanCase{K - 1, {K - 1}, {}}, PlanCase{K, {K}, {}},
                      PlanCase{K + 1, {K, 1}, {0.0}}, PlanCase{2 * K, {K, K}, {0.0}},
                      PlanCase{2 * K + 1, {K, K, 1}, {0.0, 50.0}},
                      PlanCase{3 * K, {K, K, K}, {0.0, 100.0 / 3}},
                      PlanCase{3 * K + 1, {K, K, K, 1}, {0.0, 100.0 / 3, 200.0 / 3}}),
    [](const ::testing::TestParamInfo<PlanCase>& info) {
      // The size names the case, and gtest needs unique names, so no size may be listed twice.
      return "size" + std::to_string(info.param.size);
    });

class HashFileErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    run_options.save_to_file = 0;  // error texts then reach the console only
    path = dir.file("short.bin");
    // 600000 bytes are two full chunks and a last piece of 75712, so a test can make either kind
    // of read fall short.
    write_bytes(path, pattern(600000));
  }
  ScratchDir dir;
  std::string path;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kReadBufferSize);
};

TEST_F(HashFileErrors, FileShorterThanItsSizeFailsInAChunk) {
  ConsoleCapture console;
  // The second chunk gets only 300000 - 262144 = 37856 bytes. Its progress line is missing from
  // the expected text, and the position reported is where that chunk began.
  ScriptedReads reads(300000);
  Sha1State state;
  EXPECT_EQ(2, hash_file(path.c_str(), &state, buffer.data(), 1));
  EXPECT_EQ(start_line(path) + chunk_line(0.0) + "Error reading file " + path + " at pos 262144\n",
            console.text());
  EXPECT_EQ(1, error_count);
}

TEST_F(HashFileErrors, ShortLastPieceFailsAfterTheTimingLine) {
  run_options.log_times = 1;
  std::string reason;
  ASSERT_TRUE(timing_file.open(dir.file("t.log"), &reason));
  ConsoleCapture console;
  // One byte short, so both full chunks succeed and only the last piece, starting at 524288,
  // fails. The timing line of 1250 - 1000 = 250 ms is still written, with the full file size.
  ScriptedReads reads(600000 - 1);
  ScriptedReads::clock_values = {1000, 1250};
  Sha1State state;
  EXPECT_EQ(3, hash_file(path.c_str(), &state, buffer.data(), 1));
  ASSERT_TRUE(timing_file.close(&reason));
  EXPECT_EQ(start_line(path) + chunk_line(0.0) + chunk_line(43.7) + "Error reading file " + path +
                " at pos 524288\n",
            console.text());
  EXPECT_EQ("  250     600000 " + path + "\r\n", read_bytes(dir.file("t.log")));
  EXPECT_EQ(1, error_count);
}

TEST_F(HashFileErrors, MissingFileLeavesStateAndShowsNoProgress) {
  ConsoleCapture console;
  Sha1State state = {{9, 9, 9, 9, 9}};
  // The percent signs must come out verbatim, which shows that the name is not used as a format
  // string.
  const std::string missing = dir.file("missing %s %d.bin");
  EXPECT_EQ(1, hash_file(missing.c_str(), &state, buffer.data(), 1));
  EXPECT_EQ("Error opening file " + missing + "\n", console.text());
  EXPECT_EQ(9u, state.h[0]);
  EXPECT_EQ(1, error_count);
}

TEST(HashFileTiming, MillisecondAndSecondForms) {
  reset_run_state();
  run_options.log_times = 1;
  ScratchDir dir;
  const std::string path = dir.file("e");
  write_bytes(path, "");
  std::vector<uint8_t> buffer(kReadBufferSize);
  std::string reason;
  ASSERT_TRUE(timing_file.open(dir.file("t.log"), &reason));
  ConsoleCapture console;
  // 9999 ms is the last value shown in milliseconds; from 10000 on whole seconds are shown, cut
  // and not rounded, so 125999 gives 125s. For 9999 the second clock reading wraps to 9743.
  for (uint32_t elapsed : {9999u, 10000u, 125999u}) {
    ScriptedReads reads;
    // Across the counter's wrap the difference still counts.
    ScriptedReads::clock_values = {0xFFFFFF00u, 0xFFFFFF00u + elapsed};
    Sha1State state;
    ASSERT_EQ(0, hash_file(path.c_str(), &state, buffer.data(), 1));
  }
  ASSERT_TRUE(timing_file.close(&reason));
  EXPECT_EQ(" 9999          0 " + path + "\r\n" + "  10s          0 " + path + "\r\n" +
                " 125s          0 " + path + "\r\n",
            read_bytes(dir.file("t.log")));
}

std::string shown(const char* path, bool translate) {
  std::string out;
  display_name(path, translate, &out);
  return out;
}

TEST(DisplayName, LengthRuleAndTranslation) {
  const std::string p55(55, 'a'), p56 = "b" + std::string(55, 'a');
  EXPECT_EQ(p55, shown(p55.c_str(), false));
  // A name of 56 bytes loses its front: two dots and the last 53 bytes make 55 again.
  EXPECT_EQ(".." + std::string(53, 'a'), shown(p56.c_str(), false));

  const char raw[] = {'\x7f', '\x80', '\xa0', '\xb9', '\xc0', '\xff', 0};
  EXPECT_EQ(std::string("\x7f\x3f\xff\xfc\x80\xef"), shown(raw, true));
  EXPECT_EQ(std::string(raw), shown(raw, false));
  // A zero cell would end the translated name early, as names are C strings.
  for (uint8_t cell : console_name_table) EXPECT_NE(0, cell);
}

}  // namespace
