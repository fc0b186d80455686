// The run of quorvel-verify. Nothing is read from the tree before the report has been read to
// its end and found whole; nothing is ever written but standard output and standard error.
#include "verify_run.h"

#include <algorithm>

#include "platform/code_page.h"
#include "platform/platform.h"
#include "report/report_stream.h"
#include "verify/checker.h"
#include "verify/current_tree.h"
#include "verify/digest_pool.h"
#include "verify/findings.h"

namespace verify {

namespace {

constexpr char kTool[] = "quorvel-verify";

struct Opened {
  std::unique_ptr<report::ReportStream> stream;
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
  out.stream = std::make_unique<report::ReportStream>(std::move(source));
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
  for (;;) {
    const report::StreamStep step = stream.next(&block);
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

int exit_status(const FindingPrinter& out) { return out.counts().all_ok() ? 0 : 1; }

}  // namespace

int execute_verify(const VerifyOptions& options, const VerifyEnvironment& env) {
  Opened first = open_stream(env, options.report);
  if (!first.ok) return 2;
  const report::ReportKind kind = first.stream->kind();
  if (kind == report::ReportKind::folder && !prove_whole(env, options.report, *first.stream)) {
    return 2;
  }

  std::unique_ptr<CodePageConverter> code_page;
  if (options.code_page != 0) {
    std::string reason;
    code_page = make_code_page_converter(options.code_page, &reason);
    if (code_page == nullptr) {
      env.error_line(std::string(kTool) + ": --codepage " + std::to_string(options.code_page) +
                     ": " + reason);
      return 2;
    }
  }
  auto local = [&](const std::string& text) {
    std::string out;
    if (code_page != nullptr && code_page->convert(text, &out)) return out;
    return text;
  };

  // The newer report, read whole before anything is compared.
  ReportTree newer_tree;
  Opened newer;
  if (!options.against.empty()) {
    newer = open_stream(env, options.against);
    if (!newer.ok) return 2;
    if (newer.stream->kind() != kind) {
      env.error_line(options.against + ": " +
                     (kind == report::ReportKind::folder
                          ? "a single file's report, not a folder's"
                          : "a folder's report, not a single file's"));
      return 2;
    }
    if (kind == report::ReportKind::folder && !newer_tree.index(std::move(newer.stream))) {
      bad_stream(env, options.against, newer_tree.stream());
      return 2;
    }
  }

  CheckSetup setup;
  setup.fs = env.fs;
  setup.code_page = code_page.get();
  setup.report_path = options.report;
  setup.total_files = kind == report::ReportKind::folder ? first.stream->files() : 1;
  setup.total_bytes = first.stream->file_bytes();
  const unsigned threads = options.threads != 0 ? options.threads : env.hardware_threads;
  DiskTree disk(*env.fs);
  CurrentTree& tree = options.against.empty() ? static_cast<CurrentTree&>(disk) : newer_tree;
  DigestPool pool(options.against.empty() ? threads : 1);
  FindingPrinter out(env.console, options.all, options.quiet);
  Checker checker(setup, tree, pool, out);

  if (kind == report::ReportKind::single_file) {
    const report::SingleReport& single = first.stream->single();
    if (!options.against.empty()) {
      const report::SingleReport& other = newer.stream->single();
      Finding f;
      f.path = local(single.path);
      if (single.entry.field != report::DigestField::digest) {
        f.status = Status::unverified;
        f.detail = "the report holds no digest";
      } else if (other.entry.field == report::DigestField::failed) {
        f.status = Status::unreadable;
        f.detail = "the newer report could not read it";
      } else if (other.entry.field != report::DigestField::digest) {
        f.status = Status::unverified;
        f.detail = "the newer report holds no digest";
      } else {
        const bool same =
            std::equal(single.entry.digest, single.entry.digest + 20, other.entry.digest);
        f.status = same ? Status::ok : Status::changed;
      }
      out.print(f, true);
      out.summary();
      return exit_status(out);
    }
    const std::string path = local(single.path);
    // The local separator, as the file system joins a name to a folder.
    std::string joined;
    env.fs->join_shown(&joined, "a", "b");
    const char local_sep = joined.size() == 3 ? joined[1] : '/';
    const bool any_sep = !options.root.empty() || local_sep == '\\';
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
    checker.check_single(single, env.fs->native_path(folder), name, shown);
    checker.finish();
    out.summary();
    return exit_status(out);
  }

  // The second reading, alongside the tree.
  Opened second = open_stream(env, options.report);
  if (!second.ok) return 2;
  std::string start_place, shown_start;
  if (!options.against.empty()) {
    start_place = newer_tree.start_place();
    shown_start = local(second.stream->title_path());
  } else {
    const std::string root =
        options.root.empty() ? local(second.stream->title_path()) : trim_root(options.root);
    start_place = env.fs->native_path(root);
    shown_start = env.fs->shown_folder_path(root);
  }
  if (!checker.check_folders(*second.stream, start_place, shown_start, first.stream->recursive())) {
    std::string text =
        std::string(kTool) + ": the start folder '" + shown_start + "' cannot be listed";
    if (options.root.empty()) {
      text += windows_path(shown_start) ? ": the report was made on Windows; give its place here "
                                          "with --root DIR"
                                        : "; give its place with --root DIR";
    }
    env.error_line(text);
    return 2;
  }
  if (second.stream->problem_line() != 0 || !second.stream->problem().empty()) {
    // The report changed between the two readings.
    bad_stream(env, options.report, *second.stream);
    return 2;
  }
  checker.finish();
  out.summary();
  return exit_status(out);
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
  env.hardware_threads = platform_hardware_threads();
  const int status = execute_verify(options, env);
  console.flush();
  return status;
}

}  // namespace verify
