// The files the tool reads outside the walk: reports, the files an output must not destroy, and
// the temporary copy of a report that can be read only once. One backend per OS implements them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

// --- Files read (reports, the files an output must not destroy)
// -------------------------------------------------------------------------------------------------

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

// True when the open file can be read again from any position: a file on a disk. False for a
// pipe, a terminal or another device, which gives its bytes once.
bool platform_file_rereadable(std::FILE* file);
// A temporary file for reading and writing, in the system's place for them and with no name
// there where the system allows it; it is gone once closed. Null when none can be made; `error`
// then says why.
std::FILE* platform_temporary_file(std::string* error);
