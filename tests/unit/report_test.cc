// The output layer: format_size, the digest text, the report writer's routing of report text
// and error text, names that look like formats, long lines, and overwrites in place in the
// report file (OutputFile::write_at and the writer's write-backs).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "fake_file_system.h"
#include "memory_console.h"
#include "report/console.h"
#include "report/format.h"
#include "report/output_file.h"
#include "report/report_writer.h"
#include "report/timing_log.h"
#include "test_support.h"

namespace {

// Pins exact bytes, so column widths, separators and line ends all count. The writer tests use a
// ReportWriter over a MemoryConsole alone, one inside a TestRun, or one over an OutputFile in a
// ScratchDir. Files get CRLF where the console gets a bare LF, so expected strings differ between
// the two. A file's text is read back only after finish and commit. The timing tests feed
// hand-made bytes and the writer's own lines to TimingLogCheck.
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
    // Nineteen columns and the terminating null fill these 20 bytes: fifteen digits and four group
    // blanks make 19. UINT64_MAX has twenty digits, one too many, so its row expects nineteen
    // nines, the same text as the row before it.
    char out[20];
    format_size(c.value, out);
    EXPECT_STREQ(c.text, out) << c.value;
  }
}

TEST(DigestText, LowercaseTwoDigitsEach) {
  // The seventeen bytes not listed are zero. 0x0F must keep its leading zero and 0xA0 its trailing
  // one, or the text would come out shorter than forty digits.
  uint8_t d[20] = {0x00, 0x0F, 0xA0};
  char out[41];
  digest_text(d, out);
  EXPECT_STREQ(
      "000fa0"
      "0000000000000000000000000000000000",
      out);
}

// The date's year takes as many characters as it needs; the fields after it move along.
TEST(ReportWriter, YearsOfEveryWidth) {
  // The year is zero-padded to four characters and a minus sign counts as one of them: 0 gives
  // 0000 and -1 gives -001, while -1000 already has five and gets no padding. INT32_MIN needs
  // eleven, the most an int can take.
  const struct {
    const char* name;
    int year;
    const char* date;
  } cases[] = {
      {"year 0", 0, "07.03.0000"},
      {"four digits", 2024, "07.03.2024"},
      {"five digits", 10000, "07.03.10000"},
      {"largest int", INT32_MAX, "07.03.2147483647"},
      {"minus one", -1, "07.03.-001"},
      {"four-digit negative", -1000, "07.03.-1000"},
      {"smallest int", INT32_MIN, "07.03.-2147483648"},
  };
  for (const auto& c : cases) {
    MemoryConsole console;
    // With a null file the entry goes to the console, which is why the expected line ends in a
    // bare LF. No digest is set on the entry, so forty dashes fill that column.
    ReportWriter writer(layout::EntryForm::full, nullptr, &console);
    ReportEntry entry;
    entry.name = "n";
    entry.name_length = 1;
    entry.size = 5;
    entry.modified.year = c.year;
    entry.modified.month = 3;
    entry.modified.day = 7;
    entry.modified.hour = 8;
    entry.modified.minute = 9;
    entry.modified.second = 10;
    writer.entry(entry);
    EXPECT_EQ(std::string("[        ]                  5 ") + c.date + " 08:09:10 " +
                  std::string(40, '-') + " n\n",
              console.text())
        << c.name;
  }
}

