// The run of quorvel-verify. Nothing is read from the tree before the report has been read to
// its end and found whole; nothing is ever written but standard output and standard error.
#include "verify_run.h"

#include <algorithm>

#include "engine/worker_count.h"
#include "platform/code_page.h"
#include "platform/platform.h"
#include "report/report_stream.h"
#include "report/timing_log.h"
#include "verify/checker.h"
#include "verify/content_pool.h"
#include "verify/current_tree.h"
#include "verify/findings.h"
#include "verify/fingerprint_source.h"

namespace verify {

namespace {

constexpr char kTool[] = "quorvel-verify";

struct Opened {
  std::unique_ptr<report::ReportStream> stream;
  const FingerprintSource* print = nullptr;  // owned by the stream
  bool ok = false;
};

// Opens a report and reads its header and title; reports what is wrong.
Opened open_stream(const VerifyEnvironment& env, const std::string& path) {
  Opened out;
  std::string reason;
  std::unique_ptr<report::ByteSource> source = env.open_report(path, &reason);
  if (source == nullptr) {
    env.error_line(std::string(kTool) + ": cannot open '" + path + "': " + reason);
    return out;
  }
  auto print = std::make_unique<FingerprintSource>(std::move(source));
  out.print = print.get();
  out.stream = std::make_unique<report::ReportStream>(std::move(print));
  if (!out.stream->start()) {
    env.error_line(path + ":" + std::to_string(out.stream->problem_line()) + ": " +
                   out.stream->problem());
    return out;
  }
  out.ok = true;
  return out;
}

bool bad_stream(const VerifyEnvironment& env, const std::string& path,
                const report::ReportStream& stream) {
  env.error_line(path + ":" + std::to_string(stream.problem_line()) + ": " + stream.problem());
  return false;
}

// Reads every block once: the report is whole, and its totals are known for the progress line.
bool prove_whole(const VerifyEnvironment& env, const std::string& path,
                 report::ReportStream& stream) {
  report::FolderBlock block;
  // The file lines are proved one by one and kept nowhere.
  const report::ReportStream::FileSink drop = [](const report::FolderBlock&,
                                                 const report::BlockEntry&) {};
  for (;;) {
    const report::StreamStep step = stream.next(&block, &drop);
    if (step == report::StreamStep::end) return true;
    if (step == report::StreamStep::bad) return bad_stream(env, path, stream);
  }
}

std::string trim_root(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// Looks like a path of a Windows system: a drive letter, or a server share.
bool windows_path(const std::string& path) {
  return (path.size() >= 2 && path[1] == ':') || path.compare(0, 2, "\\\\") == 0;
}

// The summary, and the exit status: 2 when the findings could not all be written.
int finish_run(const VerifyEnvironment& env, FindingPrinter& out, bool folders) {
  out.summary(folders);
  env.console->flush();
  if (env.console->failed()) {
    env.error_line(std::string(kTool) + ": the findings could not be written to standard output");
    return 2;
  }
  return out.all_ok() ? 0 : 1;
}

// The report and its timing log as they stand now, where every link leads: a tree that holds
// them does not list them as findings.
std::vector<SkipFile> own_files(FileSystem& fs, const std::string& report) {
  const char* separators = shown_separator(fs) == '\\' ? "/\\" : "/";
  std::vector<SkipFile> out;
  for (const std::string& name : {report, report + ".t"}) {
    NativePath final;
    if (!fs.final_path(fs.native_path(name), &final)) continue;
    const size_t cut = final.find_last_of(separators);
    if (cut == std::string::npos) continue;
    SkipFile skip;
    skip.name = final.substr(cut + 1);
    const NativePath folder = cut == 0 ? final.substr(0, 1) : final.substr(0, cut);
    ReadHandle handle;
    if (!fs.file_id(final, &skip.id) || !fs.file_id(folder, &skip.folder) ||
        !fs.open_file(final, &handle, &skip.size)) {
      continue;
    }
    // A file of that name that is no timing log is a file like any other.
    if (name != report) {
      TimingLogCheck log;
      std::string piece(65536, '\0');
      for (;;) {
        const uint64_t got = fs.read_file(handle, &piece[0], piece.size());
        if (got == 0 || !log.feed(piece.data(), static_cast<size_t>(got))) break;
      }
      if (!log.whole()) {
        fs.close_file(handle);
        continue;
      }
    }
    fs.close_file(handle);
    out.push_back(skip);
  }
  return out;
}

// What the run needs besides the report stream: the code page and the setup of the checker.
struct Common {
  std::unique_ptr<CodePageConverter> code_page;
  CheckSetup setup;
  unsigned threads = 1;
  std::string local(const std::string& text) const {
    std::string out;
    if (code_page != nullptr && code_page->convert(text, &out) == Converted::local) return out;
    return text;
  }
};

int verify_single_on_disk(const VerifyOptions& options, const VerifyEnvironment& env,
                          const Common& common, const report::SingleReport& single) {
  const std::string path = common.local(single.path);
  // The local separator, as the file system joins a name to a folder.
  const char local_sep = shown_separator(*env.fs);
  // A report made on Windows separates with either; one made here only with this system's. A
  // path with backslashes and no slash, checked elsewhere (--root), is taken for a Windows one.
  const bool any_sep = windows_path(path) || local_sep == '\\' ||
                       (!options.root.empty() && path.find('/') == std::string::npos);
  const size_t cut = path.find_last_of(any_sep ? "/\\" : "/");
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  std::string folder, shown;
  if (!options.root.empty()) {
    folder = trim_root(options.root);
    env.fs->join_shown(&shown, folder, name);
  } else {
    folder = cut == std::string::npos ? "." : cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
    shown = path;
  }
  DiskTree disk(*env.fs);
  FindingPrinter out(env.console, options.all, options.quiet, options.status);
  ContentPool pool(*env.fs, 1);
  Checker checker(common.setup, disk, pool, out);
  checker.check_single(single, env.fs->native_path(folder), name, shown);
  checker.finish();
  return finish_run(env, out, false);
}

int verify_single_against(const VerifyOptions& options, const VerifyEnvironment& env,
                          const Common& common, const report::SingleReport& single,
                          const report::SingleReport& newer) {
  DiskTree unused(*env.fs);
  FindingPrinter out(env.console, options.all, options.quiet, options.status);
  ContentPool pool(*env.fs, 1);
  Checker checker(common.setup, unused, pool, out);
  checker.check_single_against(single, newer, common.local(single.path), common.local(newer.path));
  checker.finish();
  return finish_run(env, out, false);
}

// The check's walk over `tree`, and what became of it.
int verify_folders(const VerifyOptions& options, const VerifyEnvironment& env, const Common& common,
                   CurrentTree& tree, unsigned threads, const std::string& start_place,
                   const std::string& shown_start, bool recursive, const std::string& against_name,
                   const FingerprintSource& first_reading, const FingerprintSource* newer_first,
                   const FingerprintSource* newer_second) {
  Opened second = open_stream(env, options.report);
  if (!second.ok) return 2;
  FindingPrinter out(env.console, options.all, options.quiet, options.status);
  // Declared before the checker: its workers are joined before the checker and the printer go.
  ContentPool pool(*env.fs, threads);
  if (pool.workers() < threads) {
    // Threads, buffers or descriptors that cannot be had mean fewer workers, never a failed check.
    env.error_line(std::string(kTool) + ": " + std::to_string(pool.workers()) + " of the " +
                   std::to_string(threads) + " worker threads asked for could be started; " +
                   "the check goes on with " + std::to_string(pool.workers()));
  }
  // Names met through their native form may meet their folders out of the walk's order.
  if (common.code_page == nullptr) tree.list_ahead(pool.engine(), start_place, recursive);
  Checker checker(common.setup, tree, pool, out);
  if (!checker.check_folders(*second.stream, start_place, shown_start, recursive) ||
      !tree.finish()) {
    if (!tree.problem().empty()) {
      env.error_line(against_name + ":" + std::to_string(tree.problem_line()) + ": " +
                     tree.problem());
    } else if (!second.stream->problem().empty()) {
      bad_stream(env, options.report, *second.stream);
    } else {
      env.error_line(options.report + ": the report changed while it was checked");
    }
    return 2;
  }
  // Both readings of each report must have seen the same bytes: another run may rewrite it.
  if (!second.print->same_as(first_reading)) {
    env.error_line(options.report + ": the report changed while it was checked");
    return 2;
  }
  if (newer_first != nullptr && !newer_second->same_as(*newer_first)) {
    env.error_line(against_name + ": the report changed while it was checked");
    return 2;
  }
  // The hint goes with exit status 1, which --status leaves to speak for itself.
  if (!checker.start_exists() && against_name.empty() && !options.status) {
    std::string text =
        std::string(kTool) + ": the start folder '" + shown_start + "' does not exist";
    if (options.root.empty()) {
      text += windows_path(shown_start) ? ": the report was made on Windows; give its place here "
                                          "with --root DIR"
                                        : "; if the tree moved, give its place with --root DIR";
    }
    env.error_line(text);
  }
  checker.finish();
  return finish_run(env, out, true);
}

}  // namespace

int execute_verify(const VerifyOptions& options, const VerifyEnvironment& env) {
  Opened first = open_stream(env, options.report);
  if (!first.ok) return 2;
  const report::ReportKind kind = first.stream->kind();
  if (kind == report::ReportKind::folder && !prove_whole(env, options.report, *first.stream)) {
    return 2;
  }

  Common common;
  if (options.code_page != 0) {
    std::string reason;
    common.code_page = make_code_page_converter(options.code_page, &reason);
    if (common.code_page == nullptr) {
      env.error_line(std::string(kTool) + ": --codepage " + std::to_string(options.code_page) +
                     ": " + reason);
      return 2;
    }
  }
  common.setup.fs = env.fs;
  common.setup.code_page = common.code_page.get();
  common.setup.skip = own_files(*env.fs, options.report);
  common.setup.total_files = kind == report::ReportKind::folder ? first.stream->files() : 1;
  common.setup.total_bytes = first.stream->file_bytes();
  const unsigned threads =
      options.threads != 0 ? options.threads : all_cpus_workers(env.usable_cpus);

  if (options.against.empty()) {
    if (kind == report::ReportKind::single_file) {
      return verify_single_on_disk(options, env, common, first.stream->single());
    }
    if (options.root.empty() && first.stream->title_inexact()) {
      env.error_line(std::string(kTool) +
                     ": the report could not show its start folder's name "
                     "exactly ('" +
                     first.stream->title_path() + "'); give its place with --root DIR");
      return 2;
    }
    const std::string root =
        options.root.empty() ? common.local(first.stream->title_path()) : trim_root(options.root);
    DiskTree disk(*env.fs);
    // Parallel reads thrash a disk that seeks slowly: unasked, the check there reads alone.
    const unsigned disk_threads =
        options.threads != 0 ? threads
                             : default_workers(env.usable_cpus, env.fs->seeks_are_slow(root));
    return verify_folders(options, env, common, disk, disk_threads, env.fs->native_path(root),
                          env.fs->shown_folder_path(root), first.stream->recursive(), std::string(),
                          *first.print, nullptr, nullptr);
  }

  // The newer report, proved whole before anything is compared, then read alongside.
  Opened newer = open_stream(env, options.against);
  if (!newer.ok) return 2;
  if (newer.stream->kind() != kind) {
    env.error_line(options.against + ": " +
                   (kind == report::ReportKind::folder ? "a single file's report, not a folder's"
                                                       : "a folder's report, not a single file's"));
    return 2;
  }
  if (kind == report::ReportKind::single_file) {
    return verify_single_against(options, env, common, first.stream->single(),
                                 newer.stream->single());
  }
  if (!prove_whole(env, options.against, *newer.stream)) return 2;
  // A report without sub-folder lines reads either way.
  const bool known = first.stream->folders() > 0 && newer.stream->folders() > 0;
  const bool recursive =
      first.stream->folders() > 0 ? first.stream->recursive() : newer.stream->recursive();
  if (known && newer.stream->recursive() != first.stream->recursive()) {
    env.error_line(options.against + ": " +
                   (first.stream->recursive()
                        ? "a report of one folder (-b), but the report lists the whole tree"
                        : "a report of the whole tree, but the report lists one folder (-b)"));
    return 2;
  }
  Opened again = open_stream(env, options.against);
  if (!again.ok) return 2;
  const FingerprintSource* newer_second = again.print;
  const std::string start = again.stream->title_path();
  ReportTree tree(std::move(again.stream), newer.stream->separator());
  // The newer report's own start folder line is where its walk begins.
  const std::string start_place = start.size() == 3 && start[1] == ':' ? start.substr(0, 2) : start;
  return verify_folders(options, env, common, tree, 1, start_place,
                        common.local(first.stream->title_path()), recursive, options.against,
                        *first.print, newer.print, newer_second);
}

int run_verify(int argc, const char* const* argv) {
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
      console.write(std::string(kTool) + " " + QUORVEL_VERSION_TEXT + "\n");
      console.flush();
      return 0;
    case ParseOutcome::bad:
      platform_error_line(std::string(kTool) + ": " + error);
      platform_error_line(std::string("Try '") + kTool + " --help' for more information.");
      return 2;
    case ParseOutcome::run: break;
  }
  std::unique_ptr<FileSystem> fs = make_native_file_system();
  VerifyEnvironment env;
  env.fs = fs.get();
  env.console = &console;
  env.open_report = [](const std::string& path, std::string* reason) {
    return std::unique_ptr<report::ByteSource>(report::FileSource::open(path, reason));
  };
  env.error_line = [](const std::string& text) { platform_error_line(text); };
  env.usable_cpus = platform_usable_cpus();
  const int status = execute_verify(options, env);
  console.flush();
  return status;
}

}  // namespace verify
