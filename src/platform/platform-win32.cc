// Win32 backend of the platform interface (platform.h and file_system.h): the tool's home.
//
// Every file-system call goes through the wide (UTF-16) APIs. The report keeps showing names in
// the ANSI code page, as 8-bit text that stored reports hold: a name that converts exactly is shown
// as those bytes, one with characters the code page lacks is shown with '?' for them and
// flagged NameIssue::not_in_code_page, and every later call on it uses its wide form.
//
// A NativePath of this backend is a full path in the "\\?\" form ("\\?\C:\dir\file",
// "\\?\UNC\server\share\dir"), or a device path ("\\.\NUL") where the system resolves a name to
// a device, stored as WTF-8: UTF-8 in which an unpaired surrogate, which NTFS names may hold, is
// encoded like any other code point, so that every UTF-16 name survives the round trip. The
// "\\?\" form turns off the rewriting of paths by the Win32 layer: paths of any length work, and
// names with trailing dots or spaces ("k.", "dir ") are reached as themselves, not as the name
// without them. DirEntry::native_name holds the WTF-8 name of an entry whose report name is not
// exact; it stays empty when the code page round-trips the name.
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

namespace {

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

// The arguments of the command line whose text the ANSI code page cannot show exactly, by that
// text ('?' for what it lacks), with the exact wide name each stands for. Set once, before any
// other thread runs, and only read afterwards.
struct InexactArgument {
  std::string shown;
  std::wstring exact;
  bool ambiguous = false;  // two arguments show alike: neither may be guessed from its text
};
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

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (ok()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

// --- The file system -----------------------------------------------------------------------------

class Win32FileSystem : public FileSystem {
 public:
  Win32FileSystem() { start_directory(); }

  std::string shown_folder_path(const std::string& start) override {
    return windows_shown_start(start);
  }

  void join_shown(std::string* out, const std::string& folder, const std::string& name) override {
    join_path(out, folder, '\\', name);
  }

  NativePath native_path(const std::string& given) override { return to_wtf8(native_wide(given)); }

  NativePath native_child(const NativePath& folder, const DirEntry& entry) override {
    NativePath out;
    out.reserve(folder.size() + 1 + entry.name.size());
    out.assign(folder);
    if (out.empty() || out.back() != '\\') out.push_back('\\');
    if (!entry.native_name.empty()) {
      out.append(entry.native_name);
    } else if (is_ascii(entry.name.data(), entry.name.size())) {
      out.append(entry.name);
    } else {
      const std::wstring wide = from_ansi(entry.name);
      append_wtf8(&out, wide.data(), wide.size());
    }
    return out;
  }

  // Tells the visitor the folder is open: by its identity, or where the volume gives none (a
  // zero serial or index on some network and virtual drives) by the path it resolves to, so that
  // a link back to an ancestor is still known as one.
  static bool opened(FolderVisitor* visitor, HANDLE dir, const std::wstring& path,
                     const BY_HANDLE_FILE_INFORMATION& info) {
    const FileId id = identity_of(info);
    if (id.known) return visitor->opened(id);
    std::wstring final_path = resolved_path(dir, path);
    CharUpperBuffW(&final_path[0], static_cast<DWORD>(final_path.size()));
    return visitor->opened_at(to_wtf8(final_path));
  }

  ListStatus list_folder(const NativePath& folder, FolderVisitor* visitor) override {
    const std::wstring path = from_wtf8(folder);
    // The identity is taken from the very path the listing enumerates.
    Handle dir(open_for_query(path));
    BY_HANDLE_FILE_INFORMATION info;
    if (!dir.ok() || !GetFileInformationByHandle(dir.get(), &info)) {
      const DWORD error = GetLastError();
      throw_if_shortage(error);
      visitor->failed(static_cast<int>(error));
      return ListStatus::cannot_open;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      visitor->failed(ERROR_DIRECTORY);
      return ListStatus::cannot_open;
    }
    std::wstring pattern = path;
    if (pattern.empty() || pattern.back() != L'\\') pattern.push_back(L'\\');
    pattern.push_back(L'*');

    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER) {
      // Systems before Windows 7 know neither the basic information level nor large fetches.
      find = FindFirstFileW(pattern.c_str(), &data);
    }
    if (find == INVALID_HANDLE_VALUE) {
      // A drive root has no "." entry, so an empty root finds nothing at all: the folder is
      // open, so that is an empty folder, not a failure.
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES) {
        visitor->failed(static_cast<int>(error));
        return ListStatus::cannot_open;
      }
      return opened(visitor, dir.get(), path, info) ? ListStatus::complete : ListStatus::refused;
    }
    if (!opened(visitor, dir.get(), path, info)) {
      FindClose(find);
      return ListStatus::refused;
    }

    ListStatus status = ListStatus::complete;
    DirEntry entry;
    for (;;) {
      const wchar_t* name = data.cFileName;
      const bool dots = name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
      if (!dots) {
        const size_t length = std::wcslen(name);
        entry.native_name.clear();
        entry.name_issue = NameIssue::none;
        if (!name_to_ansi(name, length, &entry.name)) {
          entry.name_issue = NameIssue::not_in_code_page;
          append_wtf8(&entry.native_name, name, length);
        }
        entry.readable = true;
        entry.attributes = data.dwFileAttributes;
        entry.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        entry.modified = local_time_of(data.ftLastWriteTime);
        visitor->entry(entry);
      }
      if (!FindNextFileW(find, &data)) {
        const DWORD error = GetLastError();
        if (error != ERROR_NO_MORE_FILES) {
          visitor->failed(static_cast<int>(error));
          status = ListStatus::failed_midway;
        }
        break;
      }
    }
    FindClose(find);
    return status;
  }

