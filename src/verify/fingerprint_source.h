// A report's bytes as read, with a running fingerprint of them: the check reads a report twice
// and must know that both readings saw the same report.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "report/report_reader.h"

namespace verify {

class FingerprintSource : public report::ByteSource {
 public:
  explicit FingerprintSource(std::unique_ptr<report::ByteSource> inner)
      : inner_(std::move(inner)) {}

  bool read(char* data, size_t size, size_t* got) override {
    if (!inner_->read(data, size, got)) return false;
    for (size_t i = 0; i < *got; ++i) {
      // FNV-1a: another run rewriting the report, not an adversary, is what it must notice.
      hash_ = (hash_ ^ static_cast<uint8_t>(data[i])) * 0x100000001B3ull;
    }
    length_ += *got;
    return true;
  }
  bool seek(uint64_t offset) override {
    sequential_ = false;  // a reading that jumps has no fingerprint of the whole
    return inner_->seek(offset);
  }

  // Equal for two whole, sequential readings of the same bytes.
  bool same_as(const FingerprintSource& other) const {
    return sequential_ && other.sequential_ && hash_ == other.hash_ && length_ == other.length_;
  }

 private:
  std::unique_ptr<report::ByteSource> inner_;
  uint64_t hash_ = 0xCBF29CE484222325ull;
  uint64_t length_ = 0;
  bool sequential_ = true;
};

}  // namespace verify
