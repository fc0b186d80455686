// The lines of a folder run: the folder title, the walk, the run summary with the volume and its
// space, the elapsed time and the error total.
#include <cstdint>
#include <memory>
#include <string>

#include "cli/driver.h"
#include "cli/tool_message.h"
#include "platform/platform.h"
#include "report/progress_printer.h"
#include "run/program_messages.h"
#include "walk/digest_pipeline.h"
#include "walk/folder_walker.h"

void write_folder_report(RunContext& run, const std::string& target_path, uint32_t start_time) {
  ReportWriter& report = *run.report;
  note_inexact_target(run, target_path);
  report.folder_title(target_path);
  if (run.options.change_dir) run.fs->prewalk_change_dir(target_path);

  ProgressPrinter progress(run.console, &run.counters.megabytes_done);
  // Parallel reads thrash a disk that seeks slowly: by default the walk there is one worker
  // that reads ahead of its hashing.
  if (run.threads_by_default && run.threads > 1 && run.fs->seeks_are_slow(target_path)) {
    run.threads = 1;
    run.read_ahead = true;
  }
  // With several threads the listings and digests are made ahead of the report, which still
  // takes them in walk order; with one, the walk makes each itself when it needs it.
  std::unique_ptr<DigestPipeline> pipeline;
  if (run.threads > 1) {
    pipeline = std::make_unique<DigestPipeline>(run, &progress, run.threads);
    const unsigned started = pipeline->workers();
    if (!pipeline->start(run.fs->native_path(target_path))) pipeline.reset();
    // Threads or buffers that cannot be had mean fewer workers, down to the walk on its own:
    // the same report either way, and the user told once.
    const unsigned usable = pipeline != nullptr ? started : 1;
    // A count nobody asked for is no shortfall to tell of.
    if (usable < run.threads && !run.threads_by_default) {
      tool_message(fewer_workers_text(usable, run.threads, "run"));
    }
  }
  uint64_t total = 0;
  {
    FolderWalker walker(run, &progress, pipeline.get());
    total = walker.walk(target_path);
  }
  pipeline.reset();
  if (run.output_failed()) return;
  if (!report.saves_to_file()) run.console->write("\n", 1);

  report.summary(total, run.counters.files, run.counters.folders);
  VolumeInfo volume;
  int error_code = 0;
  if (!run.fs->volume_info(target_path, &volume, &error_code)) {
    run.counters.add_error();
    volume = VolumeInfo();
    report.volume_error(error_code);
  }
  VolumeSpace space;
  run.fs->volume_space(target_path, &space);
  report.volume(volume, space);

  const int32_t elapsed = static_cast<int32_t>(run.fs->millis() - start_time);
  report.end(elapsed, run.counters.errors);
}
