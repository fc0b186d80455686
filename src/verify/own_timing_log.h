// Whether a file named REPORT.t is that report's own timing log: read alongside the report, its
// lines must name the report's timed files with their sizes, folder by folder in the report's
// order (within a folder in the order the system listed it, which the report does not keep).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "report/report_stream.h"

namespace verify {

class OwnTimingLog {
 public:
  // Reads the log's next bytes into `data`; 0 at its end.
  using Read = std::function<uint64_t(char* data, size_t size)>;
  explicit OwnTimingLog(Read read) : read_(std::move(read)) {}

  // The report's next file line `e`, of the block `block`; `separator` is the report's, 0 while
  // it has shown none.
  void file(const report::FolderBlock& block, char separator, const report::BlockEntry& e);
  // After the report's last file line: the log named every timed file and nothing more.
  bool whole();

 private:
  // What the writer timed of one file line.
  struct Expected {
    bool has_size = false;
    uint64_t size = 0;
    bool required = false;  // false: it may have been timed or not
    bool taken = false;
  };
  // The log's next line into size_ and path_ (kept until taken); false at its end or when it is
  // no timing line.
  bool peek();
  // Takes the log's lines of the folder whose files were given since the last settle.
  void settle();

  Read read_;
  bool ok_ = true;
  bool held_ = false;  // size_ and path_ hold a line not taken yet
  bool ended_ = false;
  std::string buffer_;
  size_t at_ = 0;
  std::string line_, path_, joined_;
  uint64_t size_ = 0;
  // The folder's timed files, by the paths a timing line may give them.
  uint64_t block_line_ = 0;
  std::vector<Expected> expected_;
  std::unordered_map<std::string, std::vector<size_t>> by_path_;
  size_t required_left_ = 0;
};

}  // namespace verify
