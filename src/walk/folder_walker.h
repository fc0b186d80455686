// The folder walker: lists a folder tree depth first into the report, each folder's sub-folders
// and files sorted by name, and each sub-folder's total written back into its entry line.
// Where the listings and the digests come from is a WalkFeed's business: made on the spot, one
// after the other, or taken in walk order from a pipeline that made them ahead on other threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "digest/digest_file.h"
#include "listing/folder_listing.h"
#include "listing/name_pool.h"
#include "report/progress_printer.h"
#include "run/run_context.h"

// Hands the walk each folder's listing and each file's digest, in walk order.
class WalkFeed {
 public:
  virtual ~WalkFeed() = default;
  // The listing of the next folder of the walk, which is at `native`; it stays valid until
  // release_listing().
  virtual const FolderListing& take_listing(const NativePath& native) = 0;
  virtual void release_listing() = 0;
  // The digest of the next file the walk digests: entry k of `listing`, in the folder at
  // `folder`, shown as `shown`. Its progress lines have been shown.
  virtual DigestResult take_digest(const std::string& shown, const FolderListing& listing,
                                   const NativePath& folder, int32_t k) = 0;
};

class FolderWalker {
 public:
  // With `feed` null the walker lists and digests everything itself, one file after the other.
  FolderWalker(RunContext& run, ProgressPrinter* progress, WalkFeed* feed = nullptr);
  ~FolderWalker();

  // Lists the start folder (and with recursion every folder below it) and returns the total
  // size of the files listed. The counters of the run grow as entries are met.
  uint64_t walk(const std::string& start);

 private:
  class InlineFeed;
  // What became of one entry's digest, for its line.
  struct Digest {
    uint8_t bytes[20];
    uint8_t state;
  };
  enum : uint8_t { kNoDigest = 0, kDigested, kDigestFailed };

  // One folder's block: open line, entries, sub-folders (walked and written back), TOTAL line.
  uint64_t scan(const std::string& shown, const NativePath& native);
  bool enter_folder(const std::string& shown, const NativePath& native);
  // Counts the entries, reports names the report cannot show exactly, digests the files in the
  // order they were enumerated; returns the files' total.
  uint64_t process_entries(const FolderListing& listing, const std::string& shown,
                           const NativePath& native);
  void write_entry(const FolderListing& listing, int32_t k, std::vector<ReportPosition>* positions);
  void write_entries(const FolderListing& listing, const std::string& shown,
                     const NativePath& native);
  uint64_t walk_sub_folders(int32_t depth);

  RunContext& run_;
  ProgressPrinter* progress_;
  std::unique_ptr<InlineFeed> own_feed_;
  WalkFeed* feed_;

  // The digests of the folder being listed, by entry number.
  std::vector<Digest> digests_;

  // Sub-folders waiting to be walked, a stack across the walk: shown and native paths, and
  // the position of each one's entry line for its write-back.
  NamePool pending_shown_;
  NamePool pending_native_;
  std::vector<ReportPosition> pending_positions_;

  std::string path_;  // scratch for composed paths
};
