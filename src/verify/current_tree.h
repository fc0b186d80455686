// The tree a report is checked against, one folder at a time in the walk's own order: the
// folders on disk, listed by the writer's rules, or the blocks of a newer report of the tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "listing/folder_listing.h"
#include "platform/file_system.h"
#include "report/report_stream.h"
#include "verify/decision.h"
#include "walk/walk_ahead.h"

namespace verify {

struct CurrentEntry {
  std::string name;         // as a report shows it ('?' for what it cannot show)
  std::string native_name;  // the backend's own name where it differs (disk)
  bool inexact = false;     // a report cannot show the name exactly
  bool folder = false;
  bool regular = true;        // a regular file, to be read for its digest
  bool kind_unknown = false;  // a newer report's forty f without letters: FIFO or unreadable
  bool has_size = false;
  uint64_t size = 0;
  report::ReportDate date;
  // From a newer report: its digest field (the disk's content is read instead).
  report::DigestField field = report::DigestField::dashes;
  Digest digest{};
};

// One folder as a fresh report would list it, kept in the writer's own compact form: a folder
// of a million files costs what it costs the writer.
struct CurrentFolder {
  // Flags of its own beside the listing's: a newer report's line has no size or date (-t); it
  // cannot tell whether it was a regular file.
  static constexpr uint8_t kNoSize = 0x80;
  static constexpr uint8_t kKindUnknown = 0x40;

  FolderFound state = FolderFound::listed;  // listed, unlistable, listed_already, stopped_midway
  std::string reason;                       // why it cannot be listed, or stopped
  bool exists = true;                       // false: nothing stands at its place
  FolderListing listing;                    // its places in the walk's order
  // A newer report's digest fields, by entry number (empty for the disk).
  std::vector<report::DigestField> fields;
  std::vector<Digest> digests;

  void clear();
  // Entry k as the check handles it.
  CurrentEntry entry(int32_t k) const;
  // Whether a report can show entry k's name exactly.
  bool exact(int32_t k) const;
  std::vector<CurrentEntry> folders() const;
};

class CurrentTree {
 public:
  virtual ~CurrentTree() = default;
  // Lists the folder at `place`. Folders are asked for in the walk's order, each once.
  virtual void list(const std::string& place, CurrentFolder* out) = 0;
  virtual std::string child_place(const std::string& folder, const CurrentEntry& entry) = 0;
  // Whether files are read for their digests (false: the tree is another report).
  virtual bool reads_files() const = 0;
  // A newer report that went bad or out of the walk's order: why; empty otherwise.
  virtual const std::string& problem() const = 0;
  virtual uint64_t problem_line() const { return 0; }
  // After the walk: reads what is left (a newer report's summary); false with problem() when
  // anything but the end is left.
  virtual bool finish() { return true; }
  // Lets the tree be listed ahead of the check on `engine`'s workers, in the walk's order from
  // `start`, before the first list(). The engine must outlive every later list().
  virtual void list_ahead(engine::Engine* engine, const std::string& start, bool recursive) {
    (void)engine, (void)start, (void)recursive;
  }
};

// The folders on disk, through the same lister as the writer: a folder met again through a
// link is not listed again.
class DiskTree : public CurrentTree {
 public:
  explicit DiskTree(FileSystem& fs) : fs_(fs), lister_(fs) {}
  void list(const std::string& place, CurrentFolder* out) override;
  std::string child_place(const std::string& folder, const CurrentEntry& entry) override;
  bool reads_files() const override { return true; }
  const std::string& problem() const override { return problem_; }
  void list_ahead(engine::Engine* engine, const std::string& start, bool recursive) override;

 private:
  // The listing of `place` from the engine: the check asks for the walk's folders in its
  // order, passing over those it has no use for. Its own lister admits what it takes.
  void take_ahead(const std::string& place, FolderListing* out);

  FileSystem& fs_;
  FolderLister lister_;
  // How many folders are listed ahead of the check, at most.
  static constexpr uint32_t kFoldersAhead = 256;
  std::unique_ptr<WalkAhead> ahead_;  // listing ahead, once set
  bool ahead_passed_ = false;         // it passed a folder by: listed here from then on
  std::string problem_;
};

// The newer single-file report of a check of two: no folder to list and nothing read, so that
// the newer report's digest stands for the content.
class NoTree : public CurrentTree {
 public:
  void list(const std::string& place, CurrentFolder* out) override {
    (void)place;
    out->clear();
    out->listing.clear();
    out->state = FolderFound::unlistable;
  }
  std::string child_place(const std::string& folder, const CurrentEntry& entry) override {
    (void)folder, (void)entry;
    return std::string();
  }
  bool reads_files() const override { return false; }
  const std::string& problem() const override { return problem_; }

 private:
  std::string problem_;
};

// A newer report, read block after block: the check asks for its folders in its own order.
class ReportTree : public CurrentTree {
 public:
  // Takes a stream that has been through start() and whose blocks have not been read yet, and
  // the separator its first reading found ('/' or '\\'; 0 when it joins no path).
  ReportTree(std::unique_ptr<report::ReportStream> stream, char separator);
  void list(const std::string& place, CurrentFolder* out) override;
  std::string child_place(const std::string& folder, const CurrentEntry& entry) override;
  bool reads_files() const override { return false; }
  const std::string& problem() const override { return problem_; }
  uint64_t problem_line() const override { return problem_line_; }
  bool finish() override;

 private:
  std::unique_ptr<report::ReportStream> stream_;
  report::FolderBlock block_;
  char separator_;
  std::string problem_;
  uint64_t problem_line_ = 0;
};

}  // namespace verify
