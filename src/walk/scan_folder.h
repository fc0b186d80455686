// The folder walker: one folder's block of the report, then its sub-folders' blocks, depth first.
#pragma once

#include <cstdint>

// Lists the folder at `path` (and with recursion every folder below it) into the report and
// stores the total size of the files listed in `total`. Needs walk_tables_create() first.
void scan_folder(const char* path, uint64_t* total);

// The reading buffer the walker hands to the digest operations.
extern uint8_t* walk_read_buffer;
