// The folder walker over the in-memory file system: order, totals and write-backs, and the
// faults a real tree has (short reads, vanished entries, listings that fail, links that lead
// back, identities that are not given, names the report cannot show).
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fake_file_system.h"
#include "test_support.h"
#include "walk/folder_walker.h"

namespace {

// The lines the walk writes, spelt out here rather than by the report's own code. Every fake
// entry carries the date 01.01.1970 00:00:00 and, but for a vanished one, no attributes.
std::string size_field(uint64_t value) {
  std::string digits = std::to_string(value);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, " ");
  return std::string(19 - digits.size(), ' ') + digits;
}

const std::string kUnread(40, 'f');  // the digest field of a file that could not be read

std::string file(const std::string& name, uint64_t size, const std::string& digest,
                 const std::string& attributes = "        ") {
  return "[" + attributes + "]" + size_field(size) + " 01.01.1970 00:00:00 " + digest + " " + name;
}

std::string folder(const std::string& name, uint64_t size) {
  return "[  D     ]" + size_field(size) + " 01.01.1970 00:00:00 " + std::string(40, '-') + " " +
         name;
}

std::string total(uint64_t size) { return "TOTAL:    " + size_field(size) + "  "; }

// What the console shows as a file's digest starts: the progress line blanked, then the
// megabytes listed so far and the file's path.
std::string progress(const std::string& path, int megabytes = 0) {
  char listed[16];
  std::snprintf(listed, sizeof listed, "%5d", megabytes);
  return std::string(75, ' ') + "\rT:" + listed + "Mb F:  0.0%  " + path + "\r";
}

struct Counts {
  uint64_t total;  // what the walk returns
  int32_t files, folders, errors;
  bool operator==(const Counts& o) const {
    return total == o.total && files == o.files && folders == o.folders && errors == o.errors;
  }
};

void PrintTo(const Counts& c, std::ostream* os) {
  *os << "{total " << c.total << ", files " << c.files << ", folders " << c.folders << ", errors "
      << c.errors << "}";
}

RunOptions legacy_digests() {
  RunOptions options;
  options.legacy_hash = true;
  return options;
}

RunOptions changing_dir() {
  RunOptions options;
  options.change_dir = true;
  return options;
}