  bool change_dir(const NativePath& folder) override {
    // The current directory does not take the "\\?\" form everywhere: the Win32 form serves
    // wherever it names the same folder.
    const std::wstring native = from_wtf8(folder);
    const std::wstring plain = plain_form(native);
    return SetCurrentDirectoryW(plain.empty() ? native.c_str() : plain.c_str()) != 0;
  }

  void prewalk_change_dir(const std::string& start) override {
    // D:\. (or D:.) makes the root the drive's current directory before the walk of a root.
    if (is_drive_root(start)) SetCurrentDirectoryW(from_ansi(start + ".").c_str());
  }

  bool open_file(const NativePath& path, ReadHandle* handle, uint64_t* size) override {
    HANDLE h = CreateFileW(from_wtf8(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      throw_if_shortage(error);
      handle->error = static_cast<int>(error);
      return false;
    }
    // Only files on disk are read: a pipe or a device such as CON could block or never end.
    LARGE_INTEGER length;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &length)) {
      handle->error = 0;
      CloseHandle(h);
      return false;
    }
    handle->value = reinterpret_cast<intptr_t>(h);
    *size = static_cast<uint64_t>(length.QuadPart);
    return true;
  }

  uint64_t read_file(ReadHandle handle, void* buffer, uint64_t size) override {
    uint64_t done = 0;
    char* out = static_cast<char*>(buffer);
    while (done < size) {
      uint64_t want = size - done;
      if (want > (1u << 30)) want = 1u << 30;
      DWORD got = 0;
      if (!ReadFile(as_handle(handle.value), out + done, static_cast<DWORD>(want), &got, nullptr) ||
          got == 0) {
        break;
      }
      done += got;
    }
    return done;
  }

  void close_file(ReadHandle handle) override {
    if (handle.value != -1) CloseHandle(as_handle(handle.value));
  }

  bool file_id(const NativePath& path, FileId* id) override {
    Handle h(open_for_query(from_wtf8(path)));
    BY_HANDLE_FILE_INFORMATION info;
    if (!h.ok() || !GetFileInformationByHandle(h.get(), &info)) return false;
    *id = identity_of(info);
    return true;
  }

  std::string error_text(int code) override { return system_message(static_cast<DWORD>(code)); }

  bool final_path(const NativePath& path, NativePath* out) override {
    const std::wstring native = from_wtf8(path);
    Handle h(open_for_query(native));
    if (!h.ok()) return false;
    *out = to_wtf8(resolved_path(h.get(), native));
    return true;
  }

  bool names_nothing(int code) override {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY;
  }

  uint32_t millis() override { return platform_millis(); }

  bool volume_info(const std::string& start, VolumeInfo* info, int* error_code) override {
    std::wstring root;
    if (!volume_root(start, &root, error_code)) return false;
    wchar_t label[MAX_PATH + 1] = {0};
    wchar_t file_system[MAX_PATH + 1] = {0};
    DWORD serial = 0, component_length = 0, flags = 0;
    if (!GetVolumeInformationW(root.c_str(), label, MAX_PATH + 1, &serial, &component_length,
                               &flags, file_system, MAX_PATH + 1)) {
      *error_code = static_cast<int>(GetLastError());
      return false;
    }
    info->label = to_ansi(label);
    info->file_system = to_ansi(file_system);
    info->serial = serial;
    info->component_length = component_length;
    info->flags = flags;
    return true;
  }

  void volume_space(const std::string& start, VolumeSpace* space) override {
    std::wstring root;
    int error_code = 0;
    if (!volume_root(start, &root, &error_code)) return;
    ULARGE_INTEGER available, total, free;
    if (GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free)) {
      space->total = total.QuadPart;
      space->free = free.QuadPart;
      space->available = available.QuadPart;
    }
  }

  bool seeks_are_slow(const std::string& start) override {
    std::wstring root;
    int error_code = 0;
    if (!volume_root(start, &root, &error_code)) return false;
    // The volume's device ("\\?\Volume{...}" without its last backslash) answers for its
    // disk; no access rights are needed to ask.
    wchar_t name[MAX_PATH + 1] = {0};
    if (!GetVolumeNameForVolumeMountPointW(root.c_str(), name, MAX_PATH + 1)) return false;
    std::wstring device = name;
    if (!device.empty() && device.back() == L'\\') device.pop_back();
    Handle h(CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr));
    if (!h.ok()) return false;
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceSeekPenaltyProperty;
    query.QueryType = PropertyStandardQuery;
    DEVICE_SEEK_PENALTY_DESCRIPTOR penalty = {};
    DWORD got = 0;
    if (!DeviceIoControl(h.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &penalty,
                         sizeof penalty, &got, nullptr) ||
        got < sizeof penalty) {
      return false;
    }
    return penalty.IncursSeekPenalty != FALSE;
  }

 private:
  // The root of the volume that holds the start path: "X:\" for a drive root, else the mount
  // point the system names for the path's full form.
  static bool volume_root(const std::string& start, std::wstring* root, int* error_code) {
    if (is_drive_root(start)) {
      *root = from_ansi(start.substr(0, 2)) + L"\\";
      return true;
    }
    const std::wstring full = full_path(given_wide(start));
    // A start folder that does not exist lies on no volume.
    const std::wstring native = long_form(full);
    if (full.empty() || GetFileAttributesW(native.c_str()) == INVALID_FILE_ATTRIBUTES) {
      *error_code = static_cast<int>(full.empty() ? ERROR_INVALID_NAME : GetLastError());
      return false;
    }
    const std::wstring plain = plain_form(native);
    const std::wstring query = plain.empty() ? native : plain;
    std::wstring out(query.size() + MAX_PATH, L'\0');
    if (!GetVolumePathNameW(query.c_str(), &out[0], static_cast<DWORD>(out.size()))) {
      *error_code = static_cast<int>(GetLastError());
      return false;
    }
    out.resize(std::wcslen(out.c_str()));
    *root = out;
    return true;
  }
};

}  // namespace

