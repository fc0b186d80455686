// digest_file over the in-memory file system: the reading plans of both digests and their
// progress lines, reads that come up short and files that cannot be opened as the run reports
// them, the timing log's lines, and the name a progress line shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "digest/digest_file.h"
#include "digest/sha1.h"
#include "fake_file_system.h"
#include "memory_console.h"
#include "platform/console-names.h"
#include "report/console.h"
#include "report/progress_printer.h"
#include "test_support.h"
#include "walk/digest_report.h"

namespace {

// Texts and numbers further down are worked out for a chunk of 262,144 bytes: error positions such
// as 262144, 524288 and 786432, and percentages such as 43.7 for 262144 of 600000. Changing
// kChunkSize means working those literals out again, while the cases written in K adjust their
// sizes and reads by themselves.
constexpr uint64_t K = kChunkSize;
// Blanks out whatever progress line stood before: 75 spaces wipe the row, and the carriage return
// puts the cursor back at its start without moving to a new row.
const std::string kBlank = std::string(75, ' ') + "\r";

// Makes bytes that depend on their position, so that chunks read twice, dropped or swapped change
// the digest. The i * 7 part alone repeats after 256 bytes and would give equal chunks; the i /
// 251 part shifts it. Byte 0 is 0, while byte 262144 is 1044 & 0xFF = 20.
std::string pattern(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// The digest a hasher makes of the whole message handed over in one call: what any reading
// plan must arrive at.
std::string one_call_digest(DigestKind kind, const std::string& data) {
  // Both kinds are fed through the same Sha1Context; the kind comes in only at the end, where its
  // row supplies the function that closes the context into the 20 bytes.
  Sha1Context context;
  context.update(data.data(), data.size());
  uint8_t digest[20];
  digest_kind_row(kind).close(context, digest);
  return hex(digest);
}

// The progress line that opens a file's reading, with the megabytes listed before it.
std::string opening_line(int megabytes, const std::string& shown) {
  // Right-aligns the number in five places, so 3 becomes four spaces and a 3. The subtraction is
  // unsigned, so the number must have at most five characters; a longer one would ask insert for
  // an enormous count of spaces.
  std::string t = std::to_string(megabytes);
  t.insert(0, 5 - t.size(), ' ');
  return kBlank + "T:" + t + "Mb F:  0.0%  " + shown + "\r";
}

// Adds no separators, because the expected progress lines bring their own carriage returns.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line;
  return out;
}

// --- Reading plans ---------------------------------------------------------------------------

struct PlanCase {
  // Also becomes the last part of the gtest test name, so it must be unique within the suite and
  // hold only letters, digits and underscores.
  const char* name;
  DigestKind kind;
  uint64_t size;
  // The megabytes shown are this number plus, for SHA-1, the offset of the chunk just read in
  // units of 1,048,576 bytes, rounded with halves going to the even number. At offset 2 * K a
  // start of 0 gives 0.5 and shows 0, while a start of 3 gives 3.5 and shows 4.
  int megabytes;                    // listed before the file; T starts there
  // An empty file differs between the kinds: SHA-1 still issues one read of 0 bytes, the legacy
  // digest issues none. With K + 130 bytes the legacy plan is K, then two whole blocks as 128,
  // then the tail of 2.
  std::vector<uint64_t> reads;      // the size of every read, in turn
  // The percentage is where the chunk just read began, not where it ended, so the first line says
  // 0.0%. A chunk that ends the file adds no line: 3 * K bytes give 0.0% and 33.3%, and one byte
  // more adds 66.7%.
  std::vector<std::string> chunks;  // the progress line after each full chunk
};

// gtest finds this by argument-dependent lookup and prints the case's name in failure messages
// instead of a dump of the struct's bytes, so it has to stay in the same namespace as PlanCase.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

// Empty on purpose: it gives the suite a name and access to GetParam, and what a test needs is
// built inside the test body.
class DigestFilePlan : public ::testing::TestWithParam<PlanCase> {};

// The digest read on demand, or with the reading a few chunks ahead on a thread of its own.
DigestResult digest_either(bool ahead, FileSystem& fs, const std::string& path, DigestKind kind,
                           uint8_t* buffer, ProgressSink* progress, bool timed) {
  // The caller's single buffer serves reading on demand only; the other way ignores it and brings
  // a set of its own.
  if (!ahead) return digest_file(fs, path, path, kind, buffer, progress, timed);
  // These live no longer than this call, so the reading thread has to be finished with them by the
  // time digest_file_reading_ahead returns.
  ReadAheadBuffers buffers;
  buffers.allocate();
  return digest_file_reading_ahead(fs, path, path, kind, buffers, progress, timed);
}

// Holds both ways of reading to the same expectations: the same read sizes in the same order, one
// open, the same digest and the same console text byte for byte. Reading ahead may therefore not
// split, merge or add reads, nor let progress lines appear out of turn.
TEST_P(DigestFilePlan, ReadsProgressAndDigest) {
  const PlanCase& c = GetParam();
  const std::string data = pattern(c.size);
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "reading ahead" : "reading on demand");
    // Made anew for each way of reading, since the fake adds to its reads and opened lists and a
    // second pass would otherwise find the first one's entries there.
    FakeFileSystem fs;
    fs.add_file("data.bin", data);
    MemoryConsole console;
    // The printer is handed the address of this count, not its value, so the variable must outlive
    // the printer. Nothing adds to it here, which leaves SHA-1's own offset as the only thing that
    // can move T.
    const double megabytes = c.megabytes;
    ProgressPrinter progress(&console, &megabytes);
    ReadBuffer buffer;
    buffer.allocate();

