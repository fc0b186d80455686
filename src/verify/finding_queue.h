// The check's findings in the report's order: each waits, with those after it, until the content
// job that decides it has its result, and the progress line counts what has settled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/file_system.h"
#include "verify/content_pool.h"
#include "verify/decision.h"
#include "verify/findings.h"

namespace verify {

// Findings waiting for their content results; the bound keeps memory flat and workers fed.
constexpr size_t kMostPending = 4096;

class FindingQueue {
 public:
  // Results are taken from `pool` in the order its jobs went in; `total_files` and
  // `total_bytes` are the report's, for the progress line. Takes the pool's progress tick.
  FindingQueue(FileSystem& fs, ContentPool& pool, FindingPrinter& out, char separator,
               uint64_t total_files, uint64_t total_bytes);
  FindingQueue(const FindingQueue&) = delete;
  FindingQueue& operator=(const FindingQueue&) = delete;

  // A finding already decided; `bytes` of a report file count toward the progress line.
  void push(Finding finding, Subject subject, uint64_t bytes);
  // A report file's finding that the result of the job just submitted decides, from what the
  // report said of it and what was seen.
  void push_waiting(Finding finding, const FileSaid& said, FileSeen seen, uint64_t bytes);
  // A report file's finding decided only when its turn comes (a newer report's): whether other
  // content is damage hangs on the dates of the files before it.
  void push_deciding(Finding finding, const FileSaid& said, FileSeen seen, uint64_t bytes);
  // A finding already decided of a file whose content matched: its `dates` feed the time-zone
  // offset the files after it share.
  void push_intact(Finding finding, const DateMatch& dates, uint64_t bytes);
  // Prints every finding whose turn has come; `all` waits for every result.
  void drain(bool all);

 private:
  struct Pending {
    Finding finding;
    Subject subject = Subject::report_file;
    bool waits = false;    // its content job's result decides it
    bool decides = false;  // decided once the findings before it are out (a newer report's)
    FileSaid said;
    FileSeen seen;
    uint64_t bytes = 0;
    bool intact = false;  // its content matched: `dates` feed the offset the files after it share
    DateMatch dates;
  };
  void add(Pending pending);
  // A report file's finding decided in its turn: by its content job's result (`waits`), or
  // by what was seen alone.
  void add_undecided(Finding finding, const FileSaid& said, FileSeen seen, uint64_t bytes,
                     bool waits);
  // Decides a file's finding when it comes first, with its content job's result `r` if any.
  void settle(Pending& p, const ContentResult* r);
  // The progress line: settled files, and the bytes read of those still being read.
  void show_progress();
  static void tick(void* self) { static_cast<FindingQueue*>(self)->show_progress(); }

  FileSystem& fs_;
  ContentPool& pool_;
  FindingPrinter& out_;
  char separator_;
  uint64_t total_files_, total_bytes_;
  std::deque<Pending> pending_;
  uint64_t files_done_ = 0, bytes_done_ = 0;
  uint64_t counted_settled_ = 0;  // of the pool's bytes read, those of files settled
  // The offset the intact files share, in the report's order: a file settles only once those
  // before it are out, whatever order the workers finish in.
  SharedOffset intact_zone_;
};

}  // namespace verify
