// Win32 backend of the file-system seam: listing, reading, identities and the volume.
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

#include "win32-internal.h"

namespace {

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
