// The check from its options to its exit status: the report read once to prove it whole (and
// its own files in the tree found), then the mode that fits it and the options.
#include "verify/check_driver.h"

#include "engine/worker_count.h"
#include "platform/platform.h"
#include "run/program_messages.h"
#include "verify/check_modes.h"
#include "verify/own_timing_log.h"

namespace verify {

namespace {

// Reads every block once: the report is whole, and its totals are known for the progress line.
// Its file lines go by `log`, where there is a timing log to tell; `only`, when given, learns
// which of its paths the report holds.
bool prove_whole(const VerifyEnvironment& env, const std::string& path,
                 report::ReportStream& stream, OwnTimingLog* log = nullptr,
                 OnlyPaths* only = nullptr) {
  report::FolderBlock block;
  // The file lines are proved one by one and kept nowhere.
  const report::ReportStream::FileSink sink = [log, only, &stream](const report::FolderBlock& b,
                                                                   const report::BlockEntry& e) {
    if (log != nullptr) log->file(b, stream.separator(), e);
    if (only != nullptr) only->see_file(b, e, stream.separator());
  };
  for (;;) {
    const report::StreamStep step = stream.next(&block, &sink);
    if (step == report::StreamStep::end) return true;
    if (step == report::StreamStep::bad) return bad_stream(env, path, stream);
    if (only != nullptr) only->see_block(block, stream.separator());
  }
}

// A file the check passes over, as it stands now where every link leads; false when there is
// none (or it cannot be opened). `handle` is left open for reading.
bool own_file(FileSystem& fs, const std::string& name, SkipFile* skip, ReadHandle* handle) {
  const char* separators = shown_separator(fs) == '\\' ? "/\\" : "/";
  NativePath final;
  if (!fs.final_path(fs.native_path(name), &final)) return false;
  const size_t cut = final.find_last_of(separators);
  if (cut == std::string::npos) return false;
  skip->name = final.substr(cut + 1);
  const NativePath folder = cut == 0 ? final.substr(0, 1) : final.substr(0, cut);
  return fs.file_id(final, &skip->id) && fs.file_id(folder, &skip->folder) &&
         fs.open_file(final, handle, &skip->size);
}

// The report and, where it is the report's own, its timing log: a tree that holds them does not
// list them as findings. A folder report is proved whole here, read alongside the timing log.
bool own_files(const VerifyEnvironment& env, const std::string& report,
               report::ReportStream& stream, OnlyPaths* only, std::vector<SkipFile>* out) {
  FileSystem& fs = *env.fs;
  SkipFile skip;
  ReadHandle handle;
  if (own_file(fs, report, &skip, &handle)) {
    fs.close_file(handle);
    out->push_back(skip);
  }
  const bool folders = stream.kind() == report::ReportKind::folder;
  // A single file's check lists no folder, so its timing log is never met.
  if (!folders) return true;
  if (!own_file(fs, report + ".t", &skip, &handle)) {
    return prove_whole(env, report, stream, nullptr, only);
  }
  // A file that only bears the timing log's name is a file like any other.
  OwnTimingLog log(
      [&fs, handle](char* data, size_t size) { return fs.read_file(handle, data, size); });
  const bool whole = prove_whole(env, report, stream, &log, only);
  skip.timing_log = true;
  if (whole && log.whole()) out->push_back(skip);
  fs.close_file(handle);
  return whole;
}

// Everything the modes share, made from the first reading, which proves the report whole: the
// code page, --only, the report's own files in the tree, the totals of the progress line.
bool prepare(const VerifyOptions& options, const VerifyEnvironment& env, Opened& first,
             Common* common) {
  const report::ReportKind kind = first.stream->kind();
  if (options.code_page != 0) {
    std::string reason;
    common->code_page = make_code_page_converter(options.code_page, &reason);
    if (common->code_page == nullptr) {
      say(env, "--codepage " + std::to_string(options.code_page) + ": " + reason);
      return false;
    }
  }
  // The start folder as the findings will name it.
  const std::string title = first.stream->title_path();
  const std::string shown_start =
      !options.root.empty()     ? env.fs->shown_folder_path(trim_root(options.root))
      : options.against.empty() ? env.fs->shown_folder_path(common->local(title))
                                : common->local(title);
  if (kind == report::ReportKind::folder && !options.only.empty()) {
    std::string outside;
    if (!common->only.set(options.only, *env.fs, common->code_page.get(), shown_start, title,
                          windows_path(title), &outside)) {
      say(env, "--only '" + outside + "': not a path under the report's start folder '" +
                   shown_start + "'");
      return false;
    }
  }
  // The report is proved whole here, and its own files inside the tree found.
  std::vector<SkipFile> skip;
  if (!own_files(env, options.report, *first.stream, common->only.empty() ? nullptr : &common->only,
                 &skip)) {
    return false;
  }
  if (const std::string* missing = common->only.not_held()) {
    say(env, "--only '" + *missing + "': " + kOnlyNotHeld);
    return false;
  }
  CheckSetup& setup = common->setup;
  setup.fs = env.fs;
  setup.code_page = common->code_page.get();
  setup.skip = std::move(skip);
  setup.total_files = kind == report::ReportKind::folder ? first.stream->files() : 1;
  setup.total_bytes = first.stream->file_bytes();
  if (!common->only.empty()) {
    setup.only = &common->only;
    setup.total_files = common->only.files();
    setup.total_bytes = common->only.bytes();
  }
  return true;
}

// The report against the tree on disk.
int check_on_disk(const VerifyOptions& options, const VerifyEnvironment& env, const Common& common,
                  const Opened& first) {
  const report::ReportStream& stream = *first.stream;
  if (stream.kind() == report::ReportKind::single_file) {
    return verify_single_on_disk(options, env, common, stream.single());
  }
  if (options.root.empty() && stream.title_inexact()) {
    say(env, "the report could not show its start folder's name exactly ('" + stream.title_path() +
                 "'); give its place with --root DIR");
    return 2;
  }
  const std::string root =
      options.root.empty() ? common.local(stream.title_path()) : trim_root(options.root);
  DiskTree disk(*env.fs);
  FolderWalk walk;
  walk.tree = &disk;
  // Parallel reads thrash a disk that seeks slowly: unasked, the check there reads alone.
  walk.threads = options.threads != 0
                     ? options.threads
                     : default_workers(env.usable_cpus, env.fs->seeks_are_slow(root));
  walk.start_place = env.fs->native_path(root);
  walk.shown_start = env.fs->shown_folder_path(root);
  walk.recursive = stream.recursive();
  walk.first_reading = first.print;
  return verify_folders(options, env, common, walk);
}

// The report against a newer one (--against), proved whole before anything is compared, then
// read alongside.
int check_against(const VerifyOptions& options, const VerifyEnvironment& env, const Common& common,
                  const Opened& first) {
  const report::ReportStream& older = *first.stream;
  const report::ReportKind kind = older.kind();
  Opened newer = open_stream(env, options.against);
  if (!newer.ok) return 2;
  if (newer.stream->kind() != kind) {
    env.error_line(options.against + ": " +
                   (kind == report::ReportKind::folder ? "a single file's report, not a folder's"
                                                       : "a folder's report, not a single file's"));
    return 2;
  }
  if (kind == report::ReportKind::single_file) {
    return verify_single_against(options, env, common, older.single(), newer.stream->single());
  }
  if (!prove_whole(env, options.against, *newer.stream)) return 2;
  // A report without sub-folder lines reads either way.
  const bool known = older.folders() > 0 && newer.stream->folders() > 0;
  const bool recursive = older.folders() > 0 ? older.recursive() : newer.stream->recursive();
  if (known && newer.stream->recursive() != older.recursive()) {
    env.error_line(options.against + ": " +
                   (older.recursive()
                        ? "a report of one folder (-b), but the report lists the whole tree"
                        : "a report of the whole tree, but the report lists one folder (-b)"));
    return 2;
  }
  Opened again = open_stream(env, options.against);
  if (!again.ok) return 2;
  FolderWalk walk;
  walk.newer_second = again.print;
  ReportTree tree(std::move(again.stream), newer.stream->separator());
  walk.tree = &tree;
  // The newer report's own start folder line is where its walk begins; the findings name the
  // start folder as the check on disk does.
  walk.start_place = newer.stream->start_block_path();
  walk.shown_start = env.fs->shown_folder_path(common.local(older.title_path()));
  walk.recursive = recursive;
  walk.against_name = options.against;
  walk.first_reading = first.print;
  walk.newer_first = newer.print;
  return verify_folders(options, env, common, walk);
}

}  // namespace

int execute_verify(const VerifyOptions& options, const VerifyEnvironment& env) {
  Opened first = open_stream(env, options.report);
  if (!first.ok) return 2;
  Common common;
  if (!prepare(options, env, first, &common)) return 2;
  if (options.sha1sum) return list_for_sha1sum(options, env, common, *first.stream, *first.print);
  if (options.against.empty()) return check_on_disk(options, env, common, first);
  return check_against(options, env, common, first);
}

int verify_main(int argc, const char* const* argv) {
  platform_prepare_process();
  VerifyOptions options;
  std::string error;
  StdoutConsole console;
  switch (parse_verify_options(argc, argv, &options, &error)) {
    case ParseOutcome::help:
      console.write(kVerifyUsage);
      console.flush();
      return 0;
    case ParseOutcome::version:
      console.write(std::string(kCheckName) + " " + QUORVEL_VERSION_TEXT + "\n");
      console.flush();
      return 0;
    case ParseOutcome::bad:
      platform_error_line(program_line(kCheckName, error));
      platform_error_line(std::string("Try '") + kCheckName + " --help' for more information.");
      return 2;
    case ParseOutcome::check: break;
  }
  std::unique_ptr<FileSystem> fs = make_native_file_system();
  VerifyEnvironment env;
  env.fs = fs.get();
  env.console = &console;
  // The report is read twice; what can be read only once is copied for the second reading.
  report::ReportOpener reports;
  env.open_report = [&reports](const std::string& path, std::string* reason) {
    return reports.open(path, reason);
  };
  env.error_line = [](const std::string& text) { platform_error_line(text); };
  env.usable_cpus = platform_usable_cpus();
  env.live = platform_stdout_is_terminal() && platform_stderr_is_terminal();
  const int status = execute_verify(options, env);
  console.flush();
  return status;
}

}  // namespace verify
