// Folder tasks and the walk's order over them: each folder's sub-folders are handed over when
// it is taken, the first of them to be taken first; more as room comes.
#include "walk_ahead.h"

#include <algorithm>
#include <new>

namespace {

// Closes a folder kept open on every way out.
class OpenFolder {
 public:
  OpenFolder(FileSystem& fs, const NativePath& native) : fs_(fs) {
    fs.open_folder(native, &handle_);
  }
  ~OpenFolder() { fs_.close_folder(&handle_); }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  const FolderHandle& handle() const { return handle_; }

 private:
  FileSystem& fs_;
  FolderHandle handle_;
};

}  // namespace

void WalkAhead::Folder::run(engine::WorkerKit& kit) {
  try {
    OpenFolder open(owner->fs_, native);
    owner->lister_.list_open(open.handle(), &listing, owner->details_);
    listed = true;
    if (owner->extra_ != nullptr && listing.has_entries())
      owner->extra_->listed(*this, open.handle(), kit);
  } catch (const std::bad_alloc&) {
    // The caller lists it itself, as the walk on its own would.
  }
}

WalkAhead::WalkAhead(engine::Engine& engine, FileSystem& fs,
                     const std::vector<UnlistedFile>* unlisted, bool recurse, bool details,
                     uint32_t most_ahead, Extra* extra)
    : engine_(engine),
      fs_(fs),
      lister_(fs, unlisted),
      recurse_(recurse),
      details_(details),
      most_ahead_(most_ahead < 1 ? 1 : most_ahead),
      extra_(extra) {}

std::unique_ptr<WalkAhead::Folder> WalkAhead::make(const NativePath& native) {
  std::unique_ptr<Folder> folder;
  if (!spare_.empty()) {
    folder = std::move(spare_.back());
    spare_.pop_back();
    folder->reset();
    folder->listing.clear();
    folder->listed = folder->listed_here = false;
    folder->digests.clear();
    folder->digested = 0;
    folder->digested_entries = 0;
    folder->digested_bytes = 0;
  } else {
    folder = std::make_unique<Folder>();
    folder->owner = this;
  }
  folder->native = native;
  return folder;
}

// Records are used again, with the storage their listings grew, so that the workers' listings
// seldom allocate and the caller seldom frees what they did.
void WalkAhead::recycle(std::unique_ptr<Folder> folder) {
  if (spare_.size() < kSpare && folder->listing.count() <= kSpareEntries) {
    spare_.push_back(std::move(folder));
  }
}

void WalkAhead::start(const NativePath& root) {
  root_ = make(root);
  engine_.submit(*root_, engine::Place::ahead_first);
  ++ahead_;
}

WalkAhead::Folder* WalkAhead::take(std::unique_ptr<Folder> folder) {
  engine_.wait(*folder);
  --ahead_;
  Folder& f = *folder;
  if (!f.listed) {
    f.listed_here = true;
    f.digests.clear();
    f.digested = 0;
    f.digested_entries = 0;
    lister_.list(f.native, &f.listing);
  } else {
    lister_.admit(f.native, &f.listing);
  }
  Frame frame;
  frame.folder = std::move(folder);
  if (recurse_ && f.listing.has_entries()) {
    frame.children.reserve(f.listing.folder_places.size());
    for (int32_t k : f.listing.folder_places) {
      frame.children.push_back(f.listing.child_native(fs_, f.native, k));
    }
  }
  stack_.push_back(std::move(frame));
  // Its first sub-folders are what the walk needs soonest: before everything handed over, and
  // with room of their own beside the folders further up the walk that fill the bound (twice
  // the bound, at most, is ever handed over).
  Frame& top = stack_.back();
  std::vector<engine::Task*> batch;
  while (ahead_ < 2 * most_ahead_ && batch.size() < most_ahead_ &&
         top.next + top.made.size() < top.children.size()) {
    top.made.push_back(make(top.children[top.next + top.made.size()]));
    batch.push_back(top.made.back().get());
    ++ahead_;
  }
  engine_.submit(batch.data(), batch.size(), engine::Place::ahead_first);
  top_up();
  return &f;
}

void WalkAhead::top_up() {
  // In batches, so that workers that ran out of folders are woken once for many, not once per
  // folder the walk takes.
  if (ahead_ + std::max<uint32_t>(1, most_ahead_ / 4) > most_ahead_) return;
  std::vector<engine::Task*> batch;
  for (auto frame = stack_.rbegin(); frame != stack_.rend() && ahead_ < most_ahead_; ++frame) {
    batch.clear();
    while (ahead_ < most_ahead_ && frame->next + frame->made.size() < frame->children.size()) {
      frame->made.push_back(make(frame->children[frame->next + frame->made.size()]));
      batch.push_back(frame->made.back().get());
      ++ahead_;
    }
    engine_.submit(batch.data(), batch.size(), engine::Place::ahead_last);
  }
}

WalkAhead::Folder* WalkAhead::next() {
  if (root_ != nullptr) return take(std::move(root_));
  while (!stack_.empty()) {
    Frame& top = stack_.back();
    if (top.next == top.children.size()) {
      std::unique_ptr<Folder> done = std::move(top.folder);
      stack_.pop_back();
      recycle(std::move(done));
      continue;
    }
    std::unique_ptr<Folder> child;
    if (!top.made.empty()) {
      child = std::move(top.made.front());
      top.made.pop_front();
    } else {
      child = make(top.children[top.next]);
      engine_.submit(*child, engine::Place::ahead_first);
      ++ahead_;
    }
    ++top.next;
    return take(std::move(child));
  }
  return nullptr;
}
