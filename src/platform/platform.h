// The operating-system services outside the file-system seam: process set-up, the console and
// the files the tool writes. One backend per OS implements them, with file_system.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// --- Process -------------------------------------------------------------------------------------

// Opens any of the standard descriptors 0-2 that is closed on the null device, so that no file
// the run opens can take its place, and makes a console pipe closed by its reader a failed
// write instead of the end of the process.
void platform_prepare_process();

// A millisecond counter that wraps at 2^32; only differences of two readings mean anything.
uint32_t platform_millis();

// Worker threads that "0" stands for: the hardware threads of this machine.
unsigned platform_hardware_threads();

// --- Console
// ---------------------------------------------------------------------------------------

// Whether standard output is a terminal, asked once.
bool platform_stdout_is_terminal();
// Writes to standard output in the platform's own text convention, at once; false when the
// text could not be written (the reader went away, the device is full).
bool platform_console_write(const char* data, size_t size);
// One line to standard error, for messages that belong to neither the report nor the console.
void platform_error_line(const std::string& text);
// True where names must be shown on the console through the OEM translation table (Windows);
// elsewhere names and terminal share one encoding and pass unchanged.
bool platform_console_translates_names();

// --- Files written (report, timing log)
// -----------------------------------------------------------

struct WriteHandle {
  intptr_t value = -1;
};

enum class CreateStatus {
  ok,
  failed,      // the system refused; `error` says why
  not_a_file,  // a FIFO, socket, folder or device: nothing that can hold a report
  locked,      // another run holds it
};

// Opens the file for writing without emptying it, creating it when missing (`created` tells),
// refuses what cannot hold a report without blocking on it, and takes an exclusive lock that
// other runs respect; other programs may still read it. The null device is accepted as itself.
CreateStatus platform_open_output(const char* path, WriteHandle* handle, bool* created,
                                  std::string* error);
// Empties a file opened by platform_open_output.
bool platform_truncate_output(WriteHandle handle, std::string* error);
bool platform_write_at(WriteHandle handle, uint64_t offset, const void* data, size_t size,
                       std::string* error);
bool platform_close_output(WriteHandle handle, std::string* error);
// Removes a file this run created and then gave up on.
void platform_remove_file(const char* path);

// True when both paths name one existing file (through links or other spellings too).
bool platform_same_file(const char* a, const char* b);
// True when standard output is a regular file and `path` names that same file.
bool platform_stdout_is_file(const char* path);
// The first bytes of an existing regular file (at most `limit`); false when it cannot be read.
bool platform_read_head(const char* path, size_t limit, std::string* out);
// True when `path` names an existing regular file that the walk of `folder` may list: its folder
// is `folder` or, with `below`, lies anywhere under it (compared as fully resolved paths), or
// the file has other names (hard links) that may lie there.
bool platform_file_may_be_listed(const char* path, const char* folder, bool below);

// --- Files read (reports)
// -----------------------------------------------------------------------------------

// True when the open file can be read again from any position: a file on a disk. False for a
// pipe, a terminal or another device, which gives its bytes once.
bool platform_file_rereadable(std::FILE* file);
// A temporary file for reading and writing, in the system's place for them and with no name
// there where the system allows it; it is gone once closed. Null when none can be made; `error`
// then says why.
std::FILE* platform_temporary_file(std::string* error);
