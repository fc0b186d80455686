// The report stream over whole documents: reports of names that look like other lines, reports
// edited so that their sums and counts no longer hold, and reports that can be read only once.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "cli/driver.h"
#include "fake_file_system.h"
#include "memory_console.h"
#include "memory_source.h"
#include "report/format.h"
#include "report/report_layout.h"
#include "report/report_stream.h"
#include "test_support.h"

namespace {

// Makes reports by running the tool's own code over an in-memory file system, reads them back
// through ReportStream and compares the blocks, or the refusal, with expected text. read_through
// turns what the stream yields into one string, so a case needs just its input and that string.
// Edit changes single lines of a good report to show at which line a false sum, count or order is
// refused. The last tests, not built on Windows, feed reports through named pipes, where a second
// thread writes while the test reads.
std::string make_single_report(FakeFileSystem& fs, const std::string& path, RunOptions options) {
  ScratchDir dir;
  CommandLine command;
  command.run_mode = RunMode::single_file;
  command.target_path = path;
  command.report_name = dir.file("one.sha");
  command.options = options;
  MemoryConsole console;
  // The run returns 0 even when the file could not be opened, as the "not opened" case below
  // relies on.
  EXPECT_EQ(0, execute_run(command, fs, console));
  return read_bytes(command.report_name);
}

// The blocks as the stream gives them, one line per block and entry, or "LINE: problem".
std::string read_through_stream(report::ReportStream* s) {
  report::ReportStream& stream = *s;
  if (!stream.start()) return std::to_string(stream.problem_line()) + ": " + stream.problem();
  // A report of a single file has no folder blocks, so it is answered here from single() and next
  // is not called.
  if (stream.kind() == report::ReportKind::single_file) {
    const report::BlockEntry& e = stream.single().entry;
    return "single [" + stream.single().path + "]" + (e.name_inexact ? " inexact" : "") +
           (e.field == report::DigestField::dashes ? " dashes" : "") + "\n";
  }
  std::string out = stream.title_inexact() ? "inexact title\n" : "";
  report::FolderBlock block;
  for (;;) {
    const report::StreamStep step = stream.next(&block);
    // The blocks read so far stay in front of the problem, which therefore is the last line of the
    // result; the edited-report test cuts it off there.
    if (step == report::StreamStep::bad) {
      return out + std::to_string(stream.problem_line()) + ": " + stream.problem();
    }
    if (step == report::StreamStep::end) break;
    // A block without a total, as terse reports give, shows the path alone, so "no total" and
    // "total 0" read differently: ">t/a" against ">t/a 0".
    out += ">" + block.path + (block.has_total ? " " + std::to_string(block.total) : "") + "\n";
    for (const report::BlockEntry& e : block.entries) {
      out += std::string(e.folder ? "  D [" : "  F [") + e.name + "]" +
             (e.name_inexact ? " inexact" : "") + "\n";
    }
  }
  return out + (stream.recursive() ? "recursive" : "one folder") + "\n";
}

std::string read_through(const std::string& bytes) {
  report::ReportStream stream(std::make_unique<MemorySource>(bytes));
  return read_through_stream(&stream);
}

// The arguments go by position: with(false, true, true) means no digests, sub-folders walked,
// terse.
RunOptions with(bool calc_hash, bool recurse, bool terse) {
  RunOptions o;
  o.calc_hash = calc_hash;
  o.recurse = recurse;
  o.terse = terse;
  return o;
}

TEST(ReportStream, ReportsOfNamesThatLookLikeOtherLines) {
  // A name of nothing but spaces can pass for the blank place that a terse report has where a
  // TOTAL line would stand. The cases put it first, last and in a sub-folder, with and without
  // recursion.
  const std::string spaces29(29, ' ');
  struct Case {
    const char* name;
    std::vector<std::string> files;
    RunOptions options;
    std::string blocks;
  };
  // The expected paths are those the report can show: the line break in "t\nx" is read back as
  // '?', and the title is marked inexact.
  const Case cases[] = {
      {"name-only file of 29 spaces, last of its block",
       {"t/a", "t/" + spaces29},
       with(false, true, true),
       ">t\n  F [" + spaces29 + "]\n  F [a]\nrecursive\n"},
      {"name-only file of 29 spaces before another",
       {"t/" + spaces29, "t/z"},
       with(false, true, true),
       ">t\n  F [" + spaces29 + "]\n  F [z]\nrecursive\n"},
      {"name-only file of 29 spaces in a report of one folder",
       {"t/" + spaces29, "t/s/in"},
       with(false, false, true),
       ">t\n  D [s]\n  F [" + spaces29 + "]\none folder\n"},
      {"name-only file of 29 spaces last in a sub-folder",
       {"t/s/" + spaces29, "t/z"},
       with(false, true, true),
       ">t\n  D [s]\n  F [z]\n>t/s\n  F [" + spaces29 + "]\nrecursive\n"},
      {"names like the summary and TOTAL lines",
       {"t/TOTAL:", "t/Total size:    5", "t/  two", "t/<>x", "t/>y"},
       with(false, true, true),
       ">t\n  F [  two]\n  F [<>x]\n  F [>y]\n  F [Total size:    5]\n  F [TOTAL:]\nrecursive\n"},
      {"start folder with a line break",
       {"t\nx/a", "t\nx/s/b"},
       with(true, true, false),
       "inexact title\n>t?x 2\n  D [s]\n  F [a]\n>t?x/s 1\n  F [b]\nrecursive\n"},
      {"start folder with a line break, terse",
       {"t\nx/a"},
       with(true, true, true),
       "inexact title\n>t?x\n  F [a]\nrecursive\n"},
      {"terse report of one empty folder", {"t/"}, with(true, false, true), ">t\none folder\n"},
      {"terse report of an empty folder and what is below it",
       {"t/"},
       with(true, true, true),
       ">t\nrecursive\n"},
      {"start folder named like a title",
       {"folders: x/a"},
       with(true, true, false),
       ">folders: x 1\n  F [a]\nrecursive\n"},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    for (const std::string& path : c.files) {
      // A path that ends in '/' stands for an empty folder and is added without the slash.
      if (path.back() == '/') {
        fs.add_folder(path.substr(0, path.size() - 1));
      } else {
        // The content is the first character of the file's name, so each file is one byte long and
        // a total equals the number of files: "t\nx" holds a and s/b and shows 2.
        fs.add_file(path, path.substr(path.rfind('/') + 1, 1));
      }
    }
    // The walk starts at the first path's part before its first slash, so a case's first path must
    // lie in the start folder.
    const std::string start = c.files[0].substr(0, c.files[0].find('/'));
    EXPECT_EQ(c.blocks, read_through(make_report(fs, start, c.options))) << c.name;
  }
}

TEST(ReportStream, ReportsOfFoldersTheWalkCouldNotList) {
  // A terse walk gives a folder it cannot list (or a link back) no TOTAL place; the blocks
  // after it still belong to the walk of sub-folders.
  struct Case {
    const char* name;
    RunOptions options;
    std::string blocks;
  };
  // In the full report t shows 2, one byte each for f and c/g, while the unlisted folder a and the
  // link b show 0. In the terse ones a and b are bare folder lines, and the stream must still go
  // on to t/c and call the report recursive.
  const Case cases[] = {
      {"terse", with(true, true, true),
       ">t\n  D [a]\n  D [b]\n  D [c]\n  F [f]\n>t/a\n>t/b\n>t/c\n  F [g]\nrecursive\n"},
      {"terse names", with(false, true, true),
       ">t\n  D [a]\n  D [b]\n  D [c]\n  F [f]\n>t/a\n>t/b\n>t/c\n  F [g]\nrecursive\n"},
      {"full", with(true, true, false),
       ">t 2\n  D [a]\n  D [b]\n  D [c]\n  F [f]\n>t/a 0\n>t/b 0\n>t/c 1\n  F [g]\nrecursive\n"},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.add_folder("t/a").lists = false;
    // The link leads back to the start folder. The walk gives it a block of its own but does not
    // descend, so the block has no entries.
    fs.add_link("t/b", "t");
    fs.add_file("t/c/g", "g");
    fs.add_file("t/f", "f");
    EXPECT_EQ(c.blocks, read_through(make_report(fs, "t", c.options))) << c.name;
  }
}

TEST(ReportStream, SingleFileReportsOfNamesThatLookLikeTitles) {
  struct Case {
    const char* name;
    std::string path;
    bool calc_hash;
    bool opens;
    std::string read;
  };
  // A title "SHA1 of folders: x" must not be taken for that of a folder report. Dashes are
  // expected just where digests were switched off; a file that could not be opened is told apart
  // from that.
  const Case cases[] = {
      {"named like a folder title", "folders: x", true, true, "single [folders: x]\n"},
      {"named like a folder title, -i", "folders: x", false, true, "single [folders: x] dashes\n"},
      {"named like a folder title, not opened", "folders: x", true, false, "single [folders: x]\n"},
      {"named like a folder title with a line break", "folders: x\ny", true, true,
       "single [folders: x?y] inexact\n"},
      {"named like a folder line", ">t", true, true, "single [>t]\n"},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.add_file(c.path, "content").opens = c.opens;
    RunOptions options;
    options.calc_hash = c.calc_hash;
    EXPECT_EQ(c.read, read_through(make_single_report(fs, c.path, options))) << c.name;
  }
}

// The report's lines, edited one by one and joined again.
class Edit {
 public:
  // The bytes split at each CR LF; the empty text after the last one is kept as a line.
  explicit Edit(const std::string& bytes) {
    // Keeping the text after the last CR LF lets bytes() give back the input unchanged: "a\r\n"
    // splits into "a" and "", and joining them puts the ending back.
    for (size_t at = 0;;) {
      const size_t end = bytes.find("\r\n", at);
      lines_.push_back(bytes.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 2;
    }
  }
  // Line numbers count from 1, as in the problems.
  Edit& set(size_t n, const std::string& text) {
    // at() throws for a line number past the end, and for 0, whose n - 1 wraps to the largest
    // size_t, so a mistaken number fails the test and does not write elsewhere.
    lines_.at(n - 1) = text;
    return *this;
  }
  // The size of an entry, TOTAL or Total size line, or the count of a Files, Folders or TOTAL
  // ERRORS line, written as the tool writes it.
  Edit& size(size_t n, uint64_t value) {
    std::string& line = lines_.at(n - 1);
    // replace reads this text up to its NUL, so 20 characters leave room for the 19 of the size
    // field.
    char size_text[20];
    format_size(value, size_text);
    std::string count = std::to_string(value);
    // The label decides where the number goes: column 15 on the Total size line, column 10 on
    // entry and TOTAL lines. "TOTAL:" includes the colon, so TOTAL ERRORS lines do not match it.
    if (line.compare(0, 11, "Total size:") == 0) {
      line.replace(15, 19, size_text);
    } else if (line[0] == '[' || line.compare(0, 6, "TOTAL:") == 0) {
      line.replace(10, 19, size_text);
    } else if (line.compare(0, 13, "TOTAL ERRORS:") == 0) {
      line = "TOTAL ERRORS: " + count;
    } else {
      // What is left is a Files or Folders line. The label is kept through its colon and the count
      // is right-aligned in 16 columns: 3 becomes 15 spaces and the digit. The count may have 16
      // digits at most, or the subtraction would wrap.
      line = line.substr(0, line.find(':') + 1) + std::string(16 - count.size(), ' ') + count;
    }
    return *this;
  }
  Edit& erase(size_t from, size_t to) {
    lines_.erase(lines_.begin() + static_cast<long>(from - 1),
                 lines_.begin() + static_cast<long>(to));
    return *this;
  }
  // The first new line takes the number `before`, and the line that had it moves down.
  Edit& insert(size_t before, const std::vector<std::string>& lines) {
    lines_.insert(lines_.begin() + static_cast<long>(before - 1), lines.begin(), lines.end());
    return *this;
  }
  // Both ends are included here too, so lines(21, 23) gives three lines, ready for insert.
  std::vector<std::string> lines(size_t from, size_t to) const {
    return std::vector<std::string>(lines_.begin() + static_cast<long>(from - 1),
                                    lines_.begin() + static_cast<long>(to));
  }
  std::string bytes() const {
    std::string out;
    // CR LF goes between lines and not after the last, which is the piece that followed the final
    // line ending.
    for (size_t i = 0; i < lines_.size(); ++i) {
      out += lines_[i] + (i + 1 < lines_.size() ? "\r\n" : "");
    }
    return out;
  }

 private:
  std::vector<std::string> lines_;
};

// A tree whose reports are edited below:
//  3 >t                      (-b: the same to line 11, then the summary from line 12)
//  4 Error opening file t/x
//  5 s 9 (-b: 4096), 6 u 0, 7 a 5, 8 b 3, 9 x 2 (not opened)
// 10 TOTAL 19 (-b: 10), 11 empty
// 12 >t/s: 13 d 2, 14 c 7, 15 TOTAL 9, 16 empty
// 17 >t/s/d: 18 e 2, 19 TOTAL 2, 20 empty
// 21 >t/u: 22 TOTAL 0, 23 empty
// 24 Total size 19, 25 Files 5, 26 Folders 3, 27 empty, 28 Label ... 39 TOTAL ERRORS 1
// Terse reports have a blank place of 31 spaces where the TOTAL lines stand.
std::string edited_base(RunOptions options) {
  FakeFileSystem fs;
  fs.add_file("t/a", "aaaaa");
  fs.add_file("t/b", "bbb");
  // The file that cannot be opened still counts with its 2 bytes, so the files of t sum to 5 + 3 +
  // 2 = 10, and it supplies the one error line.
  fs.add_file("t/x", "xx").opens = false;
  fs.add_file("t/s/c", "ccccccc");
  fs.add_file("t/s/d/e", "ee");
  fs.add_folder("t/u");
  // This size shows just in the report without recursion, where s was not walked. The full report
  // shows the sum 9 instead, so the sums with sub-folders are 10 + 4096 = 4106 and 10 + 9 = 19.
  fs.add_folder("t/s").size = 4096;
  return make_report(fs, "t", options);
}

TEST(ReportStream, EditedReportsAreRefusedAtTheLineThatNoLongerHolds) {
  // The three reports stay const and each case edits a copy, so no case sees the changes of
  // another.
  const Edit full(edited_base(with(true, true, false)));
  const Edit one_folder(edited_base(with(true, false, false)));
  const Edit terse(edited_base(with(true, true, true)));
  struct Case {
    const char* name;
    Edit edit;
    std::string problem;
  };
  const Case cases[] = {
      {"start folder's TOTAL changed", Edit(full).size(10, 20),
       "10: the TOTAL line of 't' shows 20; its files sum to 10, and with its sub-folders to 19"},
      {"sub-folder's TOTAL changed", Edit(full).size(15, 8),
       "15: the TOTAL line of 't/s' shows 8; its files and sub-folders sum to 9"},
      {"sub-folder's size changed", Edit(full).size(5, 8),
       "10: the TOTAL line of 't' shows 19; its files sum to 10, and with its sub-folders to 18"},
      {"sub-folder's size changed with the TOTAL above it", Edit(full).size(5, 8).size(10, 18),
       "15: the TOTAL line of 't/s' shows 9; the line of 's' in the block of 't' (line 5) shows 8"},
      {"file size changed with the TOTAL of its folder", Edit(full).size(18, 3).size(19, 3),
       "19: the TOTAL line of 't/s/d' shows 3; the line of 'd' in the block of 't/s' (line 13) "
       "shows 2"},
      {"sub-folder blocks cut, counts fixed", Edit(full).erase(12, 23).size(13, 3).size(14, 2),
       "12: the summary comes where the block of 't/s' should stand: the report is cut or edited"},
      {"nested block cut, count fixed", Edit(full).erase(17, 20).size(21, 4),
       "17: the folder line '>t/u' out of order: the block of 't/s/d' should stand here"},
      {"last block cut", Edit(full).erase(21, 23),
       "21: the summary comes where the block of 't/u' should stand: the report is cut or edited"},
      {"Total size changed", Edit(full).size(24, 20),
       "24: the Total size line shows 20; the start folder's TOTAL line (line 10) shows 19"},
      {"TOTAL ERRORS changed", Edit(full).size(39, 2),
       "39: the TOTAL ERRORS line shows 2, the error lines of the report number 1"},
      {"error line taken out", Edit(full).erase(4, 4),
       "38: the TOTAL ERRORS line shows 1, the error lines of the report number 0"},
      {"volume error line put in", Edit(full).insert(28, {"Error 5 in get volume info."}),
       "40: the TOTAL ERRORS line shows 1, the error lines of the report number 2"},
      {"one-folder report with a block after it", Edit(one_folder).insert(12, full.lines(21, 23)),
       "12: a folder line after the start folder's block, whose TOTAL counts its files alone: "
       "this report lists one folder (-b)"},
      {"one-folder report whose TOTAL counts a sub-folder", Edit(one_folder).size(10, 4106),
       "12: the summary comes where the block of 't/s' should stand: the report is cut or edited"},
      {"one-folder report whose TOTAL is neither sum", Edit(one_folder).size(10, 11),
       "10: the TOTAL line of 't' shows 11; its files sum to 10, and with its sub-folders to 4106"},
      {"two file lines swapped", Edit(full).set(7, full.lines(8, 8)[0]).set(8, full.lines(7, 7)[0]),
       "8: the line of 'a' out of order: the report sorts each folder's files by name"},
      {"two folder lines swapped",
       Edit(full).set(5, full.lines(6, 6)[0]).set(6, full.lines(5, 5)[0]),
       "6: the line of 's' out of order: the report sorts each folder's sub-folders by name"},
      {"a file line twice", Edit(full).insert(8, full.lines(7, 7)),
       "8: a second line of 'a' in the block of 't'"},
      {"a file named like a path", Edit(full).set(9, full.lines(9, 9)[0] + "/a"),
       "9: the name 'x/a' is no name a folder lists"},
      {"a folder named '..'",
       Edit(full).set(6, full.lines(6, 6)[0].substr(0, full.lines(6, 6)[0].size() - 1) + ".."),
       "6: the name '..' is no name a folder lists"},
      {"terse sub-folder blocks cut, counts fixed",
       Edit(terse).erase(12, 23).size(13, 3).size(14, 2),
       "12: the summary comes where the block of 't/s' should stand: the report is cut or edited"},
      {"terse sub-folder's blank place taken out", Edit(terse).erase(15, 16),
       "15: a folder line where the TOTAL line's blank place of 't/s' should stand"},
      {"terse start folder's blank place taken out", Edit(terse).erase(10, 11),
       "10: a folder line after a block without its TOTAL line's place: this report lists one "
       "folder (-t -b)"},
  };
  // The unedited full and one-folder reports must read to their end, or the refusals below would
  // say nothing about the edits.
  EXPECT_EQ(
      ">t 19\n  D [s]\n  D [u]\n  F [a]\n  F [b]\n  F [x]\n>t/s 9\n  D [d]\n  F [c]\n"
      ">t/s/d 2\n  F [e]\n>t/u 0\nrecursive\n",
      read_through(full.bytes()));
  EXPECT_EQ(">t 10\n  D [s]\n  D [u]\n  F [a]\n  F [b]\n  F [x]\none folder\n",
            read_through(one_folder.bytes()));
  for (const Case& c : cases) {
    const std::string read = read_through(c.edit.bytes());
    // Blocks read before the refusal are cut off. When start() already failed there is no line
    // break, rfind gives npos, and npos + 1 is 0, so the whole text is compared.
    EXPECT_EQ(c.problem, read.substr(read.rfind('\n') + 1)) << c.name;
  }
}

TEST(ReportStream, EditedTitlesAreRefused) {
  FakeFileSystem fs;
  fs.add_file("t\nx/a", "a");
  const Edit good(make_report(fs, "t\nx"));
  struct Case {
    const char* name;
    Edit edit;
    std::string problem;
  };
  const Case cases[] = {
      {"line-break notice of another folder",
       Edit(good).set(2, "Error name holds a line break:'t?y'"),
       "2: the line-break notice before the title names 't?y', not the title's folder 't?x'"},
      {"another error line before a folder title", Edit(good).set(2, "Error opening file t?x"),
       "2: an error line before the title of a folder report, where only the notice that its "
       "start folder's path cannot be shown exactly may stand"},
      {"two notices", Edit(good).insert(2, {"Error name holds a line break:'t?x'"}),
       "3: an error line before the title of a folder report, where only the notice that its "
       "start folder's path cannot be shown exactly may stand"},
      {"start folder's line missing", Edit(good).erase(4, 4),
       "4: an entry line where the start folder's line should stand"},
  };
  // The whole text is compared, without cutting off blocks: each of these reports must be refused
  // by start(), before "inexact title" or a block is written.
  for (const Case& c : cases) EXPECT_EQ(c.problem, read_through(c.edit.bytes())) << c.name;
}

TEST(ReportStream, CodePageNoticeBeforeATitleMakesItInexact) {
  // A start folder or single file named on the command line in characters the code page lacks.
  FakeFileSystem fs;
  // The '?' is a real character of the name here, so without the notice the title would count as
  // exact; the inserted line alone must make it inexact.
  fs.add_file("t?x/a", "a");
  fs.add_file("f?", "f");
  // The notice is counted as the run counts it.
  std::string folder =
      Edit(make_report(fs, "t?x")).insert(2, {"Error name not in code page:'t?x'"}).bytes();
  // The run itself met no error and wrote 0. With the notice put in, the stream counts one error
  // line, so the summary has to say 1 or the report would be refused for its count.
  const size_t count = folder.rfind("TOTAL ERRORS: 0");
  ASSERT_NE(std::string::npos, count);
  folder.replace(count, 15, "TOTAL ERRORS: 1");
  EXPECT_EQ("inexact title\n>t?x 1\n  F [a]\nrecursive\n", read_through(folder));
  // This one is written by hand: header, notice, title and 40 hex digits, the length of a SHA-1
  // digest, with no line ending after them.
  const std::string single =
      "Generated by Quorvel v0.96.\r\nError name not in code page:'f?'\r\n"
      "SHA1 of f?\r\n" +
      std::string(40, 'f');
  EXPECT_EQ("single [f?] inexact\n", read_through(single));
}

#ifndef _WIN32
// Reads a source to its end, the first piece with the size asked for and the rest in pieces of up
// to 4096 bytes. With `first` 0 the opening read asks for nothing, must still succeed, and the
// loop fetches everything.
std::string read_all(report::ByteSource& source, size_t first) {
  std::string out(first, 0);
  size_t got = 0;
  EXPECT_TRUE(source.read(&out[0], first, &got));
  // A read may give fewer bytes than asked for, so the string is cut to what came; otherwise NULs
  // would stay in the text.
  out.resize(got);
  char buffer[4096];
  while (source.read(buffer, sizeof buffer, &got) && got > 0) out.append(buffer, got);
  return out;
}

TEST(FileSource, WhatCanBeReadOnlyOnceIsReadFromItsCopy) {
  FakeFileSystem fs;
  fs.add_file("t/a", "a");
  fs.add_file("t/s/b", "b");
  const std::string bytes = make_report(fs, "t");
  ScratchDir dir;
  const std::string fifo = dir.file("r.fifo");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // Opening a pipe for writing waits until a reader opens it, so the writer needs a thread of its
  // own. The temporary stream closes at the end of the statement, which gives the reader its end
  // of file.
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << bytes; });
  std::string error;
  // One opener serves all the openings below: it has to know that the pipe was read before and
  // where its copy is.
  report::ReportOpener reports;
  std::unique_ptr<report::ByteSource> first = reports.open(fifo, &error);
  ASSERT_NE(nullptr, first) << error;
  // The copy is made as the first reading goes: until it has reached the end there is nothing
  // whole to read again, and opening the pipe again would wait for a writer forever.
  std::string head(10, 0);
  size_t got = 0;
  ASSERT_TRUE(first->read(&head[0], head.size(), &got));
  EXPECT_EQ(nullptr, reports.open(fifo, &error));
  EXPECT_EQ("it can be read only once, and its first reading has not reached the end", error);
  // Reading on to the end yields the remaining bytes after the first ten and also completes the
  // copy, so the same open that was just refused succeeds afterwards.
  EXPECT_EQ(bytes, head + read_all(*first, 0));
  writer.join();
  // The first reader takes its bytes from the pipe and cannot go back; the readers of the copy
  // can, as the seek on the second one shows.
  EXPECT_FALSE(first->seek(0));
  std::unique_ptr<report::ByteSource> second = reports.open(fifo, &error);
  ASSERT_NE(nullptr, second) << error;
  std::unique_ptr<report::ByteSource> third = reports.open(fifo, &error);
  ASSERT_NE(nullptr, third) << error;
  // Each reader keeps its own place in the one copy.
  ASSERT_TRUE(third->read(&head[0], head.size(), &got));
  // The third reader is already ten bytes in. Were the position shared, the second would start
  // there and miss the report's beginning.
  EXPECT_EQ(bytes, read_all(*second, 3));
  EXPECT_EQ(bytes, head + read_all(*third, 0));
  ASSERT_TRUE(second->seek(bytes.size() - 5));
  EXPECT_EQ(bytes.substr(bytes.size() - 5), read_all(*second, 0));
  // The copy has no name beside the pipe.
  std::vector<std::string> names;
  // The folder is listed while readers of the copy are still open, so a copy kept there under a
  // name would show up.
  for (const auto& e : std::filesystem::directory_iterator(dir.root())) {
    names.push_back(e.path().filename().string());
  }
  EXPECT_EQ(std::vector<std::string>{"r.fifo"}, names);
  report::ReportStream stream(reports.open(fifo, &error));
  EXPECT_EQ(">t 2\n  D [s]\n  F [a]\n>t/s 1\n  F [b]\nrecursive\n", read_through_stream(&stream));
}

