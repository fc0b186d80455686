// Fuzzes the command-line parse on random argument lists (NUL-separated): it never crashes, and
// a list either describes one run, with a mode and a non-empty path, or gives the usage text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"quorvel"};
  std::string current;
  for (size_t i = 0; i < size && args.size() < 32; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (size != 0) args.push_back(current);
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());

  CommandLine out;
  const bool runs = parse_command_line(static_cast<int>(argv.size()), argv.data(), &out);
  if (runs) {
    if (out.run_mode == RunMode::none || out.target_path.empty()) std::abort();
    if (argv.size() == 2 && out.target_path != args[1]) std::abort();
  }
  // The same list always means the same thing.
  CommandLine again;
  if (parse_command_line(static_cast<int>(argv.size()), argv.data(), &again) != runs) std::abort();
  if (runs && (again.target_path != out.target_path || again.report_name != out.report_name))
    std::abort();
  return 0;
}