std::unique_ptr<FileSystem> make_native_file_system() {
  return std::make_unique<Win32FileSystem>();
}

const char* last_resource_shortage() { return g_shortage.load(); }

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

// --- Files written -------------------------------------------------------------------------------

namespace {

// What a run's new file allows others: reading, and the removal a signal asks for; no other
// writer, which is how a second run tells that a run holds it.
const DWORD kShareNewFile = FILE_SHARE_READ | FILE_SHARE_DELETE;

// The attributes a replaced report hands on to the one that replaces it.
const DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// The path in 8-bit form where it converts exactly, for the other calls of this interface.
bool ansi_path(const std::wstring& wide, std::string* out) {
  std::wstring plain = plain_form(wide);
  if (plain.empty()) plain = wide;
  return name_to_ansi(plain.data(), plain.size(), out);
}

// The stamp of an open file: its identity, size and change time.
bool stamp_of(HANDLE h, FileStamp* stamp) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandle(h, &info)) return false;
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
    basic.ChangeTime.QuadPart = (static_cast<int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                info.ftLastWriteTime.dwLowDateTime;
  }
  stamp->exists = true;
  stamp->volume = info.dwVolumeSerialNumber;
  stamp->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp->changed_s = basic.ChangeTime.QuadPart / 10000000;
  stamp->changed_ns = (basic.ChangeTime.QuadPart % 10000000) * 100;
  return true;
}

