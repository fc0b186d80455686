// The file-system seam of a run: listing folders, reading files, folder identities, the
// directory changes of -y and the volume query. One native backend per OS; tests use a fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>

// Attribute bits as the report letters them (the Windows values, which POSIX maps onto).
enum : uint32_t {
  ATTR_READONLY = 0x1,
  ATTR_HIDDEN = 0x2,
  ATTR_SYSTEM = 0x4,
  ATTR_DIRECTORY = 0x10,
  ATTR_ARCHIVE = 0x20,
  ATTR_TEMPORARY = 0x100,
  ATTR_COMPRESSED = 0x800,
  ATTR_OFFLINE = 0x1000,
};

// A civil date and time of day, to the second: a file's last write in local time as the file
// system gives it, and as a report's entry line shows it. The one date type of both programs.
struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  bool operator==(const LocalTime& o) const {
    return year == o.year && month == o.month && day == o.day && hour == o.hour &&
           minute == o.minute && second == o.second;
  }
  bool operator!=(const LocalTime& o) const { return !(*this == o); }
};

// Identity of a folder or file on its volume (device and inode; volume serial and file index).
// `known` is false where the file system gives none (zero serial or index): compare paths then.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool known = false;
  bool operator==(const FileId& other) const {
    return known && other.known && volume == other.volume && index == other.index;
  }
};

// For sets of identities (of known ones: an unknown identity equals nothing).
struct FileIdHash {
  size_t operator()(const FileId& id) const {
    return static_cast<size_t>(id.volume * 0x9E3779B97F4A7C15ull ^ id.index);
  }
};

// A file the run itself is writing (a report's new file): a walk never lists it.
struct UnlistedFile {
  std::string name;  // its name in its folder, as a listing gives it
  FileId folder;     // the identity of that folder, by whatever path the walk reaches it
};

// Why a name cannot stand in the report exactly as the file system holds it.
enum class NameIssue : uint8_t {
  none,
  not_in_code_page,  // Windows: a character the ANSI code page lacks, shown as '?'
};

struct DirEntry {
  // The name as the report shows it: the bytes on POSIX, the ANSI code page on Windows.
  std::string name;
  // The name for every later call on this entry, where it differs from `name` (Windows keeps
  // the UTF-8 form of the wide name here); empty when `name` serves.
  std::string native_name;
  NameIssue name_issue = NameIssue::none;
  // False for what must never be opened for a digest: FIFOs, sockets, devices, dangling links,
  // and entries that could not be looked at.
  bool readable = true;
  // False where the entry could not be looked at (its folder may be listed but not searched):
  // its size and date are unknown, and only the listing's own type tells what it is.
  bool looked_at = true;
  uint32_t attributes = 0;  // ATTR_DIRECTORY marks a folder
  uint64_t size = 0;
  LocalTime modified;  // last write, in local time
  // False: a regular file whose size, date and read-only bit were left to the open that digests
  // it (FileFacts), where the visitor asked for no details.
  bool stated = true;
};

// What opening a file found of it: what a listing that left them out would have shown.
struct FileFacts {
  bool known = false;  // false: the backend gives only the size on opening
  uint64_t size = 0;
  LocalTime modified;
  uint32_t attributes = 0;
};

enum class ListStatus {
  complete,       // every entry was handed out
  cannot_open,    // the folder could not be listed at all
  refused,        // the visitor declined the folder once it was open (an identity seen before)
  failed_midway,  // a read error ended the enumeration; the entries handed out stand
};

// Receives one folder's listing.
class FolderVisitor {
 public:
  virtual ~FolderVisitor() = default;
  // The folder is open and this is the identity of what it enumerates; false: do not list it.
  virtual bool opened(const FileId& id) = 0;
  // Instead of opened(), where the volume gives the folder no identity (no serial or file
  // index): `final_path` is the path the system resolves the folder to, links followed, which
  // names it alone and so stands in for the identity.
  virtual bool opened_at(const std::string& final_path) {
    (void)final_path;
    return opened(FileId());
  }
  // Each entry but "." and "..", in the order the file system gives.
  virtual void entry(DirEntry& entry) = 0;
  // The system's error code, just before the listing ends as cannot_open or failed_midway.
  virtual void failed(int system_error) { (void)system_error; }
  // False: the size, date and read-only bit of entries the enumeration itself types as regular
  // files may be left out (DirEntry::stated), to come from the open that digests them.
  virtual bool needs_details() const { return true; }
};

