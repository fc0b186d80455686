// --only: the parts of a report a check is limited to, each named as the findings name it (or
// as the report's own lines do), found in the report's first reading before anything is checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/file_system.h"
#include "report/report_stream.h"

namespace verify {

// What --only says of a PATH the report does not hold; it compares a PATH with the report's own
// spelling of its names.
inline constexpr char kOnlyNotHeld[] =
    "the report holds no such file or folder (names it could not show exactly are given as it "
    "shows them, with '?' for what it could not show)";

class OnlyPaths {
 public:
  // Each PATH under the start folder as the findings show it (`shown_start`) or as the report's
  // title shows it (`report_start`, whose names pass through `code_page` when given; a report
  // made on Windows, `windows`, separates them with either slash). False with the PATH in
  // `*outside` when one lies under neither.
  bool set(const std::vector<std::string>& paths, FileSystem& fs, CodePageConverter* code_page,
           const std::string& shown_start, const std::string& report_start, bool windows,
           std::string* outside);
  bool empty() const { return wanted_.empty(); }

  // The report's first reading: every block and every file line of it, with the separator the
  // report's paths have shown so far (0: none yet).
  void see_block(const report::FolderBlock& block, char separator);
  void see_file(const report::FolderBlock& block, const report::BlockEntry& file, char separator);
  // A PATH the report holds no file or folder of; null when it holds them all.
  const std::string* not_held() const;
  // The selection's file lines and bytes, for the progress line.
  uint64_t files() const { return files_; }
  uint64_t bytes() const { return bytes_; }

  // Whether a finding's path, as the findings show it, lies under a PATH.
  bool selects(const std::string& shown) const;

 private:
  using Parts = std::vector<std::string>;
  struct Wanted {
    std::string given;
    Parts parts;        // below the start folder
    std::string shown;  // as the findings name it
    bool held = false;
  };
  const Parts& parts_of(const report::FolderBlock& block, char separator);
  std::string local(const std::string& name) const;

  std::vector<Wanted> wanted_;
  CodePageConverter* code_page_ = nullptr;
  std::string report_start_;
  char separator_ = '/';
  bool all_ = false;  // a PATH is the start folder itself
  uint64_t files_ = 0, bytes_ = 0;
  uint64_t parts_line_ = 0;  // the block whose parts are kept
  Parts parts_;
};

}  // namespace verify