// Report text goes to the report file, or to the console when there is none (-v); error lines
// go to the report and to the console.
TEST(ReportWriter, RoutesReportTextAndErrorText) {
  // With save_to_file off, TestRun never begins r.sha, so report() finds no file to read and
  // returns an empty string.
  const struct {
    const char* name;
    bool save_to_file;
    std::string report;
    std::string console;
  } cases[] = {
      {"report_file", true, "SHA1 of folders: top\r\nError opening file gone\r\n",
       "Error opening file gone\n"},
      {"console_only", false, "", "SHA1 of folders: top\nError opening file gone\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    RunOptions options;
    options.save_to_file = c.save_to_file;
    TestRun test(&fs, options);
    test.context().report->folder_title("top");
    test.context().report->error_opening("gone");
    EXPECT_EQ(c.report, test.report());
    EXPECT_EQ(c.console, test.console());
  }
}

// A name is only ever an argument of the line's format, never a format itself.
TEST(ReportWriter, PercentInNamesIsNeverReadAsAFormat) {
  // Taken as a format, this name would make %s and %d fetch arguments nobody passed and %n store
  // through one.
  const std::string name = "100% %s %d %n";
  const uint8_t digest[20] = {0xab};
  const char digest_hex[] = "ab00000000000000000000000000000000000000";
  // Each row holds the call to make and the exact text it must leave in the report. The
  // single_file row ends right after the digest, with no line end.
  const struct {
    const char* label;
    std::function<void(ReportWriter&)> write;
    std::string line;
  } cases[] = {
      {"folder_title", [&](ReportWriter& w) { w.folder_title(name); },
       "SHA1 of folders: " + name + "\r\n"},
      {"folder_open", [&](ReportWriter& w) { w.folder_open(name); }, ">" + name + "\r\n"},
      {"single_file", [&](ReportWriter& w) { w.single_file(name, digest_hex); },
       "SHA1 of " + name + "\r\n" + digest_hex},
      {"entry",
       [&](ReportWriter& w) {
         // The name travels as pointer and length. The time is left at its default, which prints
         // as 01.01.1970 00:00:00.
         ReportEntry e;
         e.name = name.data();
         e.name_length = name.size();
         e.size = 5;
         e.digest = digest;
         w.entry(e);
       },
       "[        ]                  5 01.01.1970 00:00:00 " + std::string(digest_hex) + " " + name +
           "\r\n"},
      {"error_opening", [&](ReportWriter& w) { w.error_opening(name); },
       "Error opening file " + name + "\r\n"},
      {"error_reading", [&](ReportWriter& w) { w.error_reading(name, 524288); },
       "Error reading file " + name + " at pos 524288\r\n"},
      {"error_reading_end", [&](ReportWriter& w) { w.error_reading_end(name); },
       "Error reading file " + name + " at end pos \r\n"},
      {"error_listing_dir", [&](ReportWriter& w) { w.error_listing_dir(name); },
       "Error listing dir:'" + name + "'\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeFileSystem fs;
    // A fresh run for each row makes the row's text the whole report, so stray output before or
    // after it fails too.
    TestRun test(&fs, RunOptions());
    c.write(*test.context().report);
    EXPECT_EQ(c.line, test.report());
  }

  // Timing lines come from a free function and go to a file of their own, so they need a run with
  // log_times on. The call passes size 5 before time 12, but the line prints the time first.
  RunOptions options;
  options.log_times = true;
  FakeFileSystem fs;
  TestRun test(&fs, options);
  write_timing_line(test.context().timing, name, 5, 12);
  EXPECT_EQ("   12          5 " + name + "\r\n", test.timing());
}

TEST(ReportWriter, LongLinesAreComposedWhole) {
  const std::string name(5000, 'n');
  FakeFileSystem fs;
  TestRun test(&fs, RunOptions());
  // Two long lines in a row: if the first were cut or lost its line end, the second would start in
  // the wrong place and the comparison would fail.
  test.context().report->folder_title(name);
  test.context().report->error_opening(name);
  EXPECT_EQ("SHA1 of folders: " + name + "\r\nError opening file " + name + "\r\n", test.report());
  EXPECT_EQ("Error opening file " + name + "\n", test.console());
}

// Overwrites of a line still in the write buffer and of one already written out (the buffer
// holds 256 KiB) keep the file's length and every byte around them.
struct Overwrite {
  const char* name;
  // The number of lines written after the target decides where it lies when overwritten. A filler
  // takes 21 bytes in the file, so 3 add 63 bytes and stay buffered, while 20000 add 420000, well
  // past the 262144 the buffer holds.
  int fillers;
};

const Overwrite kOverwrites[] = {{"still_buffered", 3}, {"already_written", 20000}};
// Ends in a bare LF because write_text turns it into CRLF; with_fillers spells out the CRLF that
// ends up in the file.
const char kFiller[] = "filler line of text\n";

// The whole file an overwrite case leaves: its first lines, the fillers, "tail".
std::string with_fillers(const std::string& head, int fillers) {
  std::string text = head;
  for (int i = 0; i < fillers; ++i) text += "filler line of text\r\n";
  return text + "tail";
}

// Whole files of some 400 KiB: equal, or where they part.
::testing::AssertionResult same_bytes(const std::string& expected, const std::string& text) {
  if (expected == text) return ::testing::AssertionSuccess();
  // The form with both ends stops at the shorter string. If one is a prefix of the other, the
  // offset equals the shorter size, which substr accepts and answers with an empty piece.
  const auto at = std::mismatch(expected.begin(), expected.end(), text.begin(), text.end());
  const size_t offset = static_cast<size_t>(at.first - expected.begin());
  return ::testing::AssertionFailure()
         << "sizes " << expected.size() << " and " << text.size() << ", first difference at byte "
         << offset << ": expected \"" << expected.substr(offset, 40) << "\", got \""
         << text.substr(offset, 40) << "\"";
}

TEST(OutputFile, WriteAtKeepsLengthAndNeighbours) {
  for (const Overwrite& o : kOverwrites) {
    SCOPED_TRACE(o.name);
    ScratchDir dir;
    OutputFile file;
    std::string reason;
    ASSERT_EQ(CreateStatus::ok, file.begin(new_output(dir.file("r.sha")), &reason)) << reason;
    file.write_text("head\n");
    // Positions count bytes as they stand in the file: "head" and its CRLF put this line at 6.
    const uint64_t at = file.tell();
    file.write_text("[        ]                  0 rest of the line\n");
    for (int i = 0; i < o.fillers; ++i) file.write_text(kFiller);
    const uint64_t end = file.tell();
    // The bracketed field is 10 characters, so the size column starts at 6 + 10 = 16. The new text
    // is 19 characters, exactly that column's width; a longer one would run into the rest of the
    // line.
    file.write_at(at + 10, "      1 234 567 890", 19);
    EXPECT_EQ(end, file.tell());
    // Shows that appending resumes at the end and not behind the overwritten field.
    file.write_text("tail");
    ASSERT_TRUE(file.finish(&reason)) << reason;
    ASSERT_EQ(OutputFile::CloseStatus::written, file.commit(&reason)) << reason;

    const std::string text = read_bytes(dir.file("r.sha"));
    EXPECT_EQ(end + 4, text.size());
    EXPECT_TRUE(same_bytes(
        with_fillers("head\r\n[        ]      1 234 567 890 rest of the line\r\n", o.fillers),
        text));
  }
}

TEST(ReportWriter, WriteBacksKeepLengthAndNeighbours) {
  for (const Overwrite& o : kOverwrites) {
    SCOPED_TRACE(o.name);
    ScratchDir dir;
    OutputFile file;
    std::string reason;
    ASSERT_EQ(CreateStatus::ok, file.begin(new_output(dir.file("r.sha")), &reason)) << reason;
    MemoryConsole console;
    ReportWriter writer(layout::EntryForm::full, &file, &console);
    writer.folder_open("top");
    ReportEntry folder;
    folder.name = "sub";
    folder.name_length = 3;
    folder.folder = true;
    folder.attributes = ATTR_DIRECTORY;
    // Both positions are taken as the lines are written and used only after the fillers, when the
    // lines may have left the buffer.
    const ReportPosition line = writer.entry(folder);
    const ReportPosition total = writer.reserve_total();
    for (int i = 0; i < o.fillers; ++i) file.write_text(kFiller);
    // Taken before the write-backs, so the check after them proves that neither moved the append
    // position.
    const uint64_t end = file.tell();
    writer.patch_folder_size(line, 1234567890);
    writer.write_total(total, 42);
    EXPECT_EQ(end, file.tell());
    file.write_text("tail");
    ASSERT_TRUE(file.finish(&reason)) << reason;
    ASSERT_EQ(OutputFile::CloseStatus::written, file.commit(&reason)) << reason;

    const std::string text = read_bytes(dir.file("r.sha"));
    EXPECT_EQ(end + 4, text.size());
    EXPECT_TRUE(
        same_bytes(with_fillers(">top\r\n[  D     ]      1 234 567 890 01.01.1970 00:00:00 " +
                                    std::string(40, '-') + " sub\r\n" +
                                    "TOTAL:                     42  \r\n\r\n",
                                o.fillers),
                   text));
    // With a report file present, none of this text may reach the console.
    EXPECT_EQ("", console.text());
  }
}

}  // namespace

namespace {

TEST(TimingLog, OnlyTheWritersOwnLinesMakeALog) {
  // Accepted lines hold a blank, the time, two blanks and a size padded to nine columns, then a
  // blank, the path and CRLF. Times up to 9999 stand in milliseconds and longer ones in seconds
  // with an s, so both 10000 and 9s are refused. A wider size pushes the path along: 1234567890123
  // is accepted. One bad line spoils the whole log.
  const struct {
    const char* name;
    std::string bytes;
    bool is_log;
  } cases[] = {
      {"empty", "", true},
      {"milliseconds", "   12          5 t/a\r\n    0          0 t/b\r\n", true},
      {"seconds", "  10s  123456789 t/big\r\n 9999s  1234567890123 t/huge\r\n", true},
      {"path_with_spaces", " 9999         17 t/a b  c\r\n", true},
      {"look_alike", "12 3400 room1\r\n", false},
      {"narrow_size", "   12 5 t/a\r\n", false},
      {"leading_zero", "   012          5 t/a\r\n", false},
      {"milliseconds_too_many", "10000          5 t/a\r\n", false},
      {"seconds_too_few", "   9s          5 t/a\r\n", false},
      {"no_path", "   12          5 \r\n", false},
      {"lf_alone", "   12          5 t/a\n", false},
      {"cut_short", "   12          5 t/a\r\n   13     ", false},
      {"one_line_of_another_kind", "   12          5 t/a\r\nGenerated by Quorvel v0.96.\r\n",
       false},
  };
  for (const auto& c : cases) {
    // Whole, and in pieces of one byte: the answer must not depend on how the file is read.
    TimingLogCheck whole, bytewise;
    whole.feed(c.bytes.data(), c.bytes.size());
    // Each call sees a single byte, so the check must carry its place in the line from call to
    // call. For the empty case feed is never called here, and whole() must still be true.
    for (char byte : c.bytes) bytewise.feed(&byte, 1);
    EXPECT_EQ(c.is_log, whole.whole()) << c.name;
    EXPECT_EQ(c.is_log, bytewise.whole()) << c.name;
  }
}

TEST(TimingLog, EveryLineTheWriterMakesIsRecognised) {
  RunOptions options;
  options.log_times = true;
  FakeFileSystem fs;
  TestRun test(&fs, options);
  // 9999 and 10000 lie on either side of the change from milliseconds to seconds. Of the sizes,
  // 999999999 just fills nine columns and 1 << 40, with thirteen digits, overflows them.
  for (uint32_t ms : {0u, 7u, 9999u, 10000u, 999999u, 123456789u}) {
    for (uint64_t size : {0ull, 5ull, 999999999ull, 1ull << 40}) {
      write_timing_line(test.context().timing, "t/n a m e", size, ms);
    }
  }
  // Reading closes the run's files, so it has to follow the last write.
  const std::string log = test.timing();
  TimingLogCheck check;
  check.feed(log.data(), log.size());
  EXPECT_TRUE(check.whole()) << log;
}

}  // namespace
