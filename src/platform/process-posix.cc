// POSIX backend of the process and its console: set-up, arguments, the clock, the limits the
// workers go by, and standard output and error.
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
