// POSIX backend of the file-system seam: listing, reading, identities and the volume.
// Every path of a walk is opened relative to the directory the run started in, so -y's changes
// of the current directory never change what is read.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "file_system.h"
#include "platform.h"
#include "posix-internal.h"
#include "volume-posix.h"

namespace {
std::atomic<const char*> g_shortage{nullptr};
}  // namespace

// The run's own shortage, never the tree's fault: it ends the run (or a worker's job) instead of
// becoming an error line.
void throw_if_shortage(int code) {
  const char* reason = code == EMFILE   ? "too many open files"
                       : code == ENFILE ? "too many open files in the system"
                       : code == ENOMEM ? "out of memory"
                                        : nullptr;
  if (reason == nullptr) return;
  g_shortage.store(reason);
  throw ResourceShortage(reason);
}

namespace {

LocalTime to_local(time_t t) {
  LocalTime out;
  struct tm fields;
  if (localtime_r(&t, &fields) != nullptr) {
    out.year = fields.tm_year + 1900;
    out.month = fields.tm_mon + 1;
    out.day = fields.tm_mday;
    out.hour = fields.tm_hour;
    out.minute = fields.tm_min;
    out.second = fields.tm_sec;
  }
  return out;
}

uint32_t attributes_of(const char* name, const struct stat& st) {
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= ATTR_DIRECTORY;
  if (name[0] == '.') attributes |= ATTR_HIDDEN;
  if ((st.st_mode & S_IWUSR) == 0) attributes |= ATTR_READONLY;
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) attributes |= ATTR_SYSTEM;
  return attributes;
}

void fill_facts(FileFacts* facts, const char* name, const struct stat& st) {
  facts->known = true;
  facts->size = static_cast<uint64_t>(st.st_size);
  facts->modified = to_local(st.st_mtime);
  facts->attributes = attributes_of(name, st);
}

void fill_entry(DirEntry* entry, const char* name, const struct stat* st, unsigned char d_type) {
  entry->name.assign(name);
  entry->native_name.clear();
  entry->name_issue = NameIssue::none;
  entry->size = 0;
  entry->modified = LocalTime();
  entry->looked_at = st != nullptr;
  entry->stated = true;
  if (st == nullptr) {
    // Not to be looked at (its folder may be listed but not searched), or gone since: never
    // opened. The type the enumeration gave tells a folder, and a FIFO, socket or device,
    // which is a system entry; anything else may be a regular file (a link may lead to one),
    // and is listed as a file that could not be opened.
    entry->readable = false;
    switch (d_type) {
      case DT_DIR: entry->attributes = ATTR_DIRECTORY; break;
      case DT_FIFO:
      case DT_SOCK:
      case DT_CHR:
      case DT_BLK: entry->attributes = ATTR_SYSTEM; break;
      default: entry->attributes = name[0] == '.' ? static_cast<uint32_t>(ATTR_HIDDEN) : 0u;
    }
    return;
  }
  entry->readable = S_ISREG(st->st_mode);
  entry->attributes = attributes_of(name, *st);
  entry->size = static_cast<uint64_t>(st->st_size);
  entry->modified = to_local(st->st_mtime);
}

// A regular file as the enumeration types it, its details left to its open.
void fill_unstated(DirEntry* entry, const char* name) {
  entry->name.assign(name);
  entry->native_name.clear();
  entry->name_issue = NameIssue::none;
  entry->readable = true;
  entry->attributes = name[0] == '.' ? uint32_t{ATTR_HIDDEN} : uint32_t{0};
  entry->size = 0;
  entry->modified = LocalTime();
  entry->looked_at = true;
  entry->stated = false;
}

// Opens a regular file at `path` relative to `dir` for reading; anything else is refused.
bool open_regular(int dir, const char* path, ReadHandle* handle, struct stat* st) {
  // O_NONBLOCK so that opening a FIFO cannot hang. Reads of regular files, the only ones that
  // go on, ignore the flag, so it need not be cleared.
  const int fd = openat(dir, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    throw_if_shortage(errno);
    handle->error = errno;
    return false;
  }
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    handle->error = 0;
    close(fd);
    return false;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  // Worth a system call only where read-ahead has more than one read to serve.
  if (st->st_size > (1 << 18)) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  handle->value = fd;
  return true;
}

