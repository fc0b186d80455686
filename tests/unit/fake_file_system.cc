// The in-memory file system of the unit tests.
#include "fake_file_system.h"

#include <algorithm>
#include <cstring>

// Keeps a tree in maps keyed by full path and answers the file-system calls from it. Each add
// method also enters the last name in its parent's order, making parents as needed, and
// list_folder hands out exactly that order. Listing, opening and identity calls pass the path
// through resolve first, so a link and its target meet in one entry. open_file appends to
// handles_, and read_file and close_file find their state by that index. The add methods and
// finish_after take no lock, so a test must build the tree before other threads call in.
FakeFileSystem::FakeFileSystem() = default;

std::string FakeFileSystem::parent_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string FakeFileSystem::name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void FakeFileSystem::add_to_parent(const std::string& path) {
  const std::string parent = parent_of(path);
  // A path with no parent, such as "t", is entered in no listing; this also ends the mutual
  // recursion with add_folder.
  if (parent.empty()) return;
  Folder& folder = add_folder(parent);
  const std::string name = name_of(path);
  if (std::find(folder.order.begin(), folder.order.end(), name) == folder.order.end()) {
    folder.order.push_back(name);
  }
}

FakeFileSystem::Folder& FakeFileSystem::add_folder(const std::string& path) {
  auto found = folders_.find(path);
  if (found != folders_.end()) return found->second;
  // The folder enters the map before its parents are made, so ids run from the leaf up:
  // add_folder("a/b") on an empty tree gives a/b index 1 and a index 2.
  Folder& folder = folders_[path];
  folder.id.volume = 7;
  folder.id.index = next_id_++;
  folder.id.known = true;
  add_to_parent(path);
  return folders_[path];
}

FakeFileSystem::File& FakeFileSystem::add_file(const std::string& path,
                                               const std::string& content) {
  // Adding a path again replaces its content and size but keeps its other settings. The size can
  // be changed through the returned reference, to make it disagree with the content.
  File& file = files_[path];
  file.content = content;
  file.size = content.size();
  add_to_parent(path);
  return file;
}

void FakeFileSystem::add_vanished(const std::string& path, bool was_folder) {
  vanished_[path] = was_folder;
  add_to_parent(path);
}

void FakeFileSystem::add_link(const std::string& path, const std::string& target) {
  links_[path] = target;
  add_to_parent(path);
}

void FakeFileSystem::finish_after(const std::string& path, const std::string& other) {
  finish_after_[path] = other;
}

void FakeFileSystem::join_shown(std::string* out, const std::string& folder,
                                const std::string& name) {
  join_path(out, folder, '/', name);
}

NativePath FakeFileSystem::native_child(const NativePath& folder, const DirEntry& entry) {
  NativePath out;
  join_path(&out, folder, '/', entry.native_name.empty() ? entry.name : entry.native_name);
  return out;
}

// Replaces the shortest prefix that is a link, then starts again on the new path, since a target
// may itself lie behind a link. With t/l linked to t/d, "t/l/f" becomes "t/d/f", and the next
// round finds nothing to replace.
std::string FakeFileSystem::resolve(const std::string& path) const {
  std::string at = path;
  // The bound ends the search when links lead round in a circle; the path reached by then is
  // returned.
  for (int hops = 0; hops < 64; ++hops) {
    bool replaced = false;
    for (size_t end = 0; end != std::string::npos;) {
      end = at.find('/', end + 1);
      const std::string prefix = at.substr(0, end);
      auto link = links_.find(prefix);
      if (link != links_.end()) {
        at = link->second + (end == std::string::npos ? std::string() : at.substr(end));
        replaced = true;
        break;
      }
    }
    if (!replaced) break;
  }
  return at;
}

ListStatus FakeFileSystem::list_folder(const NativePath& given, FolderVisitor* visitor) {
  // The lock is held through the visitor's callbacks and is not recursive, so a visitor must not
  // call back into a method that takes it.
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string path = resolve(given);
  auto found = folders_.find(path);
  if (found == folders_.end() || !found->second.lists) {
    visitor->failed(found == folders_.end() ? kNoEntry : kDenied);
    return ListStatus::cannot_open;
  }
  const Folder& folder = found->second;
  // Without an identity the folder is known by its resolved path, as the Windows backend does.
  const bool first = folder.id.known ? visitor->opened(folder.id) : visitor->opened_at(path);
  if (!first) return ListStatus::refused;
  DirEntry entry;
  size_t handed = 0;
  for (const std::string& name : folder.order) {
    // Tested before each entry: with three names, fail_after 2 hands out two and fails, while
    // fail_after 3 lets the listing complete.
    if (handed == folder.fail_after) {
      visitor->failed(5);
      return ListStatus::failed_midway;
    }
    std::string child;
    join_path(&child, path, '/', name);
    // A fresh entry each time, or one name's unreadable flag or size would carry over to the next.
    entry = DirEntry();
    entry.name = name;
    if (auto f = files_.find(child); f != files_.end()) {
      entry.size = f->second.size;
      entry.attributes = f->second.attributes;
      entry.modified = f->second.modified;
      entry.readable = f->second.readable;
      entry.name_issue = f->second.name_issue;
    } else if (auto v = vanished_.find(child); v != vanished_.end()) {
      entry.readable = false;
      entry.attributes = v->second ? ATTR_DIRECTORY : ATTR_SYSTEM;
    } else {
      // What is neither file nor vanished is a folder or a link; a link shows the attributes of
      // the folder it leads to.
      const Folder& sub = folders_[resolve(child)];
      entry.attributes = sub.attributes;
      entry.modified = sub.modified;
      entry.size = sub.size;
    }
    visitor->entry(entry);
    ++handed;
  }
  return ListStatus::complete;
}

