// The bytes of a report from memory, for the tests and fuzzers of the report reader: it keeps
// its own copy, so a temporary may be passed.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "report/report_reader.h"

class MemorySource : public report::ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  bool read(char* data, size_t size, size_t* got) override {
    const size_t left = bytes_.size() - at_;
    *got = size < left ? size : left;
    std::memcpy(data, bytes_.data() + at_, *got);
    at_ += *got;
    return true;
  }
  bool seek(uint64_t offset) override {
    if (offset > bytes_.size()) return false;
    at_ = static_cast<size_t>(offset);
    return true;
  }

 private:
  std::string bytes_;
  size_t at_ = 0;
};
