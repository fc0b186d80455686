// Option parsing: "--name value" or "--name=value", "--" before a report whose name begins
// with a dash, and no more than one report.
#include "verify_options.h"

#include <cstring>

#include "engine/worker_count.h"

namespace verify {

const char kVerifyUsage[] =
    "Usage: quorvel-verify [--root DIR | --against NEWER] [--threads N] [--all] [--quiet]\n"
    "                      [--status] [--format FORMAT] [--codepage CP] [--allow-new]\n"
    "                      [--allow-unlisted] [--only PATH]... REPORT\n"
    "       quorvel-verify --sha1sum [--root DIR] [--codepage CP] REPORT\n"
    "Checks the tree that REPORT (a report of quorvel) describes and prints one line per\n"
    "finding: CHANGED, DAMAGED, MISSING, NEW, MOVED old -> new, UNREADABLE, UNVERIFIED (OK with\n"
    "--all), then a summary. Exit status: 0 all intact, 1 differences found, 2 unusable report\n"
    "or command line.\n"
    "\n"
    "  --root DIR        the report's start folder now lies at DIR\n"
    "  --against NEWER   compare with a newer report of the same tree; no file is read\n"
    "  --threads N       digest workers, 1 to 256 (default: one per usable CPU)\n"
    "  --all             print OK lines too\n"
    "  --quiet           print only the summary\n"
    "  --status          print nothing; the exit status alone tells\n"
    "  --format FORMAT   json: one JSON object a line per finding, then the summary's; text\n"
    "  --sha1sum         check nothing: print the report's files as sha1sum -c reads them\n"
    "  --codepage CP     the report's names are in Windows code page CP (e.g. 1252)\n"
    "  --allow-new       NEW files and folders are listed but do not fail the check\n"
    "  --allow-unlisted  nor do folders that could not be listed then and cannot now\n"
    "  --only PATH       check only what the report holds under PATH (repeatable)\n"
    "  --help            this text\n"
    "  --version         the version\n";

namespace {

bool parse_number(const std::string& text, unsigned limit, unsigned* out) {
  if (text.empty() || text.size() > 6) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > limit) return false;
  *out = value;
  return true;
}

}  // namespace

ParseOutcome parse_verify_options(int argc, const char* const* argv, VerifyOptions* out,
                                  std::string* error) {
  bool options_end = false;
  bool have_report = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      if (have_report) {
        *error = "only one report can be checked at a time: '" + arg + "'";
        return ParseOutcome::bad;
      }
      out->report = arg;
      have_report = true;
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::string name = arg, value;
    bool has_value = false;
    const size_t eq = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    const bool takes_value = name == "--root" || name == "--against" || name == "--threads" ||
                             name == "--codepage" || name == "--only" || name == "--format";
    if (takes_value && !has_value) {
      if (i + 1 >= argc) {
        *error = "option '" + name + "' needs a value";
        return ParseOutcome::bad;
      }
      value = argv[++i];
    } else if (!takes_value && has_value) {
      *error = "option '" + name + "' takes no value";
      return ParseOutcome::bad;
    }
    if (name == "--help" || name == "-h") return ParseOutcome::help;
    if (name == "--version") return ParseOutcome::version;
    if (name == "--all") {
      out->all = true;
    } else if (name == "--quiet") {
      out->quiet = true;
    } else if (name == "--status") {
      out->status = true;
    } else if (name == "--allow-new") {
      out->allow_new = true;
    } else if (name == "--allow-unlisted") {
      out->allow_unlisted = true;
    } else if (name == "--only") {
      if (value.empty()) {
        *error = "option '--only' needs a path of the report";
        return ParseOutcome::bad;
      }
      out->only.push_back(value);
    } else if (name == "--sha1sum") {
      out->sha1sum = true;
    } else if (name == "--format") {
      if (value != "text" && value != "json") {
        *error = "option '--format' needs 'text' or 'json', not '" + value + "'";
        return ParseOutcome::bad;
      }
      out->json = value == "json";
    } else if (name == "--root") {
      if (value.empty()) {
        *error = "option '--root' needs a folder";
        return ParseOutcome::bad;
      }
      out->root = value;
    } else if (name == "--against") {
      if (value.empty()) {
        *error = "option '--against' needs a report";
        return ParseOutcome::bad;
      }
      out->against = value;
    } else if (name == "--threads") {
      // Read as QUORVEL_THREADS is read; on the command line a value out of range is a mistake
      // to point out, not one to run through with one thread.
      const ReadCount count = read_count_text(value.c_str());
      if (count.kind != CountText::number || count.value == 0 || count.value > kMostWorkers) {
        *error = "option '--threads' needs a number from 1 to " + std::to_string(kMostWorkers) +
                 ", not '" + value + "'";
        return ParseOutcome::bad;
      }
      out->threads = static_cast<unsigned>(count.value);
    } else if (name == "--codepage") {
      if (!parse_number(value, 65535, &out->code_page) || out->code_page == 0) {
        *error = "option '--codepage' needs a code page number such as 1252, not '" + value + "'";
        return ParseOutcome::bad;
      }
    } else {
      *error = "unknown option '" + arg + "'";
      return ParseOutcome::bad;
    }
  }
  if (!out->root.empty() && !out->against.empty()) {
    *error = "--root and --against exclude each other: one checks the disk, the other a report";
    return ParseOutcome::bad;
  }
  if (out->code_page != 0 && !out->against.empty()) {
    *error = "--codepage and --against exclude each other: two reports hold their names alike";
    return ParseOutcome::bad;
  }
  if (out->sha1sum && (!out->against.empty() || out->json || out->all || out->quiet ||
                       out->status || out->threads != 0)) {
    *error =
        "--sha1sum prints the report's digests and checks nothing: it takes --root and "
        "--codepage alone";
    return ParseOutcome::bad;
  }
  if (!have_report) {
    *error = "no report given";
    return ParseOutcome::bad;
  }
  return ParseOutcome::run;
}

}  // namespace verify
