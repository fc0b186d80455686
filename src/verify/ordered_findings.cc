// The queue of findings: filled in the report's order, printed from the front as soon as the
// front is done, with the progress line following the files printed.
#include "ordered_findings.h"

namespace verify {

OrderedFindings::OrderedFindings(DigestPool& pool, FindingPrinter& out, uint64_t total_files,
                                 uint64_t total_bytes)
    : pool_(pool), out_(out), total_files_(total_files), total_bytes_(total_bytes) {}

void OrderedFindings::push(Finding finding, bool of_report, uint64_t bytes) {
  Slot& slot = reserve(of_report, bytes);
  slot.finding = std::move(finding);
  slot.done.store(true, std::memory_order_relaxed);
  drain(false);
}

OrderedFindings::Slot& OrderedFindings::reserve(bool of_report, uint64_t bytes) {
  if (slots_.size() >= kMaxWaiting) {
    pool_.wait(&slots_.front().done);
    drain(false);
  }
  slots_.emplace_back();
  Slot& slot = slots_.back();
  slot.of_report = of_report;
  slot.bytes = bytes;
  return slot;
}

void OrderedFindings::drain(bool all) {
  while (!slots_.empty()) {
    Slot& front = slots_.front();
    if (all) pool_.wait(&front.done);
    if (!front.done.load(std::memory_order_acquire)) break;
    out_.print(front.finding, front.of_report);
    if (front.of_report) {
      ++files_done_;
      bytes_done_ += front.bytes;
      out_.progress(files_done_, bytes_done_, total_files_, total_bytes_);
    }
    slots_.pop_front();
  }
}

}  // namespace verify
