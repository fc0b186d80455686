// Helpers shared by the unit tests: a scratch folder, console capture, a scripted reading seam
// and a reset of the process-wide run state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "digest/digest_io.h"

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

// Collects everything written to the console while it lives.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  const std::string& text() const;
};

// Replaces the digest reading seam while it lives: records every read's size, delivers at most
// `deliver_limit` bytes of the file in all (with `only_suffix`, of the files whose path ends so),
// and serves the clock from `clock_values`.
class ScriptedReads {
 public:
  explicit ScriptedReads(uint64_t deliver_limit = UINT64_MAX, const std::string& only_suffix = "");
  ~ScriptedReads();
  static std::vector<uint64_t> reads;
  static std::vector<uint32_t> clock_values;

 private:
  DigestIo saved_;
};

// Options back to their defaults, counters to zero.
void reset_run_state();

std::string hex(const uint8_t* bytes, size_t size);
