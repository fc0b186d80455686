// Win32 backend of the files written: resolving an output name, the exclusive new file, the
// move over the final name, and the removal of the new files should the console end the run.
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
