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
int quorvel_main(int argc, char** argv);

// Carries out a parsed command line over the given file system and console.
int execute_run(const CommandLine& command, FileSystem& fs, Console& console);

// The lines of a folder run after the header: the title, the walk, summary and end lines.
void write_folder_report(RunContext& run, const std::string& target_path, uint32_t start_time);

// The notice before a title whose path the report cannot show exactly (a line break in it, or
// characters the code page lacks), counted as an error.
void note_inexact_target(RunContext& run, const std::string& target_path);

// Worker threads asked for in QUORVEL_THREADS (engine/worker_count.h), with the warning for
// standard error a value that does not fit makes; the caller prints it once.
WorkerCount threads_from_environment();
