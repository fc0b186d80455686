// The folder walker over the in-memory file system: order, totals and write-backs, and the
// faults a real tree has (short reads, vanished entries, listings that fail, links that lead
// back, identities that are not given, names the report cannot show).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "digest/sha1.h"
#include "fake_file_system.h"
#include "report/format.h"
#include "test_support.h"
#include "walk/folder_walker.h"

namespace {

std::string sha1_hex(const std::string& data) {
  Sha1Context context;
  context.update(data.data(), data.size());
  uint8_t digest[20];
  context.final(digest);
  return hex(digest);
}

std::string size_text(uint64_t v) {
  char out[20];
  format_size(v, out);
  return out;
}

// A file's entry line as the walker writes it for a fake entry (no attributes, 01.01.1970).
std::string file_line(const std::string& name, uint64_t size, const std::string& digest) {
  return "[        ]" + size_text(size) + " 01.01.1970 00:00:00 " + digest + " " + name + "\r\n";
}

std::string folder_line(const std::string& name, uint64_t size) {
  return "[  D     ]" + size_text(size) + " 01.01.1970 00:00:00 " + std::string(40, '-') + " " +
         name + "\r\n";
}

std::string total_line(uint64_t total) { return "TOTAL:    " + size_text(total) + "  \r\n\r\n"; }

struct Walked {
  std::string report;
  std::string console;
  uint64_t total;
  RunCounters counters;
};

Walked walk(FakeFileSystem& fs, const std::string& start, RunOptions options = RunOptions()) {
  TestRun test(&fs, options);
  ProgressPrinter progress(test.context().console, &test.context().counters.megabytes_done);
  FolderWalker walker(test.context(), &progress);
  Walked out;
  out.total = walker.walk(start);
  out.counters = test.context().counters;
  out.report = test.report();
  out.console = test.console();
  EXPECT_EQ(0, fs.open_handles());
  return out;
}

TEST(Walker, SortedLinesTotalsAndWriteBacks) {
  FakeFileSystem fs;
  // Listed as b, B, a: the two that tie under the case fold come out as the exchange sort
  // leaves them, a, B, b.
  fs.add_file("t/sub/x", "xx");
  fs.add_file("t/b", "bbb");
  fs.add_file("t/B", "B");
  fs.add_file("t/a", "aaaa");
  const Walked w = walk(fs, "t");
  const std::string expected =
      ">t\r\n" + folder_line("sub", 2) + file_line("a", 4, sha1_hex("aaaa")) +
      file_line("B", 1, sha1_hex("B")) + file_line("b", 3, sha1_hex("bbb")) + total_line(10) +
      ">t/sub\r\n" + file_line("x", 2, sha1_hex("xx")) + total_line(2);
  EXPECT_EQ(expected, w.report);
  EXPECT_EQ(10u, w.total);
  EXPECT_EQ(4, w.counters.files);
  EXPECT_EQ(1, w.counters.folders);
  EXPECT_EQ(0, w.counters.errors);
}

// The digests are made in the order the file system lists the files, the lines come out sorted.
TEST(Walker, DigestedInListingOrderListedInNameOrder) {
  FakeFileSystem fs;
  for (const char* name : {"z", "m", "c", "a"}) fs.add_file(std::string("t/") + name, name);
  const Walked w = walk(fs, "t");
  EXPECT_EQ((std::vector<std::string>{"t/z", "t/m", "t/c", "t/a"}), fs.opened);
  size_t at = 0;
  for (const char* name : {"a", "c", "m", "z"}) {
    const size_t found = w.report.find(file_line(name, 1, sha1_hex(name)));
    ASSERT_NE(std::string::npos, found) << name;
    EXPECT_GT(found, at);
    at = found;
  }
}

class WalkerReadFault : public ::testing::TestWithParam<bool> {};

TEST_P(WalkerReadFault, FileShorterThanItsSizeMidFolder) {
  FakeFileSystem fs;
  fs.add_file("d/sub/e", std::string(5, 'e'));
  fs.add_file("d/a", std::string(100, 'a'));
  fs.add_file("d/b", std::string(600000, 'b')).deliver = 300000;
  fs.add_file("d/c", std::string(10, 'c'));
  RunOptions options;
  options.legacy_hash = GetParam();
  const Walked w = walk(fs, "d", options);

  EXPECT_EQ(100u + 600000u + 10u + 5u, w.total);
  EXPECT_EQ(4, w.counters.files);
  EXPECT_EQ(1, w.counters.folders);
  EXPECT_EQ(1, w.counters.errors);
  EXPECT_DOUBLE_EQ(600115.0 / 1048576.0, w.counters.megabytes_done);
  const std::string error = "Error reading file d/b at pos 262144\r\n";
  EXPECT_EQ(0u, w.report.find(">d\r\n" + error + folder_line("sub", 5))) << w.report;
  EXPECT_NE(std::string::npos, w.report.find(file_line("b", 600000, std::string(40, 'f'))));
  EXPECT_NE(std::string::npos, w.console.find("Error reading file d/b at pos 262144\n"));
}

INSTANTIATE_TEST_SUITE_P(Digests, WalkerReadFault, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "legacy" : "sha1"; });

