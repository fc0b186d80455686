// The output-safety rules. One rule decides over every existing file, wherever it lies and by
// whatever name or link it is reached: only an empty file or an earlier output of the same kind
// is replaced. So no data file is written over, in the walked tree or anywhere else.
#include "output_safety.h"

#include "report/output_file.h"
#include "report/report_reader.h"
#include "report/timing_log.h"

std::string Output::shown_temporary() const {
  return OutputFile::temporary_name(target.linked ? target.path : name);
}

void refuse(const std::string& text) { platform_error_line("quorvel: " + text); }

bool is_earlier_report(const std::string& path) {
  // Its first line is the header line of some release of the tool.
  std::string head;
  const bool read = platform_read_file(path.c_str(), [&head](const char* data, size_t size) {
    head.append(data, size);
    return head.find('\n') == std::string::npos && head.size() < 4096;
  });
  if (!read) return false;
  if (head.empty()) return true;
  const size_t end = head.find('\n');
  if (end == std::string::npos) return false;
  std::string line = head.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return report::parse_header(line);
}

bool is_earlier_timing_log(const std::string& path) {
  TimingLogCheck check;
  const bool read = platform_read_file(
      path.c_str(), [&check](const char* data, size_t size) { return check.feed(data, size); });
  return read && check.whole();
}

bool check_output(const CommandLine& command, Output* output) {
  const std::string quoted = "'" + output->name + "'";
  output->target = platform_resolve_output(output->name.c_str());
  const OutputTarget& target = output->target;
  // A run's new file is that run's until it is moved over its name: never a name to write.
  if (OutputFile::is_temporary_name(output->name) ||
      (target.place == OutputPlace::file && OutputFile::is_temporary_name(target.path))) {
    refuse(quoted + " is the unfinished file of a run, not a place for " + output->what() +
           "; choose another name with -s");
    return false;
  }
  switch (target.place) {
    case OutputPlace::failed:
      refuse("cannot create " + std::string(output->what()) + " " + quoted + ": " + target.error);
      return false;
    case OutputPlace::not_a_file:
      refuse("cannot create " + std::string(output->what()) + " " + quoted +
             ": not a file that can hold a report");
      return false;
    case OutputPlace::missing:
    case OutputPlace::device: return true;
    case OutputPlace::file: break;
  }
  if (platform_stdout_is_file(target.path.c_str())) {
    refuse(quoted + " is where the console output goes, not a place for " + output->what() +
           "; choose another name with -s");
    return false;
  }
  if (command.run_mode != RunMode::folder_tree &&
      platform_same_file(target.path.c_str(), command.target_path.c_str())) {
    refuse(quoted + " is the file to be read, not a place for " + output->what() +
           "; choose another name with -s");
    return false;
  }
  const bool earlier =
      output->is_report ? is_earlier_report(target.path) : is_earlier_timing_log(target.path);
  if (!earlier) {
    refuse(quoted + " is not an earlier " + (output->is_report ? "report" : "timing log") +
           " of this tool; choose another name with -s");
    return false;
  }
  return true;
}
