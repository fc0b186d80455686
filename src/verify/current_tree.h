// The tree a report is checked against: the folders on disk, or the blocks of a newer report
// of the same tree. Both list a folder's entries by name; only the disk has files to read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/file_system.h"
#include "report/report_stream.h"
#include "walk/folder_walker.h"

namespace verify {

struct CurrentEntry {
  std::string name;  // as a report would show it (a name it cannot show holds '?')
  bool folder = false;
  bool inexact = false;   // the name is not exactly the entry's own
  bool readable = true;   // a regular file (disk)
  bool has_size = false;  // the size and date are known
  uint64_t size = 0;
  report::ReportDate date;
  // From a newer report: its digest field (the disk's digest is read instead).
  bool has_field = false;
  report::DigestField field = report::DigestField::dashes;
  uint8_t digest[20] = {};
  std::string place;  // where to list or read it: a native path, or a path in the newer report
};

enum class Listing : uint8_t {
  complete,
  cannot_list,
  stopped_midway,  // the entries given stand; others may be missing from them
  seen_before,     // a folder already walked (a link back into the tree)
};

class CurrentTree {
 public:
  virtual ~CurrentTree() = default;
  // Lists the folder at `place`. With `guard`, a folder already listed is refused.
  virtual Listing list(const std::string& place, bool guard, std::vector<CurrentEntry>* out) = 0;
  // Whether files are read for their digests (false: the tree is another report).
  virtual bool reads_files() const = 0;
};

// The folders on disk through the file-system seam.
class DiskTree : public CurrentTree {
 public:
  explicit DiskTree(FileSystem& fs) : fs_(fs) {}
  Listing list(const std::string& place, bool guard, std::vector<CurrentEntry>* out) override;
  bool reads_files() const override { return true; }

 private:
  FileSystem& fs_;
  std::unordered_set<FileId, FileIdHash> seen_;
  std::unordered_set<std::string> seen_paths_;
};

// A newer report, indexed by folder path in a first pass, each block read again when listed.
class ReportTree : public CurrentTree {
 public:
  // Takes a stream that has been through start() and whose blocks have not been read yet.
  // False (with the stream's problem) when the report is bad.
  bool index(std::unique_ptr<report::ReportStream> stream);
  const std::string& start_place() const { return start_; }
  Listing list(const std::string& place, bool guard, std::vector<CurrentEntry>* out) override;
  bool reads_files() const override { return false; }
  report::ReportStream& stream() { return *stream_; }

 private:
  struct Where {
    uint64_t offset;
    uint64_t line_before;
  };
  std::unique_ptr<report::ReportStream> stream_;
  std::unordered_map<std::string, Where> blocks_;
  std::unordered_set<std::string> seen_;
  std::string start_;
  char separator_ = '/';
};

}  // namespace verify
