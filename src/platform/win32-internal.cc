// What the Win32 backend's files share: system messages, the run's shortage, the paths of the
// "\\?\" form and the arguments behind them, handles and identities.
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

// --- Messages -----------------------------------------------------------------------------------

std::string system_message(DWORD code) {
  char* text = nullptr;
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out;
  if (n != 0 && text != nullptr) {
    out.assign(text, n);
    // The reason goes inside a sentence of its own: no line end, no full stop of its own.
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
      out.pop_back();
    }
  } else {
    out = "error " + std::to_string(code);
  }
  if (text != nullptr) LocalFree(text);
  return out;
}

// The run's own shortage, never the tree's fault: it ends the run (or a worker's job) instead of
// becoming an error line.
std::atomic<const char*> g_shortage{nullptr};

void throw_if_shortage(DWORD code) {
  const char* reason = code == ERROR_TOO_MANY_OPEN_FILES ? "too many open files"
                       : code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY ||
                               code == ERROR_NO_SYSTEM_RESOURCES
                           ? "out of memory"
                           : nullptr;
  if (reason == nullptr) return;
  g_shortage.store(reason);
  throw ResourceShortage(reason);
}

// --- Paths ---------------------------------------------------------------------------------------

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool starts_with(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

std::wstring current_directory() {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(out.size()), &out[0]);
    if (n == 0) return std::wstring();
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n);
  }
}

// The current directory the process started in. Paths from the command line name what they
// named there, although -y moves the current directory during the walk.
const std::wstring& start_directory() {
  static const std::wstring directory = [] {
    std::wstring d = current_directory();
    while (d.size() > 3 && is_separator(d.back())) d.pop_back();
    return d;
  }();
  return directory;
}

// A relative path made absolute against the start directory ("t", "..\x", "\x"); absolute
// paths, and those relative to another drive's current directory, stay as they are.
std::wstring anchored(const std::wstring& path) {
  const std::wstring& base = start_directory();
  if (base.empty()) return path;
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) return path;
  if (path.size() >= 2 && path[1] == L':') {
    if (path.size() >= 3 && is_separator(path[2])) return path;
    // "X:name" is relative to drive X's current directory: the start directory on its drive.
    if (base.size() < 2 || base[1] != L':' || (towupper(base[0]) != towupper(path[0]))) return path;
    return base + (is_separator(base.back()) ? L"" : L"\\") + path.substr(2);
  }
  if (!path.empty() && is_separator(path[0])) {
    // Rooted on the start directory's drive, or its UNC share.
    if (base.size() >= 2 && base[1] == L':') return base.substr(0, 2) + path;
    const size_t server_end = base.find(L'\\', 2);
    const size_t share_end =
        server_end == std::wstring::npos ? server_end : base.find(L'\\', server_end + 1);
    return base.substr(0, share_end) + path;
  }
  return base + (is_separator(base.back()) ? L"" : L"\\") + path;
}

// The full path of a path as the Win32 layer resolves it ("." and "..", separators, and a
// device name such as CON becoming "\\.\CON"), relative paths taken from the start directory.
// Empty when it cannot.
std::wstring full_path(const std::wstring& given) {
  if (given.empty()) return std::wstring();
  const std::wstring path = anchored(given);
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(out.size()), &out[0], nullptr);
    if (n == 0) return std::wstring();
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n);
  }
}

// The "\\?\" form of a full path; device paths and paths already in that form stay as they are.
std::wstring long_form(const std::wstring& full) {
  if (starts_with(full, L"\\\\?\\") || starts_with(full, L"\\\\.\\")) return full;
  if (full.size() >= 2 && is_separator(full[0]) && is_separator(full[1])) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  if (full.size() >= 3 && full[1] == L':') return L"\\\\?\\" + full;
  return full;
}

// True when the path ends at the root of a drive ("\\?\C:\"), whose separator is part of it.
bool ends_at_drive_root(const std::wstring& path) {
  const size_t n = path.size();
  return n >= 3 && path[n - 1] == L'\\' && path[n - 2] == L':';
}

std::vector<InexactArgument>& inexact_arguments() {
  static std::vector<InexactArgument> arguments;
  return arguments;
}

