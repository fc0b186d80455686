// The folder walker with a read that fails in the middle of a folder: the listing stays
// complete, the entry shows forty f, its size still counts, and the counters are right.
#include <gtest/gtest.h>

#include <filesystem>

#include "digest/digest_io.h"
#include "platform/platform.h"
#include "report/output_file.h"
#include "report/run_state.h"
#include "test_support.h"
#include "walk/name_pool.h"
#include "walk/scan_folder.h"

namespace {

class WalkerFault : public ::testing::TestWithParam<int> {};

TEST_P(WalkerFault, ReadFailingMidFolder) {
  reset_run_state();
  run_options.legacy_hash = GetParam();
  ScratchDir dir;
  const std::string top = dir.file("d");
  std::filesystem::create_directories(top + "/sub");
  write_bytes(top + "/a", std::string(100, 'a'));
  write_bytes(top + "/b", std::string(600000, 'b'));
  write_bytes(top + "/c", std::string(10, 'c'));
  write_bytes(top + "/sub/e", std::string(5, 'e'));

  std::string reason;
  ASSERT_TRUE(report_file.open(dir.file("r.sha"), &reason));
  ReadBuffer buffer;
  buffer.allocate();
  walk_read_buffer = buffer.data();
  walk_tables_create();
  std::string b_path, sub_path;
  platform_join(&b_path, top, "b");
  platform_join(&sub_path, top, "sub");
  uint64_t total = 0;
  {
    ConsoleCapture console;
    ScriptedReads reads(300000, b_path);  // b turns out shorter than its size while read
    scan_folder(top.c_str(), &total);
  }
  walk_tables_release();
  ASSERT_TRUE(report_file.close(&reason));
  const std::string report = read_bytes(dir.file("r.sha"));

  EXPECT_EQ(100u + 600000u + 10u + 5u, total);
  EXPECT_EQ(4, file_count);
  EXPECT_EQ(1, folder_count);
  EXPECT_EQ(1, error_count);
  EXPECT_DOUBLE_EQ(600115.0 / 1048576.0, megabytes_done);

  const std::string error = "Error reading file " + b_path + " at pos 262144\r\n";
  const size_t error_at = report.find(error);
  ASSERT_NE(std::string::npos, error_at) << report;
  EXPECT_LT(error_at, report.find("] "));  // error lines come before the entry lines
  EXPECT_NE(std::string::npos, report.find("            600 000 ")) << report;
  EXPECT_NE(std::string::npos, report.find(std::string(40, 'f') + " b\r\n"));
  for (const char* name : {" a\r\n", " c\r\n", " sub\r\n", " e\r\n"}) {
    EXPECT_NE(std::string::npos, report.find(name)) << name;
  }
  EXPECT_NE(std::string::npos, report.find("TOTAL:" + std::string(16, ' ') + "600 115  \r\n\r\n>" + sub_path));
}

INSTANTIATE_TEST_SUITE_P(Digests, WalkerFault, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "legacy" : "sha1"; });

}  // namespace
