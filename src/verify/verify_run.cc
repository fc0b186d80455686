// The run of quorvel-verify. Nothing is read from the tree before the report has been read to
// its end and found whole; nothing is ever written but standard output and standard error.
#include "verify_run.h"

#include <algorithm>

#include "engine/worker_count.h"
#include "platform/code_page.h"
#include "platform/platform.h"
#include "report/report_stream.h"
#include "verify/checker.h"
#include "verify/content_pool.h"
#include "verify/current_tree.h"
#include "verify/findings.h"
#include "verify/fingerprint_source.h"
#include "verify/only_paths.h"
#include "verify/sha1sum_list.h"
#include "verify/own_timing_log.h"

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

OutputFormat format_of(const VerifyOptions& options) {
  return options.json ? OutputFormat::json : OutputFormat::text;
}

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

FindingPrinter make_printer(const VerifyOptions& options, const VerifyEnvironment& env) {
  FindingPrinter out(env.console, options.all, options.quiet, options.status, env.live, nullptr,
                     format_of(options));
  Allowed allowed;
  allowed.added = options.allow_new;
  allowed.unlisted = options.allow_unlisted;
  out.allow(allowed);
  return out;
}

// --only on a single file's report: each PATH must name that file.
bool only_the_file(const VerifyOptions& options, const VerifyEnvironment& env,
                   const std::string& shown, const std::string& as_reported) {
  for (const std::string& path : options.only) {
    if (path != shown && path != as_reported) {
      env.error_line(std::string(kTool) + ": --only '" + path +
                     "': the report holds no such file or folder; it is the report of '" + shown +
                     "'");
      return false;
    }
  }
  return true;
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
  if (whole && log.whole()) out->push_back(skip);
  fs.close_file(handle);
  return whole;
}

// What the run needs besides the report stream: the code page and the setup of the checker.
struct Common {
  std::unique_ptr<CodePageConverter> code_page;
  CheckSetup setup;
  OnlyPaths only;
  unsigned threads = 1;
  std::string local(const std::string& text) const {
    std::string out;
    if (code_page != nullptr && code_page->convert(text, &out) == Converted::local) return out;
    return text;
  }
};

// Where a single file's report puts its file now: its folder, its name, and how findings show it.
struct SinglePlace {
  std::string folder, name, shown;
};

SinglePlace single_place(const VerifyOptions& options, const VerifyEnvironment& env,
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
  SinglePlace out;
  out.name = name;
  if (!options.root.empty()) {
    out.folder = trim_root(options.root);
    env.fs->join_shown(&out.shown, out.folder, name);
  } else {
    out.folder = cut == std::string::npos ? "."
                 : cut == 0               ? path.substr(0, 1)
                                          : path.substr(0, cut);
    out.shown = path;
  }
  return out;
}

int verify_single_on_disk(const VerifyOptions& options, const VerifyEnvironment& env,
                          const Common& common, const report::SingleReport& single) {
  const SinglePlace at = single_place(options, env, common, single);
  if (!only_the_file(options, env, at.shown, single.path)) return 2;
  DiskTree disk(*env.fs);
  FindingPrinter out = make_printer(options, env);
  ContentPool pool(*env.fs, 1);
  Checker checker(common.setup, disk, pool, out);
  checker.check_single(single, env.fs->native_path(at.folder), at.name, at.shown);
  checker.finish();
  return finish_run(env, out, false);
}

