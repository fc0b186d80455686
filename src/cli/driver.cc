// The run driver: parses the command line, checks and opens the output files, writes the header,
// carries out the single-file, list or folder run and puts the outputs in place.
#include "cli/driver.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/output_safety.h"
#include "cli/tool_message.h"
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

// Why a new file stands where this run would make its own, and what to do about it.
std::string left_over(const OpenOutput& out) {
  const std::string kept = "'" + out.output.shown_temporary() + "'";
  std::string ignored;
  const bool whole =
      out.output.is_report
          ? judge_report(out.file->temporary_name(out.output.target.path), &ignored) == Earlier::yes
          : false;
  if (whole) {
    return kept + " is a whole report that an earlier run could not put in place; move it over '" +
           out.output.name + "' or remove it";
  }
  return kept + " was left by a run that did not finish; remove it";
}

std::string create_failure(const OpenOutput& out, CreateStatus status, const std::string& reason) {
  const std::string head =
      "cannot create " + std::string(out.output.what()) + " '" + out.output.name + "': ";
  const std::string kept = "'" + out.output.shown_temporary() + "'";
  switch (status) {
    case CreateStatus::ok:
    case CreateStatus::failed: break;
    case CreateStatus::locked: return head + "another run is writing it";
    case CreateStatus::left_over: return head + left_over(out);
    case CreateStatus::undecided:
      return head + kept + " exists and cannot be opened to tell whether a run is writing it (" +
             reason + "); if none is, remove it";
    case CreateStatus::foreign:
      return head + kept + " is " + reason + ", not a file a run left; remove it";
  }
  return head + reason;
}

// Puts every output in place once all were written whole; after any failure none is, so that
// the earlier report and timing log stay together as they were.
bool finish_outputs(const std::vector<OpenOutput>& outputs, bool console_failed) {
  for (const OpenOutput& out : outputs) {
    std::string reason;
    if (out.wanted && !out.file->finish(&reason)) {
      tool_message("writing " + std::string(out.output.what()) + " '" + out.output.name +
                   "' failed: " + reason);
      return false;
    }
  }
  if (console_failed) {
    tool_message("writing the report to the console failed");
    return false;
  }
  // The report goes first; once one output could not be put in place the rest stay as they
  // were (their new files go when the run ends), so the two never come from different runs.
  // No signal comes between the two moves: it waits until both are made.
  platform_hold_signals(true);
  bool all = true;
  for (const OpenOutput& out : outputs) {
    std::string reason;
    if (!out.wanted) continue;
    const std::string what = out.output.what();
    const std::string name = "'" + out.output.name + "'";
    const std::string kept = "; the new one is kept as '" + out.output.shown_temporary() + "'";
    const OutputFile::CloseStatus status = out.file->commit(&reason);
    switch (status) {
      case OutputFile::CloseStatus::written: continue;
      case OutputFile::CloseStatus::write_failed:
        tool_message("writing " + what + " " + name + " failed: " + reason);
        break;
      case OutputFile::CloseStatus::not_replaced:
        tool_message("cannot replace " + what + " " + name + ": " + reason + kept);
        break;
      case OutputFile::CloseStatus::name_changed:
        tool_message(
            "cannot replace " + what + " " + name + ": " +
            (out.output.target.judged.exists
                 ? "it was changed or replaced during the run, so it is no longer the file "
                   "judged fit to be replaced"
                 : "a file was put under that name during the run") +
            kept);
        break;
      case OutputFile::CloseStatus::new_file_gone:
        tool_message("cannot put " + what + " " + name + " in place: its new file '" +
                     out.output.shown_temporary() +
                     "' was removed or replaced by another program during the run; whatever stands "
                     "under that name now is left alone");
        break;
    }
    all = false;
    break;
  }
  platform_hold_signals(false);
  return all;
}