bool FakeFileSystem::change_dir(const NativePath& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded as given and before the lookup, so failed attempts count too.
  dir_changes.push_back(folder);
  auto found = folders_.find(resolve(folder));
  return found != folders_.end() && found->second.enterable;
}

bool FakeFileSystem::open_file(const NativePath& path, ReadHandle* handle, uint64_t* size) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (auto before = finish_after_.find(path); before != finish_after_.end()) {
    const std::string& other = before->second;
    // The wait lets go of the lock, so other threads can read and close meanwhile. Both paths are
    // compared as they were passed to open_file, not resolved, and an `other` that is never closed
    // blocks here forever.
    closed_changed_.wait(
        lock, [&] { return std::find(closed.begin(), closed.end(), other) != closed.end(); });
  }
  opened.push_back(path);
  auto found = files_.find(resolve(path));
  if (found == files_.end() || !found->second.opens || !found->second.readable) {
    // The order decides the code: a missing file gives 2, an unreadable one 0 even if it also does
    // not open, and one that merely does not open gives 13.
    handle->error = found == files_.end() ? kNoEntry : !found->second.readable ? 0 : kDenied;
    return false;
  }
  Open open;
  open.path = path;
  open.file = &found->second;
  handles_.push_back(open);
  // The handle is an index into handles_, which never shrinks, so an index is not reused after a
  // close. The first handle is 0, a valid value.
  handle->value = static_cast<intptr_t>(handles_.size() - 1);
  *size = found->second.size;
  ++open_handles_;
  return true;
}

uint64_t FakeFileSystem::read_file(ReadHandle handle, void* buffer, uint64_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  reads.push_back(size);
  Open& open = handles_[static_cast<size_t>(handle.value)];
  const File& file = *open.file;
  // The read gets the least of what was asked, what deliver still allows and what content is left.
  // With 8 bytes of content and deliver 5, reads of 4 return 4, then 1, then 0.
  uint64_t want = size;
  if (file.deliver != UINT64_MAX)
    want = std::min(want, file.deliver - std::min(file.deliver, open.delivered));
  const uint64_t available =
      open.position < file.content.size() ? file.content.size() - open.position : 0;
  want = std::min(want, available);
  if (want != 0)
    std::memcpy(buffer, file.content.data() + open.position, static_cast<size_t>(want));
  open.position += want;
  open.delivered += want;
  return want;
}

void FakeFileSystem::close_file(ReadHandle handle) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --open_handles_;
    closed.push_back(handles_[static_cast<size_t>(handle.value)].path);
  }
  // All waiters are woken, since each may wait for a different path; the lock is already free, so
  // they can go on at once.
  closed_changed_.notify_all();
}

uint32_t FakeFileSystem::millis() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked first, because size() - 1 below would wrap on an empty list.
  if (clock_values.empty()) return 0;
  const uint32_t v = clock_values[std::min(clock_next_, clock_values.size() - 1)];
  ++clock_next_;
  return v;
}

bool FakeFileSystem::volume_info(const std::string&, VolumeInfo* info, int* error_code) {
  if (volume_error != 0) {
    *error_code = volume_error;
    return false;
  }
  info->label = "FAKE";
  info->file_system = "fakefs";
  info->serial = 0x1A2B3C4Du;
  info->component_length = 255;
  return true;
}

void FakeFileSystem::volume_space(const std::string&, VolumeSpace* space) {
  space->total = 1000000;
  space->free = 500000;
  space->available = 400000;
}

bool FakeFileSystem::file_id(const NativePath& path, FileId* id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string at = resolve(path);
  if (auto folder = folders_.find(at); folder != folders_.end()) {
    *id = folder->second.id;
    return true;
  }
  if (files_.count(at) == 0) return false;
  // Files sit on another volume than the one add_folder gives, so a file's hash cannot collide
  // with a folder's default identity.
  id->volume = 2;
  id->index = std::hash<std::string>()(at);
  id->known = true;
  return true;
}

std::string FakeFileSystem::error_text(int code) {
  switch (code) {
    case kDenied: return "Permission denied";
    case kNoEntry: return "No such file or directory";
    case 5: return "Input/output error";
  }
  return "error " + std::to_string(code);
}

bool FakeFileSystem::final_path(const NativePath& path, NativePath* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  *out = resolve(path);
  // The resolved path is written to out even when nothing is there and the result is false.
  return folders_.count(*out) != 0 || files_.count(*out) != 0;
}
