// One folder's listing as the walk keeps it until its lines are written: the entries in the
// order the file system gave them, stored compactly, and the name order of its sub-folders and
// of its files. A FolderLister makes them and remembers every folder it listed, so that a link
// back to one of them is not followed again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "name_pool.h"
#include "platform/file_system.h"

struct FolderListing {
  struct Entry {
    uint64_t size;
    int32_t year;
    uint8_t month, day, hour, minute, second;
    uint8_t flags;
    uint32_t attributes;
    int32_t native;  // entry number in `natives`, or -1 when the name serves

    // The date from, or into, any date of the same six fields (the file system's, a report's).
    template <class Date>
    void set_date(const Date& d) {
      year = d.year;
      month = static_cast<uint8_t>(d.month);
      day = static_cast<uint8_t>(d.day);
      hour = static_cast<uint8_t>(d.hour);
      minute = static_cast<uint8_t>(d.minute);
      second = static_cast<uint8_t>(d.second);
    }
    template <class Date>
    void get_date(Date* d) const {
      d->year = year;
      d->month = month;
      d->day = day;
      d->hour = hour;
      d->minute = minute;
      d->second = second;
    }
  };
  enum : uint8_t {
    kFolder = 1,
    kReadable = 2,
    kNotInCodePage = 4,
    kNotLookedAt = 8,  // size and date unknown: the entry could not be looked at
    kUnstated = 16,    // a regular file whose size, date and read-only bit come from its open
  };

  // What a listing made ahead of the walk records of its folder, for its admission later.
  struct Identity {
    bool met = false;  // the folder was opened and its identity asked for
    FileId id;
    bool by_path = false;    // the volume gives no identity: the final path stands in
    std::string final_path;  // by_path only
  };

  ListStatus status = ListStatus::complete;
  int error = 0;  // the system's error code of a listing that failed
  Identity identity;
  NamePool names;
  NamePool natives;
  std::vector<Entry> entries;
  // Entry numbers of the sub-folders and of the files, each sorted by name.
  std::vector<int32_t> folder_places, file_places;

  void clear();
  int32_t count() const { return names.count(); }
  const Entry& entry(int32_t k) const { return entries[static_cast<size_t>(k)]; }
  bool is_folder(int32_t k) const { return (entry(k).flags & kFolder) != 0; }
  // A file that is opened for its digest (FIFOs, devices and dangling links never are).
  bool is_readable_file(int32_t k) const {
    return (entry(k).flags & (kFolder | kReadable)) == kReadable;
  }
  // What the check reads as a regular file: one opened for its digest, or one that could not
  // even be looked at (its folder may be listed but not searched) and is no FIFO, socket or
  // device by the listing's type, so that the system tells why it cannot be read.
  bool is_regular_file(int32_t k) const {
    const Entry& e = entry(k);
    if ((e.flags & kFolder) != 0) return false;
    return (e.flags & kReadable) != 0 ||
           ((e.flags & kNotLookedAt) != 0 && (e.attributes & ATTR_SYSTEM) == 0);
  }
  // False when the folder could not be listed at all or was refused as met before.
  bool has_entries() const {
    return status != ListStatus::cannot_open && status != ListStatus::refused;
  }
  // Native path of entry k of this folder, which is at `folder`.
  NativePath child_native(FileSystem& fs, const NativePath& folder, int32_t k) const;
  // Entry k's names, for the calls that open it by name in its folder.
  void names_of(int32_t k, DirEntry* out) const;
  // An entry listed without its details takes them from what its open (or a look) found; its
  // flags, kUnstated among them, stay as they are.
  void set_facts(int32_t k, const FileFacts& facts);
  // What a listing refused as met before holds: nothing.
  void refuse();
};

class FolderLister {
 public:
  // Entries that are one of `unlisted` (by their folder's identity and their name) are left out
  // of every listing.
  explicit FolderLister(FileSystem& fs, const std::vector<UnlistedFile>* unlisted = nullptr)
      : fs_(fs), unlisted_(unlisted) {}
  // Lists the folder at `native` into `out` (emptied first) and sorts its places. `on_entry`,
  // where given, is told each entry number as soon as the entry is stored.
  void list(const NativePath& native, FolderListing* out,
            const std::function<void(int32_t)>& on_entry = nullptr);

  // The same listing made ahead of the walk, on any thread: every folder is listed, and its
  // identity recorded for admit(). Touches nothing of the lister's own.
  void list_ahead(const NativePath& native, FolderListing* out) const;
  // The same on a folder kept open; `details` false leaves regular files' details to their
  // opens (kUnstated).
  void list_open(const FolderHandle& folder, FolderListing* out, bool details) const;
  // Takes a listing made ahead where the walk reaches it: refused when its folder was listed
  // before, exactly as list() would have refused it. False when refused.
  bool admit(const NativePath& native, FolderListing* listing);

 private:
  class Visitor;
  bool first_visit(const FileId& id, const NativePath& native);
  void sort_places(FolderListing* out) const;
  // Whether the folder of identity `id` holds any of the unlisted files.
  bool holds_unlisted(const FileId& id) const;
  bool is_unlisted(const FileId& folder, const DirEntry& entry) const;

  FileSystem& fs_;
  const std::vector<UnlistedFile>* unlisted_;
  // Every folder listed so far, by identity (or by path where there is none): the work is
  // bounded by the distinct folders, whatever links lead back.
  std::unordered_set<FileId, FileIdHash> visited_;
  std::unordered_set<std::string> visited_paths_;
};
