// The check from its command line to its exit status: the report read once to prove it whole,
// then again alongside the tree, the findings and summary printed.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "report/console.h"
#include "report/report_reader.h"
#include "verify/verify_options.h"

namespace verify {

struct VerifyEnvironment {
  FileSystem* fs = nullptr;
  Console* console = nullptr;
  // Opens a report for reading; null with the reason when it cannot.
  std::function<std::unique_ptr<report::ByteSource>(const std::string&, std::string*)> open_report;
  // One line to standard error.
  std::function<void(const std::string&)> error_line;
  // The CPUs this process may run on: the workers of a check without --threads.
  unsigned usable_cpus = 1;
  // Both standard output and standard error are terminals: a progress line may be drawn.
  bool live = false;
};

// 0 when every file of the report is intact and nothing is new, 1 when anything differs, 2
// when the report cannot be used.
int execute_verify(const VerifyOptions& options, const VerifyEnvironment& env);

// The whole program over the native file system and standard output.
int verify_main(int argc, const char* const* argv);

}  // namespace verify
