// Win32 backend of the files read outside the walk: identities of named files, whole-file reads,
// reports opened for reading and their temporary copies.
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

// Opens files by name or takes over an open handle, and answers two kinds of question: whether two
// names, or a name and standard output, lead to one file, and what a file holds. The identity
// checks compare file ids first and fall back to resolved paths where an id is unknown. Content is
// handed out either in pieces to a callback or as a C stream, and streams made from a raw handle
// pass through one helper that settles who closes it.
std::string platform_file_name(const std::string& path) {
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // returned. "C:a.txt" gives "a.txt"; "dir/" gives an empty name.
  return path.substr(path.find_last_of("\\/:") + 1);
}

// --- Files inspected -----------------------------------------------------------------------------

bool platform_same_file(const char* a, const char* b) {
  const std::wstring native_a = native_wide(a);
  const std::wstring native_b = native_wide(b);
  // Both handles stay open until the comparison is done, since a file's index is only sure to be
  // its own while the file is open.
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
  // A null handle means the process has no standard output; a pipe or a console fails the disk
  // test.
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
  // An empty path means the output's name could not be found; without this test two empty paths
  // would compare equal.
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
    // A stop asked for by `take` counts as success, like the end of the file. A read error may
    // still follow pieces already handed over.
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
    // Once the descriptor exists it owns the handle, so _close releases both; CloseHandle is right
    // only where no descriptor was made.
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
  // The handle is a raw one because stream_of takes it over; until then each early return has to
  // close it.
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
  // With 0 as its number GetTempFileNameW also creates the file, which reserves the name.
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(dir, L"qv", 0, name) == 0) {
    *error = system_message(GetLastError());
    return nullptr;
  }
  // CREATE_ALWAYS because the empty file is already there; CREATE_NEW would fail on it.
  const HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = system_message(GetLastError());
    // Delete-on-close never took effect, so the reserved file is removed by hand, after the error
    // code has been read.
    DeleteFileW(name);
    return nullptr;
  }
  return stream_of(h, _O_RDWR, "w+b", "the temporary file", error);
}