// The argument whose text `given` is or begins with (the longest), as a name made from an
// argument (REPORT.t, FILE.sha) begins with it; null where none.
const InexactArgument* argument_behind(const std::string& given) {
  const InexactArgument* found = nullptr;
  for (const InexactArgument& a : inexact_arguments()) {
    if (given.compare(0, a.shown.size(), a.shown) == 0 &&
        (found == nullptr || a.shown.size() > found->shown.size())) {
      found = &a;
    }
  }
  return found;
}

// Text given as a path (a command-line argument, a name made from one, a report's path) in
// UTF-16: the exact name behind an argument's text, else the ANSI text converted.
std::wstring given_wide(const std::string& given) {
  const InexactArgument* argument = argument_behind(given);
  // An ambiguous text stays as shown: its '?' names no file, so nothing is guessed.
  if (argument == nullptr || argument->ambiguous) return from_ansi(given);
  return argument->exact + from_ansi(given.substr(argument->shown.size()));
}

// The wide native form of a path given on the command line (8-bit ANSI text).
std::wstring native_wide(const std::string& given) {
  // A drive letter alone names the root: its listing is that of "X:\*", whatever the drive's
  // current directory.
  if (is_drive_root(given)) return L"\\\\?\\" + from_ansi(given.substr(0, 2)) + L"\\";
  // A lone separator joins into "\\", the start of a UNC path without a server: it names no
  // folder, and its listing fails.
  if (given.find_first_not_of("\\/") == std::string::npos) return L"\\\\?\\UNC\\";
  const std::wstring wide = given_wide(given);
  std::wstring full = full_path(wide);
  if (full.empty()) return wide;
  while (full.size() > 1 && is_separator(full.back()) && !ends_at_drive_root(full)) full.pop_back();
  return long_form(full);
}

// The path a call takes where the "\\?\" form cannot serve: the Win32 form of a native path
// when that names the same thing (short, no name the Win32 layer would rewrite); empty else.
std::wstring plain_form(const std::wstring& native) {
  std::wstring plain;
  if (starts_with(native, L"\\\\?\\UNC\\")) {
    plain = L"\\\\" + native.substr(8);
  } else if (starts_with(native, L"\\\\?\\")) {
    plain = native.substr(4);
  } else {
    return native;
  }
  if (plain.size() >= MAX_PATH - 1) return std::wstring();
  for (size_t i = 0; i < plain.size(); ++i) {
    const bool name_end = i + 1 == plain.size() || plain[i + 1] == L'\\';
    if (name_end && (plain[i] == L'.' || plain[i] == L' ') && i > 0 && plain[i - 1] != L'\\') {
      // "." and ".." never stand in a full path; anything else ending so would be rewritten.
      return std::wstring();
    }
  }
  return plain;
}

// --- Handles and identities ----------------------------------------------------------------------

// Opens a file or folder without reading it, to learn what it is.
HANDLE open_for_query(const std::wstring& native) {
  return CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

FileId identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  FileId id;
  id.volume = info.dwVolumeSerialNumber;
  id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  // Some file systems give no serial or no index: the caller compares paths instead.
  id.known = id.volume != 0 && id.index != 0;
  return id;
}

// The path the system holds for an open file, links resolved; else the path it was opened by.
std::wstring resolved_path(HANDLE h, const std::wstring& opened_as) {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, &out[0], static_cast<DWORD>(out.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return opened_as;
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n);
  }
}

bool same_text_ignoring_case(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool is_null_device(const std::wstring& native) {
  return same_text_ignoring_case(native, L"\\\\.\\NUL");
}

LocalTime local_time_of(const FILETIME& stamp) {
  LocalTime out;
  FILETIME local;
  SYSTEMTIME t;
  if (FileTimeToLocalFileTime(&stamp, &local) && FileTimeToSystemTime(&local, &t)) {
    out.year = t.wYear;
    out.month = t.wMonth;
    out.day = t.wDay;
    out.hour = t.wHour;
    out.minute = t.wMinute;
    out.second = t.wSecond;
  }
  return out;
}

HANDLE as_handle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// A reason for a file that cannot be opened, in the words a user acts on.
std::string open_failure(DWORD code) {
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
    return "it is in use by another program";
  }
  return system_message(code);
}

const char* last_resource_shortage() { return g_shortage.load(); }