// The stamp of what a path names now; `exists` false where nothing does.
FileStamp stamp_at(const std::wstring& native) {
  FileStamp stamp;
  Handle h(open_for_query(native));
  if (h.ok()) stamp_of(h.get(), &stamp);
  return stamp;
}

bool same_identity(const FileStamp& a, const FileStamp& b) {
  return a.exists && b.exists && a.volume == b.volume && a.index == b.index;
}

// A reason for a file that cannot be opened, in the words a user acts on.
std::string open_failure(DWORD code) {
  if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
    return "it is in use by another program";
  }
  return system_message(code);
}

}  // namespace

OutputTarget platform_resolve_output(const char* path) {
  OutputTarget out;
  out.path = path;
  const std::wstring native = native_wide(path);
  // A name the system takes for a device (AUX, COM1, CON, and on older systems aux.txt too)
  // is refused before it is opened: opening a port or a console may have effects of its own.
  if (starts_with(native, L"\\\\.\\")) {
    out.place = is_null_device(native) ? OutputPlace::device : OutputPlace::not_a_file;
    return out;
  }
  // Absolute, since -y moves the current directory before the file is put in place.
  std::string absolute;
  if (ansi_path(native, &absolute)) out.path = absolute;
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      out.place = OutputPlace::missing;
    } else {
      out.error = system_message(error);
    }
    return out;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    out.place = OutputPlace::not_a_file;
    return out;
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    out.error = system_message(ERROR_ACCESS_DENIED);
    return out;
  }
  Handle file(open_for_query(native));
  if (!file.ok()) {
    out.error = open_failure(GetLastError());
    return out;
  }
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    out.place = OutputPlace::not_a_file;
    return out;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A link: the file it leads to is the one replaced.
    std::string target;
    if (ansi_path(resolved_path(file.get(), native), &target)) {
      out.path = target;
      out.linked = true;
    }
  }
  if (!stamp_of(file.get(), &out.judged)) {
    out.error = system_message(GetLastError());
    return out;
  }
  out.place = OutputPlace::file;
  return out;
}

std::string platform_replace_obstacle(const char*, const FileStamp&) {
  // Nothing here stands in the way of a move beside the file that could be seen beforehand: a
  // program that holds the name without sharing may let go before the run ends.
  return std::string();
}

CreateStatus platform_create_exclusive(const char* path, WriteHandle* handle, FileStamp* stamp,
                                       std::string* error) {
  const std::wstring native = native_wide(path);
  HANDLE h = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE, kShareNewFile, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    stamp_of(h, stamp);
    handle->value = reinterpret_cast<intptr_t>(h);
    return CreateStatus::ok;
  }
  const DWORD create_error = GetLastError();
  if (create_error != ERROR_FILE_EXISTS && create_error != ERROR_ALREADY_EXISTS) {
    *error = system_message(create_error);
    return CreateStatus::failed;
  }
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    *error = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? "a link" : "a folder";
    return CreateStatus::foreign;
  }
  // A run that holds the file shares no writing: a writer's open fails while it runs.
  Handle probe(CreateFileW(native.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (probe.ok()) return CreateStatus::left_over;
  const DWORD probe_error = GetLastError();
  if (probe_error == ERROR_SHARING_VIOLATION) return CreateStatus::locked;
  *error = system_message(probe_error);
  return CreateStatus::undecided;
}

bool platform_open_device(const OutputTarget& target, WriteHandle* handle, std::string* error) {
  HANDLE h = CreateFileW(native_wide(target.path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = system_message(GetLastError());
    return false;
  }
  handle->value = reinterpret_cast<intptr_t>(h);
  return true;
}

bool platform_open_scratch(WriteHandle* handle, std::string* error) {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"qrv", 0, name) == 0) {
    const DWORD code = GetLastError();
    *error = "no scratch file to compose it in can be made in the temporary folder '" +
             (length == 0 || length > MAX_PATH ? std::string("(none)") : to_ansi(folder)) +
             "' (TMP): " + system_message(code) + "; set TMP to a folder that can be written";
    return false;
  }
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = "no scratch file to compose it in can be made in the temporary folder '" +
             to_ansi(folder) + "' (TMP): " + system_message(GetLastError());
    DeleteFileW(name);
    return false;
  }
  handle->value = reinterpret_cast<intptr_t>(h);
  return true;
}

bool platform_write_at(WriteHandle handle, uint64_t offset, const void* data, size_t size,
                       std::string* error) {
  const char* in = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD put = 0;
    if (!WriteFile(as_handle(handle.value), in, chunk, &put, &at) || put == 0) {
      *error = system_message(GetLastError());
      return false;
    }
    in += put;
    size -= put;
    offset += put;
  }
  return true;
}