// One walk of "t": the tree, the run's options, and all the walk leaves behind.
struct WalkCase {
  const char* name;
  std::function<void(FakeFileSystem&)> tree;
  RunOptions options;
  std::vector<std::string> report;  // its lines, each without its CR LF
  std::string console;
  Counts counts;
  std::vector<std::string> opened;  // the files opened, in order
  // Where a case needs more of the run than a tree: called before the walk.
  std::function<void(FakeFileSystem&, RunContext&)> prepare = nullptr;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

// The short read of t/b, the same whichever digest is made: the file counts whole in the totals,
// its line shows forty f, and its error comes first in its folder's block.
void short_read_tree(FakeFileSystem& fs) {
  fs.add_file("t/sub/e", std::string(5, 'e'));
  fs.add_file("t/a", std::string(100, 'a'));
  fs.add_file("t/b", std::string(600000, 'b')).deliver = 300000;
  fs.add_file("t/c", std::string(10, 'c'));
}

const std::vector<std::string> kShortReadReport = {
    ">t",
    "Error reading file t/b at pos 262144",
    folder("sub", 5),
    file("a", 100, "7f9000257a4918d7072655ea468540cdcbd42e0c"),
    file("b", 600000, kUnread),
    file("c", 10, "9a2f065b6481b19ea729fb119479f3522e3a26ed"),
    total(600115),
    "",
    ">t/sub",
    file("e", 5, "93b49e9719babf7eb33c28b9bdfc901ef6358e9c"),
    total(5),
    "",
};

// After the first chunk of t/b the line shows how far it came, then the error.
const std::string kShortReadConsole = progress("t/a") + progress("t/b") + "T:    0Mb F:  0.0%\r" +
                                      "Error reading file t/b at pos 262144\n" +
                                      progress("t/c", 1) + progress("t/sub/e", 1);

const WalkCase kCases[] = {
    {"SortedLinesTotalsAndWriteBacks",
     [](FakeFileSystem& fs) {
       // Listed as b, B, a: the two that tie under the case fold come out as the exchange sort
       // leaves them, a, B, b. The sub-folder's total is written back into its line.
       fs.add_file("t/sub/x", "xx");
       fs.add_file("t/b", "bbb");
       fs.add_file("t/B", "B");
       fs.add_file("t/a", "aaaa");
     },
     RunOptions(),
     {
         ">t",
         folder("sub", 2),
         file("a", 4, "70c881d4a26984ddce795f6f71817c9cf4480e79"),
         file("B", 1, "ae4f281df5a5d0ff3cad6371f76d5c29b6d953ec"),
         file("b", 3, "5cb138284d431abd6a053a56625ec088bfb88912"),
         total(10),
         "",
         ">t/sub",
         file("x", 2, "dd7b7b74ea160e049dd128478e074ce47254bde8"),
         total(2),
         "",
     },
     progress("t/b") + progress("t/B") + progress("t/a") + progress("t/sub/x"),
     {10, 4, 1, 0},
     {"t/b", "t/B", "t/a", "t/sub/x"}},

    {"DigestedInListingOrderListedInNameOrder",
     [](FakeFileSystem& fs) {
       for (const char* name : {"z", "m", "c", "a"}) fs.add_file(std::string("t/") + name, name);
     },
     RunOptions(),
     {
         ">t",
         file("a", 1, "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"),
         file("c", 1, "84a516841ba77a5b4648de2cd0dfcb30ea46dbb4"),
         file("m", 1, "6b0d31c0d563223024da45691584643ac78c96e8"),
         file("z", 1, "395df8f7c51f007019cb30201c49e884b46b92fa"),
         total(4),
         "",
     },
     progress("t/z") + progress("t/m") + progress("t/c") + progress("t/a"),
     {4, 4, 0, 0},
     {"t/z", "t/m", "t/c", "t/a"}},

    {"FileShorterThanItsSizeMidFolder_sha1",
     short_read_tree,
     RunOptions(),
     kShortReadReport,
     kShortReadConsole,
     {600115, 4, 1, 1},
     {"t/a", "t/b", "t/c", "t/sub/e"}},
    {"FileShorterThanItsSizeMidFolder_legacy",
     short_read_tree,
     legacy_digests(),
     kShortReadReport,
     kShortReadConsole,
     {600115, 4, 1, 1},
     {"t/a", "t/b", "t/c", "t/sub/e"}},

    {"VanishedEntriesKeepTheirKind",
     [](FakeFileSystem& fs) {
       fs.add_file("t/kept", "k");
       fs.add_vanished("t/gone_file", false);
       fs.add_vanished("t/gone_folder", true);
     },
     RunOptions(),
     {
         ">t",
         "Error opening file t/gone_file",
         folder("gone_folder", 0),
         file("gone_file", 0, kUnread, "      S "),
         file("kept", 1, "13fbd79c3d390e5d6585a21e11ff5ec1970cff0c"),
         total(1),
         "",
         ">t/gone_folder",
         "Error listing dir:'t/gone_folder'",
         total(0),
         "",
     },
     progress("t/kept") + "Error opening file t/gone_file\n" +
         "Error listing dir:'t/gone_folder'\n",
     {1, 2, 1, 2},
     {"t/kept"}},  // the vanished file is never opened

    {"ListingFailures",
     [](FakeFileSystem& fs) {
       // A folder that cannot be listed shows a total of 0, written back into its line too; a
       // listing that fails midway keeps what it read, and says it failed.
       fs.add_file("t/closed/inner", "i");
       fs.add_folder("t/closed").lists = false;
       fs.add_file("t/half/one", "1");
       fs.add_file("t/half/two", "22");
       fs.add_folder("t/half").fail_after = 1;
     },
     RunOptions(),
     {
         ">t",
         folder("closed", 0),
         folder("half", 1),
         total(1),
         "",
         ">t/closed",
         "Error listing dir:'t/closed'",
         total(0),
         "",
         ">t/half",
         "Error listing dir:'t/half'",
         file("one", 1, "356a192b7913b04c54574d18c28d46e6395428ab"),
         total(1),
         "",
     },
     "Error listing dir:'t/closed'\nError listing dir:'t/half'\n" + progress("t/half/one"),
     {1, 1, 2, 2},
     {"t/half/one"}},

    {"EachFolderIsWalkedOnceWhateverLeadsToIt",
     [](FakeFileSystem& fs) {
       fs.add_file("t/real/r", "r");
       fs.add_link("t/real/up", "t");    // back up the walk
       fs.add_link("t/also", "t/real");  // a second way to a folder, walked first
     },
     RunOptions(),
     {
         ">t",
         folder("also", 1),
         folder("real", 0),
         total(1),
         "",
         ">t/also",
         folder("up", 0),
         file("r", 1, "4dc7c9ec434ed06502767136789763ec11d2c4b7"),
         total(1),
         "",
         ">t/also/up",
         "Error listing dir:'t/also/up'",
         total(0),
         "",
         ">t/real",
         "Error listing dir:'t/real'",
         total(0),
         "",
     },
     progress("t/also/r") + "Error listing dir:'t/also/up'\nError listing dir:'t/real'\n",
     {1, 1, 3, 2},
     {"t/also/r"}},

    {"FoldersWithoutIdentityAreToldApartByPath",
     [](FakeFileSystem& fs) {
       fs.add_file("t/a/x", "x");
       fs.add_file("t/b/y", "y");
       for (const char* path : {"t", "t/a", "t/b"}) fs.add_folder(path).id = FileId();
     },
     RunOptions(),
     {
         ">t",
         folder("a", 1),
         folder("b", 1),
         total(2),
         "",
         ">t/a",
         file("x", 1, "11f6ad8ec52a2984abaafd7c3b516503785c2072"),
         total(1),
         "",
         ">t/b",
         file("y", 1, "95cb0bfd2977c761298d9624e4b4d4c72a39974a"),
         total(1),
         "",
     },
     progress("t/a/x") + progress("t/b/y"),
     {2, 2, 2, 0},
     {"t/a/x", "t/b/y"}},

    {"LinkBackToAnAncestorWithoutIdentityEndsByItsFinalPath",
     [](FakeFileSystem& fs) {
       // Volumes without serials or file indexes: a link up the walk is known by where it
       // resolves.
       fs.add_file("t/real/r", "r");
       fs.add_link("t/real/up", "t");
       for (const char* path : {"t", "t/real"}) fs.add_folder(path).id = FileId();
     },
     RunOptions(),
     {
         ">t",
         folder("real", 1),
         total(1),
         "",
         ">t/real",
         folder("up", 0),
         file("r", 1, "4dc7c9ec434ed06502767136789763ec11d2c4b7"),
         total(1),
         "",
         ">t/real/up",
         "Error listing dir:'t/real/up'",
         total(0),
         "",
     },
     progress("t/real/r") + "Error listing dir:'t/real/up'\n",
     {1, 1, 2, 1},
     {"t/real/r"}},

    {"NamesTheReportCannotShowExactly",
     [](FakeFileSystem& fs) {
       // Listed and digested through their own names, shown with '?' for the line breaks, an
       // error line each; every line of the report still ends in CR LF.
       fs.add_file("t/fake\n[        ] forged", "f");
       fs.add_file("t/cr\rname", "c");
       fs.add_file("t/wide", "w").name_issue = NameIssue::not_in_code_page;
     },
     RunOptions(),
     {
         ">t",
         "Error name holds a line break:'t/fake?[        ] forged'",
         "Error name holds a line break:'t/cr?name'",
         "Error name not in code page:'t/wide'",
         file("cr?name", 1, "84a516841ba77a5b4648de2cd0dfcb30ea46dbb4"),
         file("fake?[        ] forged", 1, "4a0a19218e082a343a1b17e5333409af9d98f0f5"),
         file("wide", 1, "aff024fe4ab0fece4091de044c58c9ae4233383a"),
         total(3),
         "",
     },
     "Error name holds a line break:'t/fake?[        ] forged'\n" +
         progress("t/fake?[        ] forged") + "Error name holds a line break:'t/cr?name'\n" +
         progress("t/cr?name") + "Error name not in code page:'t/wide'\n" + progress("t/wide"),
     {3, 3, 0, 3},
     {"t/fake\n[        ] forged", "t/cr\rname", "t/wide"}},

    {"ChangeDirFailureLeavesNoTraceOfThePlaceholder",
     [](FakeFileSystem& fs) {
       fs.add_file("t/f", "f");
       fs.add_folder("t").enterable = false;
     },
     changing_dir(),
     {
         ">t",
         "Error go to dir:'t'",
         file("f", 1, "4a0a19218e082a343a1b17e5333409af9d98f0f5"),
         total(1),
         "",
     },
     "Error go to dir:'t'\n" + progress("t/f"),
     {1, 1, 0, 1},
     {"t/f"}},

    {"TheRunsOwnUnfinishedFilesAreNotListed",
     [](FakeFileSystem& fs) {
       fs.add_file("t/a", "a");
       fs.add_file("t/r.sha.quorvel-new", "unfinished");
       fs.add_file("t/sub/r.sha.quorvel-new", "another file of that name");
     },
     RunOptions(),
     {
         ">t",
         folder("sub", 25),
         file("a", 1, "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"),
         total(26),
         "",
         ">t/sub",
         file("r.sha.quorvel-new", 25, "cbaa4d24c316ae32a5075736ae95829e2e1e2877"),
         total(25),
         "",
     },
     progress("t/a") + progress("t/sub/r.sha.quorvel-new"),
     {26, 2, 1, 0},
     {"t/a", "t/sub/r.sha.quorvel-new"},
     [](FakeFileSystem& fs, RunContext& run) {
       // The run's own file is t/r.sha.quorvel-new: known by its folder's identity and its name.
       UnlistedFile own;
       own.name = "r.sha.quorvel-new";
       ASSERT_TRUE(fs.file_id("t", &own.folder));
       run.unlisted.push_back(own);
     }},
};

class Walker : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Walker, WholeReportConsoleAndCounts) {
  const WalkCase& c = GetParam();
  FakeFileSystem fs;
  c.tree(fs);
  TestRun test(&fs, c.options);
  RunContext& run = test.context();
  if (c.prepare) c.prepare(fs, run);
  ProgressPrinter progress_lines(run.console, &run.counters.megabytes_done);
  FolderWalker walker(run, &progress_lines);
  const uint64_t walked = walker.walk("t");

  std::string report;
  for (const std::string& line : c.report) report += line + "\r\n";
  EXPECT_EQ(report, test.report());
  EXPECT_EQ(c.console, test.console());
  EXPECT_EQ(c.counts,
            (Counts{walked, run.counters.files, run.counters.folders, run.counters.errors}));
  // The megabytes the progress lines show are the bytes listed, short reads and all.
  EXPECT_DOUBLE_EQ(static_cast<double>(c.counts.total) / 1048576.0, run.counters.megabytes_done);
  EXPECT_EQ(c.opened, fs.opened);
  EXPECT_EQ(0, fs.open_handles());
}

INSTANTIATE_TEST_SUITE_P(Trees, Walker, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
