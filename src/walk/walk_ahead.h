// The folders of a walk listed ahead of it on the engine's workers and taken back in the walk's
// order (depth first, sub-folders by name), one task per folder; a folder met again through a
// link is refused exactly where the walk on its own refuses it, since folders are admitted here,
// on the caller's thread, in that order.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "digest/digest_file.h"
#include "engine/engine.h"
#include "listing/folder_listing.h"

class WalkAhead {
 public:
  // One folder of the walk: made, handed over and freed on the caller's thread.
  struct Folder : public engine::Task {
    WalkAhead* owner = nullptr;
    NativePath native;
    FolderListing listing;
    bool listed = false;       // false: its worker ran out of memory
    bool listed_here = false;  // listed on the caller's thread, with every detail
    // The digests its own task made, of its first `digested` readable files, which lie among
    // its entries before `digested_entries`.
    std::vector<DigestResult> digests;
    int32_t digested = 0;
    int32_t digested_entries = 0;
    uint64_t digested_bytes = 0;
    void run(engine::WorkerKit& kit) override;
  };
  // What a folder's task does once it is listed, with the folder still open, on its worker.
  class Extra {
   public:
    virtual ~Extra() = default;
    virtual void listed(Folder& folder, const FolderHandle& open, engine::WorkerKit& kit) = 0;
  };

  // `details` false leaves regular files' size, date and read-only bit to their opens. About
  // `most_ahead` folders are handed over and not yet taken (twice that at most).
  WalkAhead(engine::Engine& engine, FileSystem& fs, const std::vector<UnlistedFile>* unlisted,
            bool recurse, bool details, uint32_t most_ahead, Extra* extra);
  WalkAhead(const WalkAhead&) = delete;
  WalkAhead& operator=(const WalkAhead&) = delete;

  // Hands the start folder over.
  void start(const NativePath& root);
  // The next folder of the walk, listed and admitted (refused where met before), with its
  // sub-folders handed over; it stays valid until the next call. Null once every folder was
  // taken. Throws std::bad_alloc where listing it here runs out of memory.
  Folder* next();

 private:
  struct Frame {
    std::unique_ptr<Folder> folder;
    std::vector<NativePath> children;          // its sub-folders in the walk's order
    size_t next = 0;                           // the next one the walk takes
    std::deque<std::unique_ptr<Folder>> made;  // handed over: children[next ...]
  };
  // Records kept for use again, and the largest listing one may keep.
  static constexpr size_t kSpare = 64;
  static constexpr int32_t kSpareEntries = 4096;

  std::unique_ptr<Folder> make(const NativePath& native);
  void recycle(std::unique_ptr<Folder> folder);
  Folder* take(std::unique_ptr<Folder> folder);
  // Hands over more sub-folders while there is room, the deepest folder's first.
  void top_up();

  engine::Engine& engine_;
  FileSystem& fs_;
  FolderLister lister_;  // caller only, but for list_open(), which touches none of its state
  const bool recurse_, details_;
  const uint32_t most_ahead_;
  Extra* extra_;
  std::unique_ptr<Folder> root_;
  std::vector<Frame> stack_;
  std::vector<std::unique_ptr<Folder>> spare_;
  uint32_t ahead_ = 0;  // handed over and not yet taken
};
