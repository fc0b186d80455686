// Test helpers: scratch folders, console capture, the scripted reading seam.
#include "test_support.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

#include "report/emit.h"
#include "report/run_state.h"

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  static std::atomic<int> serial{0};
  std::random_device rd;
  root_ = fs::temp_directory_path() /
          ("quorvel-test-" + std::to_string(rd()) + "-" + std::to_string(serial++));
  fs::create_directories(root_);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

namespace {
std::string captured;
void capture(const char* data, size_t size) { captured.append(data, size); }
}  // namespace

ConsoleCapture::ConsoleCapture() {
  captured.clear();
  console_sink = capture;
}
ConsoleCapture::~ConsoleCapture() { console_sink = platform_console_write; }
const std::string& ConsoleCapture::text() const { return captured; }

std::vector<uint64_t> ScriptedReads::reads;
std::vector<uint32_t> ScriptedReads::clock_values;

namespace {
uint64_t limit = 0;
uint64_t remaining = 0;
std::string suffix;
bool limited = true;  // the open file is one the limit applies to
size_t clock_next = 0;

bool scripted_open(const char* path, ReadHandle* handle, uint64_t* size) {
  const std::string p = path;
  limited = suffix.empty() ||
            (p.size() >= suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0);
  if (!suffix.empty()) remaining = limit;
  return platform_open_read(path, handle, size);
}

uint64_t scripted_read(ReadHandle handle, void* buffer, uint64_t size) {
  ScriptedReads::reads.push_back(size);
  if (!limited) return platform_read(handle, buffer, size);
  uint64_t want = std::min(size, remaining);
  uint64_t got = platform_read(handle, buffer, want);
  remaining -= got;
  return got;
}

uint32_t scripted_clock() {
  auto& values = ScriptedReads::clock_values;
  if (values.empty()) return 0;
  uint32_t v = values[std::min(clock_next, values.size() - 1)];
  ++clock_next;
  return v;
}
}  // namespace

ScriptedReads::ScriptedReads(uint64_t deliver_limit, const std::string& only_suffix)
    : saved_(digest_io) {
  reads.clear();
  clock_values.clear();
  limit = remaining = deliver_limit;
  suffix = only_suffix;
  limited = true;
  clock_next = 0;
  digest_io.open = scripted_open;
  digest_io.read = scripted_read;
  digest_io.millis = scripted_clock;
}

ScriptedReads::~ScriptedReads() { digest_io = saved_; }

void reset_run_state() {
  run_options = RunOptions();
  error_count = file_count = folder_count = 0;
  megabytes_done = 0.0;
}

std::string hex(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}
