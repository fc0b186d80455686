// POSIX backend: the file-system seam and the process, console and output-file services.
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

// --- Process and console
// ---------------------------------------------------------------------------

namespace {
bool g_stdout_closed = false;
}

void platform_prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      if (fd == STDOUT_FILENO) g_stdout_closed = true;
      // open() takes the lowest free descriptor: this one.
      const int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null_fd >= 0 && null_fd != fd) close(null_fd);
    }
  }
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit fails the write (EFBIG), which the run reports and cleans up after, instead
  // of killing it with its new files left behind.
  signal(SIGXFSZ, SIG_IGN);
}

bool platform_stdout_was_closed() { return g_stdout_closed; }

std::vector<std::string> platform_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool platform_argument_exact(const std::string&) { return true; }

uint32_t platform_millis() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

unsigned platform_usable_cpus() {
#if defined(__linux__)
  // The set must cover every CPU the kernel knows of, which can be more than a cpu_set_t holds:
  // the call refuses a set too small with EINVAL, so it grows until the call takes it.
  for (int cpus = 1024; cpus <= (1 << 22); cpus *= 2) {
    const size_t bytes = CPU_ALLOC_SIZE(cpus);
    std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(cpus),
                                                         [](cpu_set_t* s) { CPU_FREE(s); });
    if (set == nullptr) break;
    if (sched_getaffinity(0, bytes, set.get()) == 0) {
      const int n = CPU_COUNT_S(bytes, set.get());
      if (n > 0) return static_cast<unsigned>(n);
      break;
    }
    if (errno != EINVAL) break;
  }
#endif
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

unsigned platform_spare_descriptors() {
  constexpr unsigned kPlenty = 1u << 20;
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kPlenty;
  const uint64_t most = limit.rlim_cur < kPlenty ? limit.rlim_cur : kPlenty;
  // The descriptors in use: the entries of /proc/self/fd but the one that lists them; where
  // there is no such folder, a probe of each number (few are in use at start, and only those
  // below the limit can be).
  uint64_t used = 0;
  if (DIR* open = opendir("/proc/self/fd")) {
    while (const struct dirent* d = readdir(open)) {
      if (d->d_name[0] != '.') ++used;
    }
    closedir(open);
    used = used > 0 ? used - 1 : 0;
  } else {
    for (uint64_t fd = 0; fd < most && fd < 65536; ++fd) {
      if (fcntl(static_cast<int>(fd), F_GETFD) != -1) ++used;
    }
  }
  return static_cast<unsigned>(most > used ? most - used : 0);
}

// ThreadSanitizer models descriptors as one table for the process: numbers reused in tables
// of their own look like races to it, and its reports of them fail. Its builds share the one.
#if defined(__SANITIZE_THREAD__)
#define QUORVEL_SHARED_TABLE 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUORVEL_SHARED_TABLE 1
#endif
#endif

bool platform_own_descriptor_table() {
#if defined(__linux__) && !defined(QUORVEL_SHARED_TABLE)
  return unshare(CLONE_FILES) == 0;
#else
  return false;
#endif
}

uint64_t platform_spare_address_space() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  // The address space in use: the first figure of statm, in pages.
  uint64_t used = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    unsigned long long pages = 0;
    if (std::fscanf(statm, "%llu", &pages) == 1) {
      used = static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    }
    std::fclose(statm);
  }
  const uint64_t most = static_cast<uint64_t>(limit.rlim_cur);
  return most > used ? most - used : 0;
}

uint64_t platform_thread_stack_size() {
  // A new thread's stack is as large as the stack limit says; without one the C library takes
  // a fixed size, which a generous figure covers.
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    return static_cast<uint64_t>(limit.rlim_cur);
  }
  return 32ull << 20;
}

bool platform_stdout_is_terminal() {
  static const bool terminal = isatty(STDOUT_FILENO) != 0;
  return terminal;
}

bool platform_stderr_is_terminal() {
  static const bool terminal = isatty(STDERR_FILENO) != 0;
  return terminal;
}

