// An in-memory file system behind the seam, for unit tests of the digest and the walker: folders
// and files made by the test, and faults placed where a test wants them (a folder that cannot
// be listed or fails midway, a file that cannot be opened, comes up short or has vanished, a
// folder met again through a link, identities the file system does not give). Safe to call
// from several threads, as the threaded walk does; a test can make files finish in an order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"

class FakeFileSystem : public FileSystem {
 public:
  struct File {
    std::string content;
    uint64_t size = 0;              // the size the listing and the open report
    uint64_t deliver = UINT64_MAX;  // bytes a reader gets in all before reads come up short
    bool opens = true;
    bool readable = true;  // false: listed as a FIFO or device
    uint32_t attributes = 0;
    LocalTime modified;
    NameIssue name_issue = NameIssue::none;
  };
  struct Folder {
    std::vector<std::string> order;  // entry names in the order the listing gives them
    bool lists = true;
    size_t fail_after = SIZE_MAX;  // entries handed out before the listing fails midway
    FileId id;                     // identity (unique per folder unless a test repeats one)
    bool enterable = true;         // change_dir works
    uint32_t attributes = ATTR_DIRECTORY;
    LocalTime modified;
    uint64_t size = 0;  // the size its parent's listing gives it (POSIX systems give one)
  };

  FakeFileSystem();

  // Paths use '/' and are relative to nothing; parents are created as needed.
  Folder& add_folder(const std::string& path);
  File& add_file(const std::string& path, const std::string& content);
  // An entry listed in `folder` that is gone when it is opened or listed.
  void add_vanished(const std::string& path, bool was_folder);
  // Lists `path` as a folder whose identity is that of `target` (a link to it).
  void add_link(const std::string& path, const std::string& target);
  // Opening `path` waits until `other` has been closed: files finish in an order the test sets.
  void finish_after(const std::string& path, const std::string& other);

  // Every read's requested size, and the clock's readings in turn (then its last, forever).
  std::vector<uint64_t> reads;
  std::vector<std::string> opened;
  std::vector<uint32_t> clock_values;
  std::vector<std::string> dir_changes;
  std::vector<std::string> closed;  // paths in the order their files were closed
  int volume_error = 0;             // non-zero: the volume query fails with this code

  std::string shown_folder_path(const std::string& start) override { return start; }
  void join_shown(std::string* out, const std::string& folder, const std::string& name) override;
  NativePath native_path(const std::string& given) override { return given; }
  NativePath native_child(const NativePath& folder, const DirEntry& entry) override;
  ListStatus list_folder(const NativePath& folder, FolderVisitor* visitor) override;
  bool change_dir(const NativePath& folder) override;
  void prewalk_change_dir(const std::string&) override {}
  bool open_file(const NativePath& path, ReadHandle* handle, uint64_t* size) override;
  uint64_t read_file(ReadHandle handle, void* buffer, uint64_t size) override;
  void close_file(ReadHandle handle) override;
  uint32_t millis() override;
  // Files and folders have identities by their resolved path; errors are those of POSIX.
  bool file_id(const NativePath& path, FileId* id) override;
  std::string error_text(int code) override;
  bool final_path(const NativePath& path, NativePath* out) override;
  bool names_nothing(int code) override { return code == kNoEntry; }
  static constexpr int kDenied = 13, kNoEntry = 2;
  bool volume_info(const std::string& start, VolumeInfo* info, int* error_code) override;
  void volume_space(const std::string& start, VolumeSpace* space) override;

  int open_handles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_handles_;
  }

 private:
  struct Open {
    std::string path;
    const File* file = nullptr;
    uint64_t position = 0;
    uint64_t delivered = 0;
  };
  // The path with every link in it replaced by the folder it leads to.
  std::string resolve(const std::string& path) const;
  static std::string parent_of(const std::string& path);
  static std::string name_of(const std::string& path);
  void add_to_parent(const std::string& path);

  std::map<std::string, Folder> folders_;
  std::map<std::string, File> files_;
  std::map<std::string, std::string> links_;         // link path -> folder it leads to
  std::map<std::string, bool> vanished_;             // path -> was a folder
  std::map<std::string, std::string> finish_after_;  // path -> path closed before it opens
  // One lock over everything: the walk's threads call in at once. A deque, so that an Open
  // stays where it is while others are added.
  mutable std::mutex mutex_;
  std::condition_variable closed_changed_;
  std::deque<Open> handles_;
  int open_handles_ = 0;
  size_t clock_next_ = 0;
  uint64_t next_id_ = 1;
};
