// The floor a digested, sorted listing of a tree can be made in: N threads take folders from one
// queue, each lists its folder (getdents64 on its descriptor, d_type trusted), opens every
// file and sub-folder relative to it, takes a file's size and date from the fstat of that open,
// reads and hashes it, and formats the folder's sorted lines; a folder of many files hands
// ranges of them to the queue, each opening the folder itself. The blocks are written in walk
// order at the end. No checks, no progress, no errors handled beyond skipping.
//
//     floor_prototype THREADS TREE OUTPUT
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "digest/sha1.h"

namespace {

struct Entry {
  std::string name;
  unsigned char type;
};

struct Folder {
  int fd = -1;
  std::string path;
  std::string block;                              // its folder lines, sorted
  std::vector<std::unique_ptr<Folder>> children;  // in name order
  std::vector<Entry> files;                       // sorted
  std::vector<std::string> ranges;                // the file lines, a block per range
};

// A folder to list, or a range of its files to digest.
struct Task {
  Folder* folder;
  size_t range = SIZE_MAX;
};

constexpr size_t kRangeFiles = 256;

struct Dirent64 {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

std::mutex g_mutex;
std::condition_variable g_wake;
std::deque<Task> g_queue;
size_t g_pending = 0;  // queued or being listed
size_t g_sleeping = 0;

void push(Task task) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_queue.push_back(task);
    ++g_pending;
    wake = g_sleeping > 0;
  }
  if (wake) g_wake.notify_one();
}

void line(std::string* out, const char* name, bool folder, uint64_t size, time_t when,
          const uint8_t* digest) {
  // UTC: the C library's local time takes a lock per call, which no floor should queue on.
  struct tm t;
  gmtime_r(&when, &t);
  char text[128];
  int n = std::snprintf(text, sizeof text, "[%c] %19llu %02d.%02d.%04d %02d:%02d:%02d ",
                        folder ? 'D' : ' ', static_cast<unsigned long long>(size), t.tm_mday,
                        t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  out->append(text, static_cast<size_t>(n));
  static const char hex[] = "0123456789abcdef";
  for (int i = 0; i < 20; ++i) {
    if (digest == nullptr) {
      out->append("--");
    } else {
      out->push_back(hex[digest[i] >> 4]);
      out->push_back(hex[digest[i] & 15]);
    }
  }
  out->push_back(' ');
  out->append(name);
  out->append("\r\n");
}

void digest_range(Folder* folder, size_t range, int dir, uint8_t* buffer, size_t buffer_size) {
  std::string& out = folder->ranges[range];
  const size_t end = std::min(folder->files.size(), (range + 1) * kRangeFiles);
  for (size_t i = range * kRangeFiles; i < end; ++i) {
    const Entry& e = folder->files[i];
    const int fd = openat(dir, e.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) != 0) {
      close(fd);
      continue;
    }
    Sha1Context sha;
    sha.init();
    for (;;) {
      const ssize_t n = read(fd, buffer, buffer_size);
      if (n <= 0) break;
      sha.update(buffer, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < buffer_size) break;
    }
    close(fd);
    uint8_t digest[20];
    sha.final(digest);
    line(&out, e.name.c_str(), false, static_cast<uint64_t>(st.st_size), st.st_mtime, digest);
  }
}

void list(Folder* folder, uint8_t* buffer, size_t buffer_size) {
  std::vector<Entry> entries;
  alignas(8) char dents[32768];
  for (;;) {
    const long got = syscall(SYS_getdents64, folder->fd, dents, sizeof dents);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const auto* d = reinterpret_cast<const Dirent64*>(dents + at);
      at += d->reclen;
      if (d->name[0] == '.' && (d->name[1] == 0 || (d->name[1] == '.' && d->name[2] == 0)))
        continue;
      entries.push_back({d->name, d->type});
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (Entry& e : entries) {
    if (e.type != DT_DIR) {
      folder->files.push_back(std::move(e));
      continue;
    }
    auto child = std::make_unique<Folder>();
    child->fd = openat(folder->fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    child->path = folder->path + "/" + e.name;
    struct stat st;
    if (child->fd < 0 || fstat(child->fd, &st) != 0) continue;
    line(&folder->block, e.name.c_str(), true, 0, st.st_mtime, nullptr);
    folder->children.push_back(std::move(child));
  }
  const size_t ranges = (folder->files.size() + kRangeFiles - 1) / kRangeFiles;
  folder->ranges.resize(ranges);
  for (size_t r = 1; r < ranges; ++r) push(Task{folder, r});
  if (ranges > 0) digest_range(folder, 0, folder->fd, buffer, buffer_size);
  close(folder->fd);
  folder->fd = -1;
  for (auto& child : folder->children) push(Task{child.get()});
}

void work() {
  std::vector<uint8_t> buffer(1 << 20);
  std::unique_lock<std::mutex> lock(g_mutex);
  for (;;) {
    while (g_queue.empty() && g_pending > 0) {
      ++g_sleeping;
      g_wake.wait(lock);
      --g_sleeping;
    }
    if (g_queue.empty()) return;
    const Task task = g_queue.front();
    g_queue.pop_front();
    lock.unlock();
    if (task.range == SIZE_MAX) {
      list(task.folder, buffer.data(), buffer.size());
    } else {
      const int dir = open(task.folder->path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      digest_range(task.folder, task.range, dir, buffer.data(), buffer.size());
      close(dir);
    }
    lock.lock();
    if (--g_pending == 0) g_wake.notify_all();
  }
}

void write_out(std::FILE* out, const Folder& folder) {
  std::fprintf(out, "%s\r\n", folder.path.c_str());
  std::fwrite(folder.block.data(), 1, folder.block.size(), out);
  for (const std::string& range : folder.ranges) std::fwrite(range.data(), 1, range.size(), out);
  for (const auto& child : folder.children) write_out(out, *child);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: floor_prototype THREADS TREE OUTPUT\n");
    return 2;
  }
  const int threads = std::max(1, std::atoi(argv[1]));
  Folder root;
  root.path = argv[2];
  root.fd = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root.fd < 0) {
    std::perror(argv[2]);
    return 1;
  }
  push(Task{&root});
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  write_out(out, root);
  return std::fclose(out) == 0 ? 0 : 1;
}
