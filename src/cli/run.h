// The run driver: from the command line to the end of a run, and the closing of its streams.
#pragma once

#include <cstdint>
#include <string>

// Runs the tool; returns the exit status (2 after the usage text, 1 when an output file cannot
// be created or written, 0 otherwise).
int run_quorvel(int argc, const char* const* argv);

// The folder_tree run, after the header: listing, summary and end of the run.
void run_folder_tree(const std::string& target_path, uint32_t start_time);

// Closes the report and then the timing log, each once; false when either lost a write, after
// a line on standard error naming the file and the reason.
bool close_streams();
