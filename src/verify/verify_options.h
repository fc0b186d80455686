// The command line of quorvel-verify: GNU-style long options (--name value, --name=value) and
// one report.
#pragma once

#include <string>
#include <vector>

namespace verify {

struct VerifyOptions {
  std::string report;
  std::string root;        // --root: where the report's start folder now lies
  std::string against;     // --against: a newer report to compare with instead of the disk
  unsigned threads = 0;    // 0: one per CPU this process may run on
  unsigned code_page = 0;  // 0: names as they stand
  bool all = false;
  bool quiet = false;
  bool status = false;            // --status: nothing printed, the exit status alone tells
  bool allow_new = false;         // --allow-new: NEW alone leaves the exit status 0
  bool allow_unlisted = false;    // --allow-unlisted: so does a folder no one could list
  std::vector<std::string> only;  // --only: the parts of the report to check (all when empty)
  bool json = false;              // --format json: findings and summary as JSON objects, one a line
  bool sha1sum = false;  // --sha1sum: the report's files as lines for `sha1sum -c`, no check
};

enum class ParseOutcome { check, help, version, bad };

// `error` says what is wrong when the outcome is bad.
ParseOutcome parse_verify_options(int argc, const char* const* argv, VerifyOptions* out,
                                  std::string* error);

extern const char kVerifyUsage[];

}  // namespace verify