const char* native_name_of(const DirEntry& entry) {
  return entry.native_name.empty() ? entry.name.c_str() : entry.native_name.c_str();
}

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

#ifdef __linux__
// The records getdents64 fills: the kernel's own layout.
struct LinuxDirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};
#endif

// The walk's base is only looked up from, never read: where O_PATH exists, a start directory
// that may be searched but not read still serves, with -y as without it.
#ifdef O_PATH
constexpr int kBaseFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kBaseFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem() { base_ = open(".", kBaseFlags); }
  ~PosixFileSystem() override {
    if (base_ >= 0) close(base_);
  }

  std::string shown_folder_path(const std::string& start) override { return start; }

  void join_shown(std::string* out, const std::string& folder, const std::string& name) override {
    join_path(out, folder, '/', name);
  }

  NativePath native_path(const std::string& given) override { return given; }

  NativePath native_child(const NativePath& folder, const DirEntry& entry) override {
    NativePath out;
    join_shown(&out, folder, entry.native_name.empty() ? entry.name : entry.native_name);
    return out;
  }

  ListStatus list_folder(const NativePath& folder, FolderVisitor* visitor) override {
    FolderHandle open;
    open_folder(folder, &open);
    const ListStatus status = list_open_folder(open, visitor);
    close_folder(&open);
    return status;
  }

  void open_folder(const NativePath& folder, FolderHandle* out) override {
    out->path = folder;
    out->value = openat(dir_base(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    out->error = out->value < 0 ? errno : 0;
    if (out->value < 0) throw_if_shortage(out->error);
  }

  void close_folder(FolderHandle* folder) override {
    if (folder->value >= 0) close(static_cast<int>(folder->value));
    folder->value = -1;
  }

  ListStatus list_open_folder(const FolderHandle& folder, FolderVisitor* visitor) override {
    if (folder.value < 0) {
      visitor->failed(folder.error);
      return ListStatus::cannot_open;
    }
    const int fd = static_cast<int>(folder.value);
    FileId id;
    struct stat st;
    if (fstat(fd, &st) == 0) {
      id.volume = static_cast<uint64_t>(st.st_dev);
      id.index = static_cast<uint64_t>(st.st_ino);
      id.known = true;
    }
    if (!visitor->opened(id)) return ListStatus::refused;
    const bool details = visitor->needs_details();
    DirEntry entry;
    // Each entry: an entry the enumeration types as a regular file needs nothing more unless
    // details are asked for; anything else is looked at, links followed, as a listing shows
    // what a link leads to (a dangling link shows as itself).
    const auto take = [&](const char* name, unsigned char type) {
      if (is_dot_or_dot_dot(name)) return;
      if (!details && type == DT_REG) {
        fill_unstated(&entry, name);
      } else {
        const bool known =
            fstatat(fd, name, &st, 0) == 0 || fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        fill_entry(&entry, name, known ? &st : nullptr, type);
      }
      visitor->entry(entry);
    };
#ifdef __linux__
    // The descriptor's own enumeration, a buffer at a time, with no stream around it.
    alignas(8) char buffer[32768];
    for (;;) {
      const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (got == 0) return ListStatus::complete;
      if (got < 0) {
        if (errno == EINTR) continue;
        throw_if_shortage(errno);
        visitor->failed(errno);
        return ListStatus::failed_midway;
      }
      for (long at = 0; at < got;) {
        const auto* d = reinterpret_cast<const LinuxDirent64*>(buffer + at);
        take(d->d_name, d->d_type);
        at += d->d_reclen;
      }
    }
#else
    const int own = dup(fd);
    DIR* dir = own >= 0 ? fdopendir(own) : nullptr;
    if (dir == nullptr) {
      visitor->failed(errno);
      if (own >= 0) close(own);
      return ListStatus::cannot_open;
    }
    for (;;) {
      errno = 0;
      struct dirent* d = readdir(dir);
      if (d == nullptr) {
        const int why = errno;
        closedir(dir);
        if (why == 0) return ListStatus::complete;
        visitor->failed(why);
        return ListStatus::failed_midway;
      }
      take(d->d_name, d->d_type);
    }
#endif
  }

  bool open_file_in(const FolderHandle& folder, const DirEntry& entry, ReadHandle* handle,
                    FileFacts* facts) override {
    if (folder.value < 0) return FileSystem::open_file_in(folder, entry, handle, facts);
    struct stat st;
    if (!open_regular(static_cast<int>(folder.value), native_name_of(entry), handle, &st)) {
      return false;
    }
    fill_facts(facts, entry.name.c_str(), st);
    return true;
  }

  bool stat_in(const FolderHandle& folder, const DirEntry& entry, FileFacts* facts) override {
    struct stat st;
    const int dir = folder.value >= 0 ? static_cast<int>(folder.value) : dir_base();
    std::string path;
    if (folder.value < 0) join_shown(&path, folder.path, native_name_of(entry));
    if (fstatat(dir, folder.value >= 0 ? native_name_of(entry) : path.c_str(), &st, 0) != 0) {
      return false;
    }
    fill_facts(facts, entry.name.c_str(), st);
    return true;
  }

  bool file_id(const NativePath& path, FileId* id) override {
    struct stat st;
    if (fstatat(dir_base(), path.c_str(), &st, 0) != 0) return false;
    id->volume = static_cast<uint64_t>(st.st_dev);
    id->index = static_cast<uint64_t>(st.st_ino);
    id->known = true;
    return true;
  }

  std::string error_text(int code) override { return std::strerror(code); }

  bool final_path(const NativePath& path, NativePath* out) override {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    if (real == nullptr) return false;
    out->assign(real.get());
    return true;
  }

  bool names_nothing(int code) override { return code == ENOENT || code == ENOTDIR; }

  bool change_dir(const NativePath& folder) override {
    const int fd = openat(dir_base(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw_if_shortage(errno);
    if (fd < 0) return false;
    const bool ok = fchdir(fd) == 0;
    close(fd);
    return ok;
  }

  void prewalk_change_dir(const std::string&) override {
    // Drive-relative current directories do not exist here; nothing to prepare.
  }

  bool open_file(const NativePath& path, ReadHandle* handle, uint64_t* size) override {
    struct stat st;
    if (!open_regular(dir_base(), path.c_str(), handle, &st)) return false;
    *size = static_cast<uint64_t>(st.st_size);
    return true;
  }

  uint64_t read_file(ReadHandle handle, void* buffer, uint64_t size) override {
    uint64_t done = 0;
    char* out = static_cast<char*>(buffer);
    while (done < size) {
      uint64_t want = size - done;
      if (want > (1u << 30)) want = 1u << 30;
      ssize_t got = read(static_cast<int>(handle.value), out + done, static_cast<size_t>(want));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<uint64_t>(got);
    }
    return done;
  }

  void close_file(ReadHandle handle) override {
    if (handle.value >= 0) close(static_cast<int>(handle.value));
  }

  uint32_t millis() override { return platform_millis(); }

  bool volume_info(const std::string& start, VolumeInfo* info, int* error_code) override {
    return posix_volume_info(dir_base(), start, info, error_code);
  }

  void volume_space(const std::string& start, VolumeSpace* space) override {
    posix_volume_space(dir_base(), start, space);
  }

  bool seeks_are_slow(const std::string& start) override {
    return posix_rotational(dir_base(), start);
  }

 private:
  // The starting directory; AT_FDCWD only if it could not be opened (then -y may mislead).
  int dir_base() const { return base_ >= 0 ? base_ : AT_FDCWD; }
  int base_ = -1;
};

}  // namespace

std::unique_ptr<FileSystem> make_native_file_system() {
  return std::make_unique<PosixFileSystem>();
}

const char* last_resource_shortage() { return g_shortage.load(); }
