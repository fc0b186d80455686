// Linux side of the volume summary: statvfs for the figures, /proc/self/mountinfo for the
// file-system name and source device, /dev/disk/by-label for the label, /sys/dev/block for
// whether the volume's disk spins.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "posix-internal.h"
#include "volume-posix.h"

namespace {

// A descriptor of the start folder that closes itself. O_PATH opens nothing for reading, so a
// FIFO or a device given as the start path neither blocks the run nor is touched.
struct StartFolder {
  // The value -1 marks a failed open: both callers test for it before using the descriptor, and
  // the destructor then closes nothing.
  int fd = -1;
  StartFolder(int base_fd, const std::string& start) {
    // A relative start is looked up from base_fd; an absolute one ignores it.
    fd = openat(base_fd, start.c_str(), O_PATH | O_CLOEXEC);
  }
  ~StartFolder() {
    if (fd >= 0) close(fd);
  }
};

// Undoes the octal escapes (\040) of /proc/self/mountinfo fields.
std::string unescape_mount_field(const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    // Three characters must follow the backslash, so that p[0] to p[2] lie inside the string. \040
    // gives 0*64 + 4*8 + 0 = 32, a space; a backslash without three octal digits is copied as it
    // stands.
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
      // Both characters must be consumed: \x20 becomes 32, a space, while \x2G stops after one
      // digit and its backslash is copied unchanged.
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

// Matches whole path components: /mnt/a holds /mnt/a and /mnt/a/b but not /mnt/ab. The root is
// answered first, because the character after its slash is not another slash.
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
  if (!in.is_open()) throw_if_shortage(errno);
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
  if (dir == nullptr) throw_if_shortage(errno);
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

// The resolved path of an open descriptor.
std::string path_of(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::string out(4096, 0);
  const ssize_t n = readlink(link, &out[0], out.size());
  // readlink adds no terminating zero, so its count sets the length; a failure (-1) leaves an
  // empty path.
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

}  // namespace

bool posix_volume_info(int base_fd, const std::string& start, VolumeInfo* info, int* error_code) {
  StartFolder folder(base_fd, start);
  struct statvfs vfs;
  if (folder.fd < 0 || fstatvfs(folder.fd, &vfs) != 0) {
    *error_code = errno;
    throw_if_shortage(*error_code);
    return false;
  }
  uint64_t fsid = static_cast<uint64_t>(vfs.f_fsid);
  info->serial = static_cast<uint32_t>(fsid);
  info->component_length = static_cast<uint32_t>(vfs.f_namemax);
  info->flags = static_cast<uint32_t>(vfs.f_flag);
  struct stat st;
  if (fstat(folder.fd, &st) == 0) {
    std::string source;
    find_mount(path_of(folder.fd), st.st_dev, &info->file_system, &source);
    info->label = find_label(source);
  }
  return true;
}

void posix_volume_space(int base_fd, const std::string& start, VolumeSpace* space) {
  StartFolder folder(base_fd, start);
  struct statvfs vfs;
  if (folder.fd < 0) throw_if_shortage(errno);
  if (folder.fd < 0 || fstatvfs(folder.fd, &vfs) != 0) return;
  uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  space->total = static_cast<uint64_t>(vfs.f_blocks) * unit;
  space->free = static_cast<uint64_t>(vfs.f_bfree) * unit;
  space->available = static_cast<uint64_t>(vfs.f_bavail) * unit;
}

bool posix_rotational(int base_fd, const std::string& start) {
  StartFolder folder(base_fd, start);
  struct stat st;
  if (folder.fd < 0 || fstat(folder.fd, &st) != 0) return false;
  // The device's own queue, or, for a partition, the queue of the disk it is part of (the
  // parent folder of the partition's). A volume without a block device (tmpfs, network, most
  // layered file systems) has neither and counts as not spinning.
  char device[64];
  std::snprintf(device, sizeof device, "/sys/dev/block/%u:%u", major(st.st_dev), minor(st.st_dev));
  for (const char* queue : {"/queue/rotational", "/../queue/rotational"}) {
    std::ifstream in(std::string(device) + queue);
    int spins = 0;
    if (in >> spins) return spins == 1;
  }
  return false;
}
