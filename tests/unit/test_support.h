// Helpers shared by the unit tests: a scratch folder, file bytes, and a run context wired to a
// file system of the test's choosing, with the report in a scratch file and the console in
// memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "digest/digest_file.h"
#include "memory_console.h"
#include "report/console.h"
#include "report/output_file.h"
#include "report/report_writer.h"
#include "run/run_context.h"

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  std::string file(const std::string& name) const { return (root_ / name).string(); }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

void write_bytes(const std::string& path, const std::string& bytes);
std::string read_bytes(const std::string& path);
// A digest's 20 bytes as 40 lowercase hex digits.
std::string hex(const uint8_t digest[20]);

// An output to be made at `path`, where nothing stands yet.
inline OutputTarget new_output(const std::string& path) {
  OutputTarget target;
  target.place = OutputPlace::missing;
  target.path = path;
  return target;
}

// A run over `fs` as the driver would set it up for `options`: the report (unless the options
// send it to the console) and the timing log (with -p) in a scratch folder.
class TestRun {
 public:
  TestRun(FileSystem* fs, const RunOptions& options);
  RunContext& context() { return run_; }
  // Closes the outputs (once) and gives their bytes.
  std::string report();
  std::string timing();
  std::string console() const { return console_.text(); }

 private:
  ScratchDir dir_;
  OutputFile report_file_, timing_file_;
  MemoryConsole console_;
  ReadBuffer buffer_;
  std::unique_ptr<ReportWriter> writer_;
  RunContext run_;
  bool closed_ = false;
  void close();
};

// The report of a folder run over `fs` from `start`, as the driver writes it.
std::string make_report(FileSystem& fs, const std::string& start, RunOptions options = {});

// Test vectors shared with the end-to-end suite (tests/data/digest_vectors.txt): a message
// described by a length and a pattern, and its SHA-1 and legacy digests.
struct DigestVector {
  std::string name;
  std::string message;
  std::string sha1;
  std::string legacy;
};
const std::vector<DigestVector>& digest_vectors();
