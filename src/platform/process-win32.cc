// Win32 backend of the process and its console: set-up, the wide command line, the clock, the
// limits the workers go by, and standard output and error.
#include "file_system.h"
#include "platform.h"
#include "text-win32.h"

#include <windows.h>
// After windows.h, which it needs.
#include <mmsystem.h>
#include <winioctl.h>

#include <fcntl.h>
#include <io.h>

#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <thread>
#include <vector>

#include "win32-internal.h"

// --- Process -------------------------------------------------------------------------------------

namespace {
bool g_stdout_closed = false;
}

void platform_prepare_process() {
  start_directory();
  // No "insert a disk" or "cannot open file" boxes when a walk meets an empty removable drive:
  // the call fails and the run reports it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // A process started without standard handles writes into nothing rather than failing.
  static const struct {
    DWORD which;
    FILE* stream;
    const char* mode;
  } kStandard[] = {{STD_INPUT_HANDLE, stdin, "r"},
                   {STD_OUTPUT_HANDLE, stdout, "w"},
                   {STD_ERROR_HANDLE, stderr, "w"}};
  for (const auto& s : kStandard) {
    HANDLE h = GetStdHandle(s.which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
      if (s.which == STD_OUTPUT_HANDLE) g_stdout_closed = true;
      std::freopen("NUL", s.mode, s.stream);
    }
  }
  // A pipe whose reader has gone makes writes fail here; there is no signal to turn off.
}

bool platform_stdout_was_closed() { return g_stdout_closed; }

std::vector<std::string> platform_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  std::vector<InexactArgument>& inexact = inexact_arguments();
  for (int i = 0; i < count; ++i) {
    std::string text;
    const size_t length = std::wcslen(wide[i]);
    if (!name_to_ansi(wide[i], length, &text)) {
      // Shown with '?', reached by its exact name; two that show alike are told apart by neither.
      const std::wstring exact(wide[i], length);
      bool known = false;
      for (InexactArgument& a : inexact) {
        if (a.shown != text) continue;
        known = true;
        if (a.exact != exact) a.ambiguous = true;
      }
      if (!known) inexact.push_back(InexactArgument{text, exact, false});
    }
    out.push_back(text);
  }
  LocalFree(wide);
  return out;
}

bool platform_argument_exact(const std::string& text) { return argument_behind(text) == nullptr; }

uint32_t platform_millis() { return timeGetTime(); }

unsigned platform_usable_cpus() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
  // Both masks are 0 for a process whose threads run in several processor groups: then every
  // group counts, not only the one this thread started in.
  const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (all > 0) return all;
  const unsigned n = std::thread::hardware_concurrency();
  if (n > 0) return n;
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

// Handles belong to the process; there is no table of a thread's own.
bool platform_own_descriptor_table() { return false; }

unsigned platform_spare_descriptors() {
  // Handles have no per-process limit worth the name here.
  return 1u << 20;
}

uint64_t platform_spare_address_space() {
  // A 64-bit process has no address-space limit to speak of.
  return UINT64_MAX;
}

uint64_t platform_thread_stack_size() { return 1ull << 20; }

// --- Console -------------------------------------------------------------------------------------

bool platform_stdout_is_terminal() {
  // A console, not any character device: output sent to NUL is no terminal.
  static const bool terminal = [] {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  }();
  return terminal;
}

bool platform_stderr_is_terminal() {
  static const bool terminal = [] {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  }();
  return terminal;
}

bool platform_console_write(const char* data, size_t size) {
  // Text mode: the C runtime turns each "\n" into CR LF, the console's line end.
  const bool written = std::fwrite(data, 1, size, stdout) == size;
  const bool flushed = std::fflush(stdout) == 0;
  if (written && flushed) return true;
  clearerr(stdout);
  return false;
}

std::string platform_name_to_utf8(const std::string& name) { return to_wtf8(from_ansi(name)); }

void platform_error_line(const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

bool platform_console_translates_names() { return true; }
