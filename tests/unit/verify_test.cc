// The check over the in-memory file system: reports made by the folder run of the fake tree,
// the tree changed, and the findings; the report stream's reading of the document's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cli/driver.h"
#include "fake_file_system.h"
#include "memory_console.h"
#include "memory_source.h"
#include "report/report_stream.h"
#include "test_support.h"
#include "verify/check_driver.h"
#include "verify/findings.h"
#include "verify/verify_options.h"

namespace {

// `out` is the console text cut before the last "Checked", so a case compares findings without the
// closing summary. `errors` gathers the lines sent to error_line, with a line feed put after each.
struct Checked {
  int status;
  std::string out;
  std::string errors;
};

// Runs one check over `fs` with the reports served from memory by name. `options` is taken by
// value because the thread count may be set below.
Checked check(FakeFileSystem& fs, const std::map<std::string, std::string>& reports,
              verify::VerifyOptions options) {
  MemoryConsole console;
  Checked result;
  verify::VerifyEnvironment env;
  env.fs = &fs;
  env.console = &console;
  // A name missing from the map gives a null source and a reason. A known name gives a new source
  // at each call, so a second opening reads from the first byte again. The map is held by
  // reference and has to outlive execute_verify.
  env.open_report = [&reports](const std::string& name, std::string* reason) {
    std::unique_ptr<report::ByteSource> source;
    const auto at = reports.find(name);
    if (at == reports.end()) {
      *reason = "no such report";
    } else {
      source = std::make_unique<MemorySource>(at->second);
    }
    return source;
  };
  env.error_line = [&result](const std::string& text) { result.errors += text + "\n"; };
  // A case that leaves the thread count at 0 runs with one worker, so its outcome does not hang on
  // the machine's number of cores.
  if (options.threads == 0) options.threads = 1;
  result.status = verify::execute_verify(options, env);
  result.out = console.text();
  // The last match is taken, so an earlier "Checked" inside a file's path would not cut the
  // findings short. The search heeds case: neither a CHANGED finding nor a "checked" progress line
  // matches. If the word is absent, as when a report is refused, the text stays whole.
  const size_t last = result.out.rfind("Checked");
  if (last != std::string::npos) result.out.resize(last);
  return result;
}

// The report goes by the name r.sha, which is why the error lines expected in the tests begin with
// "r.sha:".
Checked check(FakeFileSystem& fs, const std::string& report_bytes) {
  verify::VerifyOptions options;
  options.report = "r.sha";
  return check(fs, {{"r.sha", report_bytes}}, options);
}

// The check is not told which digest the report was made with: its options are the same for both
// values of `legacy`. It has to judge the files of either kind from the report alone.
TEST(Verify, ReleaseNineDigestsAreKnownFileByFile) {
  // 55 bytes: the size where the release-0.9 digest differs from SHA-1.
  for (bool legacy : {false, true}) {
    FakeFileSystem fs;
    // With SHA-1's one padding byte and eight length bytes, 55 bytes fill a 64-byte block exactly
    // (55 + 1 + 8), while 54 leave one byte spare. The pair thus stands on both sides of that
    // edge.
    fs.add_file("t/l55", std::string(55, 'a'));
    fs.add_file("t/l54", std::string(54, 'a'));
    RunOptions options;
    options.legacy_hash = legacy;
    const std::string report = make_report(fs, "t", options);
    // The untouched tree must give no finding, so the one expected below comes from the changed
    // last byte alone.
    EXPECT_EQ((Checked{0, "", ""}.out), check(fs, report).out) << legacy;
    // The same size and date: damaged, not saved again.
    fs.add_file("t/l55", std::string(54, 'a') + "b");
    EXPECT_EQ("DAMAGED t/l55: content differs, size and date unchanged\n", check(fs, report).out)
        << legacy;
  }
}

// A missing file and a new one with the same content are told as one MOVED line. Each new path
// serves at most one missing file, and what is left over stays MISSING or NEW.
TEST(Verify, MovedFilesPairOneToOne) {
  struct Case {
    const char* name;
    std::vector<std::string> removed;
    std::vector<std::pair<std::string, std::string>> added;
    std::string findings;
  };
  // In the first case both new files could serve either missing one. t/a/y takes t/b/y because the
  // last part of the name agrees, which leaves t/b/z for t/a/x. Pairing in plain path order would
  // give x -> y and y -> z instead.
  const Case cases[] = {
      {"same name preferred",
       {"t/a/x", "t/a/y"},
       {{"t/b/y", "same"}, {"t/b/z", "same"}},
       "MOVED t/a/x -> t/b/z\nMOVED t/a/y -> t/b/y\n"},
      {"one new path takes one missing file",
       {"t/a/x", "t/a/y"},
       {{"t/b/w", "same"}},
       "MOVED t/a/x -> t/b/w\nMISSING t/a/y\n"},
      {"other content is no move", {"t/a/x"}, {{"t/b/x", "else"}}, "MISSING t/a/x\nNEW t/b/x\n"},
      {"a kept duplicate hides nothing", {"t/a/x"}, {}, "MISSING t/a/x\n"},
  };
  for (const Case& c : cases) {
    FakeFileSystem fs;
    fs.add_file("t/a/x", "same");
    fs.add_file("t/a/y", "same");
    fs.add_file("t/keep", "same");
    fs.add_folder("t/b");
    const std::string report = make_report(fs, "t");
    // The later tree is built from nothing, so a file counts as removed simply by not being added
    // here.
    FakeFileSystem changed;
    // This copy was in the report and is still in place. It has the content of the missing files,
    // yet it is no target for a move, as the last case shows.
    changed.add_file("t/keep", "same");
    // Both folders are added by hand because a case may leave one without files. A folder gone
    // from the tree would be a finding of its own, such as "MISSING t/a/".
    changed.add_folder("t/a");
    changed.add_folder("t/b");
    for (const char* name : {"t/a/x", "t/a/y"}) {
      if (std::find(c.removed.begin(), c.removed.end(), name) == c.removed.end()) {
        changed.add_file(name, "same");
      }
    }
    for (const auto& [path, content] : c.added) changed.add_file(path, content);
    const Checked r = check(changed, report);
    EXPECT_EQ(1, r.status) << c.name;
    EXPECT_EQ(c.findings, r.out) << c.name;
  }
}

// One tree holds the ways a line of the report can escape proof: a name shown with '?', no digest
// in the report, a file or folder closed since, and a listing that breaks off. Each must be named,
// while t/kept/inner and both files shown as t/line?break give no finding.
TEST(Verify, WhatCannotBeCheckedIsSaidSo) {
  FakeFileSystem fs;
  fs.add_file("t/ok", "fine");
  fs.add_file("t/kept/inner", "i");
  fs.add_file("t/closed/inner", "c");
  fs.add_file("t/fails", "soon").opens = false;
  fs.add_file(std::string("t/line\nbreak"), "lb");
  // Shown alike with it, and another content: the line is met by its own file alone.
  fs.add_file(std::string("t/line\rbreak"), "other");
  // Shown alike, but changed since: no file shown alike holds its content.
  fs.add_file(std::string("t/changed\nname"), "before");
  // The one folder shown alike is paired, so its file is checked; its own name is not proved.
  fs.add_file(std::string("t/odd\nfolder/inner"), "i");
  // The folder later fails after one entry. Its files are listed in the order added, so `a` is
  // still seen and checked, and `b` falls in the part that was not listed.
  fs.add_folder("t/midway");
  fs.add_file("t/midway/a", "a");
  fs.add_file("t/midway/b", "b");
  const std::string report = make_report(fs, "t");
  fs.add_file("t/fails", "soon").opens = true;  // readable now, but the report holds no digest
  fs.add_folder("t/closed").lists = false;
  fs.add_folder("t/midway").fail_after = 1;
  // Adding the path again with the same content changes nothing but the access, so the finding
  // speaks of permission and not of content.
  FakeFileSystem::File& now_closed = fs.add_file("t/ok", "fine");
  now_closed.opens = false;
  fs.add_file(std::string("t/changed\nname"), "after");
  const Checked r = check(fs, report);
  EXPECT_EQ(1, r.status);
  // The findings follow the report: first the files of the start folder, then the sub-folders in
  // turn. A line starts with a backslash where its path holds an escaped character, here `\?` for
  // the break that the report could not show.
  EXPECT_EQ(
      "\\UNVERIFIED t/changed\\?name: the report could not show its name exactly\n"
      "UNVERIFIED t/fails: the report holds no digest: the file could not be read when it was "
      "made\n"
      "UNREADABLE t/ok: Permission denied\n"
      "UNREADABLE t/closed/: cannot be listed: Permission denied\n"
      "UNREADABLE t/closed/inner: its folder cannot be listed\n"
      "UNREADABLE t/midway/: its listing stopped midway: Input/output error\n"
      "UNREADABLE t/midway/b: the listing of its folder stopped midway\n"
      "\\UNVERIFIED t/odd\\?folder/: the report could not show its name exactly\n",
      r.out);
}

TEST(Verify, BadReportsStopBeforeAnyFileIsRead) {
  FakeFileSystem fs;
  fs.add_file("t/a", "a");
  fs.add_file("t/s/b", "b");
  const std::string good = make_report(fs, "t");
  // Cut after the sub-folder's folder line: the file of the start folder comes first, and is
  // not read.
  const std::string cut = good.substr(0, good.find(">t/s\r\n") + 6);
  // Making the report has opened both files. The list is emptied so that whatever it holds
  // afterwards was opened by the check.
  fs.opened.clear();
  const Checked r = check(fs, cut);
  // Status 2 stands for a report that cannot be used, 1 for findings. The empty console text shows
  // that nothing was told about the tree before the refusal.
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("r.sha:9: the report ends inside the block of 't/s': it is truncated\n", r.errors);
  EXPECT_TRUE(fs.opened.empty());
}

TEST(ReportStream, OneFolderReportsAreToldFromCutOnes) {
  FakeFileSystem fs;
  fs.add_file("t/a", "a");
  fs.add_file("t/s/b", "b");
  RunOptions one_folder;
  // Without recursion the report names the sub-folder t/s in the block of `t` but has no block for
  // it. A recursive report cut after its first block lacks the same block, so the stream must tell
  // the two apart.
  one_folder.recurse = false;
  for (bool terse : {false, true}) {
    one_folder.terse = terse;
    const std::string bytes = make_report(fs, "t", one_folder);
    report::ReportStream stream(std::make_unique<MemorySource>(bytes));
    ASSERT_TRUE(stream.start());
    report::FolderBlock block;
    ASSERT_EQ(report::StreamStep::block, stream.next(&block));
    // The two entries are the file `a` and the line of the folder `s`.
    EXPECT_EQ(2u, block.entries.size());
    ASSERT_EQ(report::StreamStep::end, stream.next(&block)) << stream.problem();
    EXPECT_FALSE(stream.recursive());
  }
}

// A report of `t` with one empty sub-folder `s`, its paths rewritten as another start folder
// and separator would show them.
std::string rewritten_report(const std::string& title, const std::string& start,
                             const std::string& child) {
  FakeFileSystem fs;
  fs.add_folder("t/s");
  std::string text = make_report(fs, "t");
  // A fatal assertion returns from the function it stands in, which therefore has to return void.
  // That is why the step is a lambda inside a function that returns a string. On failure it leaves
  // the lambda alone, and the other replacements still run.
  auto replace = [&text](const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(std::string::npos, at) << from;
    text.replace(at, from.size(), to);
  };
  // The patterns include the line ends, so each matches a whole line: "\r\n>t\r\n" cannot hit the
  // line ">t/s". Only the first match is replaced.
  replace("SHA1 of folders: t\r\n", "SHA1 of folders: " + title + "\r\n");
  replace("\r\n>t\r\n", "\r\n>" + start + "\r\n");
  replace("\r\n>t/s\r\n", "\r\n>" + child + "\r\n");
  return text;
}

TEST(ReportStream, StartFoldersAndSeparatorsOfBothSystems) {
  // `title` is the start folder as given on the command line, `start` the path on its block, and
  // `child` the path on its sub-folder's block.
  struct Case {
    const char* name;
    std::string title, start, child;
    char separator;  // 0: the report is refused
  };
  // The three paths must agree. For "D:\" the block says "D:" and the child "D:\s", one separator
  // in all. "C:\dir\" keeps its own, so the child has two: "C:\dir\\s". "/mnt/q/s" does not lie
  // under "/mnt/p", so that report is refused.
  const Case cases[] = {
      {"drive root", "D:\\", "D:", "D:\\s", '\\'},
      {"folder on a drive", "D:\\photos", "D:\\photos", "D:\\photos\\s", '\\'},
      {"trailing backslash kept", "C:\\dir\\", "C:\\dir\\", "C:\\dir\\\\s", '\\'},
      {"POSIX root", "/", "/", "/s", '/'},
      {"POSIX folder", "/mnt/p", "/mnt/p", "/mnt/p/s", '/'},
      {"child of another folder", "/mnt/p", "/mnt/p", "/mnt/q/s", 0},
      {"start of another folder", "D:\\photos", "D:\\other", "D:\\other\\s", 0},
      {"drive root given with a slash", "d:/", "d:", "d:\\s", '\\'},
      {"no letter, no drive root", "1:\\", "1:", "1:\\s", 0},
      // POSIX folders named like drives show as given: only a Windows report drops a separator.
      {"POSIX folder C:x", "C:x", "C:x", "C:x/s", '/'},
      {"POSIX folder C: given as C:/", "C:/", "C:/", "C://s", '/'},
  };
  for (const Case& c : cases) {
    const std::string text = rewritten_report(c.title, c.start, c.child);
    report::ReportStream stream(std::make_unique<MemorySource>(text));
    ASSERT_TRUE(stream.start()) << c.name;
    report::FolderBlock block;
    report::StreamStep step;
    // The blocks themselves are of no interest here. The loop reads on until the stream answers
    // something else, and `step` keeps that answer: `end` for a whole report, `bad` for a refused
    // one.
    while ((step = stream.next(&block)) == report::StreamStep::block) {
    }
    EXPECT_EQ(c.separator != 0 ? report::StreamStep::end : report::StreamStep::bad, step)
        << c.name << ": " << stream.problem();
    if (c.separator != 0) {
      EXPECT_EQ(c.separator, stream.separator()) << c.name;
      // Where the walk of the report begins.
      EXPECT_EQ(c.start, stream.start_block_path()) << c.name;
    }
  }
}

TEST(VerifyOptions, GnuStyle) {
  struct Case {
    const char* name;
    std::vector<const char*> args;
    verify::ParseOutcome outcome;
    std::string report, root;
    unsigned threads;
  };
  // A thread count of 0 means that none was given. The cap is 256: that value passes and 257 is
  // refused. In the rows that expect `help` or `bad` the last three fields are not compared.
  const Case cases[] = {
      {"value after the option",
       {"--root", "/mnt/p", "r.sha"},
       verify::ParseOutcome::check,
       "r.sha",
       "/mnt/p",
       0},
      {"value after an equals sign",
       {"--threads=4", "r.sha"},
       verify::ParseOutcome::check,
       "r.sha",
       "",
       4},
      {"a report named like an option",
       {"--", "--all"},
       verify::ParseOutcome::check,
       "--all",
       "",
       0},
      {"a lone dash is a name", {"-"}, verify::ParseOutcome::check, "-", "", 0},
      {"help wins", {"r.sha", "--help"}, verify::ParseOutcome::help, "r.sha", "", 0},
      {"value missing", {"r.sha", "--root"}, verify::ParseOutcome::bad, "r.sha", "", 0},
      {"flag with a value", {"--all=yes", "r.sha"}, verify::ParseOutcome::bad, "", "", 0},
      {"threads out of range",
       {"--threads", "99999", "r.sha"},
       verify::ParseOutcome::bad,
       "",
       "",
       0},
      {"threads read as QUORVEL_THREADS is, blanks around",
       {"--threads", " 8 ", "r.sha"},
       verify::ParseOutcome::check,
       "r.sha",
       "",
       8},
      {"threads at the cap",
       {"--threads=256", "r.sha"},
       verify::ParseOutcome::check,
       "r.sha",
       "",
       256},
      {"threads above the cap", {"--threads=257", "r.sha"}, verify::ParseOutcome::bad, "", "", 0},
      {"threads in hex", {"--threads=0x10", "r.sha"}, verify::ParseOutcome::bad, "", "", 0},
      {"short options are not abbreviations",
       {"-a", "r.sha"},
       verify::ParseOutcome::bad,
       "",
       "",
       0},
  };
  for (const Case& c : cases) {
    // The first element stands for the program's name, as in main, and is not read as an argument.
    // No null pointer follows the last one, so the count passed below is what marks the end.
    std::vector<const char*> argv{"quorvel-verify"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    verify::VerifyOptions options;
    std::string error;
    EXPECT_EQ(c.outcome, verify::parse_verify_options(static_cast<int>(argv.size()), argv.data(),
                                                      &options, &error))
        << c.name;
    // After help or an error the outcome is all that is tested, since the options may be filled in
    // part.
    if (c.outcome != verify::ParseOutcome::check) continue;
    EXPECT_EQ(c.report, options.report) << c.name;
    EXPECT_EQ(c.root, options.root) << c.name;
    EXPECT_EQ(c.threads, options.threads) << c.name;
  }
}

TEST(VerifyOptions, AllowancesAndParts) {
  // `--only` is given twice, once with its value as the next argument and once after an equals
  // sign. The values add up in the order given, and the space in "t/b b" belongs to the path.
  const char* argv[] = {"quorvel-verify",   "--allow-new",  "--only", "t/a",
                        "--allow-unlisted", "--only=t/b b", "r.sha"};
  verify::VerifyOptions options;
  std::string error;
  // The 7, like the 3 below, is the number of elements in the array and must change with it.
  ASSERT_EQ(verify::ParseOutcome::check, verify::parse_verify_options(7, argv, &options, &error));
  EXPECT_TRUE(options.allow_new);
  EXPECT_TRUE(options.allow_unlisted);
  EXPECT_EQ((std::vector<std::string>{"t/a", "t/b b"}), options.only);
  const char* empty[] = {"quorvel-verify", "--only=", "r.sha"};
  EXPECT_EQ(verify::ParseOutcome::bad, verify::parse_verify_options(3, empty, &options, &error));
  EXPECT_EQ("option '--only' needs a path of the report", error);
}

}  // namespace

// A FIFO as the backends list one: never opened, lettered S.
void fifo(FakeFileSystem& fs, const std::string& path) {
  // `readable` is cleared rather than `opens`: the check then says "not a regular file", where a
  // file that fails to open gives "Permission denied".
  FakeFileSystem::File& f = fs.add_file(path, "");
  f.readable = false;
  f.attributes = ATTR_SYSTEM;
}

// A fresh report's rules, applied by the check: the same tree before and after a change, checked
// with one worker and with four; the findings and the exit status of each.
TEST(Verify, TheTreeIsWalkedAsAFreshReportWouldWalkIt) {
  using Build = void (*)(FakeFileSystem&);
  // `before` builds the tree that the report is made from, and `after` changes the same tree in
  // place; a null `after` leaves it as it was. Both are plain function pointers, so the lambdas in
  // the table cannot capture anything.
  struct Case {
    const char* name;
    Build before, after;
    int status;
    std::string findings;
  };
  // A folder reached a second time is not listed again, so the order of the walk decides which
  // path owns the files. When t/a becomes a link to t/z, it sorts first and is listed in full:
  // t/a/ and t/a/x are NEW. The walk then meets t/z as a folder already listed, so t/z/ is CHANGED
  // and its file UNREADABLE.
  const std::vector<Case> cases = {
      // The report's "Error listing dir" where its walk met a folder again through a link.
      {"unchanged, with a link back that the report could not list either",
       [](FakeFileSystem& fs) {
         fs.add_file("t/a/x", "x");
         fs.add_link("t/a/up", "t");
       },
       nullptr, 0, ""},
      {"a new folder that cannot be listed", [](FakeFileSystem& fs) { fs.add_file("t/x", "x"); },
       [](FakeFileSystem& fs) { fs.add_folder("t/hidden").lists = false; }, 1,
       "NEW t/hidden/: cannot be listed: Permission denied\n"},
      {"a new link to a folder checked before it",
       [](FakeFileSystem& fs) {
         // t/a sorts before t/e, so it has been listed when the new link inside t/e is met. The
         // link gets one line, and t/a/x is not told again as a new file under it.
         fs.add_file("t/a/x", "x");
         fs.add_folder("t/e");
       },
       [](FakeFileSystem& fs) { fs.add_link("t/e/toa", "t/a"); }, 1,
       "NEW t/e/toa/: a link to a folder listed already\n"},
      {"a new link that sorts before the folder it leads to",
       [](FakeFileSystem& fs) { fs.add_file("t/z/x", "x"); },
       [](FakeFileSystem& fs) { fs.add_link("t/a", "t/z"); }, 1,
       "CHANGED t/z/: now a link to a folder listed already: a fresh report lists it no more\n"
       "UNREADABLE t/z/x: its folder is now a link to a folder listed already\n"
       "NEW t/a/\n"
       "NEW t/a/x\n"},
      {"a folder the report could not list, now a link to a folder checked",
       [](FakeFileSystem& fs) {
         fs.add_file("t/a/x", "x");
         fs.add_folder("t/p").lists = false;
       },
       [](FakeFileSystem& fs) {
         // The folder is made listable again first, so that a lack of permission can no longer be
         // why t/p is not listed. What remains is the link.
         fs.add_folder("t/p").lists = true;
         fs.add_link("t/p", "t/a");
       },
       // A fresh report holds the same line: the walk met the folder it leads to already.
       0, ""},
      {"a folder replaced by a link to an identical sibling",
       [](FakeFileSystem& fs) {
         // Both files hold "x", so t/bb/x still reads the same through the link. Comparing digests
         // would find nothing; the change shows only in t/bb being the same folder as t/b.
         fs.add_file("t/b/x", "x");
         fs.add_file("t/bb/x", "x");
       },
       [](FakeFileSystem& fs) { fs.add_link("t/bb", "t/b"); }, 1,
       "CHANGED t/bb/: now a link to a folder listed already: a fresh report lists it no more\n"
       "UNREADABLE t/bb/x: its folder is now a link to a folder listed already\n"},
      {"an empty folder added", [](FakeFileSystem& fs) { fs.add_file("t/x", "x"); },
       [](FakeFileSystem& fs) { fs.add_folder("t/e/deeper"); }, 1, "NEW t/e/\nNEW t/e/deeper/\n"},
      // The line of the name it could not show meets the file shown alike that holds its
      // content; the real '?' is a name of its own.
      {"a name with a line break beside one with '?' in its place",
       [](FakeFileSystem& fs) {
         // The report shows both names as t/a?b. Their contents differ, so each line can be
         // matched to its own file.
         fs.add_file("t/a\nb", "lf");
         fs.add_file("t/a?b", "q");
       },
       nullptr, 0, ""},
      {"a name with a line break and the real '?' their contents swapped",
       [](FakeFileSystem& fs) {
         fs.add_file("t/a\nb", "lf");
         fs.add_file("t/a?b", "q");
       },
       [](FakeFileSystem& fs) {
         // After the swap, "lf" lies in the file whose real name has the '?'. That file has its
         // own line in the report and cannot vouch for the other name, which stays UNVERIFIED. Its
         // own line finds two bytes where there was one, hence CHANGED and not DAMAGED.
         fs.add_file("t/a\nb", "q");
         fs.add_file("t/a?b", "lf");
       },
       1, "\\UNVERIFIED t/a\\?b: the report could not show its name exactly\nCHANGED t/a?b\n"},
      {"case twins now listed the other way round, a folder of the first now a link back",
       [](FakeFileSystem& fs) {
         // "sub" and "Sub" are equal but for case, so the listing order settles which of them is
         // walked first. t/a sorts before both and holds the same content as t/Sub/m.
         fs.add_file("t/a/h", "c");
         fs.add_file("t/sub/f", "f");
         fs.add_file("t/Sub/g", "g");
         fs.add_file("t/Sub/m/h", "c");
       },
       [](FakeFileSystem& fs) {
         // Adding a folder that exists gives access to its listing order. Both names must be in
         // it, because the swap uses the results of std::find without a test for the end.
         std::vector<std::string>& order = fs.add_folder("t").order;
         std::iter_swap(std::find(order.begin(), order.end(), "sub"),
                        std::find(order.begin(), order.end(), "Sub"));
         // Whichever twin comes first, t/a has been listed by then, so the link is a way back in
         // either order. The file behind it still reads "c", so its content does not betray the
         // change.
         fs.add_link("t/Sub/m", "t/a");
       },
       1,
       "CHANGED t/Sub/m/: now a link to a folder listed already: a fresh report lists it no more\n"
       "UNREADABLE t/Sub/m/h: its folder is now a link to a folder listed already\n"},
      {"two folders shown alike, and a folder after them now a link into one",
       [](FakeFileSystem& fs) {
         // Both folders appear as t/x?y, so neither block can be tied to one of them; each gives a
         // line for the folder and one for its file. In the earlier test t/odd?folder had one
         // candidate, and its file could be checked. No line is expected for t/z/l/h, which still
         // reads "c" through the link.
         fs.add_file("t/x\ny/h", "c");
         fs.add_file("t/x\ry/h", "d");
         fs.add_file("t/z/l/h", "c");
       },
       [](FakeFileSystem& fs) { fs.add_link("t/z/l", "t/x\ny"); }, 1,
       "\\UNVERIFIED t/x\\?y/: the report could not show its name exactly\n"
       "\\UNVERIFIED t/x\\?y/h: the report could not show its folder's name exactly\n"
       "\\UNVERIFIED t/x\\?y/: the report could not show its name exactly\n"
       "\\UNVERIFIED t/x\\?y/h: the report could not show its folder's name exactly\n"},
      {"a FIFO still a FIFO", [](FakeFileSystem& fs) { fifo(fs, "t/pipe"); }, nullptr, 0, ""},
      {"a file now a FIFO", [](FakeFileSystem& fs) { fs.add_file("t/pipe", ""); },
       [](FakeFileSystem& fs) { fifo(fs, "t/pipe"); }, 1,
       "UNREADABLE t/pipe: not a regular file\n"},
      {"a file the report could not read, now a FIFO",
       [](FakeFileSystem& fs) { fs.add_file("t/pipe", "").opens = false; },
       [](FakeFileSystem& fs) { fifo(fs, "t/pipe"); }, 1,
       "UNVERIFIED t/pipe: the report holds no digest: the file could not be read when it was "
       "made\n"},

  };
  for (const Case& c : cases) {
    // The text expected is the same for one worker and for four, so the findings must come out in
    // the report's order, not in the order in which the workers finish.
    for (unsigned threads : {1u, 4u}) {
      // The tree is built anew for each thread count, because `after` alters it. The report has to
      // be made between the two steps.
      FakeFileSystem fs;
      c.before(fs);
      const std::string report = make_report(fs, "t");
      if (c.after != nullptr) c.after(fs);
      verify::VerifyOptions options;
      options.report = "r.sha";
      options.threads = threads;
      const Checked r = check(fs, {{"r.sha", report}}, options);
      EXPECT_EQ(c.status, r.status) << c.name << ", threads " << threads;
      EXPECT_EQ(c.findings, r.out) << c.name << ", threads " << threads;
    }
  }
}

// An empty folder has no content by which it could be paired, so a rename shows as one MISSING and
// one NEW line, not as MOVED.
TEST(Verify, EmptyFoldersRemovedOrRenamedAreFindings) {
  FakeFileSystem fs;
  fs.add_file("t/x", "x");
  fs.add_folder("t/old");
  const std::string report = make_report(fs, "t");
  FakeFileSystem renamed;
  renamed.add_file("t/x", "x");
  renamed.add_folder("t/new");
  const Checked r = check(renamed, report);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("MISSING t/old/\nNEW t/new/\n", r.out);
}

TEST(Verify, ASingleFileNamedWithALineBreakMatchesNoOther) {
  // What the writer makes of `quorvel -f "d/a<LF>b"`: the name error, then '?' for the break.
  const std::string report = std::string("Generated by Quorvel ") + QUORVEL_VERSION_TEXT +
                             ".\r\nError name holds a line break:'d/a?b'\r\nSHA1 of d/a?b\r\n" +
                             "10cec4ba6c7d0a9e4ad4d2a2bd2f3a4ff2bda1cb";
  // This file's real name has the '?'. The name error in the report says that its '?' stands for a
  // line break, so the line must not be settled by this file, neither as a match nor as CHANGED.
  FakeFileSystem other;
  other.add_file("d/a?b", "one");
  const Checked r = check(other, report);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("\\UNVERIFIED d/a\\?b: the report could not show its name exactly\n", r.out);
}

TEST(Verify, AReportRewrittenBetweenItsReadingsIsRefused) {
  FakeFileSystem fs;
  // The files have different contents, and t/a with its 200 files is walked before t/b.
  for (int i = 0; i < 200; ++i) fs.add_file("t/a/f" + std::to_string(i), std::to_string(i));
  fs.add_file("t/b/x", "x");
  const std::string first = make_report(fs, "t");
  fs.add_file("t/b/y", "y");
  // Both texts are whole reports, and the second one fits the tree as it now stands. The refusal
  // can therefore come only from the two readings not agreeing.
  const std::string second = make_report(fs, "t");
  for (unsigned threads : {1u, 4u}) {
    // Counts the openings within one check, so it starts again at 0 for each thread count.
    int opened = 0;
    MemoryConsole console;
    std::string errors;
    verify::VerifyEnvironment env;
    env.fs = &fs;
    env.console = &console;
    // Another run rewrites the report after the check proved it whole.
    env.open_report = [&](const std::string&, std::string*) {
      // The increment comes after the comparison: the first opening gets `first`, and any later
      // one gets `second`.
      return std::unique_ptr<report::ByteSource>(
          std::make_unique<MemorySource>(opened++ == 0 ? first : second));
    };
    env.error_line = [&errors](const std::string& text) { errors += text + "\n"; };
    verify::VerifyOptions options;
    options.report = "r.sha";
    options.threads = threads;
    EXPECT_EQ(2, verify::execute_verify(options, env)) << threads;
    // The test asks that the error names the report, and leaves open at which line the difference
    // is noticed.
    EXPECT_NE(std::string::npos, errors.find("r.sha:")) << errors;
  }
}

namespace {
// The time in milliseconds that the printer is given. The test sets it before each call, so no
// real waiting is needed.
uint32_t fake_now = 0;
uint32_t fake_clock() { return fake_now; }
}  // namespace

TEST(Verify, ProgressLineShowsRateAndTimeLeftOnceAFewSecondsHavePassed) {
  MemoryConsole console;
  // Of the four flags, the third is --status and the fourth says that the console is a terminal,
  // as the two printers at the end show. Progress appears with the third off and the fourth on.
  verify::FindingPrinter live(&console, false, false, false, true, fake_clock);
  struct Step {
    const char* name;
    uint32_t at;
    uint64_t files, megabytes;
    std::string shown;
  };
  // The rate is taken over the whole run, and the time left follows from it. At 4000 ms, 40 MB
  // give 10 MB/s, and the other 60 MB need 6 seconds. At 8000 ms, 41 MB give about 5 MB/s, and the
  // other 59 MB need about 12 seconds.
  const std::vector<Step> steps = {
      {"the first state at once", 0, 0, 0, "checked 0 of 10 files, 0 of 100 MB\r"},
      {"nothing within 100 ms", 99, 0, 1, ""},
      {"then the latest", 100, 0, 2, "checked 0 of 10 files, 2 of 100 MB\r"},
      {"no rate before three seconds", 2999, 1, 20, "checked 1 of 10 files, 20 of 100 MB\r"},
      {"a rate and the time left after them", 4000, 3, 40,
       "checked 3 of 10 files, 40 of 100 MB, 10 MB/s, 0:06 left\r"},
      {"a slower rate, more time left", 8000, 3, 41,
       "checked 3 of 10 files, 41 of 100 MB, 5 MB/s, 0:12 left\r"},
  };
  // One printer goes through all the steps, so their order matters: whether a line is due depends
  // on when the last one was shown.
  for (const Step& step : steps) {
    // The console keeps all its text. Remembering its length lets the comparison below see just
    // what this step added, which may be nothing.
    const size_t before = console.text().size();
    fake_now = step.at;
    // The table counts in megabytes and the printer in bytes; a shift by 20 multiplies by 1048576.
    live.progress(step.files, step.megabytes << 20, 10, 100 << 20);
    EXPECT_EQ(step.shown, console.text().substr(before)) << step.name;
  }
  // Off a terminal, or with --status, nothing of it.
  MemoryConsole quiet;
  // Both printers share one console, so a single empty text at the end proves that neither wrote
  // to it. Each call is its printer's first, which the live printer above showed at once.
  verify::FindingPrinter redirected(&quiet, false, false, false, false, fake_clock);
  verify::FindingPrinter silent(&quiet, false, false, true, true, fake_clock);
  redirected.progress(1, 1, 2, 2);
  silent.progress(1, 1, 2, 2);
  EXPECT_EQ("", quiet.text());
}
