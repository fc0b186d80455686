// The operating-system services outside the file-system seam: process set-up, the console and
// the files the tool writes. One backend per OS implements them, with file_system.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// --- Process -------------------------------------------------------------------------------------

// Opens any of the standard descriptors 0-2 that is closed on the null device, so that no file
// the run opens can take its place, and makes a console pipe closed by its reader a failed
// write instead of the end of the process.
void platform_prepare_process();

// Whether standard output was closed when the process started (it was then opened on the null
// device by platform_prepare_process).
bool platform_stdout_was_closed();

// The command line's arguments. On Windows they come from the wide command line: each is the text
// the report and the messages show (the ANSI code page, '?' for what it lacks), and every call
// that names a file by it reaches the exact name given, never a look-alike.
std::vector<std::string> platform_arguments(int argc, char** argv);
// False for an argument (or a name made from one) that the ANSI code page cannot show exactly.
bool platform_argument_exact(const std::string& text);

// A millisecond counter that wraps at 2^32; only differences of two readings mean anything.
uint32_t platform_millis();

// The CPUs this process may run on (its affinity), at least 1: what a worker count of "0"
// stands for. Where the system will not tell, the hardware threads of the machine.
unsigned platform_usable_cpus();

// How many more files or folders this process may have open at once, as far as its limit
// allows (a large number where the system sets none): what bounds the workers reading at once.
unsigned platform_spare_descriptors();

// Gives the calling thread a descriptor table of its own (a copy of the process's, which threads
// it starts share), so that its opens and closes do not queue on the lock of the one every
// thread shares. Descriptors it opens then serve it alone. Nothing where the system has no such
// thing; false where it could not be done.
bool platform_own_descriptor_table();

// How much more address space this process may take, as far as its limit allows (the largest
// value where there is none), and how much of it a thread's stack takes.
uint64_t platform_spare_address_space();
uint64_t platform_thread_stack_size();

// --- Console
// ---------------------------------------------------------------------------------------

// Whether standard output is a terminal, asked once.
bool platform_stdout_is_terminal();
// Whether standard error is a terminal, asked once.
bool platform_stderr_is_terminal();
// Writes to standard output in the platform's own text convention, at once; false when the
// text could not be written (the reader went away, the device is full).
bool platform_console_write(const char* data, size_t size);
// One line to standard error, for messages that belong to neither the report nor the console.
void platform_error_line(const std::string& text);
// True where names must be shown on the console through the OEM translation table (Windows);
// elsewhere names and terminal share one encoding and pass unchanged.
bool platform_console_translates_names();
// A name as reports and findings here hold it, as UTF-8 where it converts: unchanged on POSIX,
// whose names are bytes (not always UTF-8), from the ANSI code page on Windows.
std::string platform_name_to_utf8(const std::string& name);

// --- Files written (report, timing log)
// -----------------------------------------------------------
// A report is written to a new file beside its final name and moved over that name only once
// the run has written everything, so that an earlier report survives any failed run. The new
// file is created exclusively: while it exists no other run can write the same report.

struct WriteHandle {
  intptr_t value = -1;
  // A device: it has no positions, and its bytes go out in the order written.
  bool in_order = false;
};