// A path in the backend's own form, made only by the backend: the walk keeps it beside the path
// the report shows, so that neither -y nor a name the report cannot show changes what is read.
using NativePath = std::string;

struct ReadHandle {
  intptr_t value = -1;
  int error = 0;  // the system's error code when the open failed (0: not a regular file)
};

// A folder kept open while it is listed and its files are opened by name, relative to it, on
// one thread. A backend without relative opens keeps only the path.
struct FolderHandle {
  NativePath path;
  intptr_t value = -1;
  int error = 0;  // the system's error code where it could not be opened
};

struct VolumeInfo {
  std::string label;
  std::string file_system;
  uint32_t serial = 0;
  uint32_t component_length = 0;
  uint32_t flags = 0;
};

struct VolumeSpace {
  uint64_t total = 0;
  uint64_t free = 0;
  uint64_t available = 0;
};

// Thrown by a backend where the run itself, not the tree, is short of something: descriptors of
// the process or of the system, or kernel memory (EMFILE, ENFILE, ENOMEM). It is an out-of-memory
// fault, so it takes the ways out that one takes: a worker leaves its job to the report side,
// and the run on its own thread ends with exit status 1 and the reason.
class ResourceShortage : public std::bad_alloc {
 public:
  explicit ResourceShortage(const char* reason) : reason_(reason) {}
  const char* what() const noexcept override { return reason_; }

 private:
  const char* reason_;  // a fixed text
};

// The reason of the last shortage any backend met ("too many open files"), for the line that
// ends the run; null while none was met.
const char* last_resource_shortage();

