// The files the tool writes (report, timing log): made beside their final name, moved over it
// once complete, and removed should a signal end the run. One backend per OS implements them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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
