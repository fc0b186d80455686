// The command line: one table of argument lists and what they mean.
#include <gtest/gtest.h>

#include <vector>

#include "cli/command_line.h"

namespace {

struct Case {
  std::vector<const char*> args;  // without the program name
  bool runs;
  int mode;
  std::string path;
  std::string report;
  std::string flags;  // letters of the options that differ from their defaults
};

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
        Case{{}, false, 0, "", "", ""},
        Case{{"a.bin"}, true, single_file, "a.bin", "", ""},
        Case{{"-f"}, true, single_file, "-f", "", ""},
        Case{{"-v"}, true, single_file, "-v", "", ""},
        Case{{""}, false, 0, "", "", ""},
        Case{{"-F", "x", "-V"}, true, single_file, "x", "", "v"},
        Case{{"-fx", "name"}, true, single_file, "name", "", ""},
        Case{{"-file", "name", "-Output"}, true, single_file, "name", "", "o"},
        Case{{"-d", "D:\\", "-f", "a"}, false, 0, "", "", ""},
        Case{{"-f", "a", "-f", "a"}, false, 0, "", "", ""},
        Case{{"-v", "-p"}, false, 0, "", "", ""},
        Case{{"-f", "a", "-s"}, false, 0, "", "", ""},
        Case{{"-f"}, true, single_file, "-f", "", ""},
        Case{{"a.bin", "-v"}, false, 0, "", "", ""},
        Case{{"-s", "out", "-s", "rep", "-f", "a"}, true, single_file, "a", "rep", ""},
        Case{{"-f", "a", "-s", "-v"}, true, single_file, "a", "-v", ""},
        Case{{"-f", "-d"}, true, single_file, "-d", "", ""},
        Case{{"-f", ""}, false, 0, "", "", ""},
        Case{{"-f", "a", "-x"}, false, 0, "", "", ""},
        Case{{"-f", "a", "-"}, false, 0, "", "", ""},
        Case{{"-l", "list.txt", "-v"}, true, file_list, "list.txt", "", "v"},
        Case{{"-d", "dir", "-i", "-b", "-t", "-v", "-p", "-y", "-o", "-i"}, true, folder_tree,
             "dir", "", "ibtvpyo"}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

}  // namespace
