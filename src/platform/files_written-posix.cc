// POSIX backend of the files written: resolving an output name, the exclusive new file, the
// move over the final name, and the removal of the new files should a signal end the run.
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
