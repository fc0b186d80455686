// The command line: one table of argument lists and what they mean.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace {

struct Case {
  const char* name;               // the test's name: letters, digits and underscores
  std::vector<const char*> args;  // without the program name
  bool runs;
  int mode;
  std::string path;
  std::string report;
  std::string flags;  // letters of the options that differ from their defaults
};

// A failing case shows its name and arguments, not the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name << ":";
  for (const char* arg : c.args) *os << " '" << arg << "'";
}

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
  std::vector<const char*> argv{"quorvel"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  CommandLine out;
  ASSERT_EQ(c.runs, parse_command_line(static_cast<int>(argv.size()), argv.data(), &out));
  if (!c.runs) return;
  EXPECT_EQ(c.mode, out.run_mode);
  EXPECT_EQ(c.path, out.target_path);
  EXPECT_EQ(c.report, out.report_name);
  EXPECT_EQ(c.flags, flags_of(out.options));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineCases,
    ::testing::Values(
        Case{"no_arguments", {}, false, 0, "", "", ""},
        Case{"lone_file_name", {"a.bin"}, true, single_file, "a.bin", "", ""},
        Case{"lone_dash_f_is_a_file_name", {"-f"}, true, single_file, "-f", "", ""},
        Case{"lone_dash_v_is_a_file_name", {"-v"}, true, single_file, "-v", "", ""},
        Case{"lone_empty_name", {""}, false, 0, "", "", ""},
        Case{"letters_in_either_case", {"-F", "x", "-V"}, true, single_file, "x", "", "v"},
        Case{"letter_followed_by_more", {"-fx", "name"}, true, single_file, "name", "", ""},
        Case{"long_spellings", {"-file", "name", "-Output"}, true, single_file, "name", "", "o"},
        Case{"two_modes", {"-d", "D:\\", "-f", "a"}, false, 0, "", "", ""},
        Case{"one_mode_twice", {"-f", "a", "-f", "a"}, false, 0, "", "", ""},
        Case{"options_without_a_mode", {"-v", "-p"}, false, 0, "", "", ""},
        Case{"report_option_without_its_name", {"-f", "a", "-s"}, false, 0, "", "", ""},
        Case{"file_name_then_options", {"a.bin", "-v"}, false, 0, "", "", ""},
        Case{"last_report_name_wins",
             {"-s", "out", "-s", "rep", "-f", "a"},
             true,
             single_file,
             "a",
             "rep",
             ""},
        Case{"report_name_like_an_option",
             {"-f", "a", "-s", "-v"},
             true,
             single_file,
             "a",
             "-v",
             ""},
        Case{"mode_path_like_an_option", {"-f", "-d"}, true, single_file, "-d", "", ""},
        Case{"empty_mode_path", {"-f", ""}, false, 0, "", "", ""},
        Case{"unknown_option", {"-f", "a", "-x"}, false, 0, "", "", ""},
        Case{"bare_dash", {"-f", "a", "-"}, false, 0, "", "", ""},
        Case{"list_mode", {"-l", "list.txt", "-v"}, true, file_list, "list.txt", "", "v"},
        Case{"every_option_of_a_folder_run",
             {"-d", "dir", "-i", "-b", "-t", "-v", "-p", "-y", "-o", "-i"},
             true,
             folder_tree,
             "dir",
             "",
             "ibtvpyo"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