    const DigestResult r =
        digest_either(ahead, fs, "data.bin", c.kind, buffer.data(), &progress, false);

    // Asserted rather than expected, because the digest and sizes compared below mean something
    // only for a run that completed.
    ASSERT_EQ(DigestStatus::complete, r.status);
    EXPECT_EQ(one_call_digest(c.kind, data), hex(r.digest));
    EXPECT_EQ(c.size, r.size);
    EXPECT_EQ(c.size, r.bytes_read);
    EXPECT_FALSE(r.timed);
    EXPECT_EQ(c.reads, fs.reads);
    EXPECT_EQ(std::vector<std::string>{"data.bin"}, fs.opened);
    // A handle left open would not show in the digest or on the console, so the fake's own count
    // is checked.
    EXPECT_EQ(0, fs.open_handles());
    // Compares the whole console text, so an extra line fails too, such as one for the last piece
    // or a closing line after the file.
    EXPECT_EQ(opening_line(c.megabytes, "data.bin") + joined(c.chunks), console.text());
  }
}

// SHA-1 reads the rest after the full chunks in one read and counts the file's offset into T;
// the legacy digest reads its whole blocks and then the last 0 to 63 bytes, and keeps T fixed.
INSTANTIATE_TEST_SUITE_P(
    Sizes, DigestFilePlan,
    ::testing::Values(
        PlanCase{"sha1_empty", DigestKind::sha1, 0, 0, {0}, {}},
        PlanCase{"sha1_one_byte", DigestKind::sha1, 1, 0, {1}, {}},
        PlanCase{"sha1_one_block", DigestKind::sha1, 64, 0, {64}, {}},
        PlanCase{"sha1_chunk_less_a_byte", DigestKind::sha1, K - 1, 0, {K - 1}, {}},
        PlanCase{"sha1_one_chunk", DigestKind::sha1, K, 0, {K}, {}},
        PlanCase{
            "sha1_chunk_and_a_byte", DigestKind::sha1, K + 1, 0, {K, 1}, {"T:    0Mb F:  0.0%\r"}},
        PlanCase{"sha1_two_chunks", DigestKind::sha1, 2 * K, 0, {K, K}, {"T:    0Mb F:  0.0%\r"}},
        PlanCase{"sha1_two_chunks_and_a_byte",
                 DigestKind::sha1,
                 2 * K + 1,
                 0,
                 {K, K, 1},
                 {"T:    0Mb F:  0.0%\r", "T:    0Mb F: 50.0%\r"}},
        PlanCase{"sha1_three_chunks",
                 DigestKind::sha1,
                 3 * K,
                 0,
                 {K, K, K},
                 {"T:    0Mb F:  0.0%\r", "T:    0Mb F: 33.3%\r"}},
        PlanCase{"sha1_three_chunks_and_a_byte",
                 DigestKind::sha1,
                 3 * K + 1,
                 0,
                 {K, K, K, 1},
                 {"T:    0Mb F:  0.0%\r", "T:    0Mb F: 33.3%\r", "T:    0Mb F: 66.7%\r"}},
        PlanCase{"sha1_offset_counts_into_megabytes",
                 DigestKind::sha1,
                 3 * K + 1,
                 3,
                 {K, K, K, 1},
                 {"T:    3Mb F:  0.0%\r", "T:    3Mb F: 33.3%\r", "T:    4Mb F: 66.7%\r"}},
        PlanCase{"sha1_six_chunks_and_a_byte",
                 DigestKind::sha1,
                 6 * K + 1,
                 0,
                 {K, K, K, K, K, K, 1},
                 {"T:    0Mb F:  0.0%\r", "T:    0Mb F: 16.7%\r", "T:    0Mb F: 33.3%\r",
                  "T:    1Mb F: 50.0%\r", "T:    1Mb F: 66.7%\r", "T:    1Mb F: 83.3%\r"}},
        PlanCase{"legacy_empty", DigestKind::legacy, 0, 3, {}, {}},
        PlanCase{"legacy_one_chunk", DigestKind::legacy, K, 3, {K}, {}},
        PlanCase{"legacy_chunk_and_a_byte",
                 DigestKind::legacy,
                 K + 1,
                 3,
                 {K, 1},
                 {"T:    3Mb F:  0.0%\r"}},
        PlanCase{"legacy_chunk_and_55_bytes",
                 DigestKind::legacy,
                 K + 55,
                 3,
                 {K, 55},
                 {"T:    3Mb F:  0.0%\r"}},
        PlanCase{"legacy_blocks_then_tail",
                 DigestKind::legacy,
                 K + 130,
                 3,
                 {K, 128, 2},
                 {"T:    3Mb F:  0.0%\r"}},
        PlanCase{"legacy_two_chunks_and_a_byte",
                 DigestKind::legacy,
                 2 * K + 1,
                 3,
                 {K, K, 1},
                 {"T:    3Mb F:  0.0%\r", "T:    3Mb F: 50.0%\r"}},
        PlanCase{"legacy_three_chunks",
                 DigestKind::legacy,
                 3 * K,
                 3,
                 {K, K, K},
                 {"T:    3Mb F:  0.0%\r", "T:    3Mb F: 33.3%\r"}},
        PlanCase{"legacy_megabytes_stay_fixed",
                 DigestKind::legacy,
                 3 * K + 1,
                 3,
                 {K, K, K, 1},
                 {"T:    3Mb F:  0.0%\r", "T:    3Mb F: 33.3%\r", "T:    3Mb F: 66.7%\r"}},
        PlanCase{"legacy_four_chunks_blocks_then_tail",
                 DigestKind::legacy,
                 4 * K + 130,
                 3,
                 {K, K, K, K, 128, 2},
                 {"T:    3Mb F:  0.0%\r", "T:    3Mb F: 25.0%\r", "T:    3Mb F: 50.0%\r",
                  "T:    3Mb F: 75.0%\r"}}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// --- Shared vectors ----------------------------------------------------------------------------

TEST(DigestFileVectors, BothDigestsThroughTheReadingPlan) {
  // One buffer serves the vectors one after another, so bytes left by a longer message are still
  // in it when a shorter one is read, and a digest that took in more than was read would come out
  // wrong.
  ReadBuffer buffer;
  buffer.allocate();
  for (const DigestVector& v : digest_vectors()) {
    for (DigestKind kind : {DigestKind::sha1, DigestKind::legacy}) {
      FakeFileSystem fs;
      fs.add_file("v", v.message);
      // Passing no progress sink is allowed, and the digest has to come out the same without one.
      const DigestResult r = digest_file(fs, "v", "v", kind, buffer.data(), nullptr, false);
      ASSERT_EQ(DigestStatus::complete, r.status) << v.name << " " << digest_kind_row(kind).name;
      EXPECT_EQ(kind == DigestKind::sha1 ? v.sha1 : v.legacy, hex(r.digest))
          << v.name << " " << digest_kind_row(kind).name;
    }
  }
}

// --- Reads that come up short, files that cannot be opened -------------------------------------

struct FailureCase {
  const char* name;
  DigestKind kind;
  std::string path;
  uint64_t size;     // bytes the file holds and its size says
  // Counted over the whole file, not per read. With 300000, the first chunk gets its 262144 bytes
  // in full and the second gets 37856, which makes the second read the short one.
  uint64_t deliver;  // bytes a reader gets before reads come up short
  // Tells which step of the plan failed: short_chunk for a full chunk, short_rest for what follows
  // the chunks (SHA-1's last read or the legacy digest's whole blocks), and short_tail for the
  // legacy digest's last bytes under one block.
  DigestStatus status;
  // The start of the piece that came up short, not the byte where the data ran out. For the legacy
  // tail of a 600,010-byte file it is 600000, even though 600005 bytes arrived; for a file that
  // could not be opened it is 0.
  uint64_t failed_at;
  std::vector<std::string> chunks;  // progress lines after the full chunks that were read
  // Names go in literally: the missing file's name holds %s and %d, which would be garbled if the
  // name were ever used as a format string. The error for a short legacy tail ends in "at end pos"
  // and a space, with no number.
  std::string error;                // the console's error line
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class DigestFileFailure : public ::testing::TestWithParam<FailureCase> {};

// Takes the two steps of a run apart: the digest returns a status and an offset, and report_digest
// turns them into the error line, the error count and a false result. Both ways of reading must
// give the same outcome, even where a thread meets the short read before the earlier chunks have
// been digested.
TEST_P(DigestFileFailure, StatusOffsetAndErrorText) {
  const FailureCase& c = GetParam();
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "reading ahead" : "reading on demand");
    FakeFileSystem fs;
    // A missing file is simply not added to the fake, so its open fails; the case's size and
    // deliver are then unused.
    const bool exists = c.status != DigestStatus::cannot_open;
    // add_file returns a reference to the stored entry, so the fault can be set on it after the
    // content is in place. The size stays that of the full content, which is what makes the later
    // reads short.
    if (exists) fs.add_file(c.path, pattern(c.size)).deliver = c.deliver;
    RunOptions options;
    options.save_to_file = false;  // error lines then reach the console only
    TestRun test(&fs, options);
    RunContext& run = test.context();
    // Points at the run's own counter, as a real run does, so T starts from what that run has
    // counted, which is 0 here.
    ProgressPrinter progress(run.console, &run.counters.megabytes_done);

    const DigestResult r = digest_either(ahead, *run.fs, c.path, c.kind, run.read_buffer, &progress,
                                         run.options.log_times);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.failed_at, r.failed_at);
    EXPECT_FALSE(report_digest(run, c.path, r));

    const std::string opened = exists ? opening_line(0, c.path) : std::string();
    // The order is part of the check: the opening line comes first, then the lines of the chunks
    // that were read, then the error. A failed open must leave the error line alone on the
    // console.
    EXPECT_EQ(opened + joined(c.chunks) + c.error, test.console());
    EXPECT_EQ(1, run.counters.errors);
    EXPECT_EQ(0, fs.open_handles());
  }
}