TEST(FileSource, AStreamIsProvedAsItComesAndStopsWhereItStopsBeingAReport) {
  FakeFileSystem fs;
  fs.add_file("t/a", "a");
  const std::string bytes = make_report(fs, "t");
  const std::string good = bytes.substr(0, bytes.find(">t"));  // the header and the title
  // The table keeps a pointer into this string, so it must live as long as the cases do.
  const std::string not_header = std::string(
                                     "not a report of this tool: the first line is not a "
                                     "header such as '") +
                                 layout::kHeaderLine + "'";
  struct Case {
    const char* name;
    std::string head;  // then an endless repetition of `tail`
    std::string tail;
    uint64_t line;
    const char* problem;
  } cases[] = {
      {"endless zeros", "", std::string(4096, '\0'), 1, not_header.c_str()},
      {"endless lines", "", "y\n", 1, not_header.c_str()},
      {"a header, then a line without end", good.substr(0, good.find('\n') + 1), "a", 2,
       "a line of more than a megabyte: not a report"},
      {"a report wrong at line 4, then endless", good + ">t\r\nnot an entry\r\nnor this\r\n",
       "x\r\n", 4, "the line fits no line shape of a report"},
  };
  // The writer meets a closed pipe once the reader has gone.
  void (*const before)(int) = std::signal(SIGPIPE, SIG_IGN);
  // SIGPIPE is ignored from here on: by default it would end the whole test process when the
  // writer writes to a pipe without a reader. Ignored, it leaves a failed write, which ends the
  // writer's loop.
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string fifo = dir.file("r.fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // The flag and the byte count are shared by the two threads without a lock, hence atomic.
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> written{0};
    std::thread writer([&] {
      std::ofstream out(fifo, std::ios::binary);
      out << c.head;
      std::string block;
      while (block.size() < 65536) block += c.tail;
      // The input has no end of its own. The loop stops when the test sets the flag or when a
      // write fails because the reader is gone.
      while (!stop && out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        written += block.size();
      }
    });
    std::string error;
    report::ReportOpener reports;
    {
      // The stream lives in an inner block so that it is gone before the join. The writer may be
      // waiting in a write on a full pipe, where it cannot see the flag; closing the reading end
      // makes that write fail.
      report::ReportStream stream(reports.open(fifo, &error));
      report::FolderBlock block;
      const bool started = stream.start();
      // The refusal may come from start(), as for a bad first line, or from the first block. After
      // a failed start, next is not called.
      const bool bad = !started || stream.next(&block) == report::StreamStep::bad;
      EXPECT_TRUE(bad) << c.name;
      EXPECT_EQ(c.line, stream.problem_line()) << c.name << ": " << stream.problem();
      EXPECT_EQ(c.problem, stream.problem()) << c.name;
      // Stopped at once: what it read is a line of a megabyte and a piece ahead at most.
      EXPECT_LT(written.load(), uint64_t{4} << 20) << c.name;
      // Set after the count is checked, so the limit of 4 MiB is measured while the writer is
      // still free to go on.
      stop = true;
    }
    // The thread uses this round's locals by reference, so it must have ended before they go out
    // of scope.
    writer.join();
  }
  // The handling of the signal belongs to the whole process, so the earlier handler is put back
  // for the tests that follow.
  std::signal(SIGPIPE, before);
}
#endif

}  // namespace
