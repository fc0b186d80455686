// The output-safety rules. One rule decides over every existing file, wherever it lies and by
// whatever name or link it is reached: only an empty file or an earlier output of the same kind
// is replaced. So no data file is written over, in the walked tree or anywhere else.
#include "output_safety.h"

#include <memory>

#include "cli/tool_message.h"
#include "report/output_file.h"
#include "report/report_reader.h"
#include "report/report_stream.h"
#include "report/timing_log.h"

namespace {

// The answer of a list run: the header of some release, then its one line without a line end.
bool is_list_report(std::unique_ptr<report::ByteSource> source) {
  report::LineReader lines(std::move(source));
  std::string_view line;
  bool ended = false;
  if (lines.next(&line, &ended) != report::LineRead::line || !ended ||
      !report::parse_header(line)) {
    return false;
  }
  if (lines.next(&line, &ended) != report::LineRead::line || ended ||
      report::read_line(line).kind != report::LineKind::list_unsupported) {
    return false;
  }
  return lines.next(&line, &ended) == report::LineRead::end;
}

}  // namespace

std::string Output::shown_temporary() const {
  return OutputFile::temporary_name(target.linked ? target.path : name);
}

Earlier judge_report(const std::string& path, std::string* reason) {
  // Read as the check reads it: a report is earlier only when it is whole, every sum and line
  // in place. Notes added to it, or two reports joined, are no report of this tool.
  auto open = [&path, reason]() -> std::unique_ptr<report::ByteSource> {
    std::FILE* file = platform_open_regular(path.c_str(), reason);
    if (file == nullptr) return nullptr;
    return std::make_unique<report::FileSource>(file);
  };
  std::unique_ptr<report::ByteSource> source = open();
  if (source == nullptr) return Earlier::unreadable;
  char first = 0;
  size_t got = 0;
  if (!source->read(&first, 1, &got) || !source->seek(0)) {
    *reason = "it could not be read";
    return Earlier::unreadable;
  }
  if (got == 0) return Earlier::yes;
  report::ReportStream stream(std::move(source));
  if (!stream.start()) {
    std::unique_ptr<report::ByteSource> again = open();
    return again != nullptr && is_list_report(std::move(again)) ? Earlier::yes : Earlier::no;
  }
  if (stream.kind() == report::ReportKind::single_file) return Earlier::yes;
  report::FolderBlock block;
  const report::ReportStream::FileSink drop = [](const report::FolderBlock&,
                                                 const report::BlockEntry&) {};
  for (;;) {
    switch (stream.next(&block, &drop)) {
      case report::StreamStep::block: continue;
      case report::StreamStep::end: return Earlier::yes;
      case report::StreamStep::bad: return Earlier::no;
    }
  }
}

Earlier judge_timing_log(const std::string& path, std::string* reason) {
  std::FILE* file = platform_open_regular(path.c_str(), reason);
  if (file == nullptr) return Earlier::unreadable;
  TimingLogCheck check;
  char piece[65536];
  bool going = true;
  while (going) {
    const size_t got = std::fread(piece, 1, sizeof piece, file);
    if (got == 0) break;
    going = check.feed(piece, got);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    *reason = "it could not be read";
    return Earlier::unreadable;
  }
  return check.whole() ? Earlier::yes : Earlier::no;
}

bool check_output(const CommandLine& command, Output* output) {
  const std::string quoted = "'" + output->name + "'";
  output->target = platform_resolve_output(output->name.c_str());
  const OutputTarget& target = output->target;
  // A run's new file is that run's until it is moved over its name: never a name to write.
  if (OutputFile::is_temporary_name(output->name) ||
      (target.place == OutputPlace::file && OutputFile::is_temporary_name(target.path))) {
    tool_message(quoted + " is the unfinished file of a run, not a place for " + output->what() +
                 "; choose another name with -s");
    return false;
  }
  switch (target.place) {
    case OutputPlace::failed:
      tool_message("cannot create " + std::string(output->what()) + " " + quoted + ": " +
                   target.error);
      return false;
    case OutputPlace::not_a_file:
      tool_message("cannot create " + std::string(output->what()) + " " + quoted +
                   ": not a file that can hold a report");
      return false;
    case OutputPlace::device: return true;
    case OutputPlace::missing:
    case OutputPlace::file: break;
  }
  if (target.place == OutputPlace::file) {
    if (platform_stdout_is_file(target.path.c_str())) {
      tool_message(quoted + " is where the console output goes, not a place for " + output->what() +
                   "; choose another name with -s");
      return false;
    }
    if (command.run_mode != RunMode::folder_tree &&
        platform_same_file(target.path.c_str(), command.target_path.c_str())) {
      tool_message(quoted + " is the file to be read, not a place for " + output->what() +
                   "; choose another name with -s");
      return false;
    }
    std::string reason;
    const Earlier earlier = output->is_report ? judge_report(target.path, &reason)
                                              : judge_timing_log(target.path, &reason);
    if (earlier == Earlier::unreadable) {
      tool_message("cannot read " + quoted + " to tell whether it is an earlier " +
                   (output->is_report ? "report" : "timing log") + ": " + reason +
                   "; choose another name with -s");
      return false;
    }
    if (earlier == Earlier::no) {
      tool_message(quoted + " is not an earlier " + (output->is_report ? "report" : "timing log") +
                   " of this tool; choose another name with -s");
      return false;
    }
  }
  // Whatever keeps the new file from being moved over the name is found before the walk.
  const std::string obstacle = platform_replace_obstacle(target.path.c_str(), target.judged);
  if (!obstacle.empty()) {
    tool_message("cannot replace " + std::string(output->what()) + " " + quoted + ": " + obstacle +
                 "; choose another name with -s");
    return false;
  }
  return true;
}
