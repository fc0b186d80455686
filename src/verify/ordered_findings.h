// Findings printed in the order they were asked for, whatever order the digest workers finish
// them in; at most a bounded number of them wait, which bounds memory and keeps workers fed.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

#include "verify/digest_pool.h"
#include "verify/findings.h"

namespace verify {

class OrderedFindings {
 public:
  // A finding's place in the order; a worker fills `finding` and then sets `done`.
  struct Slot {
    Finding finding;
    std::atomic<bool> done{false};
    bool of_report = true;  // a file the report lists (counted as checked, and in the progress)
    uint64_t bytes = 0;     // its size in the report, for the progress line
  };

  OrderedFindings(DigestPool& pool, FindingPrinter& out, uint64_t total_files,
                  uint64_t total_bytes);
  // A finding known at once.
  void push(Finding finding, bool of_report, uint64_t bytes);
  // A place for a finding that a job will fill; the reference stays valid until it is printed.
  Slot& reserve(bool of_report, uint64_t bytes);
  // Prints what is done at the front; with `all`, waits for everything.
  void drain(bool all);

 private:
  static constexpr size_t kMaxWaiting = 4096;
  DigestPool& pool_;
  FindingPrinter& out_;
  uint64_t total_files_, total_bytes_;
  uint64_t files_done_ = 0, bytes_done_ = 0;
  std::deque<Slot> slots_;  // a deque: references survive pushes at the back, pops at the front
};

}  // namespace verify