int verify_single_against(const VerifyOptions& options, const VerifyEnvironment& env,
                          const Common& common, const report::SingleReport& single,
                          const report::SingleReport& newer) {
  if (!only_the_file(options, env, common.local(single.path), single.path)) return 2;
  NoTree none;
  FindingPrinter out = make_printer(options, env);
  ContentPool pool(*env.fs, 1);
  Checker checker(common.setup, none, pool, out);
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
  FindingPrinter out = make_printer(options, env);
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
    // Something that is no folder (a file) may stand at its place: then the place is wrong.
    FileId id;
    const bool something = env.fs->file_id(start_place, &id);
    std::string text = std::string(kTool) + ": the start folder '" + shown_start +
                       (something ? "' is not a folder" : "' does not exist");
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

// --sha1sum: the report, proved whole, read again for its lines. Nothing of the tree is read
// but the identities of files named like the report and its timing log.
int list_for_sha1sum(const VerifyOptions& options, const VerifyEnvironment& env,
                     const Common& common, const report::ReportStream& first,
                     const FingerprintSource& first_reading) {
  Sha1sumPlace place;
  place.code_page = common.code_page.get();
  if (!options.root.empty()) {
    place.prefix = trim_root(options.root);
    if (place.prefix.back() != '/') place.prefix += '/';
  }
  place.own = [&env, &common](const std::string& folder, const std::string& name) {
    for (const SkipFile& s : common.setup.skip) {
      if (s.name != name) continue;
      std::string path;
      env.fs->join_shown(&path, folder, name);
      FileId id, parent;
      if (env.fs->file_id(env.fs->native_path(path), &id) && id == s.id &&
          env.fs->file_id(env.fs->native_path(folder), &parent) && parent == s.folder) {
        return true;
      }
    }
    return false;
  };
  Sha1sumCounts counts;
  if (first.kind() == report::ReportKind::single_file) {
    const SinglePlace at = single_place(options, env, common, first.single());
    write_sha1sum_single(first.single(), at.name, at.folder, place, env.console, &counts);
  } else {
    place.folder =
        options.root.empty() ? common.local(first.title_path()) : trim_root(options.root);
    Opened second = open_stream(env, options.report);
    if (!second.ok) return 2;
    if (!write_sha1sum_folders(*second.stream, place, env.console, &counts)) {
      bad_stream(env, options.report, *second.stream);
      return 2;
    }
    if (!second.print->same_as(first_reading)) {
      env.error_line(options.report + ": the report changed while it was read");
      return 2;
    }
  }
  env.console->flush();
  if (env.console->failed()) {
    env.error_line(std::string(kTool) + ": the list could not be written to standard output");
    return 2;
  }
  tell_sha1sum_counts(counts, env.error_line);
  return 0;
}

}  // namespace

int execute_verify(const VerifyOptions& options, const VerifyEnvironment& env) {
  Opened first = open_stream(env, options.report);
  if (!first.ok) return 2;
  const report::ReportKind kind = first.stream->kind();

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
  // The start folder as the findings will name it.
  const std::string title = first.stream->title_path();
  const std::string shown_start =
      !options.root.empty()     ? env.fs->shown_folder_path(trim_root(options.root))
      : options.against.empty() ? env.fs->shown_folder_path(common.local(title))
                                : common.local(title);
  if (kind == report::ReportKind::folder && !options.only.empty()) {
    std::string outside;
    if (!common.only.set(options.only, *env.fs, common.code_page.get(), shown_start, title,
                         windows_path(title), &outside)) {
      env.error_line(std::string(kTool) + ": --only '" + outside +
                     "': not a path under the report's start folder '" + shown_start + "'");
      return 2;
    }
  }
  // The report is proved whole here, and its own files inside the tree found.
  std::vector<SkipFile> skip;
  if (!own_files(env, options.report, *first.stream,
                 common.only.empty() ? nullptr : &common.only, &skip)) {
    return 2;
  }
  if (const std::string* missing = common.only.not_held()) {
    env.error_line(std::string(kTool) + ": --only '" + *missing +
                   "': the report holds no such file or folder");
    return 2;
  }
  common.setup.fs = env.fs;
  common.setup.code_page = common.code_page.get();
  common.setup.skip = std::move(skip);
  common.setup.total_files = kind == report::ReportKind::folder ? first.stream->files() : 1;
  common.setup.total_bytes = first.stream->file_bytes();
  if (!common.only.empty()) {
    common.setup.only = &common.only;
    common.setup.total_files = common.only.files();
    common.setup.total_bytes = common.only.bytes();
  }
  const unsigned threads =
      options.threads != 0 ? options.threads : all_cpus_workers(env.usable_cpus);
  if (options.sha1sum) return list_for_sha1sum(options, env, common, *first.stream, *first.print);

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
    return verify_folders(options, env, common, disk, threads, env.fs->native_path(root),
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
  ReportTree tree(std::move(again.stream), newer.stream->separator());
  // The newer report's own start folder line is where its walk begins; the findings name the
  // start folder as the check on disk does.
  return verify_folders(options, env, common, tree, 1, newer.stream->start_block_path(),
                        env.fs->shown_folder_path(common.local(first.stream->title_path())),
                        recursive, options.against, *first.print, newer.print, newer_second);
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
  env.live = platform_stdout_is_terminal() && platform_stderr_is_terminal();
  const int status = execute_verify(options, env);
  console.flush();
  return status;
}

}  // namespace verify
