// POSIX backend of the platform interface: Linux and other Unix systems.
// Files through open/read/pwrite, folders through opendir/fstatat, volumes through statvfs.
#include "platform.h"
#include "backend.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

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

}  // namespace

uint32_t platform_millis() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

bool backend_stdout_is_terminal() { return isatty(STDOUT_FILENO) != 0; }

bool platform_console_translates_names() { return false; }

bool platform_open_read(const char* path, ReadHandle* handle, uint64_t* size) {
  // O_NONBLOCK so that opening a FIFO cannot hang. Reads of regular files, the only ones that
  // go on, ignore the flag, so it need not be cleared.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  // Worth a system call only where read-ahead has more than one read to serve.
  if (st.st_size > (1 << 18)) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  handle->value = fd;
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

uint64_t platform_read(ReadHandle handle, void* buffer, uint64_t size) {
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

void platform_close_read(ReadHandle handle) {
  if (handle.value >= 0) close(static_cast<int>(handle.value));
}

bool platform_create_write(const char* path, WriteHandle* handle, std::string* error) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = std::strerror(errno);
    return false;
  }
  handle->value = fd;
  return true;
}

bool platform_write_at(WriteHandle handle, uint64_t offset, const void* data, size_t size,
                       std::string* error) {
  const char* in = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t put = pwrite(static_cast<int>(handle.value), in, size, static_cast<off_t>(offset));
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

bool platform_close_write(WriteHandle handle, std::string* error) {
  if (close(static_cast<int>(handle.value)) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  return true;
}

bool platform_same_file(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// --- Folders ---------------------------------------------------------------------------------------

struct FolderLister::Impl {
  DIR* dir = nullptr;
  ~Impl() {
    if (dir != nullptr) closedir(dir);
  }
};

FolderLister::FolderLister() : impl_(std::make_unique<Impl>()) {}
FolderLister::~FolderLister() = default;

bool FolderLister::open(const std::string& path, FolderId* id, bool* has_id) {
  *has_id = false;
  impl_->dir = opendir(path.c_str());
  if (impl_->dir == nullptr) return false;
  struct stat st;
  if (fstat(dirfd(impl_->dir), &st) == 0) {
    id->volume = static_cast<uint64_t>(st.st_dev);
    id->index = static_cast<uint64_t>(st.st_ino);
    *has_id = true;
  }
  return true;
}

bool FolderLister::next(FolderEntry* entry) {
  if (impl_->dir == nullptr) return false;
  for (;;) {
    errno = 0;
    struct dirent* d = readdir(impl_->dir);
    if (d == nullptr) return false;
    const char* name = d->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;

    struct stat st;
    int fd = dirfd(impl_->dir);
    // Follow links, as a listing shows what a link leads to; a dangling link shows as itself.
    bool known = fstatat(fd, name, &st, 0) == 0 || fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    entry->name.assign(name);
    entry->attributes = 0;
    entry->size = 0;
    entry->modified = LocalTime();
    entry->readable = known && S_ISREG(st.st_mode);
    if (!known) {
      entry->attributes = ATTR_SYSTEM;
      return true;
    }
    if (S_ISDIR(st.st_mode)) entry->attributes |= ATTR_DIRECTORY;
    if (name[0] == '.') entry->attributes |= ATTR_HIDDEN;
    if ((st.st_mode & S_IWUSR) == 0) entry->attributes |= ATTR_READONLY;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) entry->attributes |= ATTR_SYSTEM;
    entry->size = static_cast<uint64_t>(st.st_size);
    entry->modified = to_local(st.st_mtime);
    return true;
  }
}

std::string platform_folder_path(const std::string& path) { return path; }

void platform_join(std::string* out, const std::string& folder, const std::string& name) {
  out->assign(folder);
  if (folder != "/") out->push_back('/');
  out->append(name);
}

bool platform_change_dir(const char* path) { return chdir(path) == 0; }

void platform_prewalk_change_dir(const std::string&) {
  // Drive-relative current directories do not exist here; nothing to prepare.
}

// --- Volume summary ---------------------------------------------------------------------------------

namespace {

// Undoes the octal escapes (\040) of /proc/self/mountinfo fields.
std::string unescape_mount_field(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\\' && i + 3 < in.size()) {
      const char* p = in.c_str() + i + 1;
      if (p[0] >= '0' && p[0] <= '7' && p[1] >= '0' && p[1] <= '7' && p[2] >= '0' && p[2] <= '7') {
        out.push_back(static_cast<char>((p[0] - '0') * 64 + (p[1] - '0') * 8 + (p[2] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

// Undoes the \xHH escapes that udev uses in /dev/disk/by-label names.
std::string unescape_label(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
      char hex[3] = {in[i + 2], in[i + 3], 0};
      char* end = nullptr;
      long v = std::strtol(hex, &end, 16);
      if (end == hex + 2) {
        out.push_back(static_cast<char>(v));
        i += 3;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

bool prefixes(const std::string& mount_point, const std::string& path) {
  if (mount_point == "/") return true;
  if (path.compare(0, mount_point.size(), mount_point) != 0) return false;
  return path.size() == mount_point.size() || path[mount_point.size()] == '/';
}

// File-system type and source device of the mount that holds `path` (device number `dev`).
void find_mount(const std::string& path, dev_t dev, std::string* type, std::string* source) {
  char* resolved_c = realpath(path.c_str(), nullptr);
  std::string resolved = resolved_c != nullptr ? resolved_c : path;
  std::free(resolved_c);

  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  size_t best = 0;
  bool found = false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, devno, root, mount_point;
    if (!(fields >> id >> parent >> devno >> root >> mount_point)) continue;
    unsigned major_no = 0, minor_no = 0;
    if (std::sscanf(devno.c_str(), "%u:%u", &major_no, &minor_no) != 2) continue;
    if (major_no != major(dev) || minor_no != minor(dev)) continue;
    std::string field, fs_type, fs_source;
    while (fields >> field && field != "-") {
    }
    if (!(fields >> fs_type >> fs_source)) continue;
    mount_point = unescape_mount_field(mount_point);
    if (!prefixes(mount_point, resolved)) continue;
    if (!found || mount_point.size() >= best) {
      best = mount_point.size();
      *type = fs_type;
      *source = unescape_mount_field(fs_source);
      found = true;
    }
  }
}

std::string find_label(const std::string& source) {
  if (source.empty() || source[0] != '/') return std::string();
  char* device_c = realpath(source.c_str(), nullptr);
  if (device_c == nullptr) return std::string();
  std::string device = device_c;
  std::free(device_c);
  const char* folder = "/dev/disk/by-label";
  DIR* dir = opendir(folder);
  if (dir == nullptr) return std::string();
  std::string label;
  while (struct dirent* d = readdir(dir)) {
    if (d->d_name[0] == '.') continue;
    std::string link = std::string(folder) + "/" + d->d_name;
    char* target = realpath(link.c_str(), nullptr);
    if (target == nullptr) continue;
    bool match = device == target;
    std::free(target);
    if (match) {
      label = unescape_label(d->d_name);
      break;
    }
  }
  closedir(dir);
  return label;
}

}  // namespace

bool platform_volume_info(const std::string& target_path, VolumeInfo* info, int* error_code) {
  struct statvfs vfs;
  if (statvfs(target_path.c_str(), &vfs) != 0) {
    *error_code = errno;
    return false;
  }
  uint64_t fsid = static_cast<uint64_t>(vfs.f_fsid);
  info->serial = static_cast<uint32_t>(fsid);
  info->component_length = static_cast<uint32_t>(vfs.f_namemax);
  info->flags = static_cast<uint32_t>(vfs.f_flag);
  struct stat st;
  if (stat(target_path.c_str(), &st) == 0) {
    std::string source;
    find_mount(target_path, st.st_dev, &info->file_system, &source);
    info->label = find_label(source);
  }
  return true;
}

void platform_volume_space(const std::string& target_path, VolumeSpace* space) {
  struct statvfs vfs;
  if (statvfs(target_path.c_str(), &vfs) != 0) return;
  uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  space->total = static_cast<uint64_t>(vfs.f_blocks) * unit;
  space->free = static_cast<uint64_t>(vfs.f_bfree) * unit;
  space->available = static_cast<uint64_t>(vfs.f_bavail) * unit;
}
