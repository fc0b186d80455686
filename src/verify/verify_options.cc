// Option parsing: "--name value" or "--name=value", "--" before a report whose name begins
// with a dash, and no more than one report.
#include "verify_options.h"

#include <cstring>

#include "engine/worker_count.h"

namespace verify {

// The thread range is written out here while set_threads checks against kMostWorkers, so a change
// of that limit must be made in this text too.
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

// Six digits at most keep the value below 1000000, so the sum cannot overflow before it meets
// `limit`. Leading zeros count towards the six. `*out` is written only on success.
bool parse_number(const std::string& text, unsigned limit, unsigned* out) {
  if (text.empty() || text.size() > 6) return false;
  unsigned value = 0;
  for (char c : text) {
    // Digits alone: a sign, a space or a hexadecimal prefix makes the whole text no number.
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > limit) return false;
  *out = value;
  return true;
}

// What an option does with its value: nothing to say when it fits, else what is wrong.
using Apply = std::string (*)(const std::string& value, VerifyOptions* out);

std::string set_threads(const std::string& value, VerifyOptions* out) {
  // Read as QUORVEL_THREADS is read; on the command line a value out of range is a mistake to
  // point out, not one to run through with one thread.
  const ReadCount count = read_count_text(value.c_str());
  // Zero is refused here because a `threads` of 0 stands for an option not given, which
  // check_together relies on.
  if (count.kind != CountText::number || count.value == 0 || count.value > kMostWorkers) {
    return "option '--threads' needs a number from 1 to " + std::to_string(kMostWorkers) +
           ", not '" + value + "'";
  }
  out->threads = static_cast<unsigned>(count.value);
  return std::string();
}

std::string set_code_page(const std::string& value, VerifyOptions* out) {
  // The second test sees the number just parsed: "0" passes parse_number but is refused, since a
  // `code_page` of 0 means that none was given.
  if (!parse_number(value, 65535, &out->code_page) || out->code_page == 0) {
    return "option '--codepage' needs a code page number such as 1252, not '" + value + "'";
  }
  return std::string();
}

std::string set_format(const std::string& value, VerifyOptions* out) {
  if (value != "text" && value != "json") {
    return "option '--format' needs 'text' or 'json', not '" + value + "'";
  }
  // Assigned rather than only set, so the last --format wins: "text" after "json" turns JSON off
  // again.
  out->json = value == "json";
  return std::string();
}

// One row per option: its name, whether a value follows it, and what it sets; --help and
// --version end the parse with their own outcome instead.
struct OptionRow {
  const char* name;
  bool takes_value;
  // Null in the rows whose outcome ends the parse; the parser returns before it would call it.
  Apply apply;
  ParseOutcome outcome = ParseOutcome::check;
};

// Names are matched whole, so the order of the rows does not matter. A new row needs either an
// `apply` or an outcome other than `check`.
const OptionRow kOptions[] = {
    {"--help", false, nullptr, ParseOutcome::help},
    {"-h", false, nullptr, ParseOutcome::help},
    {"--version", false, nullptr, ParseOutcome::version},
    {"--all", false,
     [](const std::string&, VerifyOptions* o) {
       o->all = true;
       return std::string();
     }},
    {"--quiet", false,
     [](const std::string&, VerifyOptions* o) {
       o->quiet = true;
       return std::string();
     }},
    {"--status", false,
     [](const std::string&, VerifyOptions* o) {
       o->status = true;
       return std::string();
     }},
    {"--allow-new", false,
     [](const std::string&, VerifyOptions* o) {
       o->allow_new = true;
       return std::string();
     }},
    {"--allow-unlisted", false,
     [](const std::string&, VerifyOptions* o) {
       o->allow_unlisted = true;
       return std::string();
     }},
    {"--sha1sum", false,
     [](const std::string&, VerifyOptions* o) {
       o->sha1sum = true;
       return std::string();
     }},
    {"--only", true,
     [](const std::string& v, VerifyOptions* o) {
       if (v.empty()) return std::string("option '--only' needs a path of the report");
       // Repeats add up here, while a repeated --root or --against replaces the earlier value.
       o->only.push_back(v);
       return std::string();
     }},
    {"--format", true, set_format},
    {"--root", true,
     [](const std::string& v, VerifyOptions* o) {
       // Reached by "--root=" or an empty argument. An empty `root` means that the option was not
       // given, so it cannot be let through as a value.
       if (v.empty()) return std::string("option '--root' needs a folder");
       o->root = v;
       return std::string();
     }},
    {"--against", true,
     [](const std::string& v, VerifyOptions* o) {
       if (v.empty()) return std::string("option '--against' needs a report");
       o->against = v;
       return std::string();
     }},
    {"--threads", true, set_threads},
    {"--codepage", true, set_code_page},
};

// Exact match only, with no abbreviations; the row returned belongs to the static table, and null
// means an unknown name.
const OptionRow* find_option(const std::string& name) {
  for (const OptionRow& row : kOptions) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

// The options that exclude each other, and a report to check; empty when they fit.
std::string check_together(const VerifyOptions& o, bool have_report) {
  // Non-empty is the test for "given", which holds because the rows of both options refuse empty
  // values.
  if (!o.root.empty() && !o.against.empty()) {
    return "--root and --against exclude each other: one checks the disk, the other a report";
  }
  if (o.code_page != 0 && !o.against.empty()) {
    return "--codepage and --against exclude each other: two reports hold their names alike";
  }
  if (o.sha1sum &&
      (!o.against.empty() || o.json || o.all || o.quiet || o.status || o.threads != 0)) {
    return "--sha1sum prints the report's digests and checks nothing: it takes --root and "
           "--codepage alone";
  }
  // Asked last, so options that exclude each other are reported even when the report is absent
  // too.
  if (!have_report) return "no report given";
  return std::string();
}

}  // namespace

// Reads from left to right and stops at the first mistake, so `out` may be partly filled when the
// outcome is `bad`. What spans several options is checked only after the last argument, which
// makes their order on the command line irrelevant to those checks.
ParseOutcome parse_verify_options(int argc, const char* const* argv, VerifyOptions* out,
                                  std::string* error) {
  bool options_end = false;
  bool have_report = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" or an empty argument is shorter than two characters and is taken as the report's
    // name, not as an option.
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      if (have_report) {
        *error = "only one report can be checked at a time: '" + arg + "'";
        return ParseOutcome::bad;
      }
      out->report = arg;
      have_report = true;
      continue;
    }
    // Only the first "--" gets here; after it each argument is a report name, a second "--"
    // included.
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::string name = arg, value;
    bool has_value = false;
    const size_t eq = arg.find('=');
    // Cut at the first '=', so "--root=a=b" gives the value "a=b". Short options are not cut:
    // "-h=x" is looked up whole and is unknown.
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    const OptionRow* row = find_option(name);
    const bool takes_value = row != nullptr && row->takes_value;
    if (takes_value && !has_value) {
      if (i + 1 >= argc) {
        *error = "option '" + name + "' needs a value";
        return ParseOutcome::bad;
      }
      // The next argument is the value whatever it looks like: "--root --all" sets the root to
      // "--all". Advancing `i` keeps the loop from reading it again as an option.
      value = argv[++i];
    } else if (!takes_value && has_value) {
      *error = "option '" + name + "' takes no value";
      return ParseOutcome::bad;
    }
    if (row == nullptr) {
      *error = "unknown option '" + arg + "'";
      return ParseOutcome::bad;
    }
    // Must come before the call below, as these rows have no `apply`. It also means that --help
    // ends the parse at once: later arguments are not looked at, but a mistake before it has
    // already been reported.
    if (row->outcome != ParseOutcome::check) return row->outcome;
    *error = row->apply(value, out);
    // An `apply` answers with an empty string when the value fits, so the text itself is the sign
    // of failure.
    if (!error->empty()) return ParseOutcome::bad;
  }
  *error = check_together(*out, have_report);
  // `check` is returned only with an empty `*error`.
  return error->empty() ? ParseOutcome::check : ParseOutcome::bad;
}

}  // namespace verify
