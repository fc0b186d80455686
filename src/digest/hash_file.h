// The two digest operations over one file: SHA-1 (hash_file) and the release-0.9 digest
// (hash_file_legacy). Both return 0 when the digest is complete, 1 when the file cannot be
// opened, 2 when a 256 KiB chunk cannot be read whole and 3 when a later read comes up short.
#pragma once

#include <cstdint>
#include <string>

#include "sha1.h"

int hash_file(const char* path, Sha1State* state, uint8_t* buffer, int show_progress);
// Reports a file that cannot be opened ("Error opening file", counted) and returns 1. The
// walker calls it itself for entries that are no regular files, which are never opened.
int report_open_failure(const char* path);
int hash_file_legacy(const char* path, Sha1State* state, uint8_t* buffer, int show_progress);

// Turns a Windows-1251 byte into its code page 866 form for the console (0x80 to 0xFF).
extern const uint8_t console_name_table[128];
// The name as the progress line shows it: at most 55 characters, the end of a longer path
// after "..", translated through console_name_table where `translate` is set.
void display_name(const char* path, bool translate, std::string* out);
