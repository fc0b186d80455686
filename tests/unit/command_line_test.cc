// The command line: one table of argument lists and what they mean.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace {

// The modes, short enough for the table.
constexpr RunMode kNone = RunMode::none, kFile = RunMode::single_file, kList = RunMode::file_list,
                  kFolder = RunMode::folder_tree;

// Rows of the table fill this struct by position, so a field added or moved here means changing
// every row. In a row with `runs` false the fields after it are never compared; such rows hold
// kNone and empty strings.
struct Case {
  const char* name;               // the test's name: letters, digits and underscores
  std::vector<const char*> args;  // without the program name
  bool runs;
  RunMode mode;
  std::string path;
  std::string report;
  // Compared as a string, so the letters must stand in the order flags_of() appends them, whatever
  // the order of the arguments.
  std::string flags;  // letters of the options that differ from their defaults
};

// A failing case shows its name and arguments, not the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name << ":";
  // The quotes keep an empty argument visible: lone_empty_name prints as `lone_empty_name: ''`.
  for (const char* arg : c.args) *os << " '" << arg << "'";
}

// Hashing, recursion and saving to a file are on by default, so their letters appear when the
// option is off; the other four appear when it is on. Each letter is added at most once: the last
// row passes -i twice and still gives "ibtvpyo".
std::string flags_of(const RunOptions& o) {
  std::string s;
  if (!o.calc_hash) s += 'i';
  if (!o.recurse) s += 'b';
  if (o.terse) s += 't';
  if (!o.save_to_file) s += 'v';
  if (o.log_times) s += 'p';
  if (o.change_dir) s += 'y';
  if (o.legacy_hash) s += 'o';
  return s;
}

class CommandLineCases : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineCases, Parse) {
  const Case& c = GetParam();
  // Takes the place of argv[0], so a case's own arguments start at index 1 and no_arguments is
  // parsed with a count of 1.
  std::vector<const char*> argv{"quorvel"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  CommandLine out;
  // An ASSERT, since after a wrong verdict the comparisons below would only add misleading
  // failures.
  ASSERT_EQ(c.runs, parse_command_line(static_cast<int>(argv.size()), argv.data(), &out));
  if (!c.runs) return;
  EXPECT_EQ(c.mode, out.run_mode);
  EXPECT_EQ(c.path, out.target_path);
  EXPECT_EQ(c.report, out.report_name);
  EXPECT_EQ(c.flags, flags_of(out.options));
}

// The lambda names each test after its row instead of its index. Names must be unique within the
// table, as GoogleTest rejects duplicates.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineCases,
    ::testing::Values(
        Case{"no_arguments", {}, false, kNone, "", "", ""},
        Case{"lone_file_name", {"a.bin"}, true, kFile, "a.bin", "", ""},
        Case{"lone_dash_f_is_a_file_name", {"-f"}, true, kFile, "-f", "", ""},
        Case{"lone_dash_v_is_a_file_name", {"-v"}, true, kFile, "-v", "", ""},
        Case{"lone_empty_name", {""}, false, kNone, "", "", ""},
        Case{"letters_in_either_case", {"-F", "x", "-V"}, true, kFile, "x", "", "v"},
        Case{"letter_followed_by_more", {"-fx", "name"}, true, kFile, "name", "", ""},
        Case{"long_spellings", {"-file", "name", "-Output"}, true, kFile, "name", "", "o"},
        Case{"two_modes", {"-d", "D:\\", "-f", "a"}, false, kNone, "", "", ""},
        Case{"one_mode_twice", {"-f", "a", "-f", "a"}, false, kNone, "", "", ""},
        Case{"options_without_a_mode", {"-v", "-p"}, false, kNone, "", "", ""},
        Case{"report_option_without_its_name", {"-f", "a", "-s"}, false, kNone, "", "", ""},
        Case{"file_name_then_options", {"a.bin", "-v"}, false, kNone, "", "", ""},
        Case{"last_report_name_wins",
             {"-s", "out", "-s", "rep", "-f", "a"},
             true,
             kFile,
             "a",
             "rep",
             ""},
        Case{"report_name_like_an_option", {"-f", "a", "-s", "-v"}, true, kFile, "a", "-v", ""},
        Case{"mode_path_like_an_option", {"-f", "-d"}, true, kFile, "-d", "", ""},
        Case{"empty_mode_path", {"-f", ""}, false, kNone, "", "", ""},
        Case{"unknown_option", {"-f", "a", "-x"}, false, kNone, "", "", ""},
        Case{"bare_dash", {"-f", "a", "-"}, false, kNone, "", "", ""},
        Case{"list_mode", {"-l", "list.txt", "-v"}, true, kList, "list.txt", "", "v"},
        Case{"every_option_of_a_folder_run",
             {"-d", "dir", "-i", "-b", "-t", "-v", "-p", "-y", "-o", "-i"},
             true,
             kFolder,
             "dir",
             "",
             "ibtvpyo"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
