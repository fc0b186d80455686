// The command line: a lone file name, or options with a mode (-f, -d, -l) and its path.
#pragma once

#include <cstdint>
#include <string>

#include "run/run_options.h"

enum class RunMode : uint8_t { none, single_file, file_list, folder_tree };

struct CommandLine {
  RunMode run_mode = RunMode::none;
  std::string target_path;
  std::string report_name;    // empty: derived from the mode and the path
  bool report_named = false;  // -s was given (an empty name is refused, not derived)
  RunOptions options;
};

// False when the arguments describe no run; the usage text is then due.
bool parse_command_line(int argc, const char* const* argv, CommandLine* out);

extern const char kUsageText[];
