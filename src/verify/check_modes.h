// The check's modes, one function each: a folder report against the tree on disk or against a
// newer report, a single file's report either way, and the --sha1sum list; with what they share.
#pragma once

#include <memory>
#include <string>

#include "platform/code_page.h"
#include "report/report_stream.h"
#include "verify/check_driver.h"
#include "verify/checker.h"
#include "verify/current_tree.h"
#include "verify/fingerprint_source.h"
#include "verify/only_paths.h"
#include "verify/verify_options.h"

namespace verify {

// "quorvel-verify: TEXT" on the check's standard error.
void say(const VerifyEnvironment& env, const std::string& text);

// A report opened for a reading, its header and title read.
struct Opened {
  std::unique_ptr<report::ReportStream> stream;
  const FingerprintSource* print = nullptr;  // owned by the stream
  bool ok = false;
};
// Opens a report and reads its header and title; says what is wrong.
Opened open_stream(const VerifyEnvironment& env, const std::string& path);
// Says what is wrong with a reading of `path`; false.
bool bad_stream(const VerifyEnvironment& env, const std::string& path,
                const report::ReportStream& stream);

// What every mode needs besides the report stream: the code page and the setup of the checker.
struct Common {
  std::unique_ptr<CodePageConverter> code_page;
  CheckSetup setup;
  OnlyPaths only;
  std::string local(const std::string& text) const {
    std::string out;
    if (code_page != nullptr && code_page->convert(text, &out) == Converted::local) return out;
    return text;
  }
};

// --root DIR without the separators that end it.
std::string trim_root(std::string root);
// Looks like a path of a Windows system: a drive letter, or a server share.
bool windows_path(const std::string& path);

int verify_single_on_disk(const VerifyOptions& options, const VerifyEnvironment& env,
                          const Common& common, const report::SingleReport& single);
int verify_single_against(const VerifyOptions& options, const VerifyEnvironment& env,
                          const Common& common, const report::SingleReport& single,
                          const report::SingleReport& newer);

// Where a folder check walks, and against what.
struct FolderWalk {
  CurrentTree* tree = nullptr;
  unsigned threads = 1;
  std::string start_place;  // where the walk begins (native)
  std::string shown_start;  // the start folder as findings name it
  bool recursive = true;
  std::string against_name;  // the newer report's name; empty on disk
  const FingerprintSource* first_reading = nullptr;
  const FingerprintSource* newer_first = nullptr;  // --against: both readings of the newer one
  const FingerprintSource* newer_second = nullptr;
};
// The check's walk over the tree, and what became of it.
int verify_folders(const VerifyOptions& options, const VerifyEnvironment& env, const Common& common,
                   const FolderWalk& walk);

// --sha1sum: the report, proved whole, read again for its lines.
int list_for_sha1sum(const VerifyOptions& options, const VerifyEnvironment& env,
                     const Common& common, const report::ReportStream& first,
                     const FingerprintSource& first_reading);

}  // namespace verify