// A threaded walk or check calls one FileSystem from several threads at once: the listing and
// folder calls and native_child from its workers, which list folders ahead; open_file,
// open_file_in, stat_in, read_file, close_file and millis from its workers (a folder handle and
// the reads of one file handle from one thread at a time, not always the one that opened it);
// everything else from the walk's own thread, change_dir among it. A backend therefore keeps no
// mutable state across calls without a lock, and its native paths never depend on the current
// directory, which -y moves while they are in use.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // --- Paths as the report shows them ---
  // The start folder's path as its folder-open line shows it (the drive-root rule turns "D:\"
  // into "D:").
  virtual std::string shown_folder_path(const std::string& start) = 0;
  // A child's shown path: the folder, the platform's separator, the name.
  virtual void join_shown(std::string* out, const std::string& folder, const std::string& name) = 0;

  // --- Native paths ---
  // Native path of a path given on the command line (the start folder, a single file).
  virtual NativePath native_path(const std::string& given) = 0;
  virtual NativePath native_child(const NativePath& folder, const DirEntry& entry) = 0;

  // --- Folders ---
  virtual ListStatus list_folder(const NativePath& folder, FolderVisitor* visitor) = 0;
  virtual bool change_dir(const NativePath& folder) = 0;
  // The directory change made before the walk of a drive root (nothing elsewhere).
  virtual void prewalk_change_dir(const std::string& start) = 0;

  // --- Folders kept open (the listing and its files by name) ---
  // Opens the folder at `folder`; a failure is kept in the handle for the listing to report.
  virtual void open_folder(const NativePath& folder, FolderHandle* out) { out->path = folder; }
  virtual void close_folder(FolderHandle* folder) { (void)folder; }
  // list_folder() on the open folder.
  virtual ListStatus list_open_folder(const FolderHandle& folder, FolderVisitor* visitor) {
    return list_folder(folder.path, visitor);
  }
  // open_file() on one of its entries, with what the open found of it.
  virtual bool open_file_in(const FolderHandle& folder, const DirEntry& entry, ReadHandle* handle,
                            FileFacts* facts) {
    facts->known = false;
    return open_file(native_child(folder.path, entry), handle, &facts->size);
  }
  // The facts of an entry listed without them, where opening it failed; false when it is gone.
  virtual bool stat_in(const FolderHandle& folder, const DirEntry& entry, FileFacts* facts) {
    (void)folder, (void)entry, (void)facts;
    return false;
  }

  // --- Files read for a digest ---
  // Opens a regular file for reading without locking other programs out and gives its size.
  // Anything that is not a regular file (FIFO, socket, device) is refused without being read.
  virtual bool open_file(const NativePath& path, ReadHandle* handle, uint64_t* size) = 0;
  // Reads until `size` bytes have arrived, the file ends or a read fails; returns the bytes read.
  virtual uint64_t read_file(ReadHandle handle, void* buffer, uint64_t size) = 0;
  virtual void close_file(ReadHandle handle) = 0;

  // --- Identities and errors ---
  // The identity of what `path` names, links followed; false when it cannot be had.
  virtual bool file_id(const NativePath& path, FileId* id) = 0;
  // The path `path` resolves to, every link followed; false when it cannot be had.
  virtual bool final_path(const NativePath& path, NativePath* out) = 0;
  // Whether a failed listing's error code says that nothing stands at the path.
  virtual bool names_nothing(int code) = 0;
  // The system's text for an error code of this backend ("Permission denied").
  virtual std::string error_text(int code) = 0;

  // --- Clock (timing lines, elapsed time) ---
  // A millisecond counter that wraps at 2^32; only differences of two readings mean anything.
  virtual uint32_t millis() = 0;

  // --- Volume summary ---
  // The volume holding the start folder. False with the system's error code when it fails.
  virtual bool volume_info(const std::string& start, VolumeInfo* info, int* error_code) = 0;
  // Space figures of the same volume; zeros when they cannot be had.
  virtual void volume_space(const std::string& start, VolumeSpace* space) = 0;
  // Whether the same volume lies on a disk that pays for each seek (a spinning one), where
  // parallel reads thrash; false when it cannot be told.
  virtual bool seeks_are_slow(const std::string& start) {
    (void)start;
    return false;
  }
};

// A child's path: the folder, the separator, the name; the POSIX root "/" takes no second
// slash ("/name", not "//name"). Every join of shown paths and of POSIX native paths, and the
// reader's expectation of them, goes through here.
inline void join_path(std::string* out, const std::string& folder, char separator,
                      std::string_view name) {
  out->assign(folder);
  if (!(separator == '/' && folder == "/")) out->push_back(separator);
  out->append(name);
}

// A Windows drive root as a command line names it: "D:", "D:\" or "D:/".
inline bool is_drive_root(std::string_view path) {
  if (path.size() < 2 || path.size() > 3 || path[1] != ':') return false;
  const char letter = path[0];
  if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return false;
  return path.size() == 2 || path[2] == '\\' || path[2] == '/';
}

// The start folder as the folder-open line of a report made on Windows shows it: a drive root
// given with its separator ("D:\", "D:/") loses it, so that the paths joined to it carry one
// backslash; every other path stays as given. The Windows backend shows its start folders so,
// and a reader on any system knows a Windows report's drive root by it; POSIX shows every start
// folder as given, "C:/" of a folder named "C:" too.
inline std::string windows_shown_start(const std::string& start) {
  return start.size() == 3 && is_drive_root(start) ? start.substr(0, 2) : start;
}

// The separator `fs` joins shown paths with: '/' on POSIX, '\\' on Windows.
inline char shown_separator(FileSystem& fs) {
  std::string joined;
  fs.join_shown(&joined, "a", "b");
  return joined.size() == 3 ? joined[1] : '/';
}

// The backend of the OS this build is for.
std::unique_ptr<FileSystem> make_native_file_system();
