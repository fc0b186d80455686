// Win32 backend of the platform interface: the tool's home platform.
// ANSI file APIs throughout, since reports are 8-bit text in the system's code page.
#include "platform.h"
#include "backend.h"

#include <windows.h>
#include <io.h>
#include <mmsystem.h>

#include <cstdio>

namespace {

std::string system_message(DWORD code) {
  char* text = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out;
  if (n != 0 && text != nullptr) {
    out.assign(text, n);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  } else {
    out = "error " + std::to_string(code);
  }
  if (text != nullptr) LocalFree(text);
  return out;
}

HANDLE as_handle(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Opens without access rights to learn the identity of a folder or a file.
bool folder_identity(const std::string& path, FolderId* id) {
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return false;
  id->volume = info.dwVolumeSerialNumber;
  id->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// The volume root formed from the start path: its third character becomes a backslash and the
// text ends there (D:\music gives D:\, D: gives D:\); a one-character path stays as it is.
std::string volume_root(const std::string& target_path) {
  if (target_path.size() < 2) return target_path;
  return target_path.substr(0, 2) + "\\";
}

}  // namespace

uint32_t platform_millis() { return timeGetTime(); }

bool backend_stdout_is_terminal() { return _isatty(_fileno(stdout)) != 0; }

bool platform_console_translates_names() { return true; }

bool platform_open_read(const char* path, ReadHandle* handle, uint64_t* size) {
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Only files on disk are read: a pipe or a device such as CON could block or never end.
  LARGE_INTEGER length;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &length)) {
    CloseHandle(h);
    return false;
  }
  handle->value = reinterpret_cast<intptr_t>(h);
  *size = static_cast<uint64_t>(length.QuadPart);
  return true;
}

uint64_t platform_read(ReadHandle handle, void* buffer, uint64_t size) {
  uint64_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < size) {
    uint64_t want = size - done;
    if (want > (1u << 30)) want = 1u << 30;
    DWORD got = 0;
    if (!ReadFile(as_handle(handle.value), out + done, static_cast<DWORD>(want), &got, nullptr) || got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

void platform_close_read(ReadHandle handle) {
  if (handle.value != -1) CloseHandle(as_handle(handle.value));
}

bool platform_create_write(const char* path, WriteHandle* handle, std::string* error) {
  HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = system_message(GetLastError());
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

bool platform_close_write(WriteHandle handle, std::string* error) {
  if (!CloseHandle(as_handle(handle.value))) {
    *error = system_message(GetLastError());
    return false;
  }
  return true;
}

bool platform_same_file(const char* a, const char* b) {
  FolderId ia, ib;  // files have the same identity as folders: volume and file index
  return folder_identity(a, &ia) && folder_identity(b, &ib) && ia == ib;
}

// --- Folders ---------------------------------------------------------------------------------------

struct FolderLister::Impl {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA data;
  bool pending = false;  // `data` holds an entry not yet handed out
  ~Impl() {
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
  }
};

FolderLister::FolderLister() : impl_(std::make_unique<Impl>()) {}
FolderLister::~FolderLister() = default;

bool FolderLister::open(const std::string& path, FolderId* id, bool* has_id) {
  const std::string pattern = path + "\\*.*";
  impl_->find = FindFirstFileA(pattern.c_str(), &impl_->data);
  if (impl_->find == INVALID_HANDLE_VALUE) {
    // A drive root has no "." entry, so an empty root finds nothing at all: that is no error.
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  } else {
    impl_->pending = true;
  }
  *has_id = folder_identity(path, id);
  return true;
}

bool FolderLister::next(FolderEntry* entry) {
  Impl& s = *impl_;
  for (;;) {
    if (!s.pending) {
      if (s.find == INVALID_HANDLE_VALUE || !FindNextFileA(s.find, &s.data)) return false;
    }
    s.pending = false;
    const char* name = s.data.cFileName;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    entry->name.assign(name);
    entry->readable = true;
    entry->attributes = s.data.dwFileAttributes;
    entry->size = (static_cast<uint64_t>(s.data.nFileSizeHigh) << 32) | s.data.nFileSizeLow;
    FILETIME local;
    SYSTEMTIME t;
    entry->modified = LocalTime();
    if (FileTimeToLocalFileTime(&s.data.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &t)) {
      entry->modified.year = t.wYear;
      entry->modified.month = t.wMonth;
      entry->modified.day = t.wDay;
      entry->modified.hour = t.wHour;
      entry->modified.minute = t.wMinute;
      entry->modified.second = t.wSecond;
    }
    return true;
  }
}

std::string platform_folder_path(const std::string& path) {
  // A drive root written as D:\ becomes D:, so that joined paths carry a single backslash.
  return path.size() == 3 ? path.substr(0, 2) : path;
}

void platform_join(std::string* out, const std::string& folder, const std::string& name) {
  out->assign(folder);
  out->push_back('\\');
  out->append(name);
}

bool platform_change_dir(const char* path) { return SetCurrentDirectoryA(path) != 0; }

void platform_prewalk_change_dir(const std::string& target_path) {
  // D:\. (or D:.) makes the root the drive's current directory, which the walker's change to
  // the bare D: then reaches.
  SetCurrentDirectoryA((target_path + ".").c_str());
}

// --- Volume summary ---------------------------------------------------------------------------------

bool platform_volume_info(const std::string& target_path, VolumeInfo* info, int* error_code) {
  const std::string root = volume_root(target_path);
  char label[1000] = {0};
  char file_system[1000] = {0};
  DWORD serial = 0, component_length = 0, flags = 0;
  if (!GetVolumeInformationA(root.c_str(), label, sizeof label, &serial, &component_length, &flags,
                             file_system, sizeof file_system)) {
    *error_code = static_cast<int>(GetLastError());
    return false;
  }
  info->label = label;
  info->file_system = file_system;
  info->serial = serial;
  info->component_length = component_length;
  info->flags = flags;
  return true;
}

void platform_volume_space(const std::string& target_path, VolumeSpace* space) {
  ULARGE_INTEGER available, total, free;
  if (GetDiskFreeSpaceExA(volume_root(target_path).c_str(), &available, &total, &free)) {
    space->total = total.QuadPart;
    space->free = free.QuadPart;
    space->available = available.QuadPart;
  }
}
