// Findings printed strictly in the order they were met, whatever order their content results
// come in; a finding that waits holds back those after it, up to kMostPending of them.
#include "verify/finding_queue.h"

#include <utility>

#include "verify/content_check.h"

namespace verify {

// Keeps findings in a deque and lets out only the one at its front. Each push method fills a
// Pending and hands it to add(), which appends it and drains at once, so a decided finding prints
// within the call when nothing ahead still waits. drain() settles an undecided front, feeds
// matched dates to the shared offset, prints and pops. Calls to push_waiting() must follow the
// order of job submission, since results meet their findings by position alone.
FindingQueue::FindingQueue(FileSystem& fs, ContentPool& pool, FindingPrinter& out, char separator,
                           uint64_t total_files, uint64_t total_bytes)
    : fs_(fs),
      pool_(pool),
      out_(out),
      separator_(separator),
      total_files_(total_files),
      total_bytes_(total_bytes) {
  pool_.set_tick(&FindingQueue::tick, this, 100);
}

void FindingQueue::push(Finding finding, Subject subject, uint64_t bytes) {
  Pending p;
  p.finding = std::move(finding);
  p.subject = subject;
  p.bytes = bytes;
  add(std::move(p));
}

void FindingQueue::push_waiting(Finding finding, const FileSaid& said, FileSeen seen,
                                uint64_t bytes) {
  add_undecided(std::move(finding), said, std::move(seen), bytes, true);
}

void FindingQueue::push_deciding(Finding finding, const FileSaid& said, FileSeen seen,
                                 uint64_t bytes) {
  add_undecided(std::move(finding), said, std::move(seen), bytes, false);
}

void FindingQueue::add_undecided(Finding finding, const FileSaid& said, FileSeen seen,
                                 uint64_t bytes, bool waits) {
  Pending p;
  p.finding = std::move(finding);
  p.waits = waits;
  p.decides = !waits;
  p.said = said;
  p.seen = std::move(seen);
  p.bytes = bytes;
  add(std::move(p));
}

void FindingQueue::push_intact(Finding finding, const DateMatch& dates, uint64_t bytes) {
  Pending p;
  p.finding = std::move(finding);
  p.bytes = bytes;
  p.intact = true;
  p.dates = dates;
  add(std::move(p));
}

void FindingQueue::add(Pending pending) {
  pending_.push_back(std::move(pending));
  drain(false);
}

void FindingQueue::show_progress() {
  // Bytes read for settled files are taken out, as bytes_done_ already holds their sizes: with 600
  // bytes done, 700 read and 500 of those settled, the line shows 600 + 200 = 800.
  out_.progress(files_done_, bytes_done_ + (pool_.bytes_read() - counted_settled_), total_files_,
                total_bytes_);
}

void FindingQueue::settle(Pending& p, const ContentResult* r) {
  if (r != nullptr) {
    counted_settled_ += r->counted;
    p.seen.content = r->content;
    if (r->content == Content::unreadable) p.seen.reason = content_problem(fs_, *r);
  }
  // The offset here comes from the files ahead alone; drain() feeds this file's own dates only
  // after the decision.
  p.seen.shared_zone_minutes = intact_zone_.minutes();
  const Decision d = decide_file(p.said, p.seen);
  if (d.legacy_partial) out_.add_legacy_partial();
  p.finding.status = d.status;
  p.finding.detail = d.detail;
  p.intact = d.dated_intact;
  p.dates = match_dates(p.said.date, p.seen.date);
  p.waits = p.decides = false;
}

void FindingQueue::drain(bool all) {
  while (!pending_.empty()) {
    Pending& p = pending_.front();
    if (p.waits) {
      // Once kMostPending findings are held, the front's result is taken even if it is not ready,
      // which bounds the deque.
      if (!all && pending_.size() < kMostPending && !pool_.next_ready()) return;
      const ContentResult r = pool_.take();
      settle(p, &r);
    } else if (p.decides) {
      settle(p, nullptr);
    }
    if (p.intact) intact_zone_.meet(p.dates);
    out_.print(p.finding, p.subject, separator_);
    // The totals are the report's, so new files and folders must not advance the progress.
    if (p.subject == Subject::report_file) {
      ++files_done_;
      bytes_done_ += p.bytes;
      show_progress();
    }
    pending_.pop_front();
  }
}

}  // namespace verify