// 600,000 bytes are two chunks and 75,712 bytes of rest; 600,010 add a legacy tail of 10.
INSTANTIATE_TEST_SUITE_P(
    Faults, DigestFileFailure,
    ::testing::Values(FailureCase{"sha1_short_first_chunk",
                                  DigestKind::sha1,
                                  "short.bin",
                                  600000,
                                  100000,
                                  DigestStatus::short_chunk,
                                  0,
                                  {},
                                  "Error reading file short.bin at pos 0\n"},
                      FailureCase{"sha1_short_second_chunk",
                                  DigestKind::sha1,
                                  "short.bin",
                                  600000,
                                  300000,
                                  DigestStatus::short_chunk,
                                  262144,
                                  {"T:    0Mb F:  0.0%\r"},
                                  "Error reading file short.bin at pos 262144\n"},
                      FailureCase{"sha1_short_last_piece",
                                  DigestKind::sha1,
                                  "short.bin",
                                  600000,
                                  599999,
                                  DigestStatus::short_rest,
                                  524288,
                                  {"T:    0Mb F:  0.0%\r", "T:    0Mb F: 43.7%\r"},
                                  "Error reading file short.bin at pos 524288\n"},
                      FailureCase{
                          "sha1_short_fourth_of_eight_chunks",
                          DigestKind::sha1,
                          "long.bin",
                          8 * K,
                          3 * K + 5,
                          DigestStatus::short_chunk,
                          3 * K,
                          {"T:    0Mb F:  0.0%\r", "T:    0Mb F: 12.5%\r", "T:    0Mb F: 25.0%\r"},
                          "Error reading file long.bin at pos 786432\n"},
                      FailureCase{"sha1_short_rest_after_four_chunks",
                                  DigestKind::sha1,
                                  "long.bin",
                                  4 * K + 9,
                                  4 * K + 3,
                                  DigestStatus::short_rest,
                                  4 * K,
                                  {"T:    0Mb F:  0.0%\r", "T:    0Mb F: 25.0%\r",
                                   "T:    0Mb F: 50.0%\r", "T:    1Mb F: 75.0%\r"},
                                  "Error reading file long.bin at pos 1048576\n"},
                      FailureCase{"sha1_missing",
                                  DigestKind::sha1,
                                  "missing %s %d.bin",
                                  0,
                                  0,
                                  DigestStatus::cannot_open,
                                  0,
                                  {},
                                  "Error opening file missing %s %d.bin\n"},
                      FailureCase{"legacy_short_first_chunk",
                                  DigestKind::legacy,
                                  "fail.bin",
                                  600010,
                                  100000,
                                  DigestStatus::short_chunk,
                                  0,
                                  {},
                                  "Error reading file fail.bin at pos 0\n"},
                      FailureCase{"legacy_short_second_chunk",
                                  DigestKind::legacy,
                                  "fail.bin",
                                  600010,
                                  262144 + 1000,
                                  DigestStatus::short_chunk,
                                  262144,
                                  {"T:    0Mb F:  0.0%\r"},
                                  "Error reading file fail.bin at pos 262144\n"},
                      FailureCase{"legacy_short_blocks",
                                  DigestKind::legacy,
                                  "fail.bin",
                                  600010,
                                  524288 + 1000,
                                  DigestStatus::short_rest,
                                  524288,
                                  {"T:    0Mb F:  0.0%\r", "T:    0Mb F: 43.7%\r"},
                                  "Error reading file fail.bin at pos 524288\n"},
                      FailureCase{"legacy_short_tail",
                                  DigestKind::legacy,
                                  "fail.bin",
                                  600010,
                                  600005,
                                  DigestStatus::short_tail,
                                  600000,
                                  {"T:    0Mb F:  0.0%\r", "T:    0Mb F: 43.7%\r"},
                                  "Error reading file fail.bin at end pos \n"},
                      FailureCase{"legacy_missing",
                                  DigestKind::legacy,
                                  "absent",
                                  0,
                                  0,
                                  DigestStatus::cannot_open,
                                  0,
                                  {},
                                  "Error opening file absent\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// What cannot be opened is one error line on the console, no progress line, and the digest left
// as it was for the listing's forty f; an entry the listing says is not readable is never touched.
TEST(DigestAndReport, WhatCannotBeOpened) {
  const struct {
    const char* name;
    bool exists;  // as a FIFO, which the listing says is not readable
    bool legacy;
    bool progress;  // false: the digest is given no progress sink
    // Separates the two kinds of failure. A missing file is known to be missing only after an
    // attempt to open it, so its path is listed; an entry marked as not readable must be turned
    // down before any open, since opening a FIFO can block.
    std::vector<std::string> opened;
  } cases[] = {
      {"missing_sha1", false, false, true, {"gone %s"}},
      {"missing_legacy", false, true, true, {"gone %s"}},
      {"not_readable_without_progress", true, false, false, {}},
      {"not_readable_legacy", true, true, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    if (c.exists) fs.add_file("gone %s", "data").readable = false;
    RunOptions options;
    options.save_to_file = false;
    // digest_and_report takes no digest kind as an argument; the run's options choose it.
    options.legacy_hash = c.legacy;
    TestRun test(&fs, options);
    RunContext& run = test.context();
    ProgressPrinter progress(run.console, &run.counters.megabytes_done);
    uint8_t digest[20];
    // Filled with a value that is neither zero nor 0xFF, so a failure path that clears the digest
    // or fills it with f itself is noticed below.
    std::fill(digest, digest + 20, uint8_t{9});

    // The argument before the digest says whether the listing called the entry readable. The
    // missing files pass true, so they get as far as the open.
    EXPECT_FALSE(digest_and_report(run, c.progress ? &progress : nullptr, "gone %s", "gone %s",
                                   !c.exists, digest));
    EXPECT_EQ("Error opening file gone %s\n", test.console());
    EXPECT_EQ(std::string(20, '\x09'), std::string(digest, digest + 20));
    EXPECT_EQ(c.opened, fs.opened);
    EXPECT_TRUE(fs.reads.empty());
    EXPECT_EQ(1, run.counters.errors);
  }
}

// --- The timing log ----------------------------------------------------------------------------

// A console that notes how far the timing log had come whenever text reached it, so that a test
// can tell whether the timing line was written before the error line.
class TimingWatchConsole : public MemoryConsole {
 public:
  using Console::write;
  // Takes the log's position before passing the text on, so the number noted is how much had been
  // written to the log when this text arrived.
  void write(const char* data, size_t size) override {
    if (timing != nullptr) timing_at_write.push_back(timing->tell());
    MemoryConsole::write(data, size);
  }
  // Borrowed, not owned, and has to outlive the writes to this console. While it is null nothing
  // is noted and the class acts as a plain MemoryConsole.
  const OutputFile* timing = nullptr;
  std::vector<uint64_t> timing_at_write;
};

struct TimingCase {
  const char* name;
  DigestKind kind;
  bool exists;
  // UINT64_MAX means that reads do not come up short.
  uint64_t deliver;
  // The line is the elapsed time in five places, the size in the next eleven, a space, the name
  // and a CR LF. The clock readings 1000 and 1250 give the 250. An empty string means that nothing
  // may be written to the log.
  std::string timing;  // the timing log afterwards
  std::string error;   // the console's error line
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class TimingLine : public ::testing::TestWithParam<TimingCase> {};

// The line is due once the last piece was read, whether or not it came up short, and never when
// the open failed or a full chunk came up short; the legacy digest never reads the clock.
TEST_P(TimingLine, WrittenOnlyOnceTheLastPieceWasRead) {
  const TimingCase& c = GetParam();
  FakeFileSystem fs;
  if (c.exists) fs.add_file("big", pattern(600000)).deliver = c.deliver;
  // Two readings are enough for one timed digest: one before the reading and one after the last
  // piece.
  fs.clock_values = {1000, 1250};
  RunOptions options;
  options.save_to_file = false;
  options.log_times = true;
  options.legacy_hash = c.kind == DigestKind::legacy;
  TestRun test(&fs, options);
  RunContext& run = test.context();
  // The run's report writer is swapped for one that writes to this console, so that the error line
  // passes through the watching write. The log to watch has to be set before the digest runs.
  TimingWatchConsole console;
  console.timing = run.timing;
  ReportWriter writer(entry_form(run.options), nullptr, &console);
  run.report = &writer;

  uint8_t digest[20];
  // No error text in the case means success, so the same field decides the expected return value
  // here and the error count below.
  EXPECT_EQ(c.error.empty(), digest_and_report(run, nullptr, "big", "big", true, digest));
  EXPECT_EQ(c.error, console.text());
  EXPECT_EQ(c.error.empty() ? 0 : 1, run.counters.errors);
  const std::string timing = test.timing();
  EXPECT_EQ(c.timing, timing);
  // The order can be checked only where both lines exist, which in this table is the short last
  // piece. In the other cases one of the two texts is empty.
  if (!c.error.empty() && !c.timing.empty()) {
    // When the error line reached the console the timing log already held its whole line.
    ASSERT_EQ(1u, console.timing_at_write.size());
    // Equal to the final length means that the complete line, CR LF included, was already in the
    // log. A smaller number would mean that the error overtook it.
    EXPECT_EQ(timing.size(), console.timing_at_write[0]) << "the error came before the timing line";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, TimingLine,
    ::testing::Values(
        TimingCase{"sha1_complete", DigestKind::sha1, true, UINT64_MAX, "  250     600000 big\r\n",
                   ""},
        TimingCase{"sha1_short_first_chunk", DigestKind::sha1, true, 100000, "",
                   "Error reading file big at pos 0\n"},
        TimingCase{"sha1_short_second_chunk", DigestKind::sha1, true, 300000, "",
                   "Error reading file big at pos 262144\n"},
        TimingCase{"sha1_short_last_piece", DigestKind::sha1, true, 599999,
                   "  250     600000 big\r\n", "Error reading file big at pos 524288\n"},
        TimingCase{"sha1_missing", DigestKind::sha1, false, 0, "", "Error opening file big\n"},
        TimingCase{"legacy_complete", DigestKind::legacy, true, UINT64_MAX, "", ""}),
    [](const ::testing::TestParamInfo<TimingCase>& info) { return std::string(info.param.name); });

TEST(TimingLineForms, MillisecondsThenSecondsAcrossTheClockWrap) {
  FakeFileSystem fs;
  fs.add_file("e", "");
  // Each digest reads the clock twice; the counter wraps between the readings, and the
  // difference still counts.
  for (uint32_t elapsed : {9999u, 10000u, 125999u}) {
    // The start is 256 below the point where 32 bits wrap, so a reading 9999 later is stored as
    // 9743. Unsigned subtraction still gives 9999; a signed or wider difference would not.
    fs.clock_values.push_back(0xFFFFFF00u);
    fs.clock_values.push_back(0xFFFFFF00u + elapsed);
  }
  RunOptions options;
  options.log_times = true;
  TestRun test(&fs, options);
  uint8_t digest[20];
  // Each round takes the next pair of clock readings and adds one line to the same log, so the
  // lines come out in the order of the elapsed times above.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(digest_and_report(test.context(), nullptr, "e", "e", true, digest));
  }
  // Pins where the unit changes: 9999 is still shown in milliseconds, and 10000 becomes 10s.
  // Seconds are cut off, not rounded, so 125999 gives 125s and not 126s. In both forms the time
  // fills five places, which keeps the sizes in one column.
  EXPECT_EQ(
      " 9999          0 e\r\n"
      "  10s          0 e\r\n"
      " 125s          0 e\r\n",
      test.timing());
}

// --- The name a progress line shows ------------------------------------------------------------

std::string shown(const std::string& path, bool translate) {
  std::string out;
  display_name(path, translate, &out);
  return out;
}

TEST(DisplayName, LengthRuleAndTranslation) {
  // The limit is 55 characters. A name of 56 loses its first three and gets two dots in front, 2 +
  // 53 = 55, so the shortened name is as long as the longest one shown whole.
  const std::string p55(55, 'a'), p56 = "b" + std::string(55, 'a');
  EXPECT_EQ(p55, shown(p55, false));
  EXPECT_EQ(".." + std::string(53, 'a'), shown(p56, false));

  // Covers both sides of the boundary at 0x80: with translation on, 0x7f stays as it is and the
  // five bytes from 0x80 up are replaced. With translation off the same bytes pass through
  // untouched.
  const std::string raw = "\x7f\x80\xa0\xb9\xc0\xff";
  EXPECT_EQ("\x7f\x3f\xff\xfc\x80\xef", shown(raw, true));
  EXPECT_EQ(raw, shown(raw, false));
  // A zero cell would put a NUL into the middle of a shown name.
  for (uint8_t cell : console_name_table) EXPECT_NE(0, cell);
}

TEST(DisplayName, ProgressLinesOfBothDigestsShowIt) {
  // 67 characters long, so the folder and the first seven n fall away and the last 53 characters
  // remain, all of them n.
  const std::string path = "folder/" + std::string(60, 'n');
  for (DigestKind kind : {DigestKind::sha1, DigestKind::legacy}) {
    FakeFileSystem fs;
    // One byte is less than a chunk, so no line follows the opening one and the console holds just
    // the line with the shortened name.
    fs.add_file(path, "x");
    MemoryConsole console;
    const double megabytes = 0;
    ProgressPrinter progress(&console, &megabytes);
    ReadBuffer buffer;
    buffer.allocate();
    digest_file(fs, path, path, kind, buffer.data(), &progress, false);
    EXPECT_EQ(opening_line(0, ".." + std::string(53, 'n')), console.text())
        << digest_kind_row(kind).name;
  }
}

}  // namespace