bool platform_write_in_order(WriteHandle handle, const void* data, size_t size,
                             std::string* error) {
  const char* in = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD put = 0;
    if (!WriteFile(as_handle(handle.value), in, chunk, &put, nullptr) || put == 0) {
      *error = system_message(GetLastError());
      return false;
    }
    in += put;
    size -= put;
  }
  return true;
}

bool platform_read_at(WriteHandle handle, uint64_t offset, void* data, size_t size, size_t* got,
                      std::string* error) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD n = 0;
  const DWORD want = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  if (!ReadFile(as_handle(handle.value), data, want, &n, &at)) {
    const DWORD read_error = GetLastError();
    if (read_error != ERROR_HANDLE_EOF) {
      *error = system_message(read_error);
      return false;
    }
  }
  *got = n;
  return true;
}

bool platform_sync_output(WriteHandle handle, std::string* error) {
  if (!FlushFileBuffers(as_handle(handle.value))) {
    *error = system_message(GetLastError());
    return false;
  }
  return true;
}

ReplaceStatus platform_replace(WriteHandle handle, const char* temporary, const FileStamp& own,
                               const char* final, const FileStamp& judged, std::string* error) {
  CloseHandle(as_handle(handle.value));
  const std::wstring from = native_wide(temporary);
  const std::wstring to = native_wide(final);
  // Both names are looked at right before the move: the new file must still be this run's, and
  // the final name must hold what was judged then.
  if (!same_identity(stamp_at(from), own)) return ReplaceStatus::new_file_gone;
  DWORD flags = MOVEFILE_WRITE_THROUGH;
  if (judged.exists) {
    if (stamp_at(to) != judged) return ReplaceStatus::final_changed;
    const DWORD old = GetFileAttributesW(to.c_str());
    if (old != INVALID_FILE_ATTRIBUTES && (old & kKeptAttributes) != 0) {
      const DWORD now = GetFileAttributesW(from.c_str());
      if (now != INVALID_FILE_ATTRIBUTES) {
        SetFileAttributesW(from.c_str(), (now & ~FILE_ATTRIBUTE_NORMAL) | (old & kKeptAttributes));
      }
    }
    flags |= MOVEFILE_REPLACE_EXISTING;
  }
  // The replace-on-move call; it fails where the final name is open without shared deletion.
  // Without a file judged there it replaces nothing: a file made there meanwhile stays.
  if (!MoveFileExW(from.c_str(), to.c_str(), flags)) {
    const DWORD code = GetLastError();
    if (!judged.exists && (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)) {
      return ReplaceStatus::final_changed;
    }
    *error = open_failure(code);
    return ReplaceStatus::failed;
  }
  return ReplaceStatus::replaced;
}

bool platform_close_output(WriteHandle handle, std::string* error) {
  if (!CloseHandle(as_handle(handle.value))) {
    *error = system_message(GetLastError());
    return false;
  }
  return true;
}

void platform_remove_own(const char* path, const FileStamp& own) {
  const std::wstring native = native_wide(path);
  if (same_identity(stamp_at(native), own)) DeleteFileW(native.c_str());
}

namespace {

// Files to remove when the console ends the run, each with the identity of the file the run
// made there. The handler runs on a thread of its own; it waits while the outputs are moved.
struct SignalSlot {
  std::wstring path;
  FileStamp own;
  std::atomic<bool> armed{false};
};
SignalSlot g_signal_slots[4];
bool g_handler_installed = false;
std::mutex g_signal_hold;

BOOL WINAPI remove_on_console_event(DWORD) {
  // Shared for deletion, the files go as soon as the process ends; the default handler then
  // ends it.
  std::lock_guard<std::mutex> hold(g_signal_hold);
  for (SignalSlot& slot : g_signal_slots) {
    if (slot.armed.load() && same_identity(stamp_at(slot.path), slot.own)) {
      DeleteFileW(slot.path.c_str());
    }
  }
  return FALSE;
}

}  // namespace

int platform_remove_on_signal(const char* path, const FileStamp& own) {
  if (!g_handler_installed) {
    g_handler_installed = true;
    SetConsoleCtrlHandler(remove_on_console_event, TRUE);
  }
  for (int k = 0; k < static_cast<int>(sizeof g_signal_slots / sizeof g_signal_slots[0]); ++k) {
    SignalSlot& slot = g_signal_slots[k];
    if (slot.armed.load()) continue;
    slot.path = native_wide(path);
    slot.own = own;
    slot.armed.store(true);
    return k;
  }
  return -1;
}

