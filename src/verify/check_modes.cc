// The check's modes. Nothing is read from the tree before the report has been read to its end
// and found whole; nothing is ever written but standard output and standard error.
#include "verify/check_modes.h"

#include "platform/platform.h"
#include "run/program_messages.h"
#include "verify/content_pool.h"
#include "verify/findings.h"
#include "verify/sha1sum_list.h"

namespace verify {

void say(const VerifyEnvironment& env, const std::string& text) {
  env.error_line(program_line(kCheckName, text));
}

Opened open_stream(const VerifyEnvironment& env, const std::string& path) {
  Opened out;
  std::string reason;
  std::unique_ptr<report::ByteSource> source = env.open_report(path, &reason);
  if (source == nullptr) {
    say(env, "cannot open '" + path + "': " + reason);
    return out;
  }
  auto print = std::make_unique<FingerprintSource>(std::move(source));
  out.print = print.get();
  out.stream = std::make_unique<report::ReportStream>(std::move(print));
  if (!out.stream->start()) {
    bad_stream(env, path, *out.stream);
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

std::string trim_root(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

bool windows_path(const std::string& path) {
  return (path.size() >= 2 && path[1] == ':') || path.compare(0, 2, "\\\\") == 0;
}

namespace {

OutputFormat format_of(const VerifyOptions& options) {
  return options.json ? OutputFormat::json : OutputFormat::text;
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
      say(env, "--only '" + path + "': " + kOnlyNotHeld + "; it is the report of '" + shown + "'");
      return false;
    }
  }
  return true;
}

// The summary, and the exit status: 2 when the findings could not all be written.
int finish_run(const VerifyEnvironment& env, FindingPrinter& out, bool folders) {
  out.summary(folders);
  env.console->flush();
  if (env.console->failed()) {
    say(env, "the findings could not be written to standard output");
    return 2;
  }
  return out.all_ok() ? 0 : 1;
}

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

}  // namespace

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

namespace {

// Why the walk stopped short: the newer report, the second reading or a change between them.
int stopped_short(const VerifyOptions& options, const VerifyEnvironment& env,
                  const FolderWalk& walk, const report::ReportStream& second) {
  if (!walk.tree->problem().empty()) {
    env.error_line(walk.against_name + ":" + std::to_string(walk.tree->problem_line()) + ": " +
                   walk.tree->problem());
  } else if (!second.problem().empty()) {
    bad_stream(env, options.report, second);
  } else {
    env.error_line(options.report + ": the report changed while it was checked");
  }
  return 2;
}

// Both readings of each report must have seen the same bytes: another run may rewrite it.
bool readings_agree(const VerifyOptions& options, const VerifyEnvironment& env,
                    const FolderWalk& walk, const FingerprintSource& second) {
  if (!second.same_as(*walk.first_reading)) {
    env.error_line(options.report + ": the report changed while it was checked");
    return false;
  }
  if (walk.newer_first != nullptr && !walk.newer_second->same_as(*walk.newer_first)) {
    env.error_line(walk.against_name + ": the report changed while it was checked");
    return false;
  }
  return true;
}

// A start folder that is not there on disk: where to look instead. It goes with exit status 1,
// which --status leaves to speak for itself.
void hint_at_start(const VerifyOptions& options, const VerifyEnvironment& env,
                   const FolderWalk& walk) {
  if (!walk.against_name.empty() || options.status) return;
  // Something that is no folder (a file) may stand at its place: then the place is wrong.
  FileId id;
  const bool something = env.fs->file_id(walk.start_place, &id);
  std::string text = "the start folder '" + walk.shown_start +
                     (something ? "' is not a folder" : "' does not exist");
  if (options.root.empty()) {
    text += windows_path(walk.shown_start) ? ": the report was made on Windows; give its place "
                                             "here with --root DIR"
                                           : "; if the tree moved, give its place with --root DIR";
  }
  say(env, text);
}

}  // namespace

int verify_folders(const VerifyOptions& options, const VerifyEnvironment& env, const Common& common,
                   const FolderWalk& walk) {
  Opened second = open_stream(env, options.report);
  if (!second.ok) return 2;
  FindingPrinter out = make_printer(options, env);
  // Declared before the checker: its workers are joined before the checker and the printer go.
  ContentPool pool(*env.fs, walk.threads);
  if (pool.workers() < walk.threads) {
    // Threads, buffers or descriptors that cannot be had mean fewer workers, never a failed check.
    say(env, fewer_workers_text(pool.workers(), walk.threads, "check"));
  }
  // Names met through their native form may meet their folders out of the walk's order.
  if (common.code_page == nullptr) {
    walk.tree->list_ahead(pool.engine(), walk.start_place, walk.recursive);
  }
  Checker checker(common.setup, *walk.tree, pool, out);
  if (!checker.check_folders(*second.stream, walk.start_place, walk.shown_start, walk.recursive) ||
      !walk.tree->finish()) {
    return stopped_short(options, env, walk, *second.stream);
  }
  if (!readings_agree(options, env, walk, *second.print)) return 2;
  if (!checker.start_exists()) hint_at_start(options, env, walk);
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
        return s.timing_log ? OwnFile::timing_log : OwnFile::report;
      }
    }
    return OwnFile::none;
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
    say(env, "the list could not be written to standard output");
    return 2;
  }
  tell_sha1sum_counts(counts, env.error_line);
  return 0;
}

}  // namespace verify
