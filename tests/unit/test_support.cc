// Test helpers: scratch folders, file bytes, the test run, the shared digest vectors.
#include "test_support.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "cli/driver.h"

namespace fs = std::filesystem;

// Gives tests real files in folders of their own and a run context wired to match the options.
// TestRun begins its outputs in a scratch folder and points the context at its own members, so the
// context must not outlive it. report() and timing() close both outputs before reading, so a test
// does all its writing first. make_report runs that whole path for one folder.
ScratchDir::ScratchDir() {
  static std::atomic<int> serial{0};
  std::random_device rd;
  // The serial keeps folders of one process apart, the random number those of different processes.
  root_ = fs::temp_directory_path() /
          ("quorvel-test-" + std::to_string(rd()) + "-" + std::to_string(serial++));
  fs::create_directories(root_);
}

ScratchDir::~ScratchDir() {
  // With an error code remove_all reports failure without throwing; an exception leaving a
  // destructor would end the process.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_bytes(const std::string& path) {
  // Binary mode keeps CRLF visible to the tests. A missing file reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string hex(const uint8_t digest[20]) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < 20; ++i) {
    out.push_back(digits[digest[i] >> 4]);
    out.push_back(digits[digest[i] & 15]);
  }
  return out;
}

TestRun::TestRun(FileSystem* fs, const RunOptions& options) {
  std::string reason;
  if (options.save_to_file &&
      report_file_.begin(new_output(dir_.file("r.sha")), &reason) != CreateStatus::ok) {
    throw std::runtime_error("report: " + reason);
  }
  if (options.log_times &&
      timing_file_.begin(new_output(dir_.file("r.sha.t")), &reason) != CreateStatus::ok) {
    throw std::runtime_error("timing log: " + reason);
  }
  // Must come before data() is taken for the context below.
  buffer_.allocate();
  writer_ = std::make_unique<ReportWriter>(
      entry_form(options), options.save_to_file ? &report_file_ : nullptr, &console_);
  run_.options = options;
  run_.fs = fs;
  run_.console = &console_;
  run_.report = writer_.get();
  run_.timing = options.log_times ? &timing_file_ : nullptr;
  run_.read_buffer = buffer_.data();
}

void TestRun::close() {
  // A test may read both report and timing log; only the first read finishes and commits.
  if (closed_) return;
  closed_ = true;
  // As the driver puts its outputs in place; an output never begun is left as it is.
  for (OutputFile* file : {&report_file_, &timing_file_}) {
    std::string reason;
    if (file->finish(&reason)) file->commit(&reason);
  }
}

std::string TestRun::report() {
  close();
  return read_bytes(dir_.file("r.sha"));
}

std::string TestRun::timing() {
  close();
  return read_bytes(dir_.file("r.sha.t"));
}

namespace {

// "N*c" is N bytes of the character c; "count:N" is N bytes counting up from 0; else literal.
std::string expand(const std::string& spec) {
  if (spec.rfind("count:", 0) == 0) {
    std::string out(std::stoul(spec.substr(6)), 0);
    // Values wrap after 255, so byte 256 is 0 again.
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(i);
    return out;
  }
  const size_t star = spec.find('*');
  if (star != std::string::npos && star > 0) {
    return std::string(std::stoul(spec.substr(0, star)), spec[star + 1]);
  }
  // Fields are split at blanks and can't be empty, so "-" stands for the empty message.
  return spec == "-" ? std::string() : spec;
}

}  // namespace

const std::vector<DigestVector>& digest_vectors() {
  static const std::vector<DigestVector> vectors = [] {
    std::vector<DigestVector> out;
    std::ifstream in(QUORVEL_TEST_DATA "/digest_vectors.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      DigestVector v;
      std::string spec;
      fields >> v.name >> spec >> v.sha1 >> v.legacy;
      v.message = expand(spec);
      out.push_back(v);
    }
    // An unreadable file ends up here too; with an empty table, loops over the vectors would pass
    // without checking anything.
    if (out.empty()) throw std::runtime_error("no digest vectors in " QUORVEL_TEST_DATA);
    return out;
  }();
  return vectors;
}

std::string make_report(FileSystem& files, const std::string& start, RunOptions options) {
  TestRun run(&files, options);
  run.context().report->header();
  write_folder_report(run.context(), start, 0);
  return run.report();
}