TEST(Walker, VanishedEntriesKeepTheirKind) {
  FakeFileSystem fs;
  fs.add_file("t/kept", "k");
  fs.add_vanished("t/gone_file", false);
  fs.add_vanished("t/gone_folder", true);
  const Walked w = walk(fs, "t");
  EXPECT_EQ(2, w.counters.files);
  EXPECT_EQ(1, w.counters.folders);
  EXPECT_EQ(2, w.counters.errors);
  EXPECT_NE(std::string::npos, w.report.find("Error opening file t/gone_file\r\n"));
  EXPECT_NE(std::string::npos, w.report.find("[      S ]                  0 01.01.1970 00:00:00 " +
                                             std::string(40, 'f') + " gone_file\r\n"));
  EXPECT_NE(
      std::string::npos,
      w.report.find(">t/gone_folder\r\nError listing dir:'t/gone_folder'\r\n" + total_line(0)));
  EXPECT_TRUE(std::find(fs.opened.begin(), fs.opened.end(), "t/gone_file") == fs.opened.end());
}

TEST(Walker, ListingFailures) {
  FakeFileSystem fs;
  fs.add_file("t/closed/inner", "i");
  fs.add_folder("t/closed").lists = false;
  fs.add_file("t/half/one", "1");
  fs.add_file("t/half/two", "22");
  fs.add_folder("t/half").fail_after = 1;
  const Walked w = walk(fs, "t");
  // A folder that cannot be listed shows a total of 0, written back into its line too.
  EXPECT_NE(std::string::npos, w.report.find(folder_line("closed", 0)));
  EXPECT_NE(std::string::npos,
            w.report.find(">t/closed\r\nError listing dir:'t/closed'\r\n" + total_line(0)));
  // A listing that fails midway keeps what it read, and says it failed.
  EXPECT_NE(std::string::npos, w.report.find(">t/half\r\nError listing dir:'t/half'\r\n" +
                                             file_line("one", 1, sha1_hex("1")) + total_line(1)));
  EXPECT_EQ(std::string::npos, w.report.find(" two\r\n"));
  EXPECT_EQ(2, w.counters.errors);
  EXPECT_EQ(1u, w.total);
}

TEST(Walker, EachFolderIsWalkedOnceWhateverLeadsToIt) {
  FakeFileSystem fs;
  fs.add_file("t/real/r", "r");
  fs.add_link("t/real/up", "t");    // back up the walk
  fs.add_link("t/also", "t/real");  // a second way to a folder
  const Walked w = walk(fs, "t");
  EXPECT_NE(std::string::npos, w.report.find(">t/also\r\n" + folder_line("up", 0)));
  EXPECT_NE(std::string::npos,
            w.report.find(">t/also/up\r\nError listing dir:'t/also/up'\r\n" + total_line(0)));
  EXPECT_NE(std::string::npos, w.report.find(">t/real\r\nError listing dir:'t/real'\r\n"));
  EXPECT_EQ(std::string::npos, w.report.find(">t/real/up"));
  EXPECT_EQ(2, w.counters.errors);
  EXPECT_EQ(1u, w.total);
}

