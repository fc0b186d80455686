// The output layer: format_size, the digest text, emit's routing and the report file's
// line ends and in-place overwrites.
#include <gtest/gtest.h>

#include "report/emit.h"
#include "report/format.h"
#include "report/output_file.h"
#include "report/run_state.h"
#include "test_support.h"

namespace {

TEST(FormatSize, Groups) {
  const struct {
    uint64_t value;
    const char* text;
  } cases[] = {
      {0, "                  0"},
      {5, "                  5"},
      {1234567, "          1 234 567"},
      {4294967296ull, "      4 294 967 296"},
      {999999999999999ull, "999 999 999 999 999"},
      // Beyond fifteen digits the plain digits fill the same nineteen columns.
      {1000000000000000ull, "   1000000000000000"},
      {9999999999999999999ull, "9999999999999999999"},
      {UINT64_MAX, "9999999999999999999"},
  };
  for (const auto& c : cases) {
    char out[20];
    format_size(c.value, out);
    EXPECT_STREQ(c.text, out) << c.value;
  }
}

TEST(DigestText, LowercaseTwoDigitsEach) {
  uint8_t d[20] = {0x00, 0x0F, 0xA0};
  char out[41];
  digest_text(d, out);
  EXPECT_STREQ("000fa0" "0000000000000000000000000000000000", out);
}

class Emit : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    std::string reason;
    ASSERT_TRUE(report_file.open(dir.file("r.sha"), &reason));
  }
  std::string report() {
    std::string reason;
    EXPECT_TRUE(report_file.close(&reason));
    return read_bytes(dir.file("r.sha"));
  }
  ScratchDir dir;
};

TEST_F(Emit, RoutesByTargetAndErrorFlag) {
  ConsoleCapture console;
  emit("plain\n", 0);
  emit("error\n", 1);
  run_options.save_to_file = 0;
  emit("screen\n", 0);
  emit("screen error\n", 1);
  EXPECT_EQ("plain\r\nerror\r\n", report());
  EXPECT_EQ("error\nscreen\nscreen error\n", console.text());
}

TEST_F(Emit, TextIsNeverReadAsAFormat) {
  emit(compose("SHA1 of folders: %s\n", "100% %s %d"), 0);
  EXPECT_EQ("SHA1 of folders: 100% %s %d\r\n", report());
}

TEST_F(Emit, LongLinesAreComposedWhole) {
  const std::string name(5000, 'n');
  emit(compose("Error opening file %s\n", name.c_str()), 0);
  EXPECT_EQ("Error opening file " + name + "\r\n", report());
}

TEST_F(Emit, OverwriteInPlaceKeepsLengthAndNeighbours) {
  // Enough text that the overwritten line has left the write buffer.
  const std::string line = "[        ]                  0 rest of the line\n";
  report_file.write_text("head\n");
  const uint64_t at = report_file.tell();
  report_file.write_text(line.c_str());
  for (int i = 0; i < 20000; ++i) report_file.write_text("filler line of text\n");
  const uint64_t end = report_file.tell();
  report_file.seek(at + 10);
  report_file.write_text("      1 234 567 890");
  report_file.seek_end();
  EXPECT_EQ(end, report_file.tell());
  report_file.write_text("tail");
  const std::string text = report();
  EXPECT_EQ(end + 4, text.size());
  const std::string expected = "head\r\n[        ]      1 234 567 890 rest of the line\r\n";
  EXPECT_EQ(expected, text.substr(0, expected.size()));
  EXPECT_EQ("filler line of text\r\ntail", text.substr(text.size() - 25));
}

}  // namespace
