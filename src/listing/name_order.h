// The order of names in a report: the writer sorts every folder's sub-folders and files by it,
// and the reader and the check expect it. One home for both.
#pragma once

// Compares two names byte by byte with ASCII letters folded to lower case; bytes of 0x80 and
// above compare as they are. Returns -1, 0 or +1. Independent of any locale.
int compare_names(const char* a, const char* b);
