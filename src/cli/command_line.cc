// Parsing of the command line into a mode, a path, a report name and the options.
#include "command_line.h"

#include "report/report_layout.h"

// The version macro is joined to its neighbours as adjacent literals, so it must itself be a
// string literal. The header's extern declaration gives this const array external linkage.
const char kUsageText[] =
    "Quorvel. Tool for calculting hash (SHA-1) of files.\n" QUORVEL_VERSION_TEXT
    ", 03.07.2005\n"
    "\n"
    "Parameters: -f <filename>      - calc hash of 1 file (path may present)\n"
    "            -d <path>          - calc hash of files in folder and subfolders\n"
    "            -l <list-filename> - hash files specified in list[unavailable yet]\n"
    "            -s <filename>      - place for result of hashing\n"
    "            -i                 - don't calc hash, ony list files\n"
    "            -b          - don't see subfolders\n"
    "            -t          - print file hash and name - no attribs, size and time\n"
    "            -v          - display result to screen, not save to files\n"
    "            -p          - save reading times\n"
    "            -y          - perform SetCurrentDirectory (may fail on some dirs!)\n"
    "            -o          - old(bug)-style hash (v0.9-not SHA1, but determined)\n"
    "Defaults:\n"
    "Result of hashing 1 files - into <filename.sha>\n"
    "Result of hashing files in folders - into 'folder.sha' in current directory\n"
    "Result of hashing files by list - into <list-filename.sha>\n";

// Starts from a fresh CommandLine, so nothing from an earlier parse survives. After a false
// return, out may hold the options read before the refusal.
bool parse_command_line(int argc, const char* const* argv, CommandLine* out) {
  *out = CommandLine();
  if (argc < 2) return false;
  if (argc == 2) {
    // A lone argument is always a file name, even one that starts with "-".
    out->run_mode = RunMode::single_file;
    out->target_path = argv[1];
    return !out->target_path.empty();
  }
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // An empty argument fails here, since its first character is the terminator. A lone "-"
    // passes, but its letter is then 0 and the switch refuses it.
    if (arg[0] != '-') return false;
    // Only the letter after the "-" counts, in either case: -f, -F and -file are one option.
    char letter = arg[1];
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter + 0x20);
    RunMode mode = RunMode::none;
    switch (letter) {
      case 'f': mode = RunMode::single_file; break;
      case 'd': mode = RunMode::folder_tree; break;
      case 'l': mode = RunMode::file_list; break;
      case 's':
        if (i + 1 >= argc) return false;
        // The next argument is taken whatever it looks like, even "-b". When -s is repeated, the
        // last name wins.
        out->report_name = argv[++i];
        out->report_named = true;
        continue;
      case 'i': out->options.calc_hash = false; continue;
      case 'b': out->options.recurse = false; continue;
      case 't': out->options.terse = true; continue;
      case 'v': out->options.save_to_file = false; continue;
      case 'p': out->options.log_times = true; continue;
      case 'y': out->options.change_dir = true; continue;
      case 'o': out->options.legacy_hash = true; continue;
      default: return false;
    }
    // Only f, d and l get here; the other options continue the loop. A second mode is refused, as
    // in "-f a -d b", and so is a mode without a path after it.
    if (out->run_mode != RunMode::none || i + 1 >= argc) return false;
    out->run_mode = mode;
    out->target_path = argv[++i];
  }
  // Options alone, such as "-b -v", name no mode and so describe no run.
  return out->run_mode != RunMode::none && !out->target_path.empty();
}
