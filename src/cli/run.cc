// The run driver: parses the command line, checks and opens the output files, writes the header,
// carries out the single-file, list or folder run and puts the outputs in place.
#include "run.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "output_safety.h"
#include "platform/platform.h"
#include "report/format.h"
#include "report/progress_printer.h"
#include "report/report_layout.h"
#include "report/report_writer.h"
#include "walk/digest_report.h"

namespace {

// The outputs the run writes, each with its file.
struct OpenOutput {
  Output output;
  OutputFile* file;
  bool wanted;
};

std::string create_failure(const OpenOutput& out, CreateStatus status, const std::string& reason) {
  const std::string head =
      "cannot create " + std::string(out.output.what()) + " '" + out.output.name + "': ";
  switch (status) {
    case CreateStatus::ok:
    case CreateStatus::failed: break;
    case CreateStatus::locked: return head + "another run is writing it";
    case CreateStatus::left_over:
      return head + "'" + out.output.shown_temporary() +
             "' was left by a run that did not finish; remove it";
  }
  return head + reason;
}

// Puts every output in place once all were written whole; after any failure none is, so that
// the earlier report and timing log stay together as they were.
bool finish_outputs(const std::vector<OpenOutput>& outputs, bool console_failed) {
  for (const OpenOutput& out : outputs) {
    std::string reason;
    if (out.wanted && !out.file->finish(&reason)) {
      refuse("writing " + std::string(out.output.what()) + " '" + out.output.name +
             "' failed: " + reason);
      return false;
    }
  }
  if (console_failed) {
    refuse("writing the report to the console failed");
    return false;
  }
  // The report goes first; once one output could not be put in place the rest stay as they
  // were (their new files go when the run ends), so the two never come from different runs.
  for (const OpenOutput& out : outputs) {
    std::string reason;
    if (!out.wanted) continue;
    const std::string kept = out.output.shown_temporary();
    switch (out.file->commit(&reason)) {
      case OutputFile::CloseStatus::written: break;
      case OutputFile::CloseStatus::write_failed:
        refuse("writing " + std::string(out.output.what()) + " '" + out.output.name +
               "' failed: " + reason);
        return false;
      case OutputFile::CloseStatus::not_replaced:
        refuse("cannot replace " + std::string(out.output.what()) + " '" + out.output.name +
               "': " + reason + "; the new one is kept as '" + kept + "'");
        return false;
    }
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

WorkerCount threads_from_environment() {
  return parse_worker_count(std::getenv("QUORVEL_THREADS"), platform_usable_cpus());
}

int execute_run(const CommandLine& command, FileSystem& fs, Console& console) {
  RunContext run;
  run.options = command.options;
  run.fs = &fs;
  run.console = &console;
  const WorkerCount workers = threads_from_environment();
  if (!workers.warning.empty()) refuse(workers.warning);
  run.threads = workers.count;
  run.threads_by_default = workers.by_default;

  if (command.report_named && command.report_name.empty()) {
    // An unset variable in a script, most likely: no default name stands in for it.
    refuse("the name given with -s is empty; name the report with -s");
    return 1;
  }
  std::string report_name = command.report_name;
  if (report_name.empty()) {
    report_name =
        command.run_mode == RunMode::folder_tree ? "folder.sha" : command.target_path + ".sha";
  }
  OutputFile report_file, timing_file;
  std::vector<OpenOutput> outputs = {
      {Output{report_name, true, {}}, &report_file, run.options.save_to_file},
      {Output{report_name + ".t", false, {}}, &timing_file, run.options.log_times}};
  for (OpenOutput& out : outputs) {
    if (out.wanted && !check_output(command, &out.output)) return 1;
  }
  if (outputs[0].wanted && outputs[1].wanted &&
      (outputs[0].output.target.path == outputs[1].output.target.path ||
       platform_same_file(outputs[0].output.target.path.c_str(),
                          outputs[1].output.target.path.c_str()))) {
    refuse("'" + outputs[1].output.name + "' is the report itself, not a place for the timing " +
           "log; choose another name with -s");
    return 1;
  }
  // Nothing under the outputs' names changes until the run has written everything: each is
  // written to a new file beside its name, created exclusively so that no other run writes the
  // same output meanwhile. Leaving this function early removes them again.
  for (OpenOutput& out : outputs) {
    if (!out.wanted) continue;
    std::string reason;
    const OutputTarget& target = out.output.target;
    const CreateStatus status =
        out.file->begin(target.path, target.place == OutputPlace::device, &reason);
    if (status != CreateStatus::ok) {
      refuse(create_failure(out, status, reason));
      return 1;
    }
    // The walk never lists the run's own unfinished files; a report in the tree is listed as
    // it stood before the run.
    const std::string& temporary = out.file->temporary_path();
    UnlistedFile own;
    own.name = platform_file_name(temporary);
    const std::string folder = temporary.substr(0, temporary.size() - own.name.size());
    if (!temporary.empty() && fs.file_id(fs.native_path(folder), &own.folder)) {
      run.unlisted.push_back(own);
    }
  }

  ReadBuffer read_buffer;
  if (run.options.calc_hash) read_buffer.allocate();
  run.read_buffer = read_buffer.data();
  run.timing = run.options.log_times ? &timing_file : nullptr;
  ReportWriter writer(entry_form(run.options), run.options.save_to_file ? &report_file : nullptr,
                      &console);
  run.report = &writer;

  writer.header();
  const uint32_t start_time = fs.millis();
  switch (command.run_mode) {
    case RunMode::single_file: single_file_run(run, command.target_path); break;
    case RunMode::file_list: writer.list_unsupported(); break;
    case RunMode::folder_tree: run_folder_tree(run, command.target_path, start_time); break;
    case RunMode::none: break;  // parse_command_line gives no such command
  }
  console.clear_progress();
  console.flush();
  if (run.read_in_turn) {
    // Said once: the report is the same either way.
    refuse("no thread could be started to read ahead; files were read in turn");
  }
  return finish_outputs(outputs, !run.options.save_to_file && console.failed()) ? 0 : 1;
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
