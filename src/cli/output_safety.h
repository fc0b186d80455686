// The rules that keep the outputs of a run from destroying anything: where each output name
// leads, and whether what is there may be replaced. Every refusal comes before anything is made.
#pragma once

#include <string>

#include "cli/command_line.h"
#include "platform/platform.h"

struct Output {
  std::string name;  // as the command line gave it
  bool is_report;    // else the timing log
  OutputTarget target;

  const char* what() const { return is_report ? "the report" : "the timing log"; }
  // The output's new file as messages name it: beside the name as given, unless a link led
  // elsewhere.
  std::string shown_temporary() const;
};

// Resolves the output and checks it: an existing file may be replaced only when it is empty,
// an earlier report of the tool or, for the timing log, an earlier timing log; never standard
// output's file, the file a single-file or list run reads, a folder, FIFO or socket, nor a name
// the new file could not be moved over. False after the refusal's line.
bool check_output(const CommandLine& command, Output* output);

enum class Earlier { yes, no, unreadable };
// Whether the bytes of an existing file are an earlier output of that kind (empty counts): a
// report the report reader proves whole (or a list run's answer), a log of timing lines only.
// `unreadable` with the reason where the file cannot be read to tell.
Earlier judge_report(const std::string& path, std::string* reason);
Earlier judge_timing_log(const std::string& path, std::string* reason);