// What stood under a name when it was looked at: the file itself (its identity), its size and
// the time of its last change of any kind. Two stamps that agree name the same, unchanged file.
struct FileStamp {
  bool exists = false;
  uint64_t volume = 0, index = 0, size = 0;
  int64_t changed_s = 0, changed_ns = 0;
  bool operator==(const FileStamp& o) const {
    return exists == o.exists && volume == o.volume && index == o.index && size == o.size &&
           changed_s == o.changed_s && changed_ns == o.changed_ns;
  }
  bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

// What an output name leads to.
enum class OutputPlace {
  missing,     // nothing yet: the file is made there (a dangling link's target counts)
  file,        // an existing regular file, which the run may replace
  device,      // a character device (the null device, a terminal), or standard output itself
  not_a_file,  // a folder, FIFO, socket or a device that must not be opened
  failed,      // the system refused to tell, or the file may not be written; `error` says why
};

struct OutputTarget {
  OutputPlace place = OutputPlace::failed;
  // Where the name leads, links followed as a shell redirection follows them: the file that is
  // replaced or made. The name itself where it is no link.
  std::string path;
  bool linked = false;  // `path` is where a link led
  // A device that is the process's own standard output (/dev/stdout to a pipe or a file): the
  // report goes out through the descriptor the process has, after what the console wrote.
  bool standard_output = false;
  // What stood at `path` when it was resolved (nothing, for `missing`): the move replaces only
  // that.
  FileStamp judged;
  std::string error;
};

// Resolves an output name without opening what it names (a FIFO is never opened).
OutputTarget platform_resolve_output(const char* path);

// Why a file at `path` could not be moved over `final` once written, found before anything is
// made: a sticky folder and a file of another user, a folder or file that may not change (append
// only, immutable), a name that is a mount point. Empty when nothing stands in the way.
std::string platform_replace_obstacle(const char* final, const FileStamp& judged);

enum class CreateStatus {
  ok,
  failed,     // the system refused; `error` says why
  locked,     // the file exists and another run holds it
  left_over,  // the file exists and no run holds it: a run that was stopped left it
  undecided,  // the file exists and cannot be opened to tell (`error` says why)
  foreign,    // something that is no run's new file stands there (a link, a folder, a FIFO)
};

// Creates `path` for writing, never opening a file that exists already; other runs that try
// the same see `locked` for as long as this handle is open. Other programs may read it.
// `stamp` receives the identity of the file made.
CreateStatus platform_create_exclusive(const char* path, WriteHandle* handle, FileStamp* stamp,
                                       std::string* error);
// Opens a device for writing, in order (it has no positions); standard output is taken as the
// process has it.
bool platform_open_device(const OutputTarget& target, WriteHandle* handle, std::string* error);
// A file without a name in the system's temporary folder, for reading and writing; it is gone
// once closed, whatever ends the process. `error` names the folder tried.
bool platform_open_scratch(WriteHandle* handle, std::string* error);
bool platform_write_at(WriteHandle handle, uint64_t offset, const void* data, size_t size,
                       std::string* error);
// Writes at the device's own position, after whatever it received before.
bool platform_write_in_order(WriteHandle handle, const void* data, size_t size, std::string* error);
// Reads up to `size` bytes at `offset`; `*got` is 0 at the end of the file.
bool platform_read_at(WriteHandle handle, uint64_t offset, void* data, size_t size, size_t* got,
                      std::string* error);
// Writes a file's data through to the disk.
bool platform_sync_output(WriteHandle handle, std::string* error);

enum class ReplaceStatus {
  replaced,       // `final` holds the new file
  failed,         // the system refused the move; `error` says why; the new file stays
  final_changed,  // `final` no longer holds what was judged: nothing replaced, the new file stays
  new_file_gone,  // the new file's name holds another file (or none): nothing moved or removed
};
// Closes the file written at `temporary` (open as `handle`, made as `own`) and moves it over
// `final` in one step, only while `temporary` still holds that very file and `final` what was
// judged: `final` holds either its old content or the new one, and a hard link of the old file
// keeps the old content. The new file takes the permissions of the file it replaces (never a
// set-id, sticky or execute bit) and, where the run may give them, its owner and group (on
// Windows its hidden and system attributes).
ReplaceStatus platform_replace(WriteHandle handle, const char* temporary, const FileStamp& own,
                               const char* final, const FileStamp& judged, std::string* error);
bool platform_close_output(WriteHandle handle, std::string* error);
// Removes `path` while it still holds the file `own` names; anything else there stays.
void platform_remove_own(const char* path, const FileStamp& own);

// Removes `path` (while it holds the file `own`) should the process be ended by a signal
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT; on Windows Ctrl-C, Ctrl-Break or the console closing).
// Returns a slot for platform_keep_on_signal, or -1 when every slot is taken.
int platform_remove_on_signal(const char* path, const FileStamp& own);
// The file at the slot is no longer this run's to remove.
void platform_keep_on_signal(int slot);
// Holds back (or lets through again) the signals that end a run, so that a file is never made
// without being armed for removal, and the outputs are moved together or not at all.
void platform_hold_signals(bool hold);

// The last name of a path (after its last separator).
std::string platform_file_name(const std::string& path);
// True when both paths name one existing file (through links or other spellings too).
bool platform_same_file(const char* a, const char* b);
// True when standard output is a regular file and `path` names that same file.
bool platform_stdout_is_file(const char* path);
// Reads an existing regular file from its start, handing each piece to `take` until it returns
// false or the file ends; false when the file cannot be opened or read.
bool platform_read_file(const char* path, const std::function<bool(const char*, size_t)>& take);
// Opens an existing regular file for reading from its start, without waiting on a FIFO put in
// its place; null with the reason (on Windows "it is in use by another program" where a program
// holds it without sharing) when it cannot.
std::FILE* platform_open_regular(const char* path, std::string* error);
// Opens any file for reading, as fopen would, by its exact name.
std::FILE* platform_open_for_reading(const char* path, std::string* error);

// --- Files read (reports)
// -----------------------------------------------------------------------------------

// True when the open file can be read again from any position: a file on a disk. False for a
// pipe, a terminal or another device, which gives its bytes once.
bool platform_file_rereadable(std::FILE* file);
// A temporary file for reading and writing, in the system's place for them and with no name
// there where the system allows it; it is gone once closed. Null when none can be made; `error`
// then says why.
std::FILE* platform_temporary_file(std::string* error);
