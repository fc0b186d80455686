// The operating-system services the tool uses, behind one small interface.
// One backend per OS implements it (platform-posix.cc, platform-win32.cc), chosen in CMake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// --- Clock ---------------------------------------------------------------------------------------

// A millisecond counter that wraps at 2^32; only differences of two readings mean anything.
uint32_t platform_millis();

// --- Console ---------------------------------------------------------------------------------------

// Writes to standard output in the platform's own text convention. When standard output is a
// terminal every write is flushed at once; otherwise it stays buffered until the end of the run.
void platform_console_write(const char* data, size_t size);
void platform_console_flush();
// One line to standard error, for messages that belong to neither the report nor the console.
void platform_error_line(const std::string& text);

// True where names must be shown on the console through the OEM translation table (Windows);
// elsewhere names and terminal share one encoding and pass unchanged.
bool platform_console_translates_names();

// --- Files read for a digest ---------------------------------------------------------------------

struct ReadHandle {
  intptr_t value = -1;
};

// Opens a regular file for reading without locking other programs out and gives its size.
// Anything that is not a regular file (FIFO, socket, device) is refused without being read.
bool platform_open_read(const char* path, ReadHandle* handle, uint64_t* size);
// Reads until `size` bytes have arrived, the file ends or a read fails; returns the bytes read.
uint64_t platform_read(ReadHandle handle, void* buffer, uint64_t size);
void platform_close_read(ReadHandle handle);

// --- Files written (report, timing log) -----------------------------------------------------------

struct WriteHandle {
  intptr_t value = -1;
};

// Creates or empties the file for writing; other programs may still read it meanwhile.
// On failure `error` holds the system's reason.
bool platform_create_write(const char* path, WriteHandle* handle, std::string* error);
bool platform_write_at(WriteHandle handle, uint64_t offset, const void* data, size_t size,
                       std::string* error);
bool platform_close_write(WriteHandle handle, std::string* error);

// True when both paths name one existing file (through links or other spellings too).
bool platform_same_file(const char* a, const char* b);

// --- Folders ---------------------------------------------------------------------------------------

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

struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

struct FolderEntry {
  std::string name;
  // False for what must never be opened for a digest: FIFOs, sockets, devices, dangling links.
  bool readable = true;
  uint32_t attributes = 0;
  uint64_t size = 0;
  LocalTime modified;  // last write, in local time
};

// Identifies a folder on its volume, so that a walk can tell when a link leads back up its path.
struct FolderId {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FolderId& other) const {
    return volume == other.volume && index == other.index;
  }
};

// Enumerates one folder: every entry but "." and "..", in the order the file system gives.
class FolderLister {
 public:
  FolderLister();
  ~FolderLister();
  FolderLister(const FolderLister&) = delete;
  FolderLister& operator=(const FolderLister&) = delete;

  // False when the folder cannot be listed; `id` is filled only when `has_id` comes back true.
  bool open(const std::string& path, FolderId* id, bool* has_id);
  bool next(FolderEntry* entry);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The path a folder listing starts from, as its folder-open line shows it (the Windows drive rule
// turns D:\ into D:). Children are joined to it with platform_join.
std::string platform_folder_path(const std::string& path);
void platform_join(std::string* out, const std::string& folder, const std::string& name);

bool platform_change_dir(const char* path);
// The directory change made before the walk of a short start path (a drive root on Windows).
void platform_prewalk_change_dir(const std::string& target_path);

// --- Volume summary ---------------------------------------------------------------------------------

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

// The volume holding `target_path`. False with the system's error code when the query fails.
bool platform_volume_info(const std::string& target_path, VolumeInfo* info, int* error_code);
// Space figures of the same volume; zeros when they cannot be had.
void platform_volume_space(const std::string& target_path, VolumeSpace* space);