void write_single_file_report(RunContext& run, const std::string& target_path) {
  char text[41];
  note_inexact_target(run, target_path);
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

// The refusals that come before anything is made: a console that is no place for -v, an empty
// -s, a timing log beside a device, an output that may not be replaced, the report as its own
// timing log. False after the refusal's line.
bool outputs_allowed(const CommandLine& command, const RunOptions& options,
                     std::vector<OpenOutput>* outputs) {
  if (!options.save_to_file && platform_stdout_was_closed()) {
    tool_message(
        "standard output is closed, so -v has nowhere to show the report; open it or leave "
        "out -v");
    return false;
  }
  if (command.report_named && command.report_name.empty()) {
    // An unset variable in a script, most likely: no default name stands in for it.
    tool_message("the name given with -s is empty; name the report with -s");
    return false;
  }
  OpenOutput& report = (*outputs)[0];
  OpenOutput& timing = (*outputs)[1];
  if (options.log_times &&
      platform_resolve_output(report.output.name.c_str()).place == OutputPlace::device) {
    // A device has no folder to hold a file beside it: the log would land in /dev.
    tool_message("'" + report.output.name +
                 "' is a device, so the timing log has no place beside it ('" + timing.output.name +
                 "'); leave out -p or choose a report file with -s");
    return false;
  }
  for (OpenOutput& out : *outputs) {
    if (out.wanted && !check_output(command, &out.output)) return false;
  }
  if (report.wanted && timing.wanted &&
      (report.output.target.path == timing.output.target.path ||
       platform_same_file(report.output.target.path.c_str(), timing.output.target.path.c_str()))) {
    tool_message("'" + timing.output.name + "' is the report itself, not a place for the timing " +
                 "log; choose another name with -s");
    return false;
  }
  return true;
}

// Nothing under the outputs' names changes until the run has written everything: each is
// written to a new file beside its name, created exclusively so that no other run writes the
// same output meanwhile; they go again when the run ends without putting them in place. The
// walk never lists them (`unlisted`): a report in the tree is listed as it stood before the run.
bool begin_outputs(const std::vector<OpenOutput>& outputs, FileSystem& fs,
                   std::vector<UnlistedFile>* unlisted) {
  for (const OpenOutput& out : outputs) {
    if (!out.wanted) continue;
    std::string reason;
    const CreateStatus status = out.file->begin(out.output.target, &reason);
    if (status != CreateStatus::ok) {
      tool_message(create_failure(out, status, reason));
      return false;
    }
    const std::string& temporary = out.file->temporary_path();
    UnlistedFile own;
    own.name = platform_file_name(temporary);
    const std::string folder = temporary.substr(0, temporary.size() - own.name.size());
    if (!temporary.empty() && fs.file_id(fs.native_path(folder), &own.folder)) {
      unlisted->push_back(own);
    }
  }
  return true;
}

// The header, then the lines of the run's mode.
void write_report(const CommandLine& command, RunContext& run) {
  run.report->header();
  const uint32_t start_time = run.fs->millis();
  switch (command.run_mode) {
    case RunMode::single_file: write_single_file_report(run, command.target_path); break;
    case RunMode::file_list: run.report->list_unsupported(); break;
    case RunMode::folder_tree: write_folder_report(run, command.target_path, start_time); break;
    case RunMode::none: break;  // parse_command_line gives no such command
  }
}

}  // namespace

void note_inexact_target(RunContext& run, const std::string& target_path) {
  if (has_line_break(target_path.data(), target_path.size())) {
    // The title (and a folder run's folder lines) cannot show this name exactly; the report
    // says so.
    run.report->error_name_line_break(target_path);
    run.counters.add_error();
  } else if (!platform_argument_exact(target_path)) {
    // Given in characters the code page lacks: the report shows '?' for them, and says so.
    run.report->error_name_code_page(target_path);
    run.counters.add_error();
  }
}

WorkerCount threads_from_environment() {
  return parse_worker_count(std::getenv("QUORVEL_THREADS"), platform_usable_cpus());
}

int execute_run(const CommandLine& command, FileSystem& fs, Console& console) {
  RunContext run;
  run.options = command.options;
  run.fs = &fs;
  run.console = &console;
  const WorkerCount workers = threads_from_environment();
  if (!workers.warning.empty()) tool_message(workers.warning);
  run.threads = workers.count;
  run.threads_by_default = workers.by_default;

  std::string report_name = command.report_name;
  if (report_name.empty()) {
    report_name =
        command.run_mode == RunMode::folder_tree ? "folder.sha" : command.target_path + ".sha";
  }
  OutputFile report_file, timing_file;
  std::vector<OpenOutput> outputs = {
      {Output{report_name, true, {}}, &report_file, run.options.save_to_file},
      {Output{report_name + ".t", false, {}}, &timing_file, run.options.log_times}};
  if (!outputs_allowed(command, run.options, &outputs)) return 1;
  if (!begin_outputs(outputs, fs, &run.unlisted)) return 1;

  ReadBuffer read_buffer;
  if (run.options.calc_hash) read_buffer.allocate();
  run.read_buffer = read_buffer.data();
  run.timing = run.options.log_times ? &timing_file : nullptr;
  ReportWriter writer(entry_form(run.options), run.options.save_to_file ? &report_file : nullptr,
                      &console);
  run.report = &writer;
  write_report(command, run);
  console.clear_progress();
  console.flush();
  if (run.read_in_turn) {
    // Said once: the report is the same either way.
    tool_message("no thread could be started to read ahead; files were read in turn");
  }
  return finish_outputs(outputs, !run.options.save_to_file && console.failed()) ? 0 : 1;
}

int quorvel_main(int argc, char** argv) {
  platform_prepare_process();
  StdoutConsole console;
  CommandLine command;
  const std::vector<std::string> arguments = platform_arguments(argc, argv);
  std::vector<const char*> texts;
  texts.reserve(arguments.size());
  for (const std::string& argument : arguments) texts.push_back(argument.c_str());
  if (!parse_command_line(static_cast<int>(texts.size()), texts.data(), &command)) {
    console.write(kUsageText, std::strlen(kUsageText));
    console.flush();
    return 2;
  }
  std::unique_ptr<FileSystem> fs = make_native_file_system();
  return execute_run(command, *fs, console);
}
