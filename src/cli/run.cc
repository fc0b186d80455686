// The run driver: parses the command line, checks and opens the output files, writes the header
// and carries out the single-file, list or folder run.
#include "run.h"

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "report/format.h"
#include "report/progress_printer.h"
#include "report/report_layout.h"
#include "report/report_reader.h"
#include "report/report_writer.h"
#include "report/timing_log.h"
#include "walk/file_digest.h"

namespace {

struct Output {
  OutputFile* file;
  std::string name;
  bool wanted;
  const char* what;  // "the report", "the timing log"
  const char* noun;  // "report", "timing log"
};

void refuse(const std::string& text) { platform_error_line("quorvel: " + text); }

// An earlier report: its first line is the header line of some release of the tool.
bool looks_like_report(const std::string& head) {
  std::string line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return report::parse_header(line);
}

// Creating an output file empties it: it must never be a file the run reads, nor the file the
// console writes into. A folder run may write over its own earlier report or timing log inside
// the tree (told apart by their first lines) and over an empty file, which holds nothing to lose.
bool output_is_safe(const CommandLine& command, const Output& output, bool is_report) {
  if (platform_stdout_is_file(output.name.c_str())) {
    refuse("'" + output.name + "' is where the console output goes, not a place for " +
           output.what + "; choose another name with -s");
    return false;
  }
  if (command.run_mode != folder_tree) {
    if (!platform_same_file(output.name.c_str(), command.target_path.c_str())) return true;
    refuse("'" + output.name + "' is the file to be read, not a place for " + output.what +
           "; choose another name with -s");
    return false;
  }
  if (!platform_file_may_be_listed(output.name.c_str(), command.target_path.c_str(),
                                   command.options.recurse)) {
    return true;
  }
  std::string head;
  if (platform_read_head(output.name.c_str(), 4096, &head) &&
      (head.empty() || (is_report ? looks_like_report(head) : looks_like_timing_log(head)))) {
    return true;
  }
  refuse("'" + output.name + "' is a file the folder run may list, not an earlier " + output.noun +
         " of this tool; choose another name with -s");
  return false;
}

bool close_output(const Output& output) {
  std::string reason;
  if (output.file->is_open() && !output.file->close(&reason)) {
    refuse("writing " + std::string(output.what) + " '" + output.file->path() +
           "' failed: " + reason);
    return false;
  }
  return true;
}

void single_file_run(RunContext& run, const std::string& target_path) {
  char text[41];
  if (has_line_break(target_path.data(), target_path.size())) {
    // The title line cannot show this name exactly; the report says so.
    run.report->error_name_line_break(target_path);
    run.counters.add_error();
  }
  if (run.options.calc_hash) {
    ProgressPrinter progress(run.console, &run.counters.megabytes_done);
    uint8_t digest[20];
    if (!digest_and_report(run, &progress, target_path, run.fs->native_path(target_path), true,
                           digest)) {
      std::memset(digest, 0xFF, sizeof digest);
    }
    digest_text(digest, text);
  } else {
    // Without digests the file is not read; its digest field shows dashes, as in a listing.
    std::memcpy(text, layout::kDashes, 41);
  }
  if (!run.options.save_to_file) run.console->write("\n", 1);
  run.report->single_file(target_path, text);
}

}  // namespace

unsigned threads_from_environment() {
  const char* value = std::getenv("QUORVEL_THREADS");
  if (value == nullptr || *value == 0) return 1;
  char* end = nullptr;
  const unsigned long n = std::strtoul(value, &end, 10);
  if (*end != 0) return 1;
  if (n == 0) return platform_hardware_threads();
  return n > 256 ? 256 : static_cast<unsigned>(n);
}

int execute_run(const CommandLine& command, FileSystem& fs, Console& console) {
  RunContext run;
  run.options = command.options;
  run.fs = &fs;
  run.console = &console;
  run.threads = threads_from_environment();

  ReadBuffer read_buffer;
  if (run.options.calc_hash) read_buffer.allocate();
  run.read_buffer = read_buffer.data();

  std::string report_name = command.report_name;
  if (report_name.empty()) {
    report_name = command.run_mode == folder_tree ? "folder.sha" : command.target_path + ".sha";
  }
  OutputFile report_file, timing_file;
  const Output outputs[] = {
      {&report_file, report_name, run.options.save_to_file, "the report", "report"},
      {&timing_file, report_name + ".t", run.options.log_times, "the timing log", "timing log"}};
  for (const Output& output : outputs) {
    if (output.wanted && !output_is_safe(command, output, output.file == &report_file)) return 1;
  }
  if (outputs[0].wanted && outputs[1].wanted &&
      platform_same_file(outputs[0].name.c_str(), outputs[1].name.c_str())) {
    refuse("'" + outputs[1].name + "' is the report itself, not a place for the timing log; " +
           "choose another name with -s");
    return 1;
  }
  // Both files are opened and locked before either is emptied: a run that refuses to start
  // leaves every file as it was.
  for (const Output& output : outputs) {
    std::string reason;
    if (output.wanted && !output.file->prepare(output.name, &reason)) {
      for (const Output& other : outputs) other.file->abandon();
      refuse("cannot create " + std::string(output.what) + " '" + output.name + "': " + reason);
      return 1;
    }
  }
  for (const Output& output : outputs) {
    std::string reason;
    if (output.wanted && !output.file->start(&reason)) {
      for (const Output& other : outputs) other.file->abandon();
      refuse("cannot create " + std::string(output.what) + " '" + output.name + "': " + reason);
      return 1;
    }
  }
  run.timing = run.options.log_times ? &timing_file : nullptr;
  ReportWriter writer(run.options, run.options.save_to_file ? &report_file : nullptr, &console);
  run.report = &writer;

  writer.header();
  const uint32_t start_time = fs.millis();
  switch (command.run_mode) {
    case single_file: single_file_run(run, command.target_path); break;
    case file_list: writer.list_unsupported(); break;
    case folder_tree: run_folder_tree(run, command.target_path, start_time); break;
  }
  bool written = true;
  for (const Output& output : outputs) written = close_output(output) && written;
  console.flush();
  if (!run.options.save_to_file && console.failed()) {
    refuse("writing the report to the console failed");
    written = false;
  }
  return written ? 0 : 1;
}

int run_quorvel(int argc, const char* const* argv) {
  platform_prepare_process();
  StdoutConsole console;
  CommandLine command;
  if (!parse_command_line(argc, argv, &command)) {
    console.write(kUsageText, std::strlen(kUsageText));
    console.flush();
    return 2;
  }
  std::unique_ptr<FileSystem> fs = make_native_file_system();
  return execute_run(command, *fs, console);
}
