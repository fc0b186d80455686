// The run driver: from the command line to the end of a run and its exit status.
#pragma once

#include <cstdint>
#include <string>

#include "cli/command_line.h"
#include "engine/worker_count.h"
#include "platform/file_system.h"
#include "report/console.h"
#include "run/run_context.h"

// Runs the tool; returns the exit status (2 after the usage text, 1 when an output file cannot
// be created or written, 0 otherwise).
// The arguments are taken as the platform gives them (on Windows from the wide command line).
int run_quorvel(int argc, char** argv);

// Carries out a parsed command line over the given file system and console.
int execute_run(const CommandLine& command, FileSystem& fs, Console& console);

// The folder_tree run, after the header: listing, summary and end lines.
void run_folder_tree(RunContext& run, const std::string& target_path, uint32_t start_time);

// Worker threads asked for in QUORVEL_THREADS (engine/worker_count.h), with the warning for
// standard error a value that does not fit makes; the caller prints it once.
WorkerCount threads_from_environment();