void platform_hold_signals(bool hold) {
  // The console's control handler runs on a thread of its own: holding it back is making it
  // wait for the lock.
  if (hold) {
    g_signal_hold.lock();
  } else {
    g_signal_hold.unlock();
  }
}

void platform_keep_on_signal(int slot) {
  if (slot >= 0) g_signal_slots[slot].armed.store(false);
}

std::string platform_file_name(const std::string& path) {
  return path.substr(path.find_last_of("\\/:") + 1);
}

// --- Files inspected -----------------------------------------------------------------------------

bool platform_same_file(const char* a, const char* b) {
  const std::wstring native_a = native_wide(a);
  const std::wstring native_b = native_wide(b);
  Handle ha(open_for_query(native_a));
  Handle hb(open_for_query(native_b));
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (!ha.ok() || !hb.ok() || !GetFileInformationByHandle(ha.get(), &ia) ||
      !GetFileInformationByHandle(hb.get(), &ib)) {
    return false;
  }
  const FileId id_a = identity_of(ia);
  const FileId id_b = identity_of(ib);
  if (id_a.known && id_b.known) return id_a == id_b;
  return same_text_ignoring_case(resolved_path(ha.get(), native_a),
                                 resolved_path(hb.get(), native_b));
}

bool platform_stdout_is_file(const char* path) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == INVALID_HANDLE_VALUE || out == nullptr || GetFileType(out) != FILE_TYPE_DISK) {
    return false;
  }
  const std::wstring native = native_wide(path);
  Handle file(open_for_query(native));
  BY_HANDLE_FILE_INFORMATION io, ifile;
  if (!file.ok() || !GetFileInformationByHandle(out, &io) ||
      !GetFileInformationByHandle(file.get(), &ifile)) {
    return false;
  }
  const FileId id_out = identity_of(io);
  const FileId id_file = identity_of(ifile);
  if (id_out.known && id_file.known) return id_out == id_file;
  const std::wstring none;
  const std::wstring out_path = resolved_path(out, none);
  return !out_path.empty() && same_text_ignoring_case(out_path, resolved_path(file.get(), none));
}

bool platform_read_file(const char* path, const std::function<bool(const char*, size_t)>& take) {
  Handle h(CreateFileW(native_wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok() || GetFileType(h.get()) != FILE_TYPE_DISK) return false;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return false;
    }
    if (got == 0 || !take(buffer.data(), got)) return true;
  }
}

namespace {

// A stream over an open handle, which it takes over (`flags` and `mode` as _open_osfhandle and
// _fdopen take them); null where it cannot be made, saying of what (`what`).
std::FILE* stream_of(HANDLE h, int flags, const char* mode, const char* what, std::string* error) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
  std::FILE* file = fd < 0 ? nullptr : _fdopen(fd, mode);
  if (file == nullptr) {
    *error = std::string(what) + " could not be opened as a stream";
    if (fd >= 0) {
      _close(fd);
    } else {
      CloseHandle(h);
    }
  }
  return file;
}

}  // namespace

std::FILE* platform_open_regular(const char* path, std::string* error) {
  HANDLE h = CreateFileW(native_wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = open_failure(GetLastError());
    return nullptr;
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    *error = "not a regular file";
    return nullptr;
  }
  return stream_of(h, _O_RDONLY, "rb", "the file", error);
}

std::FILE* platform_open_for_reading(const char* path, std::string* error) {
  // As fopen opens it, by the exact name behind the text.
  std::FILE* file = _wfopen(given_wide(path).c_str(), L"rb");
  if (file == nullptr) *error = std::strerror(errno);
  return file;
}

bool platform_file_rereadable(std::FILE* file) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK;
}

std::FILE* platform_temporary_file(std::string* error) {
  // Windows has no nameless files: one in the temporary folder that goes when it is closed.
  wchar_t dir[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, dir);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(dir, L"qv", 0, name) == 0) {
    *error = system_message(GetLastError());
    return nullptr;
  }
  const HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = system_message(GetLastError());
    DeleteFileW(name);
    return nullptr;
  }
  return stream_of(h, _O_RDWR, "w+b", "the temporary file", error);
}
