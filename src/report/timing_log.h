// The timing log (-p): one line per file read for a SHA-1 digest, with its reading time.
#pragma once

#include <cstdint>
#include <string>

#include "output_file.h"

// Below 10,000 ms the milliseconds, from there on the whole seconds; then the size and the path.
void write_timing_line(OutputFile* log, const std::string& path, uint64_t size,
                       uint32_t elapsed_ms);

// Whether `head` (the start of a file, possibly cut anywhere) reads as a timing log of an earlier
// run: every line has the timing line's form.
bool looks_like_timing_log(const std::string& head);
