// The process and its console: set-up, arguments, the clock, the limits the workers go by, and
// standard output and error. One backend per OS implements them.
#pragma once

#include <cstddef>
#include <cstdint>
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
