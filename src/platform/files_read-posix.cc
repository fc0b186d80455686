// POSIX backend of the files read outside the walk: identities of named files, whole-file reads,
// reports opened for reading and their temporary copies.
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

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so "a.txt" comes back whole; "dir/"
// gives an empty name.
std::string platform_file_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// stat follows links, so a symlink and its target count as the same file; a path that cannot be
// looked at matches nothing.
bool platform_same_file(const char* a, const char* b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool platform_stdout_is_file(const char* path) {
  struct stat so, sf;
  return fstat(STDOUT_FILENO, &so) == 0 && S_ISREG(so.st_mode) && stat(path, &sf) == 0 &&
         so.st_dev == sf.st_dev && so.st_ino == sf.st_ino;
}

// An empty file returns true without a call to `take`. A `take` that returns false ends the
// reading early, and the result is still true.
bool platform_read_file(const char* path, const std::function<bool(const char*, size_t)>& take) {
  // O_NONBLOCK keeps the open of a FIFO with no writer from waiting, so the S_ISREG test gets to
  // refuse it.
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
  // A successful fdopen hands the descriptor to the stream, and fclose then closes it; after a
  // failure it must be closed here.
  if (file == nullptr) {
    *error = std::strerror(errno);
    close(fd);
  }
  return file;
}

// Unlike platform_open_regular, this takes pipes and devices too, and opening a FIFO waits for its
// writer.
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
  // Where the folder's file system lacks O_TMPFILE the open fails, and the named file below serves
  // instead.
  if (fd >= 0) {
    if (std::FILE* file = fdopen(fd, "w+b")) return file;
    close(fd);
  }
#endif
  // Elsewhere the name is removed at once.
  std::string name = std::string(dir) + "/quorvel-XXXXXX";
  // mkstemp writes the chosen name over the X's, and unlink needs that result.
  const int named = mkstemp(&name[0]);
  if (named < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  // The open descriptor keeps the data alive until the stream is closed.
  unlink(name.c_str());
  std::FILE* file = fdopen(named, "w+b");
  if (file == nullptr) {
    *error = std::strerror(errno);
    close(named);
  }
  return file;
}
