// What the Win32 backend's files share: system messages, the run's shortage, the paths of the
// "\\?\" form and the arguments behind them, handles and identities.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "file_system.h"

// --- Messages -----------------------------------------------------------------------------------

std::string system_message(DWORD code);

// The run's own shortage, never the tree's fault: it ends the run (or a worker's job) instead of
// becoming an error line.
void throw_if_shortage(DWORD code);

// --- Paths ---------------------------------------------------------------------------------------

bool is_separator(wchar_t c);

bool starts_with(const std::wstring& text, const wchar_t* prefix);

std::wstring current_directory();

// The current directory the process started in. Paths from the command line name what they
// named there, although -y moves the current directory during the walk.
const std::wstring& start_directory();

// A relative path made absolute against the start directory ("t", "..\x", "\x"); absolute
// paths, and those relative to another drive's current directory, stay as they are.
std::wstring anchored(const std::wstring& path);

// The full path of a path as the Win32 layer resolves it ("." and "..", separators, and a
// device name such as CON becoming "\\.\CON"), relative paths taken from the start directory.
// Empty when it cannot.
std::wstring full_path(const std::wstring& given);

// The "\\?\" form of a full path; device paths and paths already in that form stay as they are.
std::wstring long_form(const std::wstring& full);

// True when the path ends at the root of a drive ("\\?\C:\"), whose separator is part of it.
bool ends_at_drive_root(const std::wstring& path);

// The arguments of the command line whose text the ANSI code page cannot show exactly, by that
// text ('?' for what it lacks), with the exact wide name each stands for. Set once, before any
// other thread runs, and only read afterwards.
struct InexactArgument {
  std::string shown;
  std::wstring exact;
  bool ambiguous = false;  // two arguments show alike: neither may be guessed from its text
};
std::vector<InexactArgument>& inexact_arguments();

// The argument whose text `given` is or begins with (the longest), as a name made from an
// argument (REPORT.t, FILE.sha) begins with it; null where none.
const InexactArgument* argument_behind(const std::string& given);

// Text given as a path (a command-line argument, a name made from one, a report's path) in
// UTF-16: the exact name behind an argument's text, else the ANSI text converted.
std::wstring given_wide(const std::string& given);

// The wide native form of a path given on the command line (8-bit ANSI text).
std::wstring native_wide(const std::string& given);

// The path a call takes where the "\\?\" form cannot serve: the Win32 form of a native path
// when that names the same thing (short, no name the Win32 layer would rewrite); empty else.
std::wstring plain_form(const std::wstring& native);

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
HANDLE open_for_query(const std::wstring& native);

FileId identity_of(const BY_HANDLE_FILE_INFORMATION& info);

// The path the system holds for an open file, links resolved; else the path it was opened by.
std::wstring resolved_path(HANDLE h, const std::wstring& opened_as);

bool same_text_ignoring_case(const std::wstring& a, const std::wstring& b);

bool is_null_device(const std::wstring& native);

LocalTime local_time_of(const FILETIME& stamp);

HANDLE as_handle(intptr_t value);

// A reason for a file that cannot be opened, in the words a user acts on.
std::string open_failure(DWORD code);