TEST(Walker, FoldersWithoutIdentityAreToldApartByPath) {
  FakeFileSystem fs;
  fs.add_file("t/a/x", "x");
  fs.add_file("t/b/y", "y");
  for (const char* path : {"t", "t/a", "t/b"}) fs.add_folder(path).id = FileId();
  const Walked w = walk(fs, "t");
  EXPECT_EQ(0, w.counters.errors);
  EXPECT_EQ(2u, w.total);
}

TEST(Walker, NamesTheReportCannotShowExactly) {
  FakeFileSystem fs;
  fs.add_file("t/fake\n[        ] forged", "f");
  fs.add_file("t/cr\rname", "c");
  fs.add_file("t/wide", "w").name_issue = NameIssue::not_in_code_page;
  RunOptions options;
  const Walked w = walk(fs, "t", options);
  // Listed and digested as usual, with '?' for the line breaks and an error line each.
  EXPECT_NE(std::string::npos,
            w.report.find(file_line("fake?[        ] forged", 1, sha1_hex("f"))));
  EXPECT_NE(std::string::npos, w.report.find(file_line("cr?name", 1, sha1_hex("c"))));
  EXPECT_NE(std::string::npos,
            w.report.find("Error name holds a line break:'t/fake?[        ] forged'\r\n"));
  EXPECT_NE(std::string::npos, w.report.find("Error name not in code page:'t/wide'\r\n"));
  EXPECT_EQ(3, w.counters.errors);
  for (size_t at = w.report.find('\n'); at != std::string::npos; at = w.report.find('\n', at + 1)) {
    EXPECT_EQ('\r', w.report[at - 1]) << "a bare line feed at " << at;
  }
}

TEST(Walker, ChangeDirFailureLeavesNoTraceOfThePlaceholder) {
  FakeFileSystem fs;
  fs.add_file("t/f", "f");
  fs.add_folder("t").enterable = false;
  RunOptions options;
  options.change_dir = true;
  const Walked w = walk(fs, "t", options);
  EXPECT_EQ(">t\r\nError go to dir:'t'\r\n" + file_line("f", 1, sha1_hex("f")) + total_line(1),
            w.report);
  EXPECT_EQ(1, w.counters.errors);
}

}  // namespace

namespace {

TEST(Walker, LinkBackToAnAncestorWithoutIdentityEndsByItsFinalPath) {
  // Volumes without serials or file indexes: a link up the walk is known by where it resolves.
  FakeFileSystem fs;
  fs.add_file("t/real/r", "r");
  fs.add_link("t/real/up", "t");
  for (const char* path : {"t", "t/real"}) fs.add_folder(path).id = FileId();
  const Walked w = walk(fs, "t");
  EXPECT_NE(std::string::npos,
            w.report.find(">t/real/up\r\nError listing dir:'t/real/up'\r\n" + total_line(0)));
  EXPECT_EQ(std::string::npos, w.report.find(">t/real/up/"));
  EXPECT_EQ(1, w.counters.errors);
  EXPECT_EQ(1u, w.total);
}

TEST(Walker, TheRunsOwnUnfinishedFilesAreNotListed) {
  FakeFileSystem fs;
  fs.add_file("t/a", "a");
  fs.add_file("t/r.sha.quorvel-new", "unfinished");
  fs.add_file("t/sub/r.sha.quorvel-new", "another file of that name");
  TestRun test(&fs, RunOptions());
  UnlistedFile own;
  own.name = "r.sha.quorvel-new";
  ASSERT_TRUE(fs.file_id("t", &own.folder));
  test.context().unlisted.push_back(own);
  ProgressPrinter progress(test.context().console, &test.context().counters.megabytes_done);
  FolderWalker walker(test.context(), &progress);
  walker.walk("t");
  const std::string expected =
      ">t\r\n" + folder_line("sub", 25) + file_line("a", 1, sha1_hex("a")) + total_line(26) +
      ">t/sub\r\n" +
      file_line("r.sha.quorvel-new", 25, sha1_hex("another file of that name")) + total_line(25);
  EXPECT_EQ(expected, test.report());
}

}  // namespace