bool platform_console_write(const char* data, size_t size) {
  while (size > 0) {
    ssize_t put = write(STDOUT_FILENO, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

std::string platform_name_to_utf8(const std::string& name) { return name; }

void platform_error_line(const std::string& text) {
  std::string line = text + "\n";
  ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

bool platform_console_translates_names() { return false; }

// --- Files written
// ---------------------------------------------------------------------------------

namespace {

// Links followed before a name counts as a loop, as the kernel counts them.
constexpr int kMaxLinks = 40;

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

FileStamp stamp_of(const struct stat& st) {
  FileStamp out;
  out.exists = true;
  out.volume = static_cast<uint64_t>(st.st_dev);
  out.index = static_cast<uint64_t>(st.st_ino);
  out.size = static_cast<uint64_t>(st.st_size);
  out.changed_s = static_cast<int64_t>(st.st_ctim.tv_sec);
  out.changed_ns = static_cast<int64_t>(st.st_ctim.tv_nsec);
  return out;
}

bool same_file(const struct stat& st, const FileStamp& own) {
  return own.exists && static_cast<uint64_t>(st.st_dev) == own.volume &&
         static_cast<uint64_t>(st.st_ino) == own.index;
}

// Follows the links of the last name of `path`, dangling or not, as open() with O_CREAT would:
// the path of what is at the end, or of where the last link points.
bool follow_links(std::string* path, bool* linked, std::string* error) {
  for (int hop = 0;; ++hop) {
    struct stat st;
    if (lstat(path->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    *linked = true;
    if (hop == kMaxLinks) {
      *error = std::strerror(ELOOP);
      return false;
    }
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = readlink(path->c_str(), &target[0], target.size());
    if (n < 0 || static_cast<size_t>(n) >= target.size()) {
      *error = std::strerror(n < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    target.resize(static_cast<size_t>(n));
    *path = target[0] == '/' ? target : folder_of(*path) + target;
  }
}

// The names by which a process reaches its own standard output.
bool names_standard_output(const char* path, const struct stat& st) {
  static const char* const kNames[] = {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"};
  bool named = false;
  for (const char* name : kNames) named = named || std::strcmp(path, name) == 0;
  struct stat out;
  return named && fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev &&
         out.st_ino == st.st_ino;
}

// The inode flags of what `path` names that forbid a change (append-only, immutable); 0 where
// the file system keeps none.
long change_flags(const std::string& path, bool folder) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                        (folder ? O_DIRECTORY : O_NOFOLLOW));
  if (fd < 0) return 0;
  long flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
  close(fd);
  return flags & (FS_APPEND_FL | FS_IMMUTABLE_FL);
}

#ifdef STATX_MNT_ID
// The mount a name is on; false where the kernel does not say.
bool mount_of(const std::string& path, uint64_t* id) {
  struct statx sx;
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0 ||
      (sx.stx_mask & STATX_MNT_ID) == 0) {
    return false;
  }
  *id = sx.stx_mnt_id;
  return true;
}
#endif

}  // namespace

OutputTarget platform_resolve_output(const char* path) {
  OutputTarget out;
  out.path = path;
  // Absolute, since -y moves the current directory before the file is put in place.
  if (path[0] != '/') {
    char* here = getcwd(nullptr, 0);
    if (here != nullptr) join_path(&out.path, here, '/', path);
    std::free(here);
  }
  struct stat st;
  if (stat(path, &st) != 0) {
    const int why = errno;
    if (why != ENOENT) {
      out.error = std::strerror(why);
      return out;
    }
    // Missing, or a link to nothing: the file is made where the link points.
    if (follow_links(&out.path, &out.linked, &out.error)) out.place = OutputPlace::missing;
    return out;
  }
  if (names_standard_output(path, st)) {
    // The process's own standard output, whatever it is (a pipe, a file, a terminal): written
    // through the descriptor it has, after the console's text.
    out.place = OutputPlace::device;
    out.standard_output = true;
    out.path = path;
    return out;
  }
  if (S_ISCHR(st.st_mode)) {
    out.place = OutputPlace::device;
    out.path = path;  // opened at once, as named
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.place = OutputPlace::not_a_file;
    return out;
  }
  if (!follow_links(&out.path, &out.linked, &out.error)) return out;
  // A file the user may not write stays as it is, as a shell redirection would leave it.
  if (faccessat(AT_FDCWD, out.path.c_str(), W_OK, AT_EACCESS) != 0) {
    out.error = std::strerror(errno);
    return out;
  }
  struct stat at;
  if (lstat(out.path.c_str(), &at) != 0) {
    out.error = std::strerror(errno);
    return out;
  }
  out.judged = stamp_of(at);
  out.place = OutputPlace::file;
  return out;
}

std::string platform_replace_obstacle(const char* final, const FileStamp& judged) {
  std::string folder = folder_of(final);
  if (folder.size() > 1) folder.pop_back();
  struct stat dir;
  if (folder.empty() || stat(folder.c_str(), &dir) != 0) return std::string();
  const long folder_flags = change_flags(folder, true);
  if (folder_flags & FS_IMMUTABLE_FL)
    return "its folder is immutable: nothing in it can be renamed";
  if (folder_flags & FS_APPEND_FL) {
    return "its folder is append-only: nothing in it can be renamed or removed";
  }
  if (!judged.exists) return std::string();
  struct stat file;
  if (lstat(final, &file) != 0) return std::string();
  const long file_flags = change_flags(final, false);
  if (file_flags != 0) {
    return (file_flags & FS_IMMUTABLE_FL) ? "it is immutable" : "it is append-only";
  }
  // In a sticky folder only the file's owner, the folder's owner or root may replace a name.
  const uid_t me = geteuid();
  if ((dir.st_mode & S_ISVTX) != 0 && me != 0 && file.st_uid != me && dir.st_uid != me) {
    return "its folder is sticky and the file belongs to another user";
  }
  if (file.st_dev != dir.st_dev) return "it is a mount point";
#ifdef STATX_MNT_ID
  uint64_t file_mount = 0, folder_mount = 0;
  if (mount_of(final, &file_mount) && mount_of(folder, &folder_mount) &&
      file_mount != folder_mount) {
    return "it is a mount point";
  }
#endif
  return std::string();
}

CreateStatus platform_create_exclusive(const char* path, WriteHandle* handle, FileStamp* stamp,
                                       std::string* error) {
  const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    // The exclusive creation is the lock; the flock, where the file system has one, only tells
    // a later run that finds the file whether its maker still runs.
    flock(fd, LOCK_EX | LOCK_NB);
    struct stat st;
    if (fstat(fd, &st) == 0) *stamp = stamp_of(st);
    handle->value = fd;
    return CreateStatus::ok;
  }
  if (errno != EEXIST) {
    *error = std::strerror(errno);
    return CreateStatus::failed;
  }
  struct stat st;
  if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    *error = S_ISLNK(st.st_mode) ? "a link" : S_ISDIR(st.st_mode) ? "a folder" : "no regular file";
    return CreateStatus::foreign;
  }
  const int probe = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (probe < 0) {
    *error = std::strerror(errno);
    return CreateStatus::undecided;
  }
  // Only a lock that could be taken proves its maker gone; without locks a run may be writing.
  const bool free = flock(probe, LOCK_EX | LOCK_NB) == 0;
  close(probe);
  return free ? CreateStatus::left_over : CreateStatus::locked;
}

bool platform_open_device(const OutputTarget& target, WriteHandle* handle, std::string* error) {
  if (target.standard_output) {
    const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
      *error = std::strerror(errno);
      return false;
    }
    handle->value = fd;
    return true;
  }
  // Without blocking: a FIFO put in the device's place would otherwise hang here forever.
  const int fd = open(target.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    close(fd);
    *error = "not a file that can hold a report";
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  handle->value = fd;
  handle->in_order = true;
  return true;
}

bool platform_open_scratch(WriteHandle* handle, std::string* error) {
  const char* dir = std::getenv("TMPDIR");
  const bool from_tmpdir = dir != nullptr && *dir != 0;
  if (!from_tmpdir) dir = "/tmp";
  int fd = -1;
#ifdef O_TMPFILE
  fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  if (fd < 0) {
    std::string name = std::string(dir) + "/quorvel-XXXXXX";
    fd = mkstemp(&name[0]);
    if (fd >= 0) unlink(name.c_str());
  }
  if (fd < 0) {
    *error = std::string("no scratch file to compose it in can be made in the temporary folder '") +
             dir + "'" + (from_tmpdir ? " (TMPDIR)" : "") + ": " + std::strerror(errno) +
             "; set TMPDIR to a folder that can be written";
    return false;
  }
  handle->value = fd;
  return true;
}

bool platform_write_at(WriteHandle handle, uint64_t offset, const void* data, size_t size,
                       std::string* error) {
  const char* in = static_cast<const char*>(data);
  const int fd = static_cast<int>(handle.value);
  while (size > 0) {
    ssize_t put =
        !handle.in_order ? pwrite(fd, in, size, static_cast<off_t>(offset)) : write(fd, in, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      *error = std::strerror(put < 0 ? errno : ENOSPC);
      return false;
    }
    in += put;
    size -= static_cast<size_t>(put);
    offset += static_cast<uint64_t>(put);
  }
  return true;
}

bool platform_write_in_order(WriteHandle handle, const void* data, size_t size,
                             std::string* error) {
  const char* in = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t put = write(static_cast<int>(handle.value), in, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      *error = std::strerror(put < 0 ? errno : ENOSPC);
      return false;
    }
    in += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

bool platform_read_at(WriteHandle handle, uint64_t offset, void* data, size_t size, size_t* got,
                      std::string* error) {
  for (;;) {
    const ssize_t n = pread(static_cast<int>(handle.value), data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::strerror(errno);
      return false;
    }
    *got = static_cast<size_t>(n);
    return true;
  }
}

bool platform_sync_output(WriteHandle handle, std::string* error) {
  // EINVAL: a file system that has nothing to write through.
  if (fsync(static_cast<int>(handle.value)) != 0 && errno != EINVAL) {
    *error = std::strerror(errno);
    return false;
  }
  return true;
}

namespace {

// The replaced file's owner and group where this run may give them, and its permissions without
// set-id, sticky or execute bits. Group bits that would apply to another group than the old
// file's grant no more than the old file granted everyone.
void take_over_permissions(int fd, const struct stat& old) {
  struct stat now;
  bool group_kept = true;
  if (fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      fchown(fd, old.st_uid, old.st_gid) != 0) {
    group_kept = now.st_gid == old.st_gid || fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
  }
  mode_t mode = old.st_mode & 0666;
  if (!group_kept) mode = (mode & 0606) | (mode & 0060 & ((mode & 0006) << 3));
  fchmod(fd, mode);
}

ReplaceStatus end_replace(int fd, ReplaceStatus status) {
  close(fd);
  return status;
}

}  // namespace

ReplaceStatus platform_replace(WriteHandle handle, const char* temporary, const FileStamp& own,
                               const char* final, const FileStamp& judged, std::string* error) {
  const int fd = static_cast<int>(handle.value);
  // Both names are looked at right before the move: the new file must still be this run's, and
  // the final name must hold what was judged then.
  struct stat at;
  if (lstat(temporary, &at) != 0 || !same_file(at, own)) {
    return end_replace(fd, ReplaceStatus::new_file_gone);
  }
  if (judged.exists) {
    struct stat old;
    if (lstat(final, &old) != 0 || stamp_of(old) != judged) {
      return end_replace(fd, ReplaceStatus::final_changed);
    }
    take_over_permissions(fd, old);
    if (rename(temporary, final) != 0) {
      *error = std::strerror(errno);
      return end_replace(fd, ReplaceStatus::failed);
    }
  } else if (renameat2(AT_FDCWD, temporary, AT_FDCWD, final, RENAME_NOREPLACE) != 0) {
    const int why = errno;
    if (why == EEXIST) return end_replace(fd, ReplaceStatus::final_changed);
    struct stat old;
    // A file system without the no-replace move: the name is looked at instead.
    if (why != EINVAL && why != ENOSYS) {
      *error = std::strerror(why);
      return end_replace(fd, ReplaceStatus::failed);
    }
    if (lstat(final, &old) == 0) return end_replace(fd, ReplaceStatus::final_changed);
    if (rename(temporary, final) != 0) {
      *error = std::strerror(errno);
      return end_replace(fd, ReplaceStatus::failed);
    }
  }
  if (close(fd) != 0 && errno != EINTR) {
    *error = std::strerror(errno);
    return ReplaceStatus::failed;
  }
  return ReplaceStatus::replaced;
}

bool platform_close_output(WriteHandle handle, std::string* error) {
  if (close(static_cast<int>(handle.value)) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  return true;
}

void platform_remove_own(const char* path, const FileStamp& own) {
  struct stat st;
  if (lstat(path, &st) == 0 && same_file(st, own)) unlink(path);
}

namespace {

// Files to remove when a signal ends the run, each with the identity of the file the run made
// there. The handler reads them as they stand; a slot is armed only once it is complete.
struct SignalSlot {
  char path[PATH_MAX];
  dev_t device;
  ino_t inode;
  volatile sig_atomic_t armed;
};
SignalSlot g_signal_slots[4];
bool g_handlers_installed = false;
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void remove_and_end(int sig) {
  for (SignalSlot& slot : g_signal_slots) {
    struct stat st;
    // Only the file this run made: another run's file under the same name stays.
    if (slot.armed && lstat(slot.path, &st) == 0 && st.st_dev == slot.device &&
        st.st_ino == slot.inode) {
      unlink(slot.path);
    }
  }
  // Ended by the same signal, so that the parent sees why.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

int platform_remove_on_signal(const char* path, const FileStamp& own) {
  if (!g_handlers_installed) {
    g_handlers_installed = true;
    for (int sig : kCleanupSignals) {
      struct sigaction old;
      // A signal the caller ignores (nohup) stays ignored.
      if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
      struct sigaction now;
      std::memset(&now, 0, sizeof now);
      now.sa_handler = remove_and_end;
      sigemptyset(&now.sa_mask);
      sigaction(sig, &now, nullptr);
    }
  }
  const size_t length = std::strlen(path);
  for (int k = 0; k < static_cast<int>(sizeof g_signal_slots / sizeof g_signal_slots[0]); ++k) {
    SignalSlot& slot = g_signal_slots[k];
    if (slot.armed || length >= sizeof slot.path) continue;
    std::memcpy(slot.path, path, length + 1);
    slot.device = static_cast<dev_t>(own.volume);
    slot.inode = static_cast<ino_t>(own.index);
    slot.armed = 1;
    return k;
  }
  return -1;
}

void platform_hold_signals(bool hold) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanupSignals) sigaddset(&set, sig);
  pthread_sigmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

void platform_keep_on_signal(int slot) {
  if (slot >= 0) g_signal_slots[slot].armed = 0;
}

std::string platform_file_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool platform_same_file(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool platform_stdout_is_file(const char* path) {
  struct stat so, sf;
  return fstat(STDOUT_FILENO, &so) == 0 && S_ISREG(so.st_mode) && stat(path, &sf) == 0 &&
         so.st_dev == sf.st_dev && so.st_ino == sf.st_ino;
}

bool platform_read_file(const char* path, const std::function<bool(const char*, size_t)>& take) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buffer[65536];
  while (ok) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0 || !take(buffer, static_cast<size_t>(got))) break;
  }
  close(fd);
  return ok;
}

std::FILE* platform_open_regular(const char* path, std::string* error) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw_if_shortage(errno);
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *error = "not a regular file";
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    *error = std::strerror(errno);
    close(fd);
  }
  return file;
}

std::FILE* platform_open_for_reading(const char* path, std::string* error) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) *error = std::strerror(errno);
  return file;
}

bool platform_file_rereadable(std::FILE* file) {
  struct stat st;
  return fstat(fileno(file), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

std::FILE* platform_temporary_file(std::string* error) {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == 0) dir = "/tmp";
#ifdef O_TMPFILE
  // A file that never has a name: nothing appears in a tree that holds the temporary folder.
  const int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    if (std::FILE* file = fdopen(fd, "w+b")) return file;
    close(fd);
  }
#endif
  // Elsewhere the name is removed at once.
  std::string name = std::string(dir) + "/quorvel-XXXXXX";
  const int named = mkstemp(&name[0]);
  if (named < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  unlink(name.c_str());
  std::FILE* file = fdopen(named, "w+b");
  if (file == nullptr) {
    *error = std::strerror(errno);
    close(named);
  }
  return file;
}
